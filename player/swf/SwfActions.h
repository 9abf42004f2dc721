// AVM1 action code: opcodes, a bounds-checked parser of an action block
// into records with their nesting, an assembler with labels and code blocks,
// and a disassembler for logs and tests.
//
// An action is one code byte; codes from 0x80 on carry a 16-bit length and
// that many payload bytes. DefineFunction, DefineFunction2, With and Try are
// followed by code bodies whose sizes sit in their payload and are not part
// of that length. Branch offsets (Jump, If) count bytes from the end of the
// branching action.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "swf/SwfFile.h"

namespace tavrin::swf {

enum Avm1Op : uint8_t {
  avmEnd = 0x00,
  avmNextFrame = 0x04,
  avmPlay = 0x06,
  avmStop = 0x07,
  avmAdd = 0x0A,
  avmSubtract = 0x0B,
  avmEquals = 0x0E,
  avmLess = 0x0F,
  avmNot = 0x12,
  avmStringEquals = 0x13,
  avmStringAdd = 0x21,
  avmPop = 0x17,
  avmGetVariable = 0x1C,
  avmSetVariable = 0x1D,
  avmTrace = 0x26,
  avmMBStringExtract = 0x35,
  avmCallFunction = 0x3D,
  avmReturn = 0x3E,
  avmDefineLocal = 0x3C,
  avmInitArray = 0x42,
  avmTypeOf = 0x44,
  avmAdd2 = 0x47,
  avmLess2 = 0x48,
  avmEquals2 = 0x49,
  avmToString = 0x4B,
  avmPushDuplicate = 0x4C,
  avmStackSwap = 0x4D,
  avmGetMember = 0x4E,
  avmSetMember = 0x4F,
  avmIncrement = 0x50,
  avmDecrement = 0x51,
  avmCallMethod = 0x52,
  avmStrictEquals = 0x66,
  avmGotoFrame = 0x81,
  avmGetURL = 0x83,
  avmStoreRegister = 0x87,
  avmConstantPool = 0x88,
  avmWaitForFrame = 0x8A,
  avmSetTarget = 0x8B,
  avmGotoLabel = 0x8C,
  avmWaitForFrame2 = 0x8D,
  avmDefineFunction2 = 0x8E,
  avmTry = 0x8F,
  avmWith = 0x94,
  avmPush = 0x96,
  avmJump = 0x99,
  avmGetURL2 = 0x9A,
  avmDefineFunction = 0x9B,
  avmIf = 0x9D,
  avmCall = 0x9E,
  avmGotoFrame2 = 0x9F,
};

// One parsed action. Offsets are from the start of the parsed block.
struct Avm1Action {
  uint32_t Offset = 0; // the code byte
  uint32_t Size = 0;   // code byte, length field and payload
  uint8_t Code = 0;
  int32_t Parent = -1; // index of the enclosing DefineFunction/With/Try, -1 at top level
  // Code bodies that follow a block action, in order (Try has three), and
  // where their 16-bit sizes sit in the block.
  uint8_t BodyCount = 0;
  uint32_t BodySize[3] = {0, 0, 0};
  uint32_t BodySizeAt[3] = {0, 0, 0};

  uint32_t End() const { return Offset + Size; }
  uint32_t BodyEnd() const { return End() + BodySize[0] + BodySize[1] + BodySize[2]; }
  uint32_t PayloadOffset() const { return Offset + (Code >= 0x80 ? 3 : 1); }
};

namespace avm1 {
// Parses Code as a flat sequence of actions up to its end, body actions
// included and linked to their block. Returns false, with a reason, when an
// action or a body runs past its block or past the end of Code.
bool Parse(ByteView code, std::vector<Avm1Action> &actions, std::string *error = nullptr);
// True when Code can contain no action with this code (a quick byte scan).
bool CannotContain(ByteView code, std::initializer_list<uint8_t> ops);
// Text of the code, one action a line: "offset: Name operands"; branches
// show their absolute target. Stops with a note at the first bad action.
std::vector<std::string> Disassemble(ByteView code);
const char *Name(uint8_t op);
} // namespace avm1

// A value for Push.
struct Avm1Push {
  enum ValueType : uint8_t {
    String = 0,
    Float = 1,
    Null = 2,
    Undefined = 3,
    Register = 4,
    Boolean = 5,
    Double = 6,
    Integer = 7,
    Constant8 = 8,
    Constant16 = 9
  };
  ValueType Type = Undefined;
  std::string Text;
  double Number = 0;
  int32_t Int = 0;

  Avm1Push(const char *s) : Type(String), Text(s) {}
  Avm1Push(std::string s) : Type(String), Text(std::move(s)) {}
  Avm1Push(int v) : Type(Integer), Int(v) {}
  Avm1Push(bool v) : Type(Boolean), Int(v ? 1 : 0) {}
  Avm1Push(double v) : Type(Double), Number(v) {}
  static Avm1Push MakeNull() {
    Avm1Push p(0);
    p.Type = Null;
    return p;
  }
  static Avm1Push MakeUndefined() {
    Avm1Push p(0);
    p.Type = Undefined;
    return p;
  }
  static Avm1Push MakeRegister(uint8_t n) {
    Avm1Push p(static_cast<int>(n));
    p.Type = Register;
    return p;
  }
  static Avm1Push MakeConstant(uint16_t n) {
    Avm1Push p(static_cast<int>(n));
    p.Type = n < 256 ? Constant8 : Constant16;
    return p;
  }
};

// Writes action code. Branches name labels that are bound anywhere in the
// same assembler; Finish resolves them and raises swf::SwfError when an offset
// does not fit. Begin*/End* pairs write block actions with their body sizes.
class Avm1Assembler {
public:
  Avm1Assembler &Op(uint8_t code);
  Avm1Assembler &Action(uint8_t code, ByteView payload);
  Avm1Assembler &Push(std::initializer_list<Avm1Push> items);
  Avm1Assembler &GetURL(std::string_view url, std::string_view target);
  Avm1Assembler &GetURL2(uint8_t flags);
  Avm1Assembler &WaitForFrame(uint16_t frame, uint8_t skip);
  Avm1Assembler &WaitForFrame2(uint8_t skip);
  Avm1Assembler &StoreRegister(uint8_t reg);
  Avm1Assembler &ConstantPool(std::initializer_list<std::string_view> items);
  Avm1Assembler &Raw(ByteView bytes);

  int NewLabel();
  Avm1Assembler &Bind(int label);
  Avm1Assembler &Jump(int label);
  Avm1Assembler &If(int label);

  // Block actions: Begin returns a handle for the matching End.
  size_t BeginFunction(std::string_view name, std::initializer_list<std::string_view> params);
  size_t BeginFunction2(std::string_view name, uint8_t registerCount, uint16_t flags,
                        std::initializer_list<std::pair<uint8_t, std::string_view>> params);
  size_t BeginWith();
  void EndBlock(size_t handle);
  size_t BeginTry(std::string_view catchName, bool hasCatch, bool hasFinally);
  void TryCatch(size_t handle);   // the try body ends, the catch body starts
  void TryFinally(size_t handle); // the catch body ends, the finally body starts
  void EndTry(size_t handle);

  size_t Size() const { return code_.size(); }
  // Resolves the branches and returns the code; End appends the final 0.
  ByteBuffer Finish(bool end = true);

private:
  size_t BeginAction(uint8_t code);
  void EndAction(size_t start);
  void PutSize(size_t at, size_t size);

  struct Branch {
    size_t Field;
    int Label;
  };
  struct TryBlock {
    size_t SizesAt;
    size_t BodyStart;
    size_t CatchStart;
    size_t FinallyStart;
  };
  ByteBuffer code_;
  std::vector<TryBlock> tries_;
  std::vector<int64_t> labels_;
  std::vector<Branch> branches_;
};

} // namespace tavrin::swf
