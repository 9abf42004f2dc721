// Whole movies through the rewriter: movies made by the movie tool (plain,
// compressed, version 6), hand-made tags the tool does not write, bad input.
// The output is read back with a walker of this file, not the library's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "swf/SwfRewriter.h"
#include "SwfTestVm.h"

using namespace tavrin;
using namespace tavrin::swf;

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t Get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t Get32(const Bytes &b, size_t at) { return Get16(b, at) | (uint32_t(Get16(b, at + 2)) << 16); }

struct TagSpec {
  uint16_t Code;
  bool Long;
  Bytes Body;
};

// Reads a SWF file: checks the header's length and returns the tags.
std::vector<TagSpec> ReadTags(const Bytes &file, uint8_t *version = nullptr) {
  EXPECT_GE(file.size(), 8u);
  Bytes body(file.begin() + 8, file.end());
  if (file[0] == 'C') {
    uLongf len = Get32(file, 4) - 8;
    Bytes out(len);
    EXPECT_EQ(uncompress(out.data(), &len, body.data(), static_cast<uLong>(body.size())), Z_OK);
    body = out;
  }
  EXPECT_EQ(Get32(file, 4), body.size() + 8) << "file length in the header";
  if (version) *version = file[3];
  size_t at = ((5 + 4 * (body.at(0) >> 3)) + 7) / 8 + 4;
  return [&] {
    std::vector<TagSpec> tags;
    while (at < body.size()) {
      uint16_t head = Get16(body, at);
      at += 2;
      uint32_t len = head & 0x3F;
      bool isLong = len == 0x3F;
      if (isLong) {
        len = Get32(body, at);
        at += 4;
      }
      EXPECT_LE(at + len, body.size());
      tags.push_back({static_cast<uint16_t>(head >> 6), isLong, Bytes(body.begin() + at, body.begin() + at + len)});
      at += len;
      if ((head >> 6) == 0) break;
    }
    return tags;
  }();
}

std::vector<TagSpec> ReadTags(const Bytes &body, size_t at) {
  Bytes file = {'F', 'W', 'S', 8, 0, 0, 0, 0, 0x00, 0, 12, 1, 0};
  file.insert(file.end(), body.begin() + at, body.end());
  uint32_t n = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  return ReadTags(file);
}

// The action blocks of a movie, in the order the test runs them: init code
// first (the player runs a frame's init code before its frame code), then
// frame code, sprites' frames, clip events and button actions. The injected
// hooks are among the init code or, in old movies, the frame code.
struct Blocks {
  std::vector<Bytes> Init, Frame, Sprite, Clip, Button;
};

void CollectClipActions(const Bytes &body, size_t at, int version, std::vector<Bytes> &out) {
  size_t flagSize = version >= 6 ? 4 : 2;
  at += 2 + flagSize;
  while (true) {
    uint32_t events = flagSize == 4 ? Get32(body, at) : Get16(body, at);
    at += flagSize;
    if (!events) break;
    uint32_t size = Get32(body, at);
    at += 4;
    size_t key = (flagSize == 4 && (events & 0x20000)) ? 1 : 0;
    out.emplace_back(body.begin() + at + key, body.begin() + at + size);
    at += size;
  }
  EXPECT_EQ(at, body.size()) << "clip actions end with the tag";
}

void Collect(const std::vector<TagSpec> &tags, int version, Blocks &blocks, bool inSprite) {
  for (const TagSpec &t : tags) {
    const Bytes &b = t.Body;
    switch (t.Code) {
    case 12: (inSprite ? blocks.Sprite : blocks.Frame).push_back(b); break;
    case 59: blocks.Init.emplace_back(b.begin() + 2, b.end()); break;
    case 39: Collect(ReadTags(b, 4), version, blocks, true); break;
    case 26:
      if (b[0] & 0x80) {
        // Only the fields the tool writes: character and matrix.
        size_t at = 3;
        EXPECT_EQ(b[0] & 0x78, 0);
        if (b[0] & 0x02) at += 2;
        if (b[0] & 0x04) {
          size_t bit = at * 8;
          auto bits = [&](unsigned n) {
            unsigned v = 0;
            for (unsigned i = 0; i < n; ++i, ++bit) v = (v << 1) | ((b.at(bit / 8) >> (7 - bit % 8)) & 1);
            return v;
          };
          for (int part = 0; part < 2; ++part) // scale, rotation
            if (bits(1)) bits(bits(5) * 2);
          bits(bits(5) * 2); // translation
          at = (bit + 7) / 8;
        }
        CollectClipActions(b, at, version, blocks.Clip);
      }
      break;
    case 34: {
      size_t at = 3 + Get16(b, 3);
      while (true) {
        uint16_t size = Get16(b, at);
        size_t end = size ? at + size : b.size();
        blocks.Button.emplace_back(b.begin() + at + 4, b.begin() + end);
        if (!size) break;
        at = end;
      }
      break;
    }
    default: break;
    }
  }
}

Bytes LoadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> RunMovie(const Bytes &file) {
  uint8_t version = 0;
  Blocks blocks;
  std::vector<TagSpec> tags = ReadTags(file, &version);
  Collect(tags, version, blocks, false);
  vmtest::Vm vm(version);
  auto runAll = [&](const std::vector<Bytes> &list) {
    for (const Bytes &b : list) vm.RunBlock(b);
  };
  runAll(blocks.Init);
  runAll(blocks.Frame);
  runAll(blocks.Sprite);
  runAll(blocks.Clip);
  runAll(blocks.Button);
  return vm.Log;
}

#ifdef SWF_TEST_MOVIES
class SwfToolMovie : public ::testing::TestWithParam<const char *> {};

TEST_P(SwfToolMovie, EveryReplyIsSeenOnTheNextLine) {
  Bytes file = LoadFile(std::string(SWF_TEST_MOVIES) + "/replies_" + GetParam() + ".swf");
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file[0], std::string(GetParam()) == "v8z" ? 'C' : 'F');
  swf::RewriteResult r = swf::Rewrite(file);
  EXPECT_EQ(r.Reason, "");
  EXPECT_TRUE(r.Changed);
  EXPECT_TRUE(r.HooksInjected);
  EXPECT_TRUE(r.FSCommandsRewritten);
  EXPECT_EQ(r.ConstantCalls, 7u); // LoadData, two Branch, Init, ClipLoad, InSprite, ButtonCmd
  EXPECT_EQ(r.ComputedCalls, 3u); // GetAppDirectory, the function's call, Loop
  EXPECT_EQ(r.Data[0], 'F');

  const std::vector<std::string> expected = {"sync Init(i)",
                                             "trace i",
                                             "sync LoadData(a.txt)",
                                             "trace a.txt",
                                             "sync GetAppDirectory()",
                                             "trace ",
                                             "sync InFunction(f)",
                                             "trace f",
                                             "sync Branch(yes)",
                                             "trace yes",
                                             "sync Loop(0)",
                                             "trace 0",
                                             "sync Loop(1)",
                                             "trace 1",
                                             "url http://example.invalid/ _blank 0",
                                             "sync InSprite(s)",
                                             "trace s",
                                             "sync ClipLoad(c)",
                                             "trace c",
                                             "sync ButtonCmd(b)",
                                             "trace b"};
  EXPECT_EQ(RunMovie(r.Data), expected);

  // The unchanged movie (given only the hooks) reads no reply in time.
  swf::RewriteOptions hooksOnly;
  hooksOnly.RewriteFSCommands = false;
  std::vector<std::string> before = RunMovie(swf::Rewrite(file, hooksOnly).Data);
  EXPECT_EQ(std::count(before.begin(), before.end(), "trace a.txt"), 0);
  EXPECT_EQ(std::count(before.begin(), before.end(), "async LoadData(a.txt)"), 1);

  // Compressed output holds the same movie.
  swf::RewriteOptions compressed;
  compressed.CompressOutput = true;
  swf::RewriteResult z = swf::Rewrite(file, compressed);
  EXPECT_EQ(z.Data[0], 'C');
  EXPECT_EQ(RunMovie(z.Data), expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, SwfToolMovie, ::testing::Values("v8", "v8z", "v6"));

// A movie cut anywhere is refused or rewritten into a readable movie.
TEST(SwfRewriteMovie, TruncatedAnywhere) {
  Bytes file = LoadFile(std::string(SWF_TEST_MOVIES) + "/replies_v6.swf");
  ASSERT_GT(file.size(), 100u);
  for (size_t n = 0; n < file.size(); ++n) {
    Bytes cut(file.begin(), file.begin() + n);
    swf::RewriteResult r = swf::Rewrite(cut);
    if (!r.Changed) {
      EXPECT_EQ(r.Data, cut);
      EXPECT_NE(r.Reason, "") << n;
    } else {
      ReadTags(r.Data);
    }
  }
}
#endif

// Tags built by hand: a tag list in a movie of the given version.
Bytes Movie(uint8_t version, const std::vector<std::pair<uint16_t, Bytes>> &tags, char sig = 'F') {
  Bytes body = {0x00, 0, 12, 1, 0}; // empty RECT, 12 fps, 1 frame
  for (const auto &[code, b] : tags) {
    body.push_back(static_cast<uint8_t>(((code << 6) | 0x3F) & 0xFF));
    body.push_back(static_cast<uint8_t>(code >> 2));
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(b.size() >> (8 * i)));
    body.insert(body.end(), b.begin(), b.end());
  }
  Bytes file = {static_cast<uint8_t>(sig), 'W', 'S', version, 0, 0, 0, 0};
  uint32_t n = static_cast<uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(n >> (8 * i));
  if (sig == 'C') {
    uLongf len = compressBound(static_cast<uLong>(body.size()));
    Bytes z(len);
    compress(z.data(), &len, body.data(), static_cast<uLong>(body.size()));
    z.resize(len);
    body = z;
  }
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

Bytes Code(const std::function<void(swf::Avm1Assembler &)> &build) {
  swf::Avm1Assembler a;
  build(a);
  return a.Finish(true);
}

Bytes CallAndTrace(const std::string &cmd) {
  return Code([&](swf::Avm1Assembler &a) {
    a.GetURL("FSCommand:" + cmd, cmd + "-args");
    a.Push({cmd + "Reply"}).Op(avmGetVariable).Op(avmTrace);
  });
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The hooks come right after the header tags: from version 6 on as the init
// code of an empty sprite whose id no tag of the movie starts with, before
// version 6 as frame code.
TEST(SwfRewriteMovie, HooksGoAfterTheHeaderTags) {
  const Bytes stop = Code([](swf::Avm1Assembler &a) { a.Op(avmStop); });
  const Bytes initCode = Cat({{2, 0}, CallAndTrace("Init")});
  struct Case {
    uint8_t Version;
    std::vector<std::pair<uint16_t, Bytes>> Tags;
    std::vector<uint16_t> Expected;
    uint16_t SpriteId; // 0: the hooks are frame code
  };
  const Case cases[] = {
      {8,
       {{69, {0x00, 0, 0, 0}},
        {77, {'<', 'x', '/', '>', 0}},
        {9, {1, 2, 3}},
        {2, {1, 0}},
        {59, initCode},
        {12, stop},
        {1, {}},
        {0, {}}},
       {69, 77, 9, 39, 59, 2, 59, 12, 1, 0},
       0xFFFF},
      // Ids taken by the movie's definitions and imports are passed over.
      {6,
       {{2, {0xFF, 0xFF}},
        {39, {0xFE, 0xFF, 1, 0, 0x40, 0, 0, 0}},
        {57, {'u', '.', 's', 'w', 'f', 0, 2, 0, 0xFD, 0xFF, 'a', 0, 0xFB, 0xFF, 'b', 0}},
        {12, stop},
        {1, {}},
        {0, {}}},
       {39, 59, 2, 39, 57, 12, 1, 0},
       0xFFFC},
      {5, {{9, {1, 2, 3}}, {2, {1, 0}}, {12, stop}, {1, {}}, {0, {}}}, {9, 12, 2, 12, 1, 0}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.Version));
    swf::RewriteResult r = swf::Rewrite(Movie(c.Version, c.Tags));
    EXPECT_TRUE(r.HooksInjected);
    std::vector<TagSpec> tags = ReadTags(r.Data);
    std::vector<uint16_t> codes;
    for (const TagSpec &t : tags) codes.push_back(t.Code);
    EXPECT_EQ(codes, c.Expected);
    const Bytes hook = swf::HookActions(c.Version, {});
    size_t at = std::find(c.Expected.begin(), c.Expected.end(), c.SpriteId ? 39 : 12) - c.Expected.begin();
    ASSERT_LT(at + 1, tags.size());
    if (c.SpriteId) {
      const uint8_t lo = uint8_t(c.SpriteId), hi = uint8_t(c.SpriteId >> 8);
      EXPECT_EQ(tags[at].Body, (Bytes{lo, hi, 1, 0, 0x40, 0, 0, 0})); // one empty frame
      EXPECT_EQ(tags[at + 1].Body, Cat({{lo, hi}, hook}));
    } else {
      EXPECT_EQ(tags[at].Body, hook);
    }
    // The movie's own tags without calls keep their bytes and their long
    // headers.
    tags.erase(tags.begin() + at, tags.begin() + at + (c.SpriteId ? 2 : 1));
    ASSERT_EQ(tags.size(), c.Tags.size());
    for (size_t i = 0; i < tags.size(); ++i) {
      if (c.Tags[i].second != initCode) {
        EXPECT_EQ(tags[i].Body, c.Tags[i].second) << i;
      }
      EXPECT_TRUE(tags[i].Long) << i;
    }
  }

  // The hooks are in place before the movie's own init code runs.
  std::vector<std::string> log = RunMovie(swf::Rewrite(Movie(8, cases[0].Tags)).Data);
  EXPECT_EQ(log, (std::vector<std::string>{"sync Init(Init-args)", "trace Init-args"}));
}

// Button (DefineButton), PlaceObject3 clip events with a key press and
// filters, DoInitAction and a sprite inside a sprite, compressed, version 8.
TEST(SwfRewriteMovie, TagsTheToolDoesNotWrite) {
  Bytes button1 = Cat({{5, 0, 0x08, 1, 0, 1, 0, 0x00, 0x00}, CallAndTrace("Button1")});
  Bytes clip1 = CallAndTrace("KeyPress"), clip2 = CallAndTrace("Load");
  auto u32 = [](uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  Bytes place3 = Cat({{0x82, 0x03, 2, 0, 7, 0},          // clip actions, character; filters, blend mode
                      {1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1}, // one blur filter
                      {5},                               // blend mode
                      {0, 0},
                      u32(0x00020001), // reserved, all events
                      u32(0x00020000),
                      u32(static_cast<uint32_t>(clip1.size() + 1)),
                      {'k'},
                      clip1,
                      u32(0x00000001),
                      u32(static_cast<uint32_t>(clip2.size())),
                      clip2,
                      u32(0),
                      {0xEE}});
  Bytes inner = Cat({{9, 0, 1, 0},
                     {0x3F, 0x03},
                     u32(static_cast<uint32_t>(CallAndTrace("Inner").size())),
                     CallAndTrace("Inner"),
                     {0x40, 0},
                     {0, 0}});
  Bytes outer = Cat({{8, 0, 1, 0}, {0xFF, 0x09}, u32(static_cast<uint32_t>(inner.size())), inner, {0, 0}});
  Bytes file = Movie(8,
                     {{69, {0, 0, 0, 0}},
                      {7, button1},
                      {70, place3},
                      {39, outer},
                      {59, Cat({{8, 0}, CallAndTrace("Init")})},
                      {1, {}},
                      {0, {}}},
                     'C');
  swf::RewriteResult r = swf::Rewrite(file);
  ASSERT_EQ(r.Reason, "");
  EXPECT_EQ(r.ConstantCalls, 5u);
  std::vector<TagSpec> tags = ReadTags(r.Data);
  ASSERT_EQ(tags.size(), 9u);

  vmtest::Vm vm(8);
  vm.RunBlock(Bytes(tags[2].Body.begin() + 2, tags[2].Body.end())); // the hooks
  vm.RunBlock(Bytes(tags[3].Body.begin() + 9, tags[3].Body.end()));
  // PlaceObject3: the placement bytes are as they were, then the records.
  const Bytes &p3 = tags[4].Body;
  ASSERT_TRUE(std::equal(place3.begin(), place3.begin() + 24, p3.begin()));
  size_t at = 24;
  uint32_t size = Get32(p3, at + 4);
  EXPECT_EQ(p3[at + 8], 'k');
  vm.RunBlock(Bytes(p3.begin() + at + 9, p3.begin() + at + 8 + size));
  at += 8 + size;
  EXPECT_EQ(Get32(p3, at), 1u);
  size = Get32(p3, at + 4);
  vm.RunBlock(Bytes(p3.begin() + at + 8, p3.begin() + at + 8 + size));
  at += 8 + size;
  EXPECT_EQ(Bytes(p3.begin() + at, p3.end()), (Bytes{0, 0, 0, 0, 0xEE}));
  // The sprite in the sprite.
  std::vector<TagSpec> outerTags = ReadTags(tags[5].Body, 4);
  ASSERT_EQ(outerTags.size(), 2u);
  std::vector<TagSpec> innerTags = ReadTags(outerTags[0].Body, 4);
  ASSERT_EQ(innerTags.size(), 3u);
  vm.RunBlock(innerTags[0].Body);
  vm.RunBlock(Bytes(tags[6].Body.begin() + 2, tags[6].Body.end()));
  EXPECT_EQ(vm.Log, (std::vector<std::string>{"sync Button1(Button1-args)", "trace Button1-args",
                                              "sync KeyPress(KeyPress-args)", "trace KeyPress-args",
                                              "sync Load(Load-args)", "trace Load-args", "sync Inner(Inner-args)",
                                              "trace Inner-args", "sync Init(Init-args)", "trace Init-args"}));
}

TEST(SwfRewriteMovie, WhatIsPlayedAsItIs) {
  Bytes goodCode = CallAndTrace("A");
  Bytes badCode = Cat({CallAndTrace("B"), {avmPush, 9, 0, 0}});
  struct Case {
    const char *Name;
    Bytes File;
    bool Hooks;
    const char *Reason;
  };
  Bytes lzma = Movie(8, {{1, {}}, {0, {}}});
  lzma[0] = 'Z';
  Bytes cut = Movie(8, {{12, goodCode}, {1, {}}, {0, {}}});
  cut.resize(cut.size() - 10);
  const Case cases[] = {
      {"NotAMovie", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, false, "not a SWF"},
      {"Lzma", lzma, false, "LZMA"},
      {"ActionScript3", Movie(9, {{69, {0x08, 0, 0, 0}}, {1, {}}, {0, {}}}), false, "ActionScript 3"},
      {"Truncated", cut, false, "cannot be read"},
      {"CodeThatCannotBeParsed", Movie(8, {{12, goodCode}, {12, badCode}, {1, {}}, {0, {}}}), true, "asynchronous"},
      {"ButtonActionsOutOfRange", Movie(8, {{34, Cat({{1, 0, 0, 0xF0, 0}, goodCode})}, {1, {}}, {0, {}}}), true,
       "asynchronous"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    swf::RewriteResult r = swf::Rewrite(c.File);
    EXPECT_NE(r.Reason.find(c.Reason), std::string::npos) << r.Reason;
    EXPECT_FALSE(r.FSCommandsRewritten);
    EXPECT_EQ(r.HooksInjected, c.Hooks);
    EXPECT_EQ(r.Changed, c.Hooks);
    if (!c.Hooks) {
      EXPECT_EQ(r.Data, c.File);
      continue;
    }
    // Only the hooks were added: every other tag is as it was.
    std::vector<TagSpec> before = ReadTags(c.File), after = ReadTags(r.Data);
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after[1].Code, 59);
    EXPECT_EQ(Bytes(after[1].Body.begin() + 2, after[1].Body.end()), swf::HookActions(8, {}));
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i + 2].Body, before[i].Body) << i;
  }
}

// The stage colour the window shows before the player's first frame: the
// first SetBackgroundColor of the first frame, for every movie whose tags can
// be read, rewritten or not.
TEST(SwfRewriteMovie, BackgroundColourOfTheFirstFrame) {
  const Bytes red = {0xFF, 0x10, 0x00}, blue = {0x00, 0x20, 0xFF};
  const struct {
    const char *Name;
    Bytes File;
    std::optional<uint32_t> Colour;
  } cases[] = {
      {"Plain", Movie(8, {{9, red}, {1, {}}, {0, {}}}), 0xFF1000},
      {"Compressed", Movie(8, {{69, {0, 0, 0, 0}}, {9, blue}, {1, {}}, {0, {}}}, 'C'), 0x0020FF},
      {"FirstOfTwo", Movie(6, {{9, red}, {9, blue}, {1, {}}, {0, {}}}), 0xFF1000},
      {"OnlyInTheSecondFrame", Movie(8, {{1, {}}, {9, red}, {1, {}}, {0, {}}}), std::nullopt},
      {"None", Movie(8, {{1, {}}, {0, {}}}), std::nullopt},
      {"ShortTag", Movie(8, {{9, {0xFF, 0x10}}, {1, {}}, {0, {}}}), std::nullopt},
      {"ActionScript3PlayedAsItIs", Movie(9, {{69, {0x08, 0, 0, 0}}, {9, blue}, {1, {}}, {0, {}}}), 0x0020FF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(swf::Rewrite(c.File).BackgroundColor, c.Colour);
  }
}

} // namespace

// Every kind of read that runs out of data raises SwfError with the
// reader's one message, bit fields included.
TEST(SwfReader, EveryReadPastTheEndRaisesTheSameError) {
  const Bytes data = {0x41, 0x42, 0x43}; // no NUL anywhere
  const struct {
    const char *Read;
    std::function<void(swf::Reader &)> Run;
  } cases[] = {
      {"U8", [](swf::Reader &r) { r.Skip(3), r.U8(); }},
      {"U16", [](swf::Reader &r) { r.Skip(2), r.U16(); }},
      {"U32", [](swf::Reader &r) { r.U32(); }},
      {"String", [](swf::Reader &r) { r.String(); }},
      {"Bytes", [](swf::Reader &r) { r.Bytes(4); }},
      {"Skip", [](swf::Reader &r) { r.Skip(4); }},
      {"Seek", [](swf::Reader &r) { r.Seek(4); }},
      {"UBits", [](swf::Reader &r) { r.UBits(25); }},
      {"SkipRect", [](swf::Reader &r) { r.Skip(2), r.SkipRect(); }},
  };
  for (const auto &c : cases) {
    swf::Reader r(data);
    try {
      c.Run(r);
      ADD_FAILURE() << c.Read << " did not raise";
    } catch (const swf::SwfError &e) {
      EXPECT_STREQ(e.what(), "SWF data ends early") << c.Read;
    }
  }
  // What fits is read: the end itself is reachable.
  swf::Reader r(data);
  EXPECT_EQ(r.UBits(24), 0x414243u);
  r.Seek(3);
  EXPECT_TRUE(r.AtEnd());
}
