// The record types on their own: what Encode writes, what Decode accepts.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ZipArchive.h"
#include "ZipRecords.h"

using namespace tavrin::zip;

namespace {

EntryFields SampleFields() {
  EntryFields f;
  f.VersionNeeded = 20;
  f.Flags = kFlagUtf8 | kFlagDataDescriptor;
  f.Method = 8;
  f.ModTime = 0x1234;
  f.ModDate = 0x5678;
  f.Crc32 = 0xCAFEBABE;
  f.CompressedSize = 0x01020304;
  f.UncompressedSize = 0x0A0B0C0D;
  f.Name = "dir/name ü.txt";
  f.Extra = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
  return f;
}

LocalFileHeader SampleLocal() { return {SampleFields()}; }

CentralDirectoryHeader SampleCentral() {
  CentralDirectoryHeader c;
  c.VersionMadeBy = 0x0A14;
  c.Fields = SampleFields();
  c.DiskNumberStart = 1;
  c.InternalAttributes = 2;
  c.ExternalAttributes = 0x81A40020;
  c.LocalHeaderOffset = 0x00ABCDEF;
  c.Comment = "file note";
  return c;
}

DataDescriptor SampleDescriptor() { return {0xCAFEBABE, 0x01020304, 0x0A0B0C0D}; }

EndOfCentralDirectory SampleEnd() {
  EndOfCentralDirectory e;
  e.DiskNumber = 0;
  e.CentralDirectoryDisk = 0;
  e.EntriesOnDisk = 3;
  e.TotalEntries = 3;
  e.CentralDirectorySize = 0x200;
  e.CentralDirectoryOffset = 0x1000;
  e.Comment = "archive comment\r\n";
  return e;
}

Zip64EndOfCentralDirectory SampleZip64End() {
  Zip64EndOfCentralDirectory e;
  e.VersionMadeBy = 0x031E;
  e.EntriesOnDisk = e.TotalEntries = 70000;
  e.CentralDirectorySize = 0x1'0000'0200;
  e.CentralDirectoryOffset = 0x2'0000'1000;
  return e;
}

template <typename Record> ByteVector Encode(const Record &r) {
  ByteVector out;
  r.Encode(out);
  return out;
}

uint16_t U16At(const ByteVector &b, size_t at) { return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }
uint32_t U32At(const ByteVector &b, size_t at) {
  return U16At(b, at) | (static_cast<uint32_t>(U16At(b, at + 2)) << 16);
}
std::string StringAt(const ByteVector &b, size_t at, size_t size) {
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// One record type, type-erased for the tables below.
struct RecordCase {
  const char *Type;
  ByteVector Bytes;
  size_t FixedSize;
  uint32_t Signature;
  // Whether Decode of the bytes gives back the record they were made of.
  std::function<bool(ByteSpan)> DecodesToSample;
  std::function<bool(ByteSpan)> Decodes;
};

template <typename Record> RecordCase Case(const char *type, const Record &sample, size_t fixedSize) {
  return {type,
          Encode(sample),
          fixedSize,
          Record::kSignature,
          [sample](ByteSpan b) {
            const auto r = Record::Decode(b);
            return r.has_value() && *r == sample;
          },
          [](ByteSpan b) { return Record::Decode(b).has_value(); }};
}

std::vector<RecordCase> AllRecords() {
  return {Case("local", SampleLocal(), LocalFileHeader::kFixedSize),
          Case("central", SampleCentral(), CentralDirectoryHeader::kFixedSize),
          Case("descriptor", SampleDescriptor(), DataDescriptor::kSize),
          Case("end", SampleEnd(), EndOfCentralDirectory::kFixedSize),
          Case("zip64 descriptor", Zip64DataDescriptor{0xCAFEBABE, 0x1'0203'0405, 0x2'0A0B'0C0D},
               Zip64DataDescriptor::kSize),
          Case("zip64 end", SampleZip64End(), Zip64EndOfCentralDirectory::kFixedSize),
          Case("zip64 locator", Zip64EndLocator{0, 0x1'2345'6789, 1}, Zip64EndLocator::kSize)};
}

} // namespace

TEST(ZipRecordsTest, EveryRecordSurvivesEncodeAndDecodeWithBytesBehindIt) {
  for (const RecordCase &c : AllRecords()) {
    EXPECT_EQ(U32At(c.Bytes, 0), c.Signature) << c.Type;
    EXPECT_TRUE(c.DecodesToSample(c.Bytes)) << c.Type;
    // Decode reads the record at the start and leaves what follows alone.
    ByteVector more = c.Bytes;
    more.insert(more.end(), {'P', 'K', 3, 4, 0xFF});
    EXPECT_TRUE(c.DecodesToSample(more)) << c.Type;
  }
}

// The lengths in the fixed block are those of the strings, which follow it
// in the order name, extra field, comment.
TEST(ZipRecordsTest, LengthsComeFromTheStrings) {
  const LocalFileHeader local = SampleLocal();
  const ByteVector l = Encode(local);
  ASSERT_EQ(l.size(), local.Size());
  EXPECT_EQ(l.size(), 30 + local.Fields.Name.size() + local.Fields.Extra.size());
  EXPECT_EQ(U16At(l, 26), local.Fields.Name.size());
  EXPECT_EQ(U16At(l, 28), local.Fields.Extra.size());
  EXPECT_EQ(StringAt(l, 30, local.Fields.Name.size()), local.Fields.Name);
  EXPECT_EQ(StringAt(l, 30 + local.Fields.Name.size(), local.Fields.Extra.size()), local.Fields.Extra);
  EXPECT_EQ(LocalFileHeader::SizeAt(l), l.size());

  const CentralDirectoryHeader central = SampleCentral();
  const ByteVector c = Encode(central);
  ASSERT_EQ(c.size(), central.Size());
  EXPECT_EQ(U16At(c, 28), central.Fields.Name.size());
  EXPECT_EQ(U16At(c, 30), central.Fields.Extra.size());
  EXPECT_EQ(U16At(c, 32), central.Comment.size());
  EXPECT_EQ(U32At(c, 42), central.LocalHeaderOffset);
  const size_t afterName = 46 + central.Fields.Name.size();
  EXPECT_EQ(StringAt(c, 46, central.Fields.Name.size()), central.Fields.Name);
  EXPECT_EQ(StringAt(c, afterName + central.Fields.Extra.size(), central.Comment.size()), central.Comment);
  EXPECT_EQ(CentralDirectoryHeader::SizeAt(c), c.size());

  const EndOfCentralDirectory end = SampleEnd();
  const ByteVector e = Encode(end);
  ASSERT_EQ(e.size(), end.Size());
  EXPECT_EQ(U16At(e, 20), end.Comment.size());
  EXPECT_EQ(StringAt(e, 22, end.Comment.size()), end.Comment);

  // Empty strings: the fixed block alone, lengths zero.
  const ByteVector bare = Encode(CentralDirectoryHeader{});
  ASSERT_EQ(bare.size(), CentralDirectoryHeader::kFixedSize);
  EXPECT_EQ(U16At(bare, 28) | U16At(bare, 30) | U16At(bare, 32), 0);
}

TEST(ZipRecordsTest, StringsTheFormatCannotCountAreRefusedBeforeAnythingIsWritten) {
  const std::string tooLong(65536, 'n');
  LocalFileHeader longName = SampleLocal();
  longName.Fields.Name = tooLong;
  CentralDirectoryHeader longExtra = SampleCentral();
  longExtra.Fields.Extra = tooLong;
  CentralDirectoryHeader longComment = SampleCentral();
  longComment.Comment = tooLong;
  EndOfCentralDirectory longArchiveComment = SampleEnd();
  longArchiveComment.Comment = tooLong;
  const std::vector<std::function<void(ByteVector &)>> encodes = {
      [&](ByteVector &out) { longName.Encode(out); }, [&](ByteVector &out) { longExtra.Encode(out); },
      [&](ByteVector &out) { longComment.Encode(out); }, [&](ByteVector &out) { longArchiveComment.Encode(out); }};
  for (size_t i = 0; i < encodes.size(); ++i) {
    ByteVector out = {1, 2, 3};
    EXPECT_THROW(encodes[i](out), RangeError) << i;
    EXPECT_EQ(out, (ByteVector{1, 2, 3})) << i;
  }
  // 65535 bytes is the most that fits.
  longName.Fields.Name.pop_back();
  EXPECT_EQ(Encode(longName).size(), 30 + 65535 + longName.Fields.Extra.size());
}

// Every cut through a record is refused: inside the signature, the fixed
// block, or the strings behind it. The end record alone keeps a comment
// cut off by the end of the file (the archive comment is the last thing in
// a file, and such an archive still opens).
TEST(ZipRecordsTest, TruncatedRecordsAreRefusedAtEveryCut) {
  for (const RecordCase &c : AllRecords()) {
    const bool isEnd = c.Signature == EndOfCentralDirectory::kSignature;
    for (size_t cut = 0; cut < c.Bytes.size(); ++cut) {
      const ByteSpan head = ByteSpan(c.Bytes).first(cut);
      const bool expected = isEnd && cut >= c.FixedSize;
      EXPECT_EQ(c.Decodes(head), expected) << c.Type << " cut at " << cut;
    }
  }
  const ByteVector end = Encode(SampleEnd());
  const auto cutComment = EndOfCentralDirectory::Decode(ByteSpan(end).first(end.size() - 3));
  ASSERT_TRUE(cutComment);
  EXPECT_EQ(cutComment->Comment, SampleEnd().Comment.substr(0, SampleEnd().Comment.size() - 3));

  // SizeAt needs the fixed block and no more.
  const ByteVector local = Encode(SampleLocal());
  const ByteVector central = Encode(SampleCentral());
  for (size_t cut = 0; cut < central.size(); ++cut) {
    const bool fixedThere = cut >= CentralDirectoryHeader::kFixedSize;
    EXPECT_EQ(CentralDirectoryHeader::SizeAt(ByteSpan(central).first(cut)),
              fixedThere ? std::optional<size_t>(central.size()) : std::nullopt)
        << "central cut at " << cut;
    if (cut >= local.size()) continue;
    EXPECT_EQ(LocalFileHeader::SizeAt(ByteSpan(local).first(cut)),
              cut >= LocalFileHeader::kFixedSize ? std::optional<size_t>(local.size()) : std::nullopt)
        << "local cut at " << cut;
  }
}

// Each record's bytes under every other record's Decode, and each record
// with any one signature byte changed: all refused.
TEST(ZipRecordsTest, AWrongSignatureIsRefused) {
  const std::vector<RecordCase> records = AllRecords();
  for (const RecordCase &bytes : records) {
    for (const RecordCase &as : records) {
      // Padding so that only the signature can stand in the way.
      ByteVector padded = bytes.Bytes;
      padded.resize(padded.size() + 64, 0);
      // The two forms of the data descriptor share their signature.
      EXPECT_EQ(as.Decodes(padded), bytes.Signature == as.Signature) << bytes.Type << " decoded as " << as.Type;
    }
    for (size_t at = 0; at < 4; ++at) {
      ByteVector changed = bytes.Bytes;
      changed[at] ^= 0x20;
      EXPECT_FALSE(bytes.Decodes(changed)) << bytes.Type << " byte " << at;
    }
  }
  const ByteVector central = Encode(SampleCentral());
  EXPECT_EQ(LocalFileHeader::SizeAt(central), std::nullopt);
  EXPECT_EQ(CentralDirectoryHeader::SizeAt(Encode(SampleLocal())), std::nullopt);
}

// The blocks of an extra field: found by id behind other blocks, not found
// where the sizes before it do not add up.
TEST(ZipRecordsTest, ExtraBlocksAreFoundByTheirId) {
  const std::string unix = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
  const std::string zip64 = std::string("\x01\x00\x08\x00", 4) + std::string(8, '\x07');
  const struct {
    const char *What;
    std::string Extra;
    std::optional<size_t> Offset, Size;
  } cases[] = {
      {"alone", zip64, 4, 8},
      {"behind another block", unix + zip64, 13, 8},
      {"empty field", "", std::nullopt, std::nullopt},
      {"another id only", unix, std::nullopt, std::nullopt},
      {"a block before it runs past the end", std::string("\x55\x54\x40\x00", 4) + zip64, std::nullopt, std::nullopt},
      {"its own data cut off", zip64.substr(0, 10), std::nullopt, std::nullopt},
      {"empty block", std::string("\x01\x00\x00\x00", 4), 4, 0}};
  for (const auto &c : cases) {
    const std::optional<ExtraBlock> block = FindExtraBlock(c.Extra, kZip64ExtraId);
    ASSERT_EQ(block.has_value(), c.Offset.has_value()) << c.What;
    if (!block) continue;
    EXPECT_EQ(block->Offset, *c.Offset) << c.What;
    EXPECT_EQ(block->Size, *c.Size) << c.What;
  }
}
