// bytes::Reader at and past the end of its range, and the appenders it
// reads back.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ByteReader.h"
#include "ByteWriter.h"

using namespace tavrin;

namespace {

const std::vector<uint8_t> kData = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

} // namespace

TEST(ByteReaderTest, ReadsLittleEndianValuesInOrder) {
  bytes::Reader in(kData);
  EXPECT_EQ(in.U8(), 0x01);
  EXPECT_EQ(in.U16(), 0x0302);
  EXPECT_EQ(in.U32(), 0x07060504u);
  EXPECT_TRUE(in.AtEnd());
  EXPECT_FALSE(in.Failed());

  std::vector<uint8_t> out;
  bytes::AppendU8(out, 0x01);
  bytes::AppendU16(out, 0x0302);
  bytes::AppendU32(out, 0x07060504u);
  EXPECT_EQ(out, kData);
  bytes::StoreU32(out.data() + 1, 0xA1B2C3D4u);
  bytes::StoreU16(out.data() + 5, 0xE5F6);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0xF6, 0xE5}));
}

// Each kind of read, one byte short of what it needs: it takes nothing,
// gives zero or an empty value, and fails the reader.
TEST(ByteReaderTest, AReadPastTheEndTakesNothingAndFails) {
  const struct {
    const char *Read;
    size_t Start; // the read needs one byte more than is left from here
    std::function<bool(bytes::Reader &)> GivesNothing;
  } cases[] = {
      {"U8", 7, [](bytes::Reader &r) { return r.U8() == 0; }},
      {"U16", 6, [](bytes::Reader &r) { return r.U16() == 0; }},
      {"U32", 4, [](bytes::Reader &r) { return r.U32() == 0; }},
      {"Bytes", 2, [](bytes::Reader &r) { return r.Bytes(6).empty(); }},
      {"String", 2, [](bytes::Reader &r) { return r.String(6).empty(); }},
      {"CString without a NUL", 2, [](bytes::Reader &r) { return r.CString().empty(); }},
      {"Skip", 3,
       [](bytes::Reader &r) {
         r.Skip(5);
         return true;
       }},
      {"Seek", 3,
       [](bytes::Reader &r) {
         r.Seek(8);
         return true;
       }},
  };
  for (const auto &c : cases) {
    bytes::Reader in(kData, c.Start);
    EXPECT_TRUE(c.GivesNothing(in)) << c.Read;
    EXPECT_TRUE(in.Failed()) << c.Read;
    EXPECT_EQ(in.Pos(), c.Start) << c.Read;
  }
}

TEST(ByteReaderTest, AFailedReaderStaysFailed) {
  bytes::Reader in(kData);
  in.Skip(6);
  EXPECT_EQ(in.U16(), 0);
  ASSERT_TRUE(in.Failed());
  // The byte that is left is not handed out any more.
  EXPECT_EQ(in.U8(), 0);
  EXPECT_TRUE(in.Bytes(0).empty());
  EXPECT_TRUE(in.Failed());
  EXPECT_EQ(in.Pos(), 6u);
}

TEST(ByteReaderTest, ExactFitsAndStrings) {
  const std::vector<uint8_t> text = {'a', 'b', 0, 'c'};
  bytes::Reader in(text);
  EXPECT_EQ(in.CString(), "ab"); // the NUL is consumed
  EXPECT_EQ(in.Pos(), 3u);
  EXPECT_EQ(in.String(1), "c");
  EXPECT_TRUE(in.AtEnd());
  EXPECT_TRUE(in.Bytes(0).empty());
  in.Seek(text.size()); // the end itself is a position
  EXPECT_FALSE(in.Failed());
  // A start past the end leaves nothing to read.
  bytes::Reader beyond(text, 10);
  EXPECT_EQ(beyond.Left(), 0u);
  EXPECT_EQ(beyond.U8(), 0);
  EXPECT_TRUE(beyond.Failed());
}
