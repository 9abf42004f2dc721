/*
 * Reads, lists and writes AVM1 action code. Parse turns a block into a flat list of actions linked
 * to their enclosing block by index, and Disassemble prints that list, decoding the operands again
 * from the same bytes. The assembler works in the other direction: it appends to one buffer,
 * leaves zeroed 16-bit fields for lengths, body sizes and branch offsets, and fills them in once
 * the values are known. Branches wait until Finish, which also moves the buffer out, so it has to
 * be the last call.
 */
#include "swf/SwfActions.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tavrin::swf {

// ---------------------------------------------------------------- parser

namespace {

// Reads the body sizes of a block action from its payload; false when the
// payload is too short for them.
bool ReadBodies(ByteView code, Avm1Action &a) {
  // Reader positions start at the payload, while BodySizeAt holds positions in the whole code
  // block, hence the added payload offset. With the payload at 3, a function named "f" without
  // parameters has its size field at 3 + 2 + 2 = 7.
  uint32_t payload = a.PayloadOffset();
  Reader r(code.subspan(payload, a.End() - payload));
  try {
    switch (a.Code) {
    case avmDefineFunction: {
      r.String();
      uint16_t n = r.U16();
      for (uint16_t i = 0; i < n; ++i) r.String();
      a.BodyCount = 1;
      a.BodySizeAt[0] = static_cast<uint32_t>(payload + r.Pos());
      a.BodySize[0] = r.U16();
      return true;
    }
    case avmDefineFunction2: {
      r.String();
      uint16_t n = r.U16();
      r.U8();  // register count
      r.U16(); // flags
      for (uint16_t i = 0; i < n; ++i) {
        r.U8();
        r.String();
      }
      a.BodyCount = 1;
      a.BodySizeAt[0] = static_cast<uint32_t>(payload + r.Pos());
      a.BodySize[0] = r.U16();
      return true;
    }
    case avmWith:
      a.BodyCount = 1;
      a.BodySizeAt[0] = payload;
      a.BodySize[0] = r.U16();
      return true;
    // The three sizes are present whatever the flags say, so the flags are skipped. The catch name
    // behind the sizes is not needed here.
    case avmTry:
      r.U8(); // flags
      a.BodyCount = 3;
      for (int i = 0; i < 3; ++i) {
        a.BodySizeAt[i] = static_cast<uint32_t>(payload + r.Pos());
        a.BodySize[i] = r.U16();
      }
      return true;
    // Parse adds up all three sizes for every action, so it relies on those not set here being
    // zero.
    default: return true;
    }
  } catch (const SwfError &) {
    return false;
  }
}

// Returns false so that a caller can report and leave in one statement. The error pointer may be
// null.
bool Fail(std::string *error, const char *why, size_t at) {
  if (error) *error = std::string(why) + " at offset " + std::to_string(at);
  return false;
}

} // namespace

// Nested code is listed right after the action that owns it, in code order. An End action does not
// stop the walk; only the end of the block does. On failure the list keeps the actions read before
// the bad one, which Disassemble relies on.
bool avm1::Parse(ByteView code, std::vector<Avm1Action> &actions, std::string *error) {
  actions.clear();
  if (code.size() > 0xFFFFFFF0u) return Fail(error, "action block too long", 0);
  // A block action whose bodies are being walked. End lies behind its last body, so the three
  // bodies of a Try count as one block.
  struct OpenBlock {
    int32_t Index;
    size_t End;
  };
  std::vector<OpenBlock> open;
  size_t pos = 0;
  const size_t n = code.size();
  // Several blocks can end at the same position, so all of them are closed before the next action
  // gets its parent. Each action takes at least one byte, so the loop always advances.
  while (true) {
    while (!open.empty() && pos == open.back().End) open.pop_back();
    if (pos >= n) break;
    // Nothing may reach past the innermost open block. This keeps blocks properly nested and means
    // that the position cannot step over an open block's end.
    size_t limit = open.empty() ? n : open.back().End;
    Avm1Action a;
    a.Offset = static_cast<uint32_t>(pos);
    a.Code = code[pos];
    a.Parent = open.empty() ? -1 : open.back().Index;
    if (a.Code >= 0x80) {
      if (limit - pos < 3) return Fail(error, "action runs past its block", pos);
      // The stored length leaves out the three header bytes: 96 05 00 gives a Size of 8.
      a.Size = 3u + (code[pos + 1] | (code[pos + 2] << 8));
    } else {
      a.Size = 1;
    }
    // Has to come before ReadBodies, which takes the payload out of the code by the action's size.
    if (limit - pos < a.Size) return Fail(error, "action runs past its block", pos);
    if (!ReadBodies(code, a)) return Fail(error, "block action too short", pos);
    // Summed as size_t because three 16-bit sizes can exceed 65535 together.
    size_t bodies = size_t(a.BodySize[0]) + a.BodySize[1] + a.BodySize[2];
    if (limit - a.End() < bodies) return Fail(error, "code body runs past its block", pos);
    actions.push_back(a);
    // Moves past the action only, not past its bodies, so the next rounds parse the bodies as
    // actions of their own. An empty body opens no block. The owner is kept as an index because
    // the vector may move its elements when it grows.
    pos = a.End();
    if (bodies > 0) open.push_back({static_cast<int32_t>(actions.size() - 1), pos + bodies});
  }
  return true;
}

// Searches the raw bytes, operands included, without parsing. True proves that the opcodes are
// absent; false only means that they may be there, since a string or number can hold the same
// byte. Empty code gives true.
bool avm1::CannotContain(ByteView code, std::initializer_list<uint8_t> ops) {
  for (uint8_t op : ops)
    if (!code.empty() && std::memchr(code.data(), op, code.size())) return false;
  return true;
}

// Gives nullptr for an opcode outside this list, so callers have to check; Disassemble prints the
// hex code instead.
const char *avm1::Name(uint8_t op) {
  switch (op) {
  case avmEnd: return "End";
  case avmNextFrame: return "NextFrame";
  case avmPlay: return "Play";
  case avmStop: return "Stop";
  case avmAdd: return "Add";
  case avmSubtract: return "Subtract";
  case avmEquals: return "Equals";
  case avmLess: return "Less";
  case avmNot: return "Not";
  case avmStringEquals: return "StringEquals";
  case avmStringAdd: return "StringAdd";
  case avmPop: return "Pop";
  case avmGetVariable: return "GetVariable";
  case avmSetVariable: return "SetVariable";
  case avmTrace: return "Trace";
  case avmMBStringExtract: return "MBStringExtract";
  case avmCallFunction: return "CallFunction";
  case avmReturn: return "Return";
  case avmDefineLocal: return "DefineLocal";
  case avmInitArray: return "InitArray";
  case avmTypeOf: return "TypeOf";
  case avmAdd2: return "Add2";
  case avmLess2: return "Less2";
  case avmEquals2: return "Equals2";
  case avmToString: return "ToString";
  case avmPushDuplicate: return "PushDuplicate";
  case avmStackSwap: return "StackSwap";
  case avmGetMember: return "GetMember";
  case avmSetMember: return "SetMember";
  case avmIncrement: return "Increment";
  case avmDecrement: return "Decrement";
  case avmCallMethod: return "CallMethod";
  case avmStrictEquals: return "StrictEquals";
  case avmGotoFrame: return "GotoFrame";
  case avmGetURL: return "GetURL";
  case avmStoreRegister: return "StoreRegister";
  case avmConstantPool: return "ConstantPool";
  case avmWaitForFrame: return "WaitForFrame";
  case avmSetTarget: return "SetTarget";
  case avmGotoLabel: return "GotoLabel";
  case avmWaitForFrame2: return "WaitForFrame2";
  case avmDefineFunction2: return "DefineFunction2";
  case avmTry: return "Try";
  case avmWith: return "With";
  case avmPush: return "Push";
  case avmJump: return "Jump";
  case avmGetURL2: return "GetURL2";
  case avmDefineFunction: return "DefineFunction";
  case avmIf: return "If";
  case avmCall: return "Call";
  case avmGotoFrame2: return "GotoFrame2";
  default: return nullptr;
  }
}

namespace {

std::string Quote(const std::string &s) { return "\"" + s + "\""; }

// Decodes type and value pairs until the payload ends. An item cut short throws to Operands, which
// then shows none of the items.
std::string PushOperands(Reader &r) {
  std::string out;
  while (!r.AtEnd()) {
    if (!out.empty()) out += ' ';
    uint8_t type = r.U8();
    switch (type) {
    case Avm1Push::String: out += Quote(r.String()); break;
    case Avm1Push::Float: {
      uint32_t bits = r.U32();
      float f;
      std::memcpy(&f, &bits, 4);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%gf", static_cast<double>(f));
      out += buf;
      break;
    }
    case Avm1Push::Null: out += "null"; break;
    case Avm1Push::Undefined: out += "undefined"; break;
    case Avm1Push::Register: out += "r:" + std::to_string(r.U8()); break;
    case Avm1Push::Boolean: out += r.U8() ? "true" : "false"; break;
    case Avm1Push::Double: {
      // Doubles are stored as two little-endian halves, high half first.
      uint64_t hi = r.U32(), lo = r.U32();
      // The number 1.0 is stored as 00 00 F0 3F 00 00 00 00, giving hi = 0x3FF00000 and lo = 0.
      uint64_t bits = (hi << 32) | lo;
      double d;
      std::memcpy(&d, &bits, 8);
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", d);
      out += buf;
      break;
    }
    case Avm1Push::Integer: out += std::to_string(static_cast<int32_t>(r.U32())); break;
    case Avm1Push::Constant8: out += "c:" + std::to_string(r.U8()); break;
    case Avm1Push::Constant16: out += "c:" + std::to_string(r.U16()); break;
    // The length of an unknown type's value is not known either, so the next item cannot be found
    // and the listing stops.
    default: out += "<type " + std::to_string(type) + ">"; return out;
    }
  }
  return out;
}

std::string Operands(const Avm1Action &a, ByteView code) {
  uint32_t payload = a.PayloadOffset();
  Reader r(code.subspan(payload, a.End() - payload));
  std::string out;
  try {
    switch (a.Code) {
    case avmPush: return PushOperands(r);
    case avmGetURL: {
      // Read in its own statement because C++ does not fix the order in which the operands of +
      // are evaluated, and the two strings could come out swapped.
      std::string url = r.String();
      return Quote(url) + " " + Quote(r.String());
    }
    case avmGetURL2: return std::to_string(r.U8());
    case avmJump:
    case avmIf: {
      int16_t off = static_cast<int16_t>(r.U16());
      // Offsets are signed and count from the end of the action: a 5-byte jump at 10 with offset
      // -15 goes to 0.
      return "-> " + std::to_string(int64_t(a.End()) + off);
    }
    case avmWaitForFrame: {
      uint16_t frame = r.U16();
      return std::to_string(frame) + " skip " + std::to_string(r.U8());
    }
    case avmWaitForFrame2: return "skip " + std::to_string(r.U8());
    case avmGotoFrame: return std::to_string(r.U16());
    case avmStoreRegister: return "r:" + std::to_string(r.U8());
    case avmSetTarget:
    case avmGotoLabel: return Quote(r.String());
    case avmConstantPool: {
      uint16_t n = r.U16();
      for (uint16_t i = 0; i < n; ++i) out += (i ? " " : "") + Quote(r.String());
      return out;
    }
    case avmDefineFunction: {
      out = Quote(r.String()) + " (";
      uint16_t n = r.U16();
      for (uint16_t i = 0; i < n; ++i) out += (i ? ", " : "") + r.String();
      return out + ") size " + std::to_string(a.BodySize[0]);
    }
    case avmDefineFunction2: {
      out = Quote(r.String()) + " (";
      uint16_t n = r.U16();
      r.U8();
      r.U16();
      for (uint16_t i = 0; i < n; ++i) {
        uint8_t reg = r.U8();
        // Register 0 means that the parameter arrives as a named variable, so no register is
        // shown.
        out += (i ? ", " : "") + r.String() + (reg ? ":r" + std::to_string(reg) : "");
      }
      return out + ") size " + std::to_string(a.BodySize[0]);
    }
    case avmWith: return "size " + std::to_string(a.BodySize[0]);
    case avmTry:
      return "try " + std::to_string(a.BodySize[0]) + " catch " + std::to_string(a.BodySize[1]) + " finally " +
             std::to_string(a.BodySize[2]);
    default: return "";
    }
  } catch (const SwfError &) {
    return out + " <bad operands>";
  }
}

} // namespace

// Prints one line per action with its offset in the whole block: 96 02 00 05 01 gives "0: Push
// true". After a parse failure the actions read so far are still listed, followed by the error in
// angle brackets.
std::vector<std::string> avm1::Disassemble(ByteView code) {
  std::vector<std::string> lines;
  std::vector<Avm1Action> actions;
  std::string error;
  bool ok = Parse(code, actions, &error);
  for (const Avm1Action &a : actions) {
    const char *name = Name(a.Code);
    char head[32];
    std::snprintf(head, sizeof head, "%u: ", a.Offset);
    std::string line = head;
    if (name) {
      line += name;
    } else {
      char buf[24];
      std::snprintf(buf, sizeof buf, "Action0x%02X", a.Code);
      line += buf;
    }
    std::string ops = Operands(a, code);
    if (!ops.empty()) line += " " + ops;
    lines.push_back(std::move(line));
  }
  if (!ok) lines.push_back("<" + error + ">");
  return lines;
}

// ---------------------------------------------------------------- assembler

size_t Avm1Assembler::BeginAction(uint8_t code) {
  // Writes the opcode and a zero length that EndAction fills in, so the two must be paired. The
  // start is an offset and not a pointer because the buffer can move as it grows.
  size_t start = code_.size();
  code_.push_back(code);
  code_.push_back(0);
  code_.push_back(0);
  return start;
}

void Avm1Assembler::EndAction(size_t start) {
  size_t len = code_.size() - start - 3;
  if (len > 0xFFFF) throw SwfError("action too long");
  encode::PutU16(code_.data() + start + 1, static_cast<uint16_t>(len));
}

// Overwrites a 16-bit size field that was reserved earlier; the buffer does not grow.
void Avm1Assembler::PutSize(size_t at, size_t size) {
  if (size > 0xFFFF) throw SwfError("code body too long");
  encode::PutU16(code_.data() + at, static_cast<uint16_t>(size));
}

Avm1Assembler &Avm1Assembler::Op(uint8_t code) {
  // Opcodes from 0x80 up carry a length field even without operands, so they take three bytes
  // instead of one.
  if (code >= 0x80) return Action(code, {});
  code_.push_back(code);
  return *this;
}

Avm1Assembler &Avm1Assembler::Action(uint8_t code, ByteView payload) {
  size_t start = BeginAction(code);
  encode::Bytes(code_, payload);
  EndAction(start);
  return *this;
}

// Adds bytes without a header. They have to be whole actions, and branches inside them are not
// adjusted.
Avm1Assembler &Avm1Assembler::Raw(ByteView bytes) {
  encode::Bytes(code_, bytes);
  return *this;
}

// Puts all items into one action, so together they have to fit its 16-bit length. The last item
// ends up on top of the stack.
Avm1Assembler &Avm1Assembler::Push(std::initializer_list<Avm1Push> items) {
  size_t start = BeginAction(avmPush);
  for (const Avm1Push &p : items) {
    code_.push_back(p.Type);
    switch (p.Type) {
    case Avm1Push::String: encode::String(code_, p.Text); break;
    case Avm1Push::Float: {
      float f = static_cast<float>(p.Number);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      encode::U32(code_, bits);
      break;
    }
    case Avm1Push::Null:
    case Avm1Push::Undefined: break;
    // Only the low byte is kept, so a constant index above 255 needs Constant16.
    case Avm1Push::Register:
    case Avm1Push::Boolean:
    case Avm1Push::Constant8: code_.push_back(static_cast<uint8_t>(p.Int)); break;
    case Avm1Push::Constant16: encode::U16(code_, static_cast<uint16_t>(p.Int)); break;
    case Avm1Push::Double: {
      uint64_t bits;
      std::memcpy(&bits, &p.Number, 8);
      // High half first, the order in which PushOperands reads it back.
      encode::U32(code_, static_cast<uint32_t>(bits >> 32));
      encode::U32(code_, static_cast<uint32_t>(bits));
      break;
    }
    case Avm1Push::Integer: encode::U32(code_, static_cast<uint32_t>(p.Int)); break;
    }
  }
  EndAction(start);
  return *this;
}

Avm1Assembler &Avm1Assembler::GetURL(std::string_view url, std::string_view target) {
  size_t start = BeginAction(avmGetURL);
  encode::String(code_, url);
  encode::String(code_, target);
  EndAction(start);
  return *this;
}

Avm1Assembler &Avm1Assembler::GetURL2(uint8_t flags) {
  uint8_t b[1] = {flags};
  return Action(avmGetURL2, b);
}

// The skip value counts actions, not bytes.
Avm1Assembler &Avm1Assembler::WaitForFrame(uint16_t frame, uint8_t skip) {
  uint8_t b[3] = {static_cast<uint8_t>(frame), static_cast<uint8_t>(frame >> 8), skip};
  return Action(avmWaitForFrame, b);
}

Avm1Assembler &Avm1Assembler::WaitForFrame2(uint8_t skip) {
  uint8_t b[1] = {skip};
  return Action(avmWaitForFrame2, b);
}

Avm1Assembler &Avm1Assembler::StoreRegister(uint8_t reg) {
  uint8_t b[1] = {reg};
  return Action(avmStoreRegister, b);
}

// An item's place in the list, counted from 0, is the index that constant pushes refer to.
Avm1Assembler &Avm1Assembler::ConstantPool(std::initializer_list<std::string_view> items) {
  size_t start = BeginAction(avmConstantPool);
  encode::U16(code_, static_cast<uint16_t>(items.size()));
  for (std::string_view s : items) encode::String(code_, s);
  EndAction(start);
  return *this;
}

// A label starts as -1, meaning not bound yet. Branches may use it before Bind, which is how
// forward jumps are made.
int Avm1Assembler::NewLabel() {
  labels_.push_back(-1);
  return static_cast<int>(labels_.size() - 1);
}

Avm1Assembler &Avm1Assembler::Bind(int label) {
  labels_.at(label) = static_cast<int64_t>(code_.size());
  return *this;
}

// Writes a zero offset and notes its place, start + 3, just behind the header. Finish fills it in
// when the labels are known.
Avm1Assembler &Avm1Assembler::Jump(int label) {
  size_t start = BeginAction(avmJump);
  code_.push_back(0);
  code_.push_back(0);
  EndAction(start);
  branches_.push_back({start + 3, label});
  return *this;
}

Avm1Assembler &Avm1Assembler::If(int label) {
  size_t start = BeginAction(avmIf);
  code_.push_back(0);
  code_.push_back(0);
  EndAction(start);
  branches_.push_back({start + 3, label});
  return *this;
}

// The size field comes last in the payload and the action is closed at once, because the body lies
// outside the action's length. The returned position goes to EndBlock after the body has been
// written.
size_t Avm1Assembler::BeginFunction(std::string_view name, std::initializer_list<std::string_view> params) {
  size_t start = BeginAction(avmDefineFunction);
  encode::String(code_, name);
  encode::U16(code_, static_cast<uint16_t>(params.size()));
  for (std::string_view p : params) encode::String(code_, p);
  size_t sizeAt = code_.size();
  encode::U16(code_, 0);
  EndAction(start);
  return sizeAt;
}

size_t Avm1Assembler::BeginFunction2(std::string_view name, uint8_t registerCount, uint16_t flags,
                                     std::initializer_list<std::pair<uint8_t, std::string_view>> params) {
  size_t start = BeginAction(avmDefineFunction2);
  encode::String(code_, name);
  encode::U16(code_, static_cast<uint16_t>(params.size()));
  code_.push_back(registerCount);
  encode::U16(code_, flags);
  for (const auto &[reg, pname] : params) {
    code_.push_back(reg);
    encode::String(code_, pname);
  }
  size_t sizeAt = code_.size();
  encode::U16(code_, 0);
  EndAction(start);
  return sizeAt;
}

size_t Avm1Assembler::BeginWith() {
  size_t start = BeginAction(avmWith);
  size_t sizeAt = code_.size();
  encode::U16(code_, 0);
  EndAction(start);
  return sizeAt;
}

// Relies on the body starting right behind the 2-byte size field: with the field at 6 and the code
// now ending at 20, the size is 12. Inner blocks have to be closed before outer ones. Try blocks
// need EndTry instead, since a name follows their sizes.
void Avm1Assembler::EndBlock(size_t handle) { PutSize(handle, code_.size() - (handle + 2)); }

// The handle is an index into tries_, not a code position as with the other blocks. The calls then
// follow the layout: try body, TryCatch, catch body, TryFinally, finally body, EndTry. The name is
// written even without a catch, as an empty string if need be.
size_t Avm1Assembler::BeginTry(std::string_view catchName, bool hasCatch, bool hasFinally) {
  size_t start = BeginAction(avmTry);
  code_.push_back(static_cast<uint8_t>((hasCatch ? 1 : 0) | (hasFinally ? 2 : 0)));
  size_t sizesAt = code_.size();
  for (int i = 0; i < 3; ++i) encode::U16(code_, 0);
  encode::String(code_, catchName);
  EndAction(start);
  tries_.push_back({sizesAt, code_.size(), SIZE_MAX, SIZE_MAX});
  return tries_.size() - 1;
}

void Avm1Assembler::TryCatch(size_t handle) { tries_.at(handle).CatchStart = code_.size(); }

void Avm1Assembler::TryFinally(size_t handle) { tries_.at(handle).FinallyStart = code_.size(); }

void Avm1Assembler::EndTry(size_t handle) {
  const TryBlock &t = tries_.at(handle);
  // A body that was not marked is empty.
  size_t end = code_.size();
  // The finally start is settled first because a missing catch falls back to it. With the body at
  // 20, no catch, finally at 30 and the end at 45, the sizes are 10, 0 and 15.
  size_t finallyStart = t.FinallyStart != SIZE_MAX ? t.FinallyStart : end;
  size_t catchStart = t.CatchStart != SIZE_MAX ? t.CatchStart : finallyStart;
  PutSize(t.SizesAt, catchStart - t.BodyStart);
  PutSize(t.SizesAt + 2, finallyStart - catchStart);
  PutSize(t.SizesAt + 4, end - finallyStart);
}

ByteBuffer Avm1Assembler::Finish(bool end) {
  for (const Branch &b : branches_) {
    int64_t target = labels_.at(b.Label);
    if (target < 0) throw SwfError("branch to an unbound label");
    // The offset field ends its action, so the distance counts from Field + 2. A jump at 0 has its
    // field at 3: a label at 5 gives 0, and a label at 0 gives -5.
    int64_t off = target - static_cast<int64_t>(b.Field + 2);
    if (off < -32768 || off > 32767) throw SwfError("branch offset out of range");
    encode::PutU16(code_.data() + b.Field, static_cast<uint16_t>(static_cast<int16_t>(off)));
  }
  branches_.clear();
  // Added after the labels are resolved, so a label bound at the very end of the code leads to
  // this End action.
  if (end) code_.push_back(avmEnd);
  return std::move(code_);
}

} // namespace tavrin::swf
