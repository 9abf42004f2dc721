#include "swf/SwfRewriter.h"

#include <algorithm>

namespace {

constexpr std::string_view FSCommandPrefix = "fscommand:";
// GetURL2 flags that make it a load (LoadTarget, LoadVariables) or a send of
// the timeline's variables (SendVarsMethod): such forms keep their action.
constexpr uint8_t GetURL2KeepFlags = 0xC3;
// Depth of DefineSprite tags inside each other that the walk follows.
constexpr int MaxSpriteDepth = 16;

// Appends the code of a call site; returns how many actions it has.
unsigned AppendSite(TSwfBytes &out, const TSwfBytes &code) {
  std::vector<TAvm1Action> actions;
  if (!TAvm1Code::Parse(code, actions)) throw ESwfError("call site code cannot be read");
  TSwfWrite::Bytes(out, code);
  return static_cast<unsigned>(actions.size());
}

// Pushes flash.external.ExternalInterface.
void PushExternalInterface(TAvm1Assembler &a) {
  a.Push({"flash"}).Op(avmGetVariable);
  a.Push({"external"}).Op(avmGetMember);
  a.Push({"ExternalInterface"}).Op(avmGetMember);
}

// GetURL "FSCommand:cmd" target  ->
//   if (!ExternalInterface.call(host, cmd, target)) GetURL (the original action)
unsigned EmitConstantCall(TSwfBytes &out, TSwfView original, const std::string &command, const std::string &args,
                          const TSwfHostNames &names) {
  TAvm1Assembler a;
  int done = a.NewLabel();
  a.Push({args, command, names.FSCommandFunction, 3});
  PushExternalInterface(a);
  a.Push({"call"}).Op(avmCallMethod);
  a.If(done).Raw(original).Bind(done);
  return AppendSite(out, a.Finish(false));
}

// GetURL2 with [url, target] on the stack  ->
//   var p = [target, url];
//   if (!helper(p)) GetURL2(p[1], p[0]) (the original action)
// The pair is kept in an array because the original action still needs both
// values when the helper is missing or declines.
unsigned EmitComputedCall(TSwfBytes &out, TSwfView original, const TSwfHostNames &names) {
  TAvm1Assembler a;
  int handled = a.NewLabel(), done = a.NewLabel();
  a.Push({2}).Op(avmInitArray).Op(avmPushDuplicate);
  a.Push({1, names.GetURL2Helper}).Op(avmCallFunction);
  a.If(handled);
  a.Op(avmPushDuplicate).Push({1}).Op(avmGetMember).Op(avmStackSwap).Push({0}).Op(avmGetMember);
  a.Raw(original).Jump(done);
  a.Bind(handled).Op(avmPop).Bind(done);
  return AppendSite(out, a.Finish(false));
}

struct TSite {
  size_t Index;
  bool Computed;
  std::string Command, Args;
};

struct TContext {
  const TSwfHostNames &Names;
  uint8_t Version;
  TSwfCodeStats Stats;
};

bool RewriteTag(TSwfTag &tag, TContext &ctx, int depth);

bool RewriteCode(TSwfView code, TContext &ctx, TSwfBytes &out) {
  return TSwfRewriter::RewriteActions(code, ctx.Names, out, &ctx.Stats);
}

void SkipFilters(TSwfReader &r) {
  uint8_t count = r.U8();
  for (uint8_t i = 0; i < count; ++i) {
    switch (r.U8()) {
    case 0: r.Skip(23); break;  // drop shadow
    case 1: r.Skip(9); break;   // blur
    case 2: r.Skip(15); break;  // glow
    case 3: r.Skip(27); break;  // bevel
    case 4:                     // gradient glow
    case 7: {                   // gradient bevel
      uint8_t colors = r.U8();
      r.Skip(size_t(colors) * 5 + 19);
      break;
    }
    case 5: {  // convolution
      uint8_t x = r.U8(), y = r.U8();
      r.Skip(13 + 4 * size_t(x) * y);
      break;
    }
    case 6: r.Skip(80); break;  // colour matrix
    default: throw ESwfError("unknown filter in PlaceObject3");
    }
  }
}

// DefineButton: id, button records up to a 0 flag byte, then the actions.
bool RewriteButton(TSwfTag &tag, TContext &ctx) {
  TSwfView body = tag.Body();
  TSwfReader r(body);
  r.U16();
  while (uint8_t flags = r.U8()) {
    (void)flags;
    r.U16();  // character
    r.U16();  // depth
    r.SkipMatrix();
  }
  size_t codeStart = r.Pos();
  TSwfBytes code;
  if (!RewriteCode(body.subspan(codeStart), ctx, code)) return false;
  TSwfBytes out(body.begin(), body.begin() + codeStart);
  TSwfWrite::Bytes(out, code);
  tag.SetBody(std::move(out));
  return true;
}

// DefineButton2: id, flags, offset to the first condition action, records,
// then condition actions, each with its size (0 for the last).
bool RewriteButton2(TSwfTag &tag, TContext &ctx) {
  TSwfView body = tag.Body();
  TSwfReader r(body);
  r.U16();
  r.U8();
  size_t offsetAt = r.Pos();
  uint16_t offset = r.U16();
  if (offset == 0) return false;
  size_t first = offsetAt + offset;
  if (first > body.size()) throw ESwfError("DefineButton2 actions lie outside the tag");
  struct TCond { size_t Start, CodeStart, CodeEnd; bool Last; TSwfBytes Code; bool Changed; };
  std::vector<TCond> conds;
  size_t p = first;
  while (p < body.size()) {
    r.Seek(p);
    uint16_t size = r.U16();
    r.U16();  // conditions
    TCond c{p, p + 4, body.size(), size == 0, {}, false};
    if (size != 0) {
      if (size < 4 || body.size() - p < size) throw ESwfError("DefineButton2 condition action size out of range");
      c.CodeEnd = p + size;
    }
    conds.push_back(std::move(c));
    if (size == 0) break;
    p += size;
  }
  bool any = false;
  for (TCond &c : conds) {
    c.Changed = RewriteCode(body.subspan(c.CodeStart, c.CodeEnd - c.CodeStart), ctx, c.Code);
    any = any || c.Changed;
  }
  if (!any) return false;
  TSwfBytes out(body.begin(), body.begin() + first);
  for (TCond &c : conds) {
    TSwfView code = c.Changed ? TSwfView(c.Code) : body.subspan(c.CodeStart, c.CodeEnd - c.CodeStart);
    size_t size = c.Last ? 0 : code.size() + 4;
    if (size > 0xFFFF) throw ESwfError("DefineButton2 condition action too long after the rewrite");
    TSwfWrite::U16(out, static_cast<uint16_t>(size));
    TSwfWrite::Bytes(out, body.subspan(c.Start + 2, 2));
    TSwfWrite::Bytes(out, code);
  }
  tag.SetBody(std::move(out));
  return true;
}

// PlaceObject2/PlaceObject3 with clip actions: the placement fields, then
// the clip actions (reserved word, all event flags, records, end flags).
bool RewritePlace(TSwfTag &tag, TContext &ctx) {
  TSwfView body = tag.Body();
  bool third = tag.Code == swfPlaceObject3;
  TSwfReader r(body);
  uint8_t f1 = r.U8();
  uint8_t f2 = third ? r.U8() : 0;
  if (!(f1 & 0x80)) return false;
  r.U16();  // depth
  if (third && ((f2 & 0x08) || ((f2 & 0x10) && (f1 & 0x02)))) r.String();  // class name
  if (f1 & 0x02) r.U16();                                                  // character
  if (f1 & 0x04) r.SkipMatrix();
  if (f1 & 0x08) r.SkipColorTransform(true);
  if (f1 & 0x10) r.U16();     // ratio
  if (f1 & 0x20) r.String();  // name
  if (f1 & 0x40) r.U16();     // clip depth
  if (third) {
    if (f2 & 0x01) SkipFilters(r);
    if (f2 & 0x02) r.U8();   // blend mode
    if (f2 & 0x04) r.U8();   // cache as bitmap
    if (f2 & 0x20) r.U8();   // visible
    if (f2 & 0x40) r.Skip(4);  // background colour
  }
  const bool wide = ctx.Version >= 6;
  const size_t flagSize = wide ? 4 : 2;
  size_t clipStart = r.Pos();
  r.U16();  // reserved
  r.Skip(flagSize);
  struct TRecord { size_t FlagsAt, CodeStart, CodeEnd; bool Key; TSwfBytes Code; bool Changed; };
  std::vector<TRecord> records;
  while (true) {
    size_t at = r.Pos();
    uint32_t events = wide ? r.U32() : r.U16();
    if (events == 0) break;
    uint32_t size = r.U32();
    size_t start = r.Pos();
    r.Skip(size);
    bool key = wide && (events & 0x00020000u);
    if (key && size < 1) throw ESwfError("clip action without its key code");
    records.push_back({at, start + (key ? 1 : 0), start + size, key, {}, false});
  }
  size_t tail = r.Pos();
  bool any = false;
  for (TRecord &rec : records) {
    rec.Changed = RewriteCode(body.subspan(rec.CodeStart, rec.CodeEnd - rec.CodeStart), ctx, rec.Code);
    any = any || rec.Changed;
  }
  if (!any) return false;
  TSwfBytes out(body.begin(), body.begin() + clipStart + 2 + flagSize);
  for (TRecord &rec : records) {
    TSwfView code = rec.Changed ? TSwfView(rec.Code) : body.subspan(rec.CodeStart, rec.CodeEnd - rec.CodeStart);
    TSwfWrite::Bytes(out, body.subspan(rec.FlagsAt, flagSize));
    size_t size = code.size() + (rec.Key ? 1 : 0);
    if (size > 0xFFFFFFFFu) throw ESwfError("clip action too long");
    TSwfWrite::U32(out, static_cast<uint32_t>(size));
    if (rec.Key) out.push_back(body[rec.CodeStart - 1]);
    TSwfWrite::Bytes(out, code);
  }
  TSwfWrite::Bytes(out, body.subspan(tail - flagSize));  // end flags and anything after
  tag.SetBody(std::move(out));
  return true;
}

bool RewriteSprite(TSwfTag &tag, TContext &ctx, int depth) {
  TSwfView body = tag.Body();
  if (body.size() < 4) return false;
  if (depth >= MaxSpriteDepth) throw ESwfError("sprites nested too deep");
  TSwfView trailer;
  std::vector<TSwfTag> tags = TSwfTags::Read(body.subspan(4), &trailer);
  bool any = false;
  for (TSwfTag &t : tags) any = RewriteTag(t, ctx, depth + 1) || any;
  if (!any) return false;
  TSwfBytes out(body.begin(), body.begin() + 4);
  TSwfTags::Write(out, tags);
  TSwfWrite::Bytes(out, trailer);
  tag.SetBody(std::move(out));
  return true;
}

bool RewriteTag(TSwfTag &tag, TContext &ctx, int depth) {
  TSwfView body = tag.Body();
  switch (tag.Code) {
  case swfDoAction:
  case swfDoInitAction:
  case swfDefineButton:
  case swfDefineButton2:
  case swfPlaceObject2:
  case swfPlaceObject3:
  case swfDefineSprite: break;
  default: return false;
  }
  // Without these bytes anywhere there is no call to rewrite.
  if (TAvm1Code::CannotContain(body, {avmGetURL, avmGetURL2})) return false;
  switch (tag.Code) {
  case swfDoAction: {
    TSwfBytes code;
    if (!RewriteCode(body, ctx, code)) return false;
    tag.SetBody(std::move(code));
    return true;
  }
  case swfDoInitAction: {
    if (body.size() < 2) return false;
    TSwfBytes code;
    if (!RewriteCode(body.subspan(2), ctx, code)) return false;
    TSwfBytes out(body.begin(), body.begin() + 2);
    TSwfWrite::Bytes(out, code);
    tag.SetBody(std::move(out));
    return true;
  }
  case swfDefineButton: return RewriteButton(tag, ctx);
  case swfDefineButton2: return RewriteButton2(tag, ctx);
  case swfPlaceObject2:
  case swfPlaceObject3: return RewritePlace(tag, ctx);
  case swfDefineSprite: return RewriteSprite(tag, ctx, depth);
  default: return false;
  }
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

}  // namespace

bool TSwfRewriter::IsFSCommandUrl(std::string_view url) {
  if (url.size() < FSCommandPrefix.size()) return false;
  for (size_t i = 0; i < FSCommandPrefix.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != FSCommandPrefix[i]) return false;
  }
  return true;
}

bool TSwfRewriter::RewriteActions(TSwfView code, const TSwfHostNames &names, TSwfBytes &out, TSwfCodeStats *stats) {
  if (TAvm1Code::CannotContain(code, {avmGetURL, avmGetURL2})) return false;
  std::vector<TAvm1Action> actions;
  std::string error;
  if (!TAvm1Code::Parse(code, actions, &error)) throw ESwfError("action block cannot be read: " + error);

  std::vector<TSite> sites;
  for (size_t i = 0; i < actions.size(); ++i) {
    const TAvm1Action &a = actions[i];
    if (a.Code == avmGetURL) {
      TSwfReader r(code.subspan(a.PayloadOffset(), a.End() - a.PayloadOffset()));
      try {
        std::string url = r.String();
        std::string target = r.String();
        if (IsFSCommandUrl(url)) sites.push_back({i, false, url.substr(FSCommandPrefix.size()), std::move(target)});
      } catch (const ESwfError &) {
        // A GetURL without its two strings stays as it is.
      }
    } else if (a.Code == avmGetURL2 && a.Size >= 4 && (code[a.Offset + 3] & GetURL2KeepFlags) == 0) {
      sites.push_back({i, true, {}, {}});
    }
  }
  if (sites.empty()) return false;

  // Copy the actions, replacing each call site; Weight is the number of
  // actions that stand for the old one.
  const size_t n = actions.size();
  std::vector<uint32_t> newStart(n);
  std::vector<uint8_t> weight(n, 1);
  TSwfBytes result;
  result.reserve(code.size() + sites.size() * 96);
  size_t s = 0;
  for (size_t i = 0; i < n; ++i) {
    const TAvm1Action &a = actions[i];
    if (result.size() > 0xFFFFFFF0u) throw ESwfError("action block too long after the rewrite");
    newStart[i] = static_cast<uint32_t>(result.size());
    TSwfView original = code.subspan(a.Offset, a.Size);
    if (s < sites.size() && sites[s].Index == i) {
      const TSite &site = sites[s++];
      if (site.Computed) {
        weight[i] = static_cast<uint8_t>(EmitComputedCall(result, original, names));
        if (stats) ++stats->ComputedCalls;
      } else {
        weight[i] = static_cast<uint8_t>(EmitConstantCall(result, original, site.Command, site.Args, names));
        if (stats) ++stats->ConstantCalls;
      }
    } else {
      TSwfWrite::Bytes(result, original);
    }
  }
  const int64_t oldSize = static_cast<int64_t>(code.size());
  const int64_t newSize = static_cast<int64_t>(result.size());

  // New place of an old offset: action starts move with their action, bytes
  // inside an unchanged action move with it, offsets outside the block keep
  // their distance from it. An offset inside a replaced action has no place.
  auto map = [&](int64_t o) -> int64_t {
    if (o < 0) return o;
    if (o >= oldSize) return newSize + (o - oldSize);
    auto it = std::upper_bound(actions.begin(), actions.end(), o,
                               [](int64_t v, const TAvm1Action &a) { return v < int64_t(a.Offset); });
    size_t idx = static_cast<size_t>(it - actions.begin()) - 1;
    int64_t delta = o - actions[idx].Offset;
    if (delta != 0 && weight[idx] != 1) throw ESwfError("a branch or block ends inside an fscommand call");
    return newStart[idx] + delta;
  };

  for (size_t i = 0; i < n; ++i) {
    const TAvm1Action &a = actions[i];
    if (weight[i] != 1) continue;
    uint8_t *at = result.data() + newStart[i];
    switch (a.Code) {
    case avmJump:
    case avmIf: {
      if (a.Size < 5) break;
      int16_t off = static_cast<int16_t>(code[a.Offset + 3] | (code[a.Offset + 4] << 8));
      int64_t target = map(int64_t(a.End()) + off);
      int64_t newOff = target - (int64_t(newStart[i]) + a.Size);
      if (newOff < -32768 || newOff > 32767) throw ESwfError("branch offset out of range after the rewrite");
      TSwfWrite::PutU16(at + 3, static_cast<uint16_t>(static_cast<int16_t>(newOff)));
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
        if (size < 0 || size > 0xFFFF) throw ESwfError("code body too long after the rewrite");
        TSwfWrite::PutU16(at + (a.BodySizeAt[k] - a.Offset), static_cast<uint16_t>(size));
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
      if (total > 0xFF) throw ESwfError("skip count out of range after the rewrite");
      at[skipAt] = static_cast<uint8_t>(total);
      break;
    }
    default: break;
    }
  }
  out = std::move(result);
  return true;
}

TSwfBytes TSwfRewriter::HookActions(uint8_t version, const TSwfHostNames &names) {
  TAvm1Assembler a;
  if (version < 8) {
    // flash.external is hidden from movies older than version 8.
    a.Push({0x1000, 0, "flash", "_global"}).Op(avmGetVariable);
    a.Push({4, "ASSetPropFlags"}).Op(avmCallFunction).Op(avmPop);
    a.Push({0x1000, 0, TAvm1Push::MakeNull()});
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

  // ExternalInterface.addCallback(<callback>, null, function (n, v) { set(n, v); return true; });
  size_t setter = a.BeginFunction("", {"tavrin_n", "tavrin_v"});
  a.Push({"tavrin_n"}).Op(avmGetVariable).Push({"tavrin_v"}).Op(avmGetVariable).Op(avmSetVariable);
  a.Push({true}).Op(avmReturn);
  a.EndBlock(setter);
  a.Push({TAvm1Push::MakeNull(), names.SetVariableCallback, 3});
  PushExternalInterface(a);
  a.Push({"addCallback"}).Op(avmCallMethod).Op(avmPop);
  return a.Finish(true);
}

TSwfRewriteResult TSwfRewriter::Rewrite(TSwfView file, const TSwfRewriteOptions &options) {
  TSwfRewriteResult res;
  auto unchanged = [&](std::string why) {
    res = TSwfRewriteResult{};
    res.Data.assign(file.begin(), file.end());
    res.Reason = std::move(why);
    return res;
  };
  TSwfCompression compression;
  if (!TSwfMovie::IsSwf(file, &compression)) return unchanged("not a SWF movie");
  if (compression == TSwfCompression::Lzma) return unchanged("LZMA-compressed movie (ZWS) is played as it is");
  TSwfMovie movie;
  try {
    movie = TSwfMovie::Parse(file);
  } catch (const ESwfError &e) {
    return unchanged(std::string("movie cannot be read: ") + e.what());
  }
  for (const TSwfTag &t : movie.Tags)
    if (t.Code == swfFileAttributes && !t.Body().empty() && (t.Body()[0] & swfAttrActionScript3))
      return unchanged("ActionScript 3 movie is played as it is");

  bool changed = false;
  if (options.RewriteFSCommands) {
    std::vector<TSwfTag> tags = movie.Tags;
    TContext ctx{options.Names, movie.Version, {}};
    try {
      bool any = false;
      for (TSwfTag &t : tags) any = RewriteTag(t, ctx, 0) || any;
      if (any) {
        movie.Tags = std::move(tags);
        changed = true;
      }
      res.FSCommandsRewritten = true;
      res.ConstantCalls = ctx.Stats.ConstantCalls;
      res.ComputedCalls = ctx.Stats.ComputedCalls;
    } catch (const ESwfError &e) {
      res.Reason = std::string("fscommand calls stay asynchronous: ") + e.what();
    }
  }
  if (options.InjectHooks) {
    size_t at = 0;
    while (at < movie.Tags.size() && IsHeaderTag(movie.Tags[at].Code)) ++at;
    TSwfTag hook;
    hook.Code = swfDoAction;
    hook.SetBody(HookActions(movie.Version, options.Names));
    movie.Tags.insert(movie.Tags.begin() + static_cast<ptrdiff_t>(at), std::move(hook));
    res.HooksInjected = true;
    changed = true;
  }
  if (!changed) {
    res.Data.assign(file.begin(), file.end());
    return res;
  }
  try {
    res.Data = movie.Serialize(options.CompressOutput);
  } catch (const ESwfError &e) {
    return unchanged(std::string("movie cannot be written: ") + e.what());
  }
  res.Changed = true;
  return res;
}
