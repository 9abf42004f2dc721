#include "swf/SwfRewriter.h"

#include <algorithm>
#include <cstring>

namespace tavrin::swf {

namespace {

constexpr std::string_view FSCommandPrefix = "fscommand:";
// GetURL2 flags that make it a load (LoadTarget, LoadVariables) or a send of
// the timeline's variables (SendVarsMethod): such forms keep their action.
constexpr uint8_t GetURL2KeepFlags = 0xC3;
// Depth of DefineSprite tags inside each other that the walk follows.
constexpr int MaxSpriteDepth = 16;

// Pushes flash.external.ExternalInterface.
void PushExternalInterface(Avm1Assembler &a) {
  a.Push({"flash"}).Op(avmGetVariable);
  a.Push({"external"}).Op(avmGetMember);
  a.Push({"ExternalInterface"}).Op(avmGetMember);
}

// Writes the code that stands for a call site. The parts that do not depend
// on the site are assembled once.
//
// GetURL "FSCommand:cmd" target  ->
//   if (!ExternalInterface.call(host, cmd, target)) GetURL (the original action)
//
// GetURL2 with [url, target] on the stack  ->
//   var p = [target, url];
//   if (!helper(p)) GetURL2(p[1], p[0]) (the original action)
// The pair is kept in an array because the original action still needs both
// values when the helper is missing or declines.
class SiteWriter {
public:
  explicit SiteWriter(const HostNames &names) {
    Avm1Assembler tail;
    PushExternalInterface(tail);
    tail.Push({"call"}).Op(avmCallMethod);
    constantTail_ = tail.Finish(false);
    encode::String(hostItems_, names.FSCommandFunction);
    hostItems_.insert(hostItems_.begin(), Avm1Push::String);
    hostItems_.push_back(Avm1Push::Integer);
    encode::U32(hostItems_, 3);

    Avm1Assembler prefix;
    prefix.Push({2}).Op(avmInitArray).Op(avmPushDuplicate);
    prefix.Push({1, names.GetURL2Helper}).Op(avmCallFunction);
    computedPrefix_ = prefix.Finish(false);
    Avm1Assembler middle;
    middle.Op(avmPushDuplicate).Push({1}).Op(avmGetMember).Op(avmStackSwap).Push({0}).Op(avmGetMember);
    computedMiddle_ = middle.Finish(false);
  }

  // Actions that stand for one call site (the original action included).
  static constexpr unsigned ConstantActions = 11;
  static constexpr unsigned ComputedActions = 15;

  void Constant(ByteBuffer &out, ByteView original, std::string_view command, std::string_view args) const {
    size_t pushLen = 1 + args.size() + 1 + 1 + command.size() + 1 + hostItems_.size();
    if (pushLen > 0xFFFF) throw SwfError("fscommand texts too long");
    out.push_back(avmPush);
    encode::U16(out, static_cast<uint16_t>(pushLen));
    out.push_back(Avm1Push::String);
    encode::String(out, args);
    out.push_back(Avm1Push::String);
    encode::String(out, command);
    encode::Bytes(out, hostItems_);
    encode::Bytes(out, constantTail_);
    Branch(out, avmIf, original.size());
    encode::Bytes(out, original);
  }

  void Computed(ByteBuffer &out, ByteView original) const {
    encode::Bytes(out, computedPrefix_);
    Branch(out, avmIf, computedMiddle_.size() + original.size() + 5);
    encode::Bytes(out, computedMiddle_);
    encode::Bytes(out, original);
    Branch(out, avmJump, 1);
    out.push_back(avmPop);
  }

private:
  static void Branch(ByteBuffer &out, uint8_t code, size_t offset) {
    if (offset > 0x7FFF) throw SwfError("fscommand action too long");
    const uint8_t b[5] = {code, 2, 0, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)};
    out.insert(out.end(), b, b + 5);
  }

  ByteBuffer constantTail_, hostItems_, computedPrefix_, computedMiddle_;
};

struct Site {
  size_t Index;
  bool Computed;
  std::string_view Command, Args;
};

// A NUL-terminated string at At within Data, or false.
bool ReadString(ByteView data, size_t &at, std::string_view &s) {
  if (at >= data.size()) return false;
  const void *nul = std::memchr(data.data() + at, 0, data.size() - at);
  if (!nul) return false;
  size_t len = static_cast<size_t>(static_cast<const uint8_t *>(nul) - (data.data() + at));
  s = std::string_view(reinterpret_cast<const char *>(data.data() + at), len);
  at += len + 1;
  return true;
}

bool AppendActions(ByteView code, const HostNames &names, ByteBuffer &out, CodeStats *stats);

struct Context {
  const HostNames &Names;
  uint8_t Version;
  bool Rewrite;
  CodeStats Stats;
};

// The tag writers below append a tag's new body to Out and return whether
// anything changed; when nothing did, the caller drops what they appended
// and copies the tag as it was.

bool AppendCode(ByteView code, Context &ctx, ByteBuffer &out) {
  if (AppendActions(code, ctx.Names, out, &ctx.Stats)) return true;
  encode::Bytes(out, code);
  return false;
}

void PatchU16(ByteBuffer &out, size_t at, size_t value, const char *what) {
  if (value > 0xFFFF) throw SwfError(std::string(what) + " too long after the rewrite");
  encode::PutU16(out.data() + at, static_cast<uint16_t>(value));
}

void PatchU32(ByteBuffer &out, size_t at, size_t value) {
  if (value > 0xFFFFFFFFu) throw SwfError("tag too long after the rewrite");
  encode::PutU32(out.data() + at, static_cast<uint32_t>(value));
}

void SkipFilters(Reader &r) {
  uint8_t count = r.U8();
  for (uint8_t i = 0; i < count; ++i) {
    switch (r.U8()) {
    case 0: r.Skip(23); break; // drop shadow
    case 1: r.Skip(9); break;  // blur
    case 2: r.Skip(15); break; // glow
    case 3: r.Skip(27); break; // bevel
    case 4:                    // gradient glow
    case 7: {                  // gradient bevel
      uint8_t colors = r.U8();
      r.Skip(size_t(colors) * 5 + 19);
      break;
    }
    case 5: { // convolution
      uint8_t x = r.U8(), y = r.U8();
      r.Skip(13 + 4 * size_t(x) * y);
      break;
    }
    case 6: r.Skip(80); break; // colour matrix
    default: throw SwfError("unknown filter in PlaceObject3");
    }
  }
}

// DefineButton: id, button records up to a 0 flag byte, then the actions.
bool WriteButton(ByteView body, Context &ctx, ByteBuffer &out) {
  Reader r(body);
  r.U16();
  while (r.U8() != 0) {
    r.U16(); // character
    r.U16(); // depth
    r.SkipMatrix();
  }
  encode::Bytes(out, body.first(r.Pos()));
  return AppendCode(body.subspan(r.Pos()), ctx, out);
}

// DefineButton2: id, flags, offset to the first condition action, records,
// then condition actions, each with its size (0 for the last).
bool WriteButton2(ByteView body, Context &ctx, ByteBuffer &out) {
  Reader r(body);
  r.U16();
  r.U8();
  size_t offsetAt = r.Pos();
  uint16_t offset = r.U16();
  if (offset == 0) return false;
  size_t p = offsetAt + offset;
  if (p > body.size()) throw SwfError("DefineButton2 actions lie outside the tag");
  encode::Bytes(out, body.first(p));
  bool any = false;
  while (p < body.size()) {
    r.Seek(p);
    uint16_t size = r.U16();
    r.U16(); // conditions
    size_t end = body.size();
    if (size != 0) {
      if (size < 4 || body.size() - p < size) throw SwfError("DefineButton2 condition action size out of range");
      end = p + size;
    }
    size_t sizeAt = out.size();
    encode::Bytes(out, body.subspan(p, 4));
    bool changed = AppendCode(body.subspan(p + 4, end - p - 4), ctx, out);
    if (changed && size != 0) PatchU16(out, sizeAt, out.size() - sizeAt, "button condition action");
    any = any || changed;
    if (size == 0) break;
    p = end;
  }
  return any;
}

// PlaceObject2/PlaceObject3 with clip actions: the placement fields, then
// the clip actions (reserved word, all event flags, records, end flags).
bool WritePlace(uint16_t code, ByteView body, Context &ctx, ByteBuffer &out) {
  bool third = code == swfPlaceObject3;
  Reader r(body);
  uint8_t f1 = r.U8();
  uint8_t f2 = third ? r.U8() : 0;
  if (!(f1 & 0x80)) return false;
  r.U16();                                                                // depth
  if (third && ((f2 & 0x08) || ((f2 & 0x10) && (f1 & 0x02)))) r.String(); // class name
  if (f1 & 0x02) r.U16();                                                 // character
  if (f1 & 0x04) r.SkipMatrix();
  if (f1 & 0x08) r.SkipColorTransform(true);
  if (f1 & 0x10) r.U16();    // ratio
  if (f1 & 0x20) r.String(); // name
  if (f1 & 0x40) r.U16();    // clip depth
  if (third) {
    if (f2 & 0x01) SkipFilters(r);
    if (f2 & 0x02) r.U8();    // blend mode
    if (f2 & 0x04) r.U8();    // cache as bitmap
    if (f2 & 0x20) r.U8();    // visible
    if (f2 & 0x40) r.Skip(4); // background colour
  }
  const bool wide = ctx.Version >= 6;
  const size_t flagSize = wide ? 4 : 2;
  r.Skip(2 + flagSize); // reserved, all events
  encode::Bytes(out, body.first(r.Pos()));
  bool any = false;
  while (true) {
    size_t at = r.Pos();
    uint32_t events = wide ? r.U32() : r.U16();
    if (events == 0) break;
    uint32_t size = r.U32();
    size_t start = r.Pos();
    r.Skip(size);
    size_t key = wide && (events & 0x00020000u) ? 1 : 0;
    if (size < key) throw SwfError("clip action without its key code");
    encode::Bytes(out, body.subspan(at, flagSize));
    size_t sizeAt = out.size();
    encode::U32(out, size);
    encode::Bytes(out, body.subspan(start, key));
    if (AppendCode(body.subspan(start + key, size - key), ctx, out)) {
      PatchU32(out, sizeAt, out.size() - sizeAt - 4);
      any = true;
    }
  }
  encode::Bytes(out, body.subspan(r.Pos() - flagSize)); // end flags and anything after
  return any;
}

bool WriteTag(const Tag &tag, Context &ctx, ByteBuffer &out, int depth);

bool WriteSprite(ByteView body, Context &ctx, ByteBuffer &out, int depth) {
  if (body.size() < 4) return false;
  if (depth >= MaxSpriteDepth) throw SwfError("sprites nested too deep");
  ByteView trailer;
  std::vector<Tag> tags = ReadTags(body.subspan(4), &trailer);
  encode::Bytes(out, body.first(4));
  bool any = false;
  for (const Tag &t : tags) any = WriteTag(t, ctx, out, depth + 1) || any;
  encode::Bytes(out, trailer);
  return any;
}

// Appends a tag, rewritten where it holds fscommand calls. A rewritten tag
// gets the long header.
bool WriteTag(const Tag &tag, Context &ctx, ByteBuffer &out, int depth) {
  ByteView body = tag.Body();
  bool candidate = false;
  switch (tag.Code) {
  case swfDoAction:
  case swfDoInitAction:
  case swfDefineButton:
  case swfDefineButton2:
  case swfPlaceObject2:
  case swfPlaceObject3:
  case swfDefineSprite: candidate = ctx.Rewrite; break;
  default: break;
  }
  // Without these bytes anywhere there is no call to rewrite.
  if (candidate && avm1::CannotContain(body, {avmGetURL, avmGetURL2})) candidate = false;
  if (candidate) {
    size_t start = out.size();
    encode::U16(out, static_cast<uint16_t>((tag.Code << 6) | 0x3F));
    encode::U32(out, 0);
    size_t bodyStart = out.size();
    bool changed = false;
    switch (tag.Code) {
    case swfDoAction: changed = AppendActions(body, ctx.Names, out, &ctx.Stats); break;
    case swfDoInitAction:
      if (body.size() >= 2) {
        encode::Bytes(out, body.first(2));
        changed = AppendActions(body.subspan(2), ctx.Names, out, &ctx.Stats);
      }
      break;
    case swfDefineButton: changed = WriteButton(body, ctx, out); break;
    case swfDefineButton2: changed = WriteButton2(body, ctx, out); break;
    case swfPlaceObject2:
    case swfPlaceObject3: changed = WritePlace(tag.Code, body, ctx, out); break;
    case swfDefineSprite: changed = WriteSprite(body, ctx, out, depth); break;
    default: break;
    }
    if (changed) {
      PatchU32(out, bodyStart - 4, out.size() - bodyStart);
      return true;
    }
    out.resize(start);
  }
  swf::WriteTag(out, tag.Code, body, tag.LongHeader);
  return false;
}

bool IsHeaderTag(uint16_t code) {
  switch (code) {
  case swfFileAttributes:
  case swfMetadata:
  case swfSetBackgroundColor:
  case swfScriptLimits:
  case swfEnableDebugger:
  case swfEnableDebugger2:
  case swfProtect:
  case swfProductInfo:
  case swfDebugID:
  case swfEnableTelemetry: return true;
  default: return false;
  }
}

// Appends the code with its fscommand calls rewritten to Out; returns false,
// appending nothing, when the code has none.
bool AppendActions(ByteView code, const HostNames &names, ByteBuffer &out, CodeStats *stats) {
  if (avm1::CannotContain(code, {avmGetURL, avmGetURL2})) return false;
  const size_t base = out.size();
  // Scratch buffers kept between blocks: a movie has thousands of them.
  thread_local std::vector<Avm1Action> actions;
  thread_local std::vector<Site> sites;
  thread_local std::vector<uint32_t> newStart;
  thread_local std::vector<uint8_t> weight;
  std::string error;
  if (!avm1::Parse(code, actions, &error)) throw SwfError("action block cannot be read: " + error);

  sites.clear();
  for (size_t i = 0; i < actions.size(); ++i) {
    const Avm1Action &a = actions[i];
    if (a.Code == avmGetURL) {
      // A GetURL without its two strings stays as it is.
      ByteView payload = code.subspan(a.PayloadOffset(), a.End() - a.PayloadOffset());
      size_t at = 0;
      std::string_view url, target;
      if (ReadString(payload, at, url) && ReadString(payload, at, target) && IsFSCommandUrl(url))
        sites.push_back({i, false, url.substr(FSCommandPrefix.size()), target});
    } else if (a.Code == avmGetURL2 && a.Size >= 4 && (code[a.Offset + 3] & GetURL2KeepFlags) == 0) {
      sites.push_back({i, true, {}, {}});
    }
  }
  if (sites.empty()) return false;

  // Copy the code, replacing each call site; runs between sites go in one
  // piece. Weight is the number of actions that stand for the old one.
  const SiteWriter writer(names);
  const size_t n = actions.size();
  newStart.resize(n);
  weight.assign(n, 1);
  ByteBuffer &result = out;
  int64_t delta = 0;
  size_t copied = 0, s = 0;
  for (size_t i = 0; i < n; ++i) {
    const Avm1Action &a = actions[i];
    newStart[i] = static_cast<uint32_t>(a.Offset + delta);
    if (s == sites.size() || sites[s].Index != i) continue;
    const Site &site = sites[s++];
    result.insert(result.end(), code.begin() + copied, code.begin() + a.Offset);
    ByteView original = code.subspan(a.Offset, a.Size);
    size_t before = result.size();
    if (site.Computed) {
      writer.Computed(result, original);
      weight[i] = SiteWriter::ComputedActions;
      if (stats) ++stats->ComputedCalls;
    } else {
      writer.Constant(result, original, site.Command, site.Args);
      weight[i] = SiteWriter::ConstantActions;
      if (stats) ++stats->ConstantCalls;
    }
    delta += static_cast<int64_t>(result.size() - before) - a.Size;
    copied = a.End();
    if (result.size() - base > 0xFFFFFFF0u) throw SwfError("action block too long after the rewrite");
  }
  result.insert(result.end(), code.begin() + copied, code.end());
  const int64_t oldSize = static_cast<int64_t>(code.size());
  const int64_t newSize = static_cast<int64_t>(result.size() - base);

  // New place of an old offset: action starts move with their action, bytes
  // inside an unchanged action move with it, offsets outside the block keep
  // their distance from it. An offset inside a replaced action has no place.
  auto map = [&](int64_t o) -> int64_t {
    if (o < 0) return o;
    if (o >= oldSize) return newSize + (o - oldSize);
    auto it = std::upper_bound(actions.begin(), actions.end(), o,
                               [](int64_t v, const Avm1Action &a) { return v < int64_t(a.Offset); });
    size_t idx = static_cast<size_t>(it - actions.begin()) - 1;
    int64_t inside = o - actions[idx].Offset;
    if (inside != 0 && weight[idx] != 1) throw SwfError("a branch or block ends inside an fscommand call");
    return int64_t(newStart[idx]) + inside;
  };

  for (size_t i = 0; i < n; ++i) {
    const Avm1Action &a = actions[i];
    if (weight[i] != 1) continue;
    uint8_t *at = result.data() + base + newStart[i];
    switch (a.Code) {
    case avmJump:
    case avmIf: {
      if (a.Size < 5) break;
      int16_t off = static_cast<int16_t>(code[a.Offset + 3] | (code[a.Offset + 4] << 8));
      int64_t target = map(int64_t(a.End()) + off);
      int64_t newOff = target - (int64_t(newStart[i]) + a.Size);
      if (newOff < -32768 || newOff > 32767) throw SwfError("branch offset out of range after the rewrite");
      encode::PutU16(at + 3, static_cast<uint16_t>(static_cast<int16_t>(newOff)));
      break;
    }
    case avmDefineFunction:
    case avmDefineFunction2:
    case avmWith:
    case avmTry: {
      int64_t start = a.End();
      for (unsigned k = 0; k < a.BodyCount; ++k) {
        int64_t end = start + a.BodySize[k];
        int64_t size = map(end) - map(start);
        if (size < 0 || size > 0xFFFF) throw SwfError("code body too long after the rewrite");
        encode::PutU16(at + (a.BodySizeAt[k] - a.Offset), static_cast<uint16_t>(size));
        start = end;
      }
      break;
    }
    case avmWaitForFrame:
    case avmWaitForFrame2: {
      // The skip count counts actions; a block action with its bodies is one.
      size_t skipAt = a.Code == avmWaitForFrame ? 5 : 3;
      if (a.Size <= skipAt) break;
      unsigned skip = code[a.Offset + skipAt];
      unsigned total = 0, k = 0;
      size_t j = i + 1;
      for (; k < skip && j < n && actions[j].Parent == a.Parent; ++k) {
        total += weight[j];
        uint32_t bodyEnd = actions[j].BodyEnd();
        ++j;
        while (j < n && actions[j].Offset < bodyEnd) ++j;
      }
      total += skip - k;
      if (total > 0xFF) throw SwfError("skip count out of range after the rewrite");
      at[skipAt] = static_cast<uint8_t>(total);
      break;
    }
    default: break;
    }
  }
  return true;
}

// A character id that no top-level tag of the movie starts with and no
// import names, so no character uses it; 0 when there is none.
uint16_t FreeCharacterId(const Movie &movie) {
  std::vector<bool> used(0x10000, false);
  for (const Tag &t : movie.Tags) {
    ByteView b = t.Body();
    if (b.size() >= 2) used[b[0] | (b[1] << 8)] = true;
    if (t.Code != swfImportAssets && t.Code != swfImportAssets2) continue;
    try {
      Reader r(b);
      r.String();                                // URL
      if (t.Code == swfImportAssets2) r.Skip(2); // reserved
      for (uint16_t n = r.U16(); n > 0; --n) {
        used[r.U16()] = true;
        r.String();
      }
    } catch (const SwfError &) {
      // A cut import list names no more ids.
    }
  }
  for (uint32_t id = 0xFFFF; id > 0; --id)
    if (!used[id]) return static_cast<uint16_t>(id);
  return 0;
}

// Writes the hook code at the start of frame 1. The player runs all init
// code (DoInitAction) of a frame before its frame code, so the hooks go in
// as the init code of an empty sprite of their own, ahead of the movie's own
// init code, and run before any code of the movie. Movies older than
// version 6 have no init code and get them as frame code.
void WriteHook(const Movie &movie, const ByteBuffer &hook, ByteBuffer &out) {
  uint16_t id = movie.Version >= 6 ? FreeCharacterId(movie) : 0;
  if (id == 0) {
    WriteTag(out, swfDoAction, hook, false);
    return;
  }
  ByteBuffer sprite;
  encode::U16(sprite, id);
  encode::U16(sprite, 1); // one frame
  WriteTag(sprite, swfShowFrame, {}, false);
  WriteTag(sprite, swfEnd, {}, false);
  WriteTag(out, swfDefineSprite, sprite, false);
  size_t start = out.size();
  encode::U16(out, static_cast<uint16_t>((swfDoInitAction << 6) | 0x3F));
  encode::U32(out, 0);
  encode::U16(out, id);
  encode::Bytes(out, hook);
  PatchU32(out, start + 2, out.size() - start - 6);
}

// Writes the whole movie, the hooks (when given) at the start of frame 1,
// after the header tags. Returns whether a tag was rewritten.
bool WriteMovie(const Movie &movie, Context &ctx, const ByteBuffer &hook, ByteBuffer &out, size_t sizeHint) {
  out.clear();
  out.reserve(sizeHint);
  const uint8_t head[8] = {'F', 'W', 'S', movie.Version, 0, 0, 0, 0};
  out.insert(out.end(), head, head + 8);
  encode::Bytes(out, movie.FrameSize);
  encode::U16(out, movie.FrameRate);
  encode::U16(out, movie.FrameCount);
  size_t hookAt = 0;
  while (hookAt < movie.Tags.size() && IsHeaderTag(movie.Tags[hookAt].Code)) ++hookAt;
  bool any = false;
  for (size_t i = 0; i <= movie.Tags.size(); ++i) {
    if (i == hookAt && !hook.empty()) WriteHook(movie, hook, out);
    if (i < movie.Tags.size()) any = WriteTag(movie.Tags[i], ctx, out, 0) || any;
  }
  encode::Bytes(out, movie.Trailer);
  PatchU32(out, 4, out.size());
  return any;
}

} // namespace

bool IsFSCommandUrl(std::string_view url) {
  if (url.size() < FSCommandPrefix.size()) return false;
  for (size_t i = 0; i < FSCommandPrefix.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != FSCommandPrefix[i]) return false;
  }
  return true;
}

bool RewriteActions(ByteView code, const HostNames &names, ByteBuffer &out, CodeStats *stats) {
  ByteBuffer result;
  if (!AppendActions(code, names, result, stats)) return false;
  out = std::move(result);
  return true;
}

ByteBuffer HookActions(uint8_t version, const HostNames &names) {
  Avm1Assembler a;
  if (version < 8) {
    // flash.external is hidden from movies older than version 8.
    a.Push({0x1000, 0, "flash", "_global"}).Op(avmGetVariable);
    a.Push({4, "ASSetPropFlags"}).Op(avmCallFunction).Op(avmPop);
    a.Push({0x1000, 0, Avm1Push::MakeNull()});
    PushExternalInterface(a);
    a.Push({4, "ASSetPropFlags"}).Op(avmCallFunction).Op(avmPop);
  }

  // _global.<helper> = function (p) {
  //   var u = String(p[1]);
  //   if (u.substr(0, 10).toLowerCase() != "fscommand:") return false;
  //   return ExternalInterface.call(<host>, u.substr(10), String(p[0]));
  // }
  a.Push({"_global"}).Op(avmGetVariable).Push({names.GetURL2Helper});
  size_t helper = a.BeginFunction("", {"tavrin_p"});
  {
    int other = a.NewLabel();
    a.Push({"tavrin_u", "tavrin_p"}).Op(avmGetVariable).Push({1}).Op(avmGetMember).Op(avmToString);
    a.Op(avmDefineLocal);
    a.Push({0, 10, 0, 2, "tavrin_u"}).Op(avmGetVariable).Push({"substr"}).Op(avmCallMethod);
    a.Push({"toLowerCase"}).Op(avmCallMethod);
    a.Push({std::string(FSCommandPrefix)}).Op(avmStringEquals).Op(avmNot).If(other);
    a.Push({"tavrin_p"}).Op(avmGetVariable).Push({0}).Op(avmGetMember).Op(avmToString);
    a.Push({10, 1, "tavrin_u"}).Op(avmGetVariable).Push({"substr"}).Op(avmCallMethod);
    a.Push({names.FSCommandFunction, 3});
    PushExternalInterface(a);
    a.Push({"call"}).Op(avmCallMethod).Op(avmReturn);
    a.Bind(other).Push({false}).Op(avmReturn);
  }
  a.EndBlock(helper);
  a.Op(avmSetMember);

  // ExternalInterface.addCallback(<callback>, null, function (n, v) {
  //   set(n, v == null ? "" : String(v).substr(1)); return true;
  // });
  // The player turns a blank text (empty or white space only) into "null" on
  // its way into the movie, so the page puts one character in front of every
  // value, and the callback drops it.
  size_t setter = a.BeginFunction("", {"tavrin_n", "tavrin_v"});
  {
    int nothing = a.NewLabel(), set = a.NewLabel();
    a.Push({"tavrin_n"}).Op(avmGetVariable).Push({"tavrin_v"}).Op(avmGetVariable);
    a.Op(avmPushDuplicate).Push({Avm1Push::MakeNull()}).Op(avmEquals2).If(nothing);
    a.Op(avmPop).Push({1, 1, "tavrin_v"}).Op(avmGetVariable).Op(avmToString);
    a.Push({"substr"}).Op(avmCallMethod).Jump(set);
    a.Bind(nothing).Op(avmPop).Push({""});
    a.Bind(set).Op(avmSetVariable);
  }
  a.Push({true}).Op(avmReturn);
  a.EndBlock(setter);
  a.Push({Avm1Push::MakeNull(), names.SetVariableCallback, 3});
  PushExternalInterface(a);
  a.Push({"addCallback"}).Op(avmCallMethod).Op(avmPop);
  return a.Finish(true);
}

RewriteResult Rewrite(ByteView file, const RewriteOptions &options) {
  RewriteResult res;
  std::optional<uint32_t> background;
  auto unchanged = [&](std::string why) {
    res = RewriteResult{};
    res.Data.assign(file.begin(), file.end());
    res.Reason = std::move(why);
    res.BackgroundColor = background;
    return res;
  };
  CompressionFormat compression;
  if (!Movie::IsSwf(file, &compression)) return unchanged("not a SWF movie");
  if (compression == CompressionFormat::Lzma) return unchanged("LZMA-compressed movie (ZWS) is played as it is");
  Movie movie;
  try {
    movie = Movie::Parse(file);
  } catch (const SwfError &e) {
    return unchanged(std::string("movie cannot be read: ") + e.what());
  }
  background = res.BackgroundColor = BackgroundColor(movie.Tags);
  for (const Tag &t : movie.Tags)
    if (t.Code == swfFileAttributes && !t.Body().empty() && (t.Body()[0] & swfAttrActionScript3))
      return unchanged("ActionScript 3 movie is played as it is");

  ByteBuffer hook;
  if (options.InjectHooks) hook = HookActions(movie.Version, options.Names);
  size_t total = movie.FrameSize.size() + 4 + movie.Trailer.size() + hook.size() + 32;
  for (const Tag &t : movie.Tags) total += t.Body().size() + 6;
  if (options.RewriteFSCommands) total += total / 2;

  Context ctx{options.Names, movie.Version, options.RewriteFSCommands, {}};
  ByteBuffer out;
  bool changed = false;
  try {
    changed = WriteMovie(movie, ctx, hook, out, total);
    res.FSCommandsRewritten = options.RewriteFSCommands;
    res.ConstantCalls = ctx.Stats.ConstantCalls;
    res.ComputedCalls = ctx.Stats.ComputedCalls;
  } catch (const SwfError &e) {
    res.Reason = std::string("fscommand calls stay asynchronous: ") + e.what();
    ctx.Rewrite = false;
    try {
      WriteMovie(movie, ctx, hook, out, total);
    } catch (const SwfError &e2) {
      return unchanged(std::string("movie cannot be written: ") + e2.what());
    }
  }
  if (!changed && hook.empty()) {
    res.Data.assign(file.begin(), file.end());
    return res;
  }
  res.HooksInjected = !hook.empty();
  if (options.CompressOutput) {
    ByteBuffer packed = Movie::Deflate(ByteView(out).subspan(8), -1);
    out[0] = 'C';
    out.resize(8);
    encode::Bytes(out, packed);
  }
  res.Data = std::move(out);
  res.Changed = true;
  return res;
}

} // namespace tavrin::swf
