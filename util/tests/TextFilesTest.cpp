// Text files in the six character sets: encoding and preambles both ways,
// the UTF-8 codec, and saving that never destroys the old file.
#include <gtest/gtest.h>

#include <random>

#include "Platform.h"
#include "AppError.h"
#include "TextFiles.h"
#include "TestSystem.h"
#include "FileTestSupport.h"

using namespace tavrin;
using namespace tavrin::files;

using namespace filetest;

namespace {

// Copies by size from the stream's memory, so zero bytes are kept and the current position neither
// matters nor moves.
std::string Content(files::MemoryStream &m) {
  return std::string(reinterpret_cast<const char *>(m.Memory()), m.GetSize());
}

// Emptying the stream first drops any longer earlier content, and the final rewind lets the code
// under test start at the first byte.
void Fill(files::MemoryStream &m, const std::string &bytes) {
  m.SetSize(0);
  m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
}

// Texts are compared as code units; gtest prints u16 strings poorly.
std::string Units(const std::u16string &s) {
  std::string out;
  char buf[8];
  for (char16_t c : s) {
    std::snprintf(buf, sizeof buf, "%s%04X", out.empty() ? "" : " ", unsigned(c));
    out += buf;
  }
  return out;
}

// Legacy code pages are pinned so that the byte examples hold on any
// machine: 1251 for ANSI, 866 for OEM.
class TextFileTest : public ScratchFolder {
protected:
  // The override replaces the base method, so the scratch folder is set up by an explicit call
  // before the page is pinned.
  void SetUp() override {
    ScratchFolder::SetUp();
    os::SetAnsiCodePage(1251);
  }
  // Undoes SetUp in reverse order. Tests may switch to another page themselves, since the reset to
  // 0 does not depend on which page is active.
  void TearDown() override {
    os::SetAnsiCodePage(0);
    ScratchFolder::TearDown();
  }
};

// The second letter tells the character sets apart: C6 in 1251, 86 in 866, D0 96 in UTF-8, and 04
// 16 or 16 04 in UTF-16 depending on the byte order. The first letter shows how plain ASCII is
// widened.
const std::u16string kText = u"a\u0416"; // 'a' and Cyrillic capital Zhe

} // namespace

// ---- Encoding and preambles ----

TEST_F(TextFileTest, EveryCharSetIsWrittenAndReadBackByteForByte) {
  struct Case {
    std::u16string text;
    files::TextEncoding charSet;
    bool preamble;
    std::string bytes;
    // Rows with a preamble are read back as kAuto, so the preamble alone has to name the character
    // set. Writing as kAuto gives little-endian UTF-16 without a preamble; such bytes must be read
    // as kUtf16, because kAuto takes text without a preamble for ANSI.
    files::TextEncoding readAs;
  } cases[] = {
      {kText, files::TextEncoding::kAnsi, false, Bytes({0x61, 0xC6}), files::TextEncoding::kAnsi},
      {kText, files::TextEncoding::kOem, false, Bytes({0x61, 0x86}), files::TextEncoding::kOem},
      {kText, files::TextEncoding::kUtf16, false, Bytes({0x61, 0, 0x16, 0x04}), files::TextEncoding::kUtf16},
      {kText, files::TextEncoding::kUtf16, true, Bytes({0xFF, 0xFE, 0x61, 0, 0x16, 0x04}), files::TextEncoding::kAuto},
      {kText, files::TextEncoding::kUtf16BigEndian, false, Bytes({0, 0x61, 0x04, 0x16}),
       files::TextEncoding::kUtf16BigEndian},
      {kText, files::TextEncoding::kUtf16BigEndian, true, Bytes({0xFE, 0xFF, 0, 0x61, 0x04, 0x16}),
       files::TextEncoding::kAuto},
      {kText, files::TextEncoding::kUtf8, false, Bytes({0x61, 0xD0, 0x96}), files::TextEncoding::kUtf8},
      {kText, files::TextEncoding::kUtf8, true, Bytes({0xEF, 0xBB, 0xBF, 0x61, 0xD0, 0x96}),
       files::TextEncoding::kAuto},
      {kText, files::TextEncoding::kAuto, false, Bytes({0x61, 0, 0x16, 0x04}), files::TextEncoding::kUtf16},
      {u"abc", files::TextEncoding::kUtf8, true, Bytes({0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}), files::TextEncoding::kAuto},
      {u"ab", files::TextEncoding::kUtf16BigEndian, true, Bytes({0xFE, 0xFF, 0, 'a', 0, 'b'}),
       files::TextEncoding::kAuto},
      // Big-endian units are exchanged up to the first zero unit only, in
      // both directions, as files of this format have always held them.
      {std::u16string(u"a\0b", 3), files::TextEncoding::kUtf16BigEndian, false, Bytes({0, 'a', 0, 0, 'b', 0}),
       files::TextEncoding::kUtf16BigEndian},
      {u"", files::TextEncoding::kUtf8, true, Bytes({0xEF, 0xBB, 0xBF}), files::TextEncoding::kAuto},
      {u"", files::TextEncoding::kUtf16, false, "", files::TextEncoding::kUtf16},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << files::TextEncodingName(c.charSet) << (c.preamble ? " with" : " without")
                                    << " preamble, text " << Units(c.text));
    // A longer earlier content must not survive behind the new text.
    files::MemoryStream m;
    Fill(m, std::string(20, 'x'));
    // Standing in the middle of the old bytes shows that saving starts at offset 0 and not at the
    // current position.
    m.SetPosition(7);
    files::SaveWideStringToStream(c.text, &m, c.charSet, c.preamble);
    // For the big-endian row "a\0b" the first unit is swapped to 00 61, the zero unit ends the
    // swapping, and 'b' stays little-endian as 62 00. Loading stops at the same unit, which is why
    // the text still comes back equal.
    EXPECT_EQ(Hex(Content(m)), Hex(c.bytes));
    // The explicit rewind keeps the load independent of where saving leaves the position.
    m.SetPosition(0);
    std::u16string back;
    files::LoadWideStringFromStream(&m, back, c.readAs);
    EXPECT_EQ(Units(back), Units(c.text));

    // The file form gets the same longer earlier content, so leftovers behind the new text would
    // show here as well.
    Write("f.txt", std::string(20, 'x'));
    files::SaveWideStringToFile(Wide(Path("f.txt")), c.text, c.charSet, c.preamble, 5, 500);
    EXPECT_EQ(Hex(Read("f.txt")), Hex(c.bytes));
    files::LoadWideStringFromFile(Wide(Path("f.txt")), back, c.readAs, 5, 500);
    EXPECT_EQ(Units(back), Units(c.text));
  }
}

TEST_F(TextFileTest, PreambleIsRefusedForCharSetsWithoutOne) {
  for (files::TextEncoding cs : {files::TextEncoding::kAnsi, files::TextEncoding::kOem, files::TextEncoding::kAuto}) {
    files::MemoryStream m;
    Fill(m, "keep");
    // The error message contains the stream's address as upper-case hex, padded with zeros to the
    // pointer width, which is 16 digits for 8-byte pointers. The pointer is converted to Stream
    // first because a base part may lie at another address than the whole object.
    char address[32];
    std::snprintf(address, sizeof address, "%0*llX", int(sizeof(void *) * 2),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<files::Stream *>(&m))));
    const std::string expected = std::string("TRuvStrmUtil.SaveToStream(\"...\", ") + address + ", " +
                                 files::TextEncodingName(cs) + ", True): invalid parameters";
    try {
      files::SaveWideStringToStream(u"x", &m, cs, true);
      ADD_FAILURE() << files::TextEncodingName(cs) << " accepted a preamble";
    } catch (const InvalidArguments &e) {
      EXPECT_EQ(e.Message(), expected);
    }
    // The parameters are checked before the stream is touched: neither the size nor the bytes may
    // have changed after the refusal.
    EXPECT_EQ(Content(m), "keep");
  }
}

TEST_F(TextFileTest, MissingStreamsAreAssertionFailures) {
  std::string a;
  std::u16string w;
  struct Case {
    // Each lambda has a type of its own; std::function lets the differing calls share one table.
    std::function<void()> call;
    const char *message;
  } cases[] = {
      {[&] { files::SaveWideStringToStream(u"x", nullptr, files::TextEncoding::kUtf8, true); },
       "TRuvStrmUtil.SaveToStream(): target stream is unassigned"},
      {[&] { files::SaveStringToStream("x", nullptr); }, ""},
      {[&] { files::LoadStringFromStream(nullptr, a, 0); }, ""},
      {[&] { files::LoadWideStringFromStream(nullptr, w, files::TextEncoding::kAuto); }, ""},
  };
  for (const Case &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const AssertionFailed &e) {
      // The string comparison tells a null pointer from an empty string, so the cases without a
      // text still require a real, empty message.
      EXPECT_STREQ(e.Message(), c.message);
    }
  }
}

TEST_F(TextFileTest, LoadingSkipsAnyPreambleAndAutoFollowsIt) {
  struct Case {
    std::string bytes;
    files::TextEncoding charSet;
    // A preamble is skipped whatever character set is asked for, but it decides the decoding only
    // under kAuto. FF FE 61 62 read as ANSI gives "ab" byte by byte, and FF FE 16 04 read as
    // big-endian gives U+1604, although the preamble says little-endian. An odd last byte of
    // UTF-16 is dropped: 61 00 62 gives "a".
    std::u16string text;
  } cases[] = {
      {Bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), files::TextEncoding::kAuto, u"\u00E9"},
      {Bytes({0xC3, 0x41}), files::TextEncoding::kAuto, u"\u0413A"}, // no preamble: the ANSI page (1251)
      {Bytes({0xEF, 0xBB, 0xBF, 0x61}), files::TextEncoding::kAnsi, u"a"},
      {Bytes({0xEF, 0xBB, 0xBF, 0x86}), files::TextEncoding::kOem, u"\u0416"}, // 866
      {Bytes({0xFF, 0xFE, 0x61, 0x62}), files::TextEncoding::kAnsi, u"ab"},
      {Bytes({0xFE, 0xFF, 0x61, 0x00}), files::TextEncoding::kUtf8, std::u16string(u"a\0", 2)},
      {Bytes({0xFF, 0xFE, 0x16, 0x04}), files::TextEncoding::kUtf16BigEndian, u"\u1604"},
      {Bytes({0xFF, 0xFE}), files::TextEncoding::kAuto, u""},
      {Bytes({0xEF, 0xBB, 0xBF}), files::TextEncoding::kAuto, u""},
      {"", files::TextEncoding::kAuto, u""},
      {"ab", files::TextEncoding::kAuto, u"ab"},
      {Bytes({0x61, 0x00, 0x62}), files::TextEncoding::kUtf16, u"a"},
      {Bytes({0xEF, 0xBB}), files::TextEncoding::kUtf8, u"\uFFFD"}, // too short for a preamble, malformed as UTF-8
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Hex(c.bytes) + " as " + files::TextEncodingName(c.charSet));
    files::MemoryStream m;
    Fill(m, c.bytes);
    // Starting from a filled string shows that loading replaces the target, even when the input is
    // empty or consists of a preamble alone.
    std::u16string text = u"stale";
    files::LoadWideStringFromStream(&m, text, c.charSet);
    EXPECT_EQ(Units(text), Units(c.text));
  }
}

TEST_F(TextFileTest, DetectionStartsAtTheCurrentPosition) {
  files::MemoryStream m;
  Fill(m, "xx" + Bytes({0xEF, 0xBB, 0xBF}) + "z");
  // The preamble occupies offsets 2 to 4, so a hit leaves the position at 5, ready for the text.
  // From offset 1 the first byte is 'x': the answer is ANSI and the position goes back to 1, so
  // that no byte of text is lost.
  m.SetPosition(2);
  EXPECT_EQ(files::DetectPreamble(m), files::TextEncoding::kUtf8);
  EXPECT_EQ(m.GetPosition(), 5);
  m.SetPosition(1);
  EXPECT_EQ(files::DetectPreamble(m), files::TextEncoding::kAnsi);
  EXPECT_EQ(m.GetPosition(), 1);
}

TEST_F(TextFileTest, RawLoadReadsFromTheStartUpToMaxSize) {
  // Raw loading ignores the current position and reads from offset 0. A maxSize of 0 means no
  // limit, and one beyond the end, such as 100 for 10 bytes, gives the whole content.
  struct Case {
    uint32_t maxSize;
    int64_t position;
    std::string expected;
  } cases[] = {{4, 6, "0123"}, {0, 9, "0123456789"}, {100, 3, "0123456789"}};
  for (const Case &c : cases) {
    files::MemoryStream m;
    Fill(m, "0123456789");
    m.SetPosition(c.position);
    std::string text;
    files::LoadStringFromStream(&m, text, c.maxSize);
    EXPECT_EQ(text, c.expected);
  }
  // The leading zero byte and 0xFF must pass through unchanged: raw loading neither ends at a zero
  // nor converts anything.
  Write("raw.bin", Bytes({0, 1, 0xFF, 'x'}));
  std::string text;
  files::LoadStringFromFile(Wide(Path("raw.bin")), text, 5, 500, 0);
  EXPECT_EQ(text, Bytes({0, 1, 0xFF, 'x'}));
}

TEST_F(TextFileTest, RawSaveLeavesExactlyTheText) {
  files::MemoryStream m;
  Fill(m, "a much longer earlier content");
  m.SetPosition(5);
  files::SaveStringToStream("new", &m);
  EXPECT_EQ(Content(m), "new");
  // Saving an empty text has to cut the stream to nothing; a save that merely wrote its bytes
  // would leave "new" behind.
  files::SaveStringToStream("", &m);
  EXPECT_EQ(m.GetSize(), 0);
}

// ---- The UTF-8 codec ----

TEST(Utf8Codec, DecodesEverySequenceLengthAndReplacesWhatIsMalformed) {
  // The number of replacement characters is part of the contract. A sequence cut short gives one
  // for all its bytes, as does a lone surrogate in its 3-byte form. Where the second byte can't
  // follow the lead, every byte counts alone: E0 80 80 gives three and F4 90 80 80 gives four.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"plain ASCII longer than eight bytes", u"plain ASCII longer than eight bytes"},
      {Bytes({0xD0, 0x96, 0xE2, 0x82, 0xAC}), u"\u0416\u20AC"},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Utf16({0xD83D, 0xDE00})},
      {Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), Utf16({0xD83D, 0xDE00})}, // pair as two 3-byte forms
      {Bytes({0x61, 0x80, 0x62}), u"a\uFFFDb"},                               // stray continuation
      {Bytes({0x61, 0xC3}), u"a\uFFFD"},                                      // cut by the end
      {Bytes({0xE2, 0x82, 0x41}), u"\uFFFDA"},                                // cut by another byte
      {Bytes({0xC0, 0xAF}), u"\uFFFD\uFFFD"},                                 // overlong
      {Bytes({0xE0, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},                     // overlong
      {Bytes({0xED, 0xA0, 0x80, 0x41}), u"\uFFFDA"},                          // lone high surrogate
      {Bytes({0xED, 0xB0, 0x80}), u"\uFFFD"},                                 // lone low surrogate
      {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},         // beyond U+10FFFF
      {Bytes({0xF0, 0x9F, 0x98}), u"\uFFFD"},                                 // 4-byte form cut short
      {Bytes({0xFF, 0x61}), u"\uFFFDa"},
      {Bytes({0x80, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case &c : cases) EXPECT_EQ(Units(files::DecodeUTF8(c.bytes)), Units(c.text)) << Hex(c.bytes);
}

TEST(Utf8Codec, EncodesPairsAsOneSequenceAndTheRestUnitByUnit) {
  // Encoding has no replacement step, so a lone surrogate is written as three bytes that decoding
  // later turns into U+FFFD. The last row sits on the length limits: 7F takes one byte, 80 and 7FF
  // take two, FFFF takes three.
  struct Case {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"a\u0416\u20AC", Bytes({0x61, 0xD0, 0x96, 0xE2, 0x82, 0xAC})},
      {Utf16({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
      {Utf16({0xD83D, 'a'}), Bytes({0xED, 0xA0, 0xBD, 0x61})}, // a lone surrogate keeps its 3-byte form
      {Utf16({0xDE00}), Bytes({0xED, 0xB8, 0x80})},
      {Utf16({0xFFFF, 0x7FF, 0x80, 0x7F}), Bytes({0xEF, 0xBF, 0xBF, 0xDF, 0xBF, 0xC2, 0x80, 0x7F})},
  };
  for (const Case &c : cases) EXPECT_EQ(Hex(files::EncodeUTF8(c.text)), Hex(c.bytes)) << Units(c.text);
}

TEST(Utf8Codec, RandomTextsSurviveTheRoundTripAndRandomBytesDecodeStably) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int length = static_cast<int>(rng() % 64);
    for (int i = 0; i < length; ++i) {
      // Four equally likely ranges: ASCII, U+0400 to U+04FF, everything below U+10000, and U+10000
      // to U+10FFFF. Together they bring up the encoded lengths from one to four bytes.
      const uint32_t pick = rng() % 4;
      uint32_t cp = pick == 0   ? rng() % 0x80
                    : pick == 1 ? 0x400 + rng() % 0x100
                    : pick == 2 ? rng() % 0x10000
                                : 0x10000 + rng() % 0x100000;
      // Surrogate values are swapped for 'A', because a lone one decodes to U+FFFD and the round
      // trip could not return it.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0x41;
      if (cp >= 0x10000) {
        // Splits the 20 bits above 0x10000 into two halves. For U+1F600 the rest is F600: its
        // upper ten bits 3D give D83D, its lower ten bits 200 give DE00.
        text.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        text.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        text.push_back(static_cast<char16_t>(cp));
      }
    }
    EXPECT_EQ(Units(files::DecodeUTF8(files::EncodeUTF8(text))), Units(text));

    std::string bytes(rng() % 40, '\0');
    // A quarter of the bytes are forced to be continuation bytes, which makes complete and
    // half-complete sequences more frequent than uniform bytes would.
    for (char &b : bytes) b = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x40 : rng() % 256);
    const std::u16string decoded = files::DecodeUTF8(bytes);
    // A decoded unit uses up at least one byte: even the 4-byte form gives just two units, and a
    // malformed byte at most one.
    EXPECT_LE(decoded.size(), bytes.size());
    // Random bytes need not come back themselves, but what they decode to must. Replacements are
    // ordinary characters by then, so a second pass changes nothing.
    EXPECT_EQ(Units(files::DecodeUTF8(files::EncodeUTF8(decoded))), Units(decoded)) << Hex(bytes);
  }
}

TEST(Utf8Codec, LongTextsDecodeAndEncodeAcrossSliceBoundaries) {
  // An odd-length pattern repeated far beyond any buffer size puts every
  // kind of sequence, and every malformed one, across every boundary offset.
  const std::string pattern =
      Bytes({0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80, 0xD0, 0x96, 0xF0, 0x9F, 0x98, 0x80, 0x80, 0xE2, 0x82, 0x62});
  // The 17 bytes of the pattern become 9 units: the surrogate pair in two 3-byte forms and the
  // 4-byte form give the same two units, while the stray 80 and the cut E2 82 give one U+FFFD
  // each.
  const std::u16string decoded = Utf16({0x61, 0xD83D, 0xDE00, 0x416, 0xD83D, 0xDE00, 0xFFFD, 0xFFFD, 0x62});
  std::string bytes;
  std::u16string expected;
  for (int i = 0; i < 12000; ++i) {
    bytes += pattern;
    expected += decoded;
  }
  // Compared inside EXPECT_TRUE so that a failure does not print two texts of 108,000 units.
  EXPECT_TRUE(files::DecodeUTF8(bytes) == expected);
  files::MemoryStream m;
  // The same bytes go through the stream loader, shifted by the three bytes of the preamble.
  Fill(m, "\xEF\xBB\xBF" + bytes);
  std::u16string loaded;
  files::LoadWideStringFromStream(&m, loaded, files::TextEncoding::kAuto);
  EXPECT_TRUE(loaded == expected);

  const std::u16string unit = Utf16({0x61, 0xD83D, 0xDE00, 0x416});
  const std::string unitBytes = Bytes({0x61, 0xF0, 0x9F, 0x98, 0x80, 0xD0, 0x96});
  std::u16string text;
  std::string encoded;
  for (int i = 0; i < 30000; ++i) {
    text += unit;
    encoded += unitBytes;
  }
  EXPECT_TRUE(files::EncodeUTF8(text) == encoded);
  // The stream still holds the bytes loaded above, so this save also has to replace a long earlier
  // content.
  files::SaveWideStringToStream(text, &m, files::TextEncoding::kUtf8, true);
  EXPECT_TRUE(Content(m) == "\xEF\xBB\xBF" + encoded);
  files::SaveWideStringToStream(text, &m, files::TextEncoding::kUtf16BigEndian, false);
  std::string swapped = Content(m);
  // Stops the test on a wrong size, since the offset size() - 8 below would wrap around for a
  // shorter result.
  ASSERT_EQ(swapped.size(), text.size() * 2);
  // The text has no zero unit, so the swap must reach the very end; the last four units show that
  // it did.
  EXPECT_EQ(Hex(swapped.substr(swapped.size() - 8)), "00 61 D8 3D DE 00 04 16");
}

TEST_F(TextFileTest, OneStrayByteNoLongerEmptiesALoadedCard) {
  // The byte FF stands apart from the digits because a hex escape in a literal would swallow the
  // "10" that follows. FF can't begin any sequence, so it costs one U+FFFD and the text on both
  // sides survives.
  Write("card.txt",
        Bytes({0xEF, 0xBB, 0xBF}) + "score=" + Bytes({0xFF}) + "10&emoji=" + Bytes({0xF0, 0x9F, 0x98, 0x80}));
  std::u16string text;
  files::LoadWideStringFromFile(Wide(Path("card.txt")), text, files::TextEncoding::kAuto, 5, 500);
  EXPECT_EQ(Units(text), Units(u"score=\uFFFD10&emoji=" + Utf16({0xD83D, 0xDE00})));
}

// ---- Saving files ----

TEST_F(TextFileTest, SavingKeepsPermissionsAndWritesThroughASymbolicLink) {
  TAVRIN_POSIX_ONLY("permission bits and symbolic links");
  Write("real.txt", "old content, longer than the new one");
  std::filesystem::permissions(Path("real.txt"), std::filesystem::perms(0640));
  std::filesystem::create_symlink(Path("real.txt"), Path("link.txt"));
  // The name is given in other letter case on purpose: it has to find link.txt instead of creating
  // a second file.
  files::SaveWideStringToFile(Wide(Path("LINK.TXT")), u"abc", files::TextEncoding::kUtf8, true, 5, 500);
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.txt")));
  EXPECT_EQ(Hex(Read("real.txt")), "EF BB BF 61 62 63");
  EXPECT_EQ(Mode("real.txt"), 0640u);
  // The listing would reveal a new LINK.TXT as well as a temporary file left over from the save.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST_F(TextFileTest, HardLinkedFileIsRewrittenUnderAllItsNames) {
  Write("a.txt", "old");
  // Both names belong to one file. Putting a new file in place of a.txt would leave "old" under
  // b.txt, so the content has to be rewritten where it is.
  std::filesystem::create_hard_link(Path("a.txt"), Path("b.txt"));
  files::SaveWideStringToFile(Wide(Path("a.txt")), u"new", files::TextEncoding::kUtf8, false, 5, 500);
  EXPECT_EQ(Read("a.txt"), "new");
  EXPECT_EQ(Read("b.txt"), "new");
}

TEST_F(TextFileTest, RefusedSavesChangeNothing) {
  Write("ro.txt", "read-only");
  MakeReadOnly("ro.txt");
  Write("held.txt", "held");
  Write("plain.txt", "plain");
  // This handle stays open through all the cases and makes the save to held.txt fail. The
  // assertion after it matters: without the handle that save could succeed.
  const int holder = os::CreateFile(Path("held.txt"), os::GENERIC_READ, 0, os::OPEN_EXISTING, 0);
  ASSERT_GE(holder, 0);
  struct Case {
    std::string name;
    files::TextEncoding charSet;
    bool preamble;
    // Just the start is compared, because the rest holds the system's reason or a stream address.
    std::string messageStart;
  } cases[] = {
      {Path("ro.txt"), files::TextEncoding::kUtf8, true, "Cannot open file " + Path("ro.txt") + " - \""},
      {Path("held.txt"), files::TextEncoding::kUtf8, true, "Cannot open file " + Path("held.txt") + " - \""},
      {Path("no/such/dir.txt"), files::TextEncoding::kUtf8, true,
       "Cannot create file " + Path("no/such/dir.txt") + " - \""},
      {Path("plain.txt"), files::TextEncoding::kAnsi, true, "TRuvStrmUtil.SaveToStream(\"...\", "},
      {Path("new.txt"), files::TextEncoding::kOem, true, "TRuvStrmUtil.SaveToStream(\"...\", "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      files::SaveWideStringToFile(Wide(c.name), u"replacement", c.charSet, c.preamble, 2, 1);
      // Records the failure without leaving the function, so the remaining cases still run and the
      // handle is closed.
      ADD_FAILURE() << "saved";
    } catch (const Exception &e) {
      EXPECT_EQ(std::string(e.Message()).substr(0, c.messageStart.size()), c.messageStart);
    }
  }
  os::CloseFile(holder);
  EXPECT_EQ(Read("ro.txt"), "read-only");
  EXPECT_EQ(Read("held.txt"), "held");
  EXPECT_EQ(Read("plain.txt"), "plain");
  // Neither the refused new.txt nor any temporary file may be left, even though that name did not
  // exist before.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"held.txt", "plain.txt", "ro.txt"}));
}

TEST_F(TextFileTest, FailedWriteLeavesTheOldContentWhole) {
  TAVRIN_POSIX_ONLY("a file size limit in a child process");
  const std::string old = "\xEF\xBB\xBFthe card as it was";
  Write("card.txt", old);
  // A child process whose files may not grow beyond 4 KiB: the write of a
  // 64 KiB text fails half-way as on a full disk.
  const std::u16string big(32 * 1024, u'\u0416');
  // The limit applies to a whole process, so it is set in a child and the test program keeps its
  // own.
  const int status = testsys::RunInChild([&] {
    testsys::LimitFileSize(4096);
    // Exit codes carry the outcome to the parent: 0 for a save that went through, 3 for the
    // expected write error, 4 for anything else thrown.
    int code = 0;
    try {
      files::SaveWideStringToFile(Wide(Path("card.txt")), big, files::TextEncoding::kUtf8, true, 5, 500);
    } catch (const WriteError &) {
      code = 3;
    } catch (...) {
      code = 4;
    }
    return code;
  });
  ASSERT_NE(status, -1) << "the child did not exit";
  EXPECT_EQ(status, 3) << "the save did not fail with a write error";
  // The old bytes survive because the file is not overwritten before the new text is complete; the
  // listing below shows that the half-written text was removed.
  EXPECT_EQ(Read("card.txt"), old);
  EXPECT_EQ(Tree(), (std::vector<std::string>{"card.txt"}));
}

// A long text in the ANSI page is decoded slice by slice; sequences that a
// slice boundary cuts come out whole.
TEST_F(TextFileTest, LongAnsiTextsDecodeAcrossSlices) {
  // Replaces the 1251 page from SetUp, so that kAnsi has to deal with sequences of several bytes.
  os::SetAnsiCodePage(os::CP_UTF8);
  std::string bytes = "x"; // odd offset: every 64 KiB boundary cuts a letter in two
  while (bytes.size() < 200 * 1024) bytes += "\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  bytes += "\xD0"; // unfinished at the end
  files::MemoryStream m;
  Fill(m, bytes);
  std::u16string text;
  files::LoadWideStringFromStream(&m, text, files::TextEncoding::kAnsi);
  // The expected text comes from converting all bytes in one call, so a difference points to the
  // slicing.
  EXPECT_TRUE(text == os::MultiByteToWide(os::CP_UTF8, bytes));
  // The unfinished byte becomes '?' here and not U+FFFD, as it would in DecodeUTF8: the ANSI path
  // follows the conversion of the os layer.
  EXPECT_EQ(text.back(), u'?');
}

// Pipes and devices are neither read nor replaced: loading or saving fails
// at once with the usual message and the pipe stays a pipe. In a child
// with a time limit, so that an open that blocks fails the test.
TEST_F(TextFileTest, PipesAndDevicesAreRefusedAtOnce) {
  TAVRIN_POSIX_ONLY("named pipes and /dev");
  ASSERT_TRUE(testsys::MakeFifo(Path("pipe")));
  const std::string pipe = Path("pipe");
  EXPECT_CHILD_PASSES(childtest::Options{}, [&pipe] {
    // A gtest failure recorded in a child process would not count in the parent, so faults are
    // gathered as text and returned; an empty string means success.
    std::string failures;
    struct Case {
      std::string name;
      bool save;
      std::string messageStart;
    } cases[] = {
        {pipe, false, "Cannot open file " + pipe + " - \"The request is not supported\" (code 32)"},
        {"/dev/zero", false, "Cannot open file /dev/zero - \""},
        {pipe, true, "Cannot open file " + pipe + " - \""},
        {"/dev/null", true, "Cannot open file /dev/null - \""},
    };
    for (const Case &c : cases) {
      try {
        std::u16string text;
        if (c.save)
          files::SaveWideStringToFile(Wide(c.name), u"text", files::TextEncoding::kUtf8, true, 2, 1);
        else
          files::LoadWideStringFromFile(Wide(c.name), text, files::TextEncoding::kAuto, 2, 1);
        failures += c.name + " went through; ";
      } catch (const FileOpenError &e) {
        // rfind with start 0 can match at the very beginning alone, which makes it a prefix test.
        if (std::string(e.Message()).rfind(c.messageStart, 0) != 0) failures += e.Message() + std::string("; ");
      }
    }
    return failures;
  });
  // The status is taken without opening the pipe, so this check can't block. A save that put a
  // regular file in its place would show here.
  EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(Path("pipe"))));
  EXPECT_TRUE(std::filesystem::is_character_file(std::filesystem::symlink_status("/dev/null")));
}

// On a full disk a save fails with the system's reason and the old content
// stays whole, for a file with one name (replaced in one step) and for one
// with several (room reserved before it is rewritten in place).
TEST_F(TextFileTest, SaveOnAFullDiskLeavesTheOldContentAndSaysWhy) {
  std::filesystem::create_directory(Path("disk"));
  const std::string disk = Path("disk");
  childtest::Options options;
  options.TmpfsAt = disk;
  options.TmpfsBytes = 256 * 1024;
  EXPECT_CHILD_PASSES(options, [&disk] {
    std::string failures;
    const std::string one = disk + "/one.txt", two = disk + "/two.txt", other = disk + "/other.txt";
    // Each temporary stream is closed at the end of its statement, so the contents are written out
    // before the disk is filled.
    std::ofstream(one) << "one name";
    std::ofstream(two) << "two names";
    // With an error code the failed link is reported among the failures instead of leaving the
    // lambda as an exception.
    std::error_code linkError;
    std::filesystem::create_hard_link(two, other, linkError);
    if (linkError) failures += "hard link; ";
    if (!childtest::FillDisk(disk + "/filler")) failures += "filling the disk; ";
    // 65,536 letters of two bytes each plus the preamble need just over 128 KiB, which the filled
    // disk can't take.
    const std::u16string big(64 * 1024, u'\u0416');
    for (const std::string &name : {one, two}) {
      try {
        files::SaveWideStringToFile(Wide(name), big, files::TextEncoding::kUtf8, true, 2, 1);
        failures += name + " saved; ";
      } catch (const WriteError &e) {
        if (std::string(e.Message()) != "Stream write error: No space left on device")
          failures += e.Message() + std::string("; ");
      }
    }
    const auto read = [](const std::string &path) {
      std::ifstream in(path, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (read(one) != "one name") failures += "one.txt: " + read(one) + "; ";
    // Both names are read, since they share one content. Cutting the file before room is reserved
    // would lose it under both.
    if (read(two) != "two names" || read(other) != "two names") failures += "two.txt: " + read(two) + "; ";
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(disk)) names.push_back(e.path().filename().string());
    // The four expected names are one.txt, two.txt, other.txt and filler; a fifth would be a
    // leftover of a failed save.
    if (names.size() != 4) failures += "files left: " + std::to_string(names.size()) + "; ";
    return failures;
  });
}
