// Opening archives: the end-record search, the central directory, the local
// headers, the walk over local headers, the comment and the open/close events.

#include <filesystem>
#include <fstream>

#include "TestSystem.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

// Overwrites two bytes low byte first, the order of ZIP's number fields; the string does not grow,
// so o + 1 must lie inside it. The tests use this to falsify single fields of an archive that is
// otherwise right.
void Put16(std::string &b, size_t o, uint16_t v) {
  b[o] = static_cast<char>(v);
  b[o + 1] = static_cast<char>(v >> 8);
}
// Low half first, so 0x12345678 is stored as 78 56 34 12.
void Put32(std::string &b, size_t o, uint32_t v) {
  Put16(b, o, static_cast<uint16_t>(v));
  Put16(b, o + 2, static_cast<uint16_t>(v >> 16));
}

// The last Count bytes of a file.
std::string ReadTail(const std::string &path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<size_t>(in.tellg());
  // Starts at 0 when the file is shorter than count, where the unsigned subtraction would wrap
  // round. Seeking to the tail lets the test with a 4 GiB file compare its end without loading the
  // rest.
  const size_t start = size > count ? size - count : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(size - start, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Most tests here follow one pattern: MakeThreeEntries gives the bytes of a good archive, a test
// changes some of them, and Reopen writes them back and opens the result. Zip, Path and Changes
// are shared by these steps.
class ZipReaderTest : public ::testing::Test {
protected:
  TempDir Dir;
  std::string Path = Dir / "a.zip";
  Archive Zip;
  // The type numbers in the order they were reported. The helpers clear the list, so that a test
  // sees only the events of its own opening.
  std::vector<int> Changes;

  void SetUp() override {
    Zip.SetOnZipChange([this](Archive &, int type) { Changes.push_back(type); });
  }
  // dir/, dir/a.txt, b.txt; returns the file's bytes. The archive is closed.
  std::string MakeThreeEntries() {
    CreateAndOpen(Zip, Path);
    // Two additions make three entries, as the folder dir/ is stored as an entry of its own ahead
    // of the file.
    AddText(Zip, "dir\\a.txt", TextData(500));
    AddText(Zip, "b.txt", "bee");
    Zip.CloseArchive();
    Changes.clear();
    return ReadFile(Path);
  }
  // The archive is let go before its bytes are written: a writer holds it
  // against other writers.
  void Reopen(const std::string &bytes) {
    Zip.CloseArchive();
    WriteFile(Path, bytes);
    // Cleared between closing and opening, so events from closing the earlier archive are not
    // counted.
    Changes.clear();
    Zip.OpenArchive(Path);
  }
};

TEST_F(ZipReaderTest, FilesWithoutAnArchiveAreNotOpened) {
  // Strings with zero bytes are built with an explicit length, since a plain literal would end at
  // the first zero. The cut end record has 6 + 10 = 16 bytes of the 22 it needs.
  const struct {
    const char *What;
    std::string Bytes;
  } cases[] = {{"empty file", ""},
               {"ten bytes", "0123456789"},
               {"no signature anywhere", std::string(3000, 'x')},
               {"local header cut short", std::string("PK\x03\x04\x14\0", 6)},
               {"end record cut short", std::string("PK\x05\x06\0\0", 6) + std::string(10, '\0')}};
  for (const auto &c : cases) {
    Reopen(c.Bytes);
    EXPECT_FALSE(Zip.IsZipFile()) << c.What;
    EXPECT_FALSE(Zip.Active()) << c.What;
    EXPECT_EQ(Zip.Entries().Count(), 0) << c.What;
    // One 0 more than the {0, 1} that opening a proper archive reports.
    EXPECT_EQ(Changes, (std::vector<int>{0, 0, 1})) << c.What;
    EXPECT_EQ(Zip.FileName(), Path);
  }
}

TEST_F(ZipReaderTest, MissingFileRaisesAndKeepsTheFileName) {
  MakeThreeEntries();
  // A good archive is opened first, so the checks after the failure can tell what happened to it:
  // it is closed, but its file name stays and the missing one is not taken over.
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  const std::string missing = Dir / "none.zip";
  try {
    Zip.OpenArchive(missing);
    FAIL() << "no error";
  } catch (const ArchiveError &e) {
    EXPECT_EQ(std::string(e.Message()), "File \"" + missing + "\" not found!");
  }
  EXPECT_FALSE(Zip.IsZipFile());
  EXPECT_EQ(Zip.FileName(), Path);
}

TEST_F(ZipReaderTest, OpenThroughTheCentralDirectory) {
  MakeThreeEntries();
  std::vector<std::pair<int64_t, int64_t>> progress;
  // Set after the archive has been made, so only the opening below is recorded.
  Zip.SetOnZipOpen([&](Archive &, int64_t current, int64_t total) { progress.emplace_back(current, total); });
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_EQ(Changes, (std::vector<int>{0, 1}));
  EXPECT_FALSE(Zip.HasBadEntries());
  EXPECT_FALSE(Zip.ReadOnly());
  // Twice per entry: central records, then local headers.
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}, {2, 3}}));
  ASSERT_EQ(Zip.Entries().Count(), 3);
  // Index 1, because the folder entry comes first.
  const Entry &a = Zip.Entries()[1];
  EXPECT_EQ(a.Name(), "dir/a.txt");
  ASSERT_TRUE(a.Local());
  EXPECT_EQ(a.Local()->Fields.Name, "dir/a.txt");
  EXPECT_EQ(a.CompressionType(), Compression::kNormal);
  EXPECT_FALSE(a.IsFolder());
  EXPECT_TRUE(Zip.Entries()[0].IsFolder());
  EXPECT_FALSE(a.Date().IsEmpty());
  // FileNames() gives backslashes, while Entry::Name() gives the '/' that is stored.
  EXPECT_EQ(Zip.FileNames(), (std::vector<std::string>{"dir\\", "dir\\a.txt", "b.txt"}));

  // Deactivating closes the archive but keeps its file name, and that is what lets the next
  // activation open it again.
  Zip.SetActive(false);
  EXPECT_FALSE(Zip.IsZipFile());
  Zip.SetActive(true);
  EXPECT_TRUE(Zip.IsZipFile());
  Archive unnamed;
  unnamed.SetActive(true); // no file name: nothing happens
  EXPECT_FALSE(unnamed.Active());
}

// The backward search: pass 1 covers the last 256 positions before the
// smallest end record, pass 2 the next 1024 (files of 1 KiB and more),
// pass 3 the next 65536 (files of 64 KiB and more).
TEST_F(ZipReaderTest, EndRecordSearchPasses) {
  // Comment is counted in the end record's length field, Trailer is not. The 1978 trailing bytes
  // and the 22 of the record make the 2000 in the names. EntrySize puts the file below 1 KiB,
  // between the limits, or above 64 KiB, and so decides which passes run: 300 bytes are found
  // behind a 1200-byte entry but not behind one of 10.
  const struct {
    const char *What;
    size_t EntrySize;
    std::string Comment, Trailer;
    bool Found;
  } cases[] = {
      {"no comment", 10, "", "", true},
      {"200-byte comment, pass 1", 10, std::string(200, 'c'), "", true},
      {"300-byte comment, pass 2", 1200, std::string(300, 'c'), "", true},
      {"300-byte comment in a small file", 10, std::string(300, 'c'), "", false},
      {"2000 bytes behind, pass 3", 70000, "", std::string(1978, 'j'), true},
      {"2000 bytes behind a small file", 1200, "", std::string(1978, 'j'), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    CreateAndOpen(Zip, Path);
    // Without compression the file's size follows EntrySize, which the limits of the passes depend
    // on.
    Zip.SetCompressionType(Compression::kNone);
    AddText(Zip, "e.bin", RandomData(c.EntrySize));
    Zip.CloseArchive();
    std::string bytes = ReadFile(Path);
    // The archive has just been written without a comment, so its end record is exactly the last
    // 22 bytes.
    const size_t endPosition = bytes.size() - 22;
    Put16(bytes, endPosition + 20, static_cast<uint16_t>(c.Comment.size()));
    bytes += c.Comment + c.Trailer;
    Reopen(bytes);
    ASSERT_TRUE(Zip.IsZipFile()); // without the end record the walk finds the entry
    // An archive opened by the walk is marked as having bad entries, so this flag tells which way
    // it was opened.
    EXPECT_EQ(Zip.HasBadEntries(), !c.Found);
    if (c.Found) {
      EXPECT_EQ(Zip.EndRecordPosition(), static_cast<int64_t>(endPosition));
      EXPECT_EQ(Zip.CommentPosition(), static_cast<int64_t>(endPosition + 22));
      const std::vector<std::string> comment =
          c.Comment.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Comment};
      EXPECT_EQ(Zip.Comment(), comment);
    }
    Zip.CloseArchive();
  }
}

// An archive cut off behind its last entry's data opens by walking the
// local headers, and further additions repair it.
TEST_F(ZipReaderTest, WalkOverLocalHeadersWithoutEndRecord) {
  std::string bytes = MakeThreeEntries();
  Zip.OpenArchive(Path);
  const uint32_t cd = Zip.EndRecord().CentralDirectoryOffset;
  Zip.CloseArchive();
  // The directory starts where the last entry's data ends, so cutting here removes the directory
  // and the end record and nothing else.
  bytes.resize(cd);
  Reopen(bytes);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.HasBadEntries());
  ASSERT_EQ(Zip.Entries().Count(), 3);
  // The walk has no central records to read attributes from and supplies them itself: 0x10 is the
  // DOS directory bit, 0x20 the archive bit of a file.
  EXPECT_EQ(Zip.Entries()[0].Central().ExternalAttributes, 0x10u);
  EXPECT_EQ(Zip.Entries()[1].Central().ExternalAttributes, 0x20u);
  // 34 is the folder entry in front: a 30-byte local header and the 4 characters of "dir/", with
  // no data.
  EXPECT_EQ(Zip.Entries()[2].Central().LocalHeaderOffset, Zip.Entries()[1].LocalEntrySize() + 34);
  EXPECT_EQ(Zip.EndRecord().CentralDirectoryOffset, cd);
  EXPECT_EQ(Zip.EndRecord().TotalEntries, 3);
  AddText(Zip, "c.txt", "sea");
  Zip.CloseArchive();
  CheckWithReaders(Path, {{"dir/", ""}, {"dir/a.txt", TextData(500)}, {"b.txt", "bee"}, {"c.txt", "sea"}});

  // The same with a data descriptor announced: the walk cannot go on.
  std::string descriptor = bytes;
  // Byte 6 is the flags field of the first local header. With a descriptor the sizes stand behind
  // the data, so the walk cannot tell where the next header begins, and no entry is found at all.
  Put16(descriptor, 6, kFlagDataDescriptor);
  Reopen(descriptor);
  EXPECT_FALSE(Zip.IsZipFile());

  // An entry cut inside its data is dropped; the ones before it stay.
  Reopen(bytes.substr(0, bytes.size() - 2));
  ASSERT_TRUE(Zip.IsZipFile());
  // bytes already ends with the data of b.txt, so losing two more bytes cuts into that entry and
  // no other.
  EXPECT_EQ(Zip.Entries().Count(), 2);
  AddText(Zip, "c.txt", "sea");
  Zip.CloseArchive();
  // b.txt must not show up again: the addition takes the place of its remains.
  CheckWithReaders(Path, {{"dir/", ""}, {"dir/a.txt", TextData(500)}, {"c.txt", "sea"}});
}

TEST_F(ZipReaderTest, LocalHeaderMissingWhereTheDirectoryPoints) {
  std::string bytes = MakeThreeEntries();
  Zip.OpenArchive(Path);
  // Central records follow each other without gaps, so the third starts behind the sizes of the
  // first two.
  const size_t third = Zip.EndRecord().CentralDirectoryOffset + Zip.Entries()[0].CentralEntrySize() +
                       Zip.Entries()[1].CentralEntrySize();
  Zip.CloseArchive();
  // Byte 42 of a central record is the offset of its local header. The second entry starts at 34,
  // so 40 is 6 bytes behind that start and no header signature stands there.
  Put32(bytes, third + 42, 40); // inside the second entry's data
  Reopen(bytes);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.HasBadEntries());
  EXPECT_FALSE(Zip.Entries()[2].Local().has_value());
  // With no local header to measure, the size is taken as the bare 30 bytes plus the compressed
  // data, without the name.
  EXPECT_EQ(Zip.Entries()[2].LocalEntrySize(), 30 + Zip.Entries()[2].Central().Fields.CompressedSize);
  EXPECT_TRUE(Zip.Entries()[1].Local().has_value());
}

// Records that lie about where things are: never an open archive that
// reaches outside the file.
TEST_F(ZipReaderTest, LyingDirectoriesAreNotOpened) {
  const std::string good = MakeThreeEntries();
  const size_t end = good.size() - 22;
  const size_t cd = U32(good, end + 16);
  // Each case falsifies one field: end + 8 is an entry count, end + 16 the directory's offset, cd
  // + 28 the name length of the first record and cd its signature. The local headers stay intact,
  // yet the archive is not opened by walking them, as it is when the end record is absent.
  const struct {
    const char *What;
    size_t Offset;
    int Width;
    uint32_t Value;
  } cases[] = {{"more entries than records", end + 8, 2, 4},
               {"directory beyond the end", end + 16, 4, 0x7FFFFFF0},
               {"directory at the start", end + 16, 4, 0},
               {"name running past the end", cd + 28, 2, 60000},
               {"record without signature", cd, 4, 0x12345678}};
  for (const auto &c : cases) {
    // A new copy for each case, so that only one field is wrong at a time.
    std::string bytes = good;
    if (c.Width == 2) {
      Put16(bytes, c.Offset, static_cast<uint16_t>(c.Value));
    } else {
      Put32(bytes, c.Offset, c.Value);
    }
    Reopen(bytes);
    EXPECT_FALSE(Zip.IsZipFile()) << c.What;
  }
}

TEST_F(ZipReaderTest, InvalidDatesGiveAnEmptyDate) {
  std::string bytes = MakeThreeEntries();
  const size_t cd = U32(bytes, bytes.size() - 22 + 16);
  // Byte 14 of a central record is the DOS date: years since 1980 times 512, month times 32, day.
  // 44 * 512 + 5 is thus day 5 of month 0 in 2024. Only the first entry is changed, and the
  // archive must still open.
  Put16(bytes, cd + 14, 44 * 512 + 0 * 32 + 5); // month 0
  Reopen(bytes);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.Entries()[0].Date().IsEmpty());
  EXPECT_FALSE(Zip.Entries()[1].Date().IsEmpty());
}

TEST_F(ZipReaderTest, ReadOnlyFileOpensForReadingOnly) {
  MakeThreeEntries();
  chmod(Path.c_str(), 0444);
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.ReadOnly());
  const std::string before = ReadFile(Path);
  // The refusal has to come before anything is written, which the comparison with the bytes read
  // before shows.
  EXPECT_THROW(AddText(Zip, "new.txt", "n"), Exception);
  EXPECT_EQ(ReadFile(Path), before);
  Zip.CloseArchive();
  // The flag belongs to the opened file and is reset on closing.
  EXPECT_FALSE(Zip.ReadOnly());
}

TEST_F(ZipReaderTest, CommentIsWrittenBehindTheEndRecordAndRemoved) {
  CreateAndOpen(Zip, Path);
  AddText(Zip, "a.txt", "a");
  const int64_t end = Zip.EndRecordPosition();
  Zip.SetComment({"A", "B"});
  std::string bytes = ReadFile(Path);
  // Each line is written with CR LF behind it, the last one too: "A" and "B" take 3 bytes each,
  // which gives the 6 here and in the length field.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(end + 22 + 6));
  EXPECT_EQ(bytes.substr(end + 22), "A\r\nB\r\n");
  EXPECT_EQ(U16(bytes, end + 20), 6);

  // Reopened, an unread comment is not touched by writing an empty list.
  Zip.OpenArchive(Path);
  // Must come before any call of Comment() on the reopened archive, because reading the comment
  // changes what an empty list does.
  Zip.SetComment({});
  EXPECT_EQ(ReadFile(Path), bytes);
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"A", "B"}));
  // An addition carries the comment along.
  AddText(Zip, "b.txt", "b");
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"A", "B"}));
  // By now the comment has been read, so the same call that did nothing above removes it.
  Zip.SetComment({});
  bytes = ReadFile(Path);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), Zip.EndRecordPosition() + 22);
  // Without a comment the length field, byte 20 of the end record, is the last two bytes of the
  // file.
  EXPECT_EQ(U16(bytes, bytes.size() - 2), 0);
  CheckWithReaders(Path, {{"a.txt", "a"}, {"b.txt", "b"}});

  // Lines end at CR, LF or CR LF.
  std::string raw = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "one\rtwo\nthree\r\n\r\nfour";
  // raw is an end record with no entries, 4 + 18 bytes, followed by the comment; what exceeds 22
  // is the comment's length, here 21.
  Put16(raw, 20, static_cast<uint16_t>(raw.size() - 22));
  Reopen(raw);
  // The empty line between the two CR LF pairs is kept, and the last line counts without a line
  // end.
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"one", "two", "three", "", "four"}));
}

} // namespace

namespace {

// An extra field of one ZIP64 block holding Values.
std::string Zip64Extra(std::initializer_list<uint64_t> values) {
  ByteVector b;
  for (uint64_t v : values)
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  // The block starts with its ID, 1, and the length of its data, both in 16 bits. Two values give
  // 1, 0, 16, 0 and then 16 bytes. Only the low byte of the length is filled in, which is enough
  // for the one or two values used here.
  std::string extra = {1, 0, static_cast<char>(b.size()), 0};
  return extra + std::string(b.begin(), b.end());
}

// Works for any record type with an Encode that appends to a ByteVector, so the tests below can
// join records as strings.
template <typename Record> std::string Bytes(const Record &record) {
  ByteVector out;
  record.Encode(out);
  return std::string(out.begin(), out.end());
}

} // namespace

// An archive whose first entry holds 4 GiB and a little more: sizes and the
// second entry's offset are only in ZIP64 records. The file is sparse, its
// 4 GiB are a hole.
TEST_F(ZipReaderTest, SizesAndOffsetsPastFourGiBAreReadFromZip64Records) {
  // 4294967312. Cut to 32 bits it would read as 16, so a reader that ignores the ZIP64 block or
  // narrows the value fails the size checks.
  const uint64_t bigSize = (uint64_t{1} << 32) + 16;
  LocalFileHeader big;
  // Both 32-bit sizes hold the marker, which sends the reader to the extra field for the two real
  // values.
  big.Fields = {
      45, 0, 0, 0x6000, 0x5A21, 0x12345678, kZip64Marker, kZip64Marker, "big.bin", Zip64Extra({bigSize, bigSize})};
  LocalFileHeader small;
  small.Fields = {20, 0, 0, 0x6000, 0x5A21, CalculateCrc32("tail"), 4, 4, "small.txt", ""};
  const uint64_t smallAt = big.Size() + bigSize;

  CentralDirectoryHeader bigCentral;
  bigCentral.VersionMadeBy = 45;
  bigCentral.Fields = big.Fields;
  bigCentral.ExternalAttributes = 0x20;
  CentralDirectoryHeader smallCentral;
  smallCentral.VersionMadeBy = 45;
  smallCentral.Fields = small.Fields;
  // A ZIP64 block holds only the values whose plain fields carry the marker. For this entry that
  // is the offset alone; the sizes of 4 stay where they are.
  smallCentral.Fields.Extra = Zip64Extra({smallAt});
  smallCentral.ExternalAttributes = 0x20;
  smallCentral.LocalHeaderOffset = kZip64Marker;
  const std::string central = Bytes(bigCentral) + Bytes(smallCentral);
  // The 4 is the length of "tail", the data of the second entry.
  const uint64_t centralAt = smallAt + small.Size() + 4;

  Zip64EndOfCentralDirectory end64;
  end64.EntriesOnDisk = end64.TotalEntries = 2;
  end64.CentralDirectorySize = central.size();
  end64.CentralDirectoryOffset = centralAt;
  Zip64EndLocator locator;
  // The ZIP64 end record follows the directory directly, so it starts where the directory ends.
  locator.Zip64EndOffset = centralAt + central.size();
  EndOfCentralDirectory end;
  end.EntriesOnDisk = end.TotalEntries = 2;
  end.CentralDirectorySize = static_cast<uint32_t>(central.size());
  // Only the offset is too large for the plain end record; counts and directory size are given
  // there as they are.
  end.CentralDirectoryOffset = kZip64Marker;
  {
    std::ofstream out(Path, std::ios::binary);
    out << Bytes(big);
    // Seeking past what has been written leaves a gap that reads as zeros and makes up the first
    // entry's data.
    out.seekp(static_cast<std::streamoff>(smallAt));
    out << Bytes(small) << "tail" << central << Bytes(end64) << Bytes(locator) << Bytes(end);
    ASSERT_TRUE(out.good());
  }
  // 4096 bytes reach back over all the records and the second entry into the gap, so a change to
  // any of them would show.
  const std::string tailBefore = ReadTail(Path, 4096);

  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  ASSERT_EQ(Zip.Entries().Count(), 2);
  EXPECT_FALSE(Zip.HasBadEntries());
  EXPECT_EQ(Zip.Entries()[0].CompressedSize(), bigSize);
  EXPECT_EQ(Zip.Entries()[0].UncompressedSize(), bigSize);
  EXPECT_EQ(Zip.Entries()[1].LocalOffset(), smallAt);
  EXPECT_EQ(Zip.Entries()[1].CompressedSize(), 4u);
  EXPECT_EQ(Zip.CentralDirectoryOffset(), static_cast<int64_t>(centralAt));

  if (!testsys::kWindows) { // the tool's listing, through the POSIX shell
    const CommandResult list = RunCommand(ShellQuote(TAVRIN_ZIP_TOOL) + " list " + ShellQuote(Path));
    EXPECT_EQ(list.Status, 0) << list.Output;
    // 4294967312 is bigSize in decimal: the tool must print it whole.
    EXPECT_NE(list.Output.find("big.bin\t0\t4294967312\t4294967312\t"), std::string::npos) << list.Output;
    EXPECT_NE(list.Output.find("small.txt\t0\t4\t4\t7c37b45d\t" + std::to_string(smallAt) + "\t"), std::string::npos)
        << list.Output;
    EXPECT_NE(list.Output.find("entries: 2\n"), std::string::npos) << list.Output;
  }

  // Changes would take the archive past what this program writes: refused
  // in every save mode, the file as it was.
  for (SaveMode mode : {SaveMode::kFast, SaveMode::kRebuildAll}) {
    Zip.SetSaveMethod(mode);
    EXPECT_THROW(AddText(Zip, "more.txt", "more"), RangeError) << static_cast<int>(mode);
    // Even removing the small entry is refused, as the 4 GiB one would remain in the archive.
    EXPECT_THROW(Zip.Entries().RemoveEntry(1), RangeError) << static_cast<int>(mode);
    EXPECT_EQ(Zip.Entries().Count(), 2);
  }
  Zip.CloseArchive();
  // 56, 20 and 22 are the ZIP64 end record, its locator and the end record. The size together with
  // the tail stands in for comparing the whole file.
  EXPECT_EQ(std::filesystem::file_size(Path), centralAt + central.size() + 56 + 20 + 22);
  EXPECT_EQ(ReadTail(Path, 4096), tailBefore);
}

// ZIP64 end records that cannot be right: the archive is not opened.
TEST_F(ZipReaderTest, LyingZip64EndRecordsAreNotOpened) {
  const std::string good = MakeThreeEntries();
  const size_t cd = U32(good, good.size() - 22 + 16);
  const std::string central = good.substr(cd, good.size() - 22 - cd);
  // Puts a ZIP64 end record and a locator in front of a new end record whose counts and offset are
  // only markers, so count and offset can come from the ZIP64 record alone. The entries and the
  // directory of good stay untouched, and the ZIP64 record lands where the old end record was.
  auto withZip64 = [&](uint64_t count, uint64_t offset) {
    Zip64EndOfCentralDirectory end64;
    end64.EntriesOnDisk = end64.TotalEntries = count;
    end64.CentralDirectorySize = central.size();
    end64.CentralDirectoryOffset = offset;
    Zip64EndLocator locator;
    locator.Zip64EndOffset = good.size() - 22;
    EndOfCentralDirectory end;
    end.EntriesOnDisk = end.TotalEntries = kZip64CountMarker;
    end.CentralDirectorySize = static_cast<uint32_t>(central.size());
    end.CentralDirectoryOffset = kZip64Marker;
    return good.substr(0, good.size() - 22) + Bytes(end64) + Bytes(locator) + Bytes(end);
  };
  // The true values must open first; otherwise the refusals below could come from a mistake in how
  // the records are put together.
  Reopen(withZip64(3, cd));
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_EQ(Zip.Entries().Count(), 3);
  // 1 << 40 entries are far more than this small file has room for, and 4 is just one too many.
  // The offset 1 << 33 has no bits in its low 32, so it must be compared in full width and not
  // after narrowing.
  const struct {
    const char *What;
    uint64_t Count, Offset;
  } cases[] = {{"more entries than the file can hold", uint64_t{1} << 40, cd},
               {"more entries than records", 4, cd},
               {"directory beyond the end", 3, uint64_t{1} << 33},
               {"directory at the start", 3, 0}};
  for (const auto &c : cases) {
    Zip.CloseArchive();
    Reopen(withZip64(c.Count, c.Offset));
    EXPECT_FALSE(Zip.IsZipFile()) << c.What;
  }
}
