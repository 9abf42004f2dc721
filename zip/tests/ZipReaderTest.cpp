// Opening archives: the end-record search, the central directory, the local
// headers, the walk over local headers, the comment and the open/close events.

#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

void Put16(std::string &b, size_t o, uint16_t v) {
  b[o] = static_cast<char>(v);
  b[o + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string &b, size_t o, uint32_t v) {
  Put16(b, o, static_cast<uint16_t>(v));
  Put16(b, o + 2, static_cast<uint16_t>(v >> 16));
}

class ZipReaderTest : public ::testing::Test {
protected:
  TempDir Dir;
  std::string Path = Dir / "a.zip";
  Archive Zip;
  std::vector<int> Changes;

  void SetUp() override {
    Zip.SetOnZipChange([this](Archive &, int type) { Changes.push_back(type); });
  }
  // dir/, dir/a.txt, b.txt; returns the file's bytes. The archive is closed.
  std::string MakeThreeEntries() {
    CreateAndOpen(Zip, Path);
    AddText(Zip, "dir\\a.txt", TextData(500));
    AddText(Zip, "b.txt", "bee");
    Zip.CloseArchive();
    Changes.clear();
    return ReadFile(Path);
  }
  void Reopen(const std::string &bytes) {
    WriteFile(Path, bytes);
    Changes.clear();
    Zip.OpenArchive(Path);
  }
};

TEST_F(ZipReaderTest, FilesWithoutAnArchiveAreNotOpened) {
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
    EXPECT_EQ(Changes, (std::vector<int>{0, 0, 1})) << c.What;
    EXPECT_EQ(Zip.FileName(), Path);
  }
}

TEST_F(ZipReaderTest, MissingFileRaisesAndKeepsTheFileName) {
  MakeThreeEntries();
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
  Zip.SetOnZipOpen([&](Archive &, int64_t current, int64_t total) { progress.emplace_back(current, total); });
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_EQ(Changes, (std::vector<int>{0, 1}));
  EXPECT_FALSE(Zip.HasBadEntries());
  EXPECT_FALSE(Zip.ReadOnly());
  // Twice per entry: central records, then local headers.
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}, {2, 3}}));
  ASSERT_EQ(Zip.Entries().Count(), 3);
  const Entry &a = Zip.Entries()[1];
  EXPECT_EQ(a.Name(), "dir/a.txt");
  ASSERT_TRUE(a.Local());
  EXPECT_EQ(a.Local()->Fields.Name, "dir/a.txt");
  EXPECT_EQ(a.CompressionType(), Compression::kNormal);
  EXPECT_FALSE(a.IsFolder());
  EXPECT_TRUE(Zip.Entries()[0].IsFolder());
  EXPECT_FALSE(a.Date().IsEmpty());
  EXPECT_EQ(Zip.FileNames(), (std::vector<std::string>{"dir\\", "dir\\a.txt", "b.txt"}));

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
    Zip.SetCompressionType(Compression::kNone);
    AddText(Zip, "e.bin", RandomData(c.EntrySize));
    Zip.CloseArchive();
    std::string bytes = ReadFile(Path);
    const size_t endPosition = bytes.size() - 22;
    Put16(bytes, endPosition + 20, static_cast<uint16_t>(c.Comment.size()));
    bytes += c.Comment + c.Trailer;
    Reopen(bytes);
    ASSERT_TRUE(Zip.IsZipFile()); // without the end record the walk finds the entry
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
  bytes.resize(cd);
  Reopen(bytes);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.HasBadEntries());
  ASSERT_EQ(Zip.Entries().Count(), 3);
  EXPECT_EQ(Zip.Entries()[0].Central().ExternalAttributes, 0x10u);
  EXPECT_EQ(Zip.Entries()[1].Central().ExternalAttributes, 0x20u);
  EXPECT_EQ(Zip.Entries()[2].Central().LocalHeaderOffset, Zip.Entries()[1].LocalEntrySize() + 34);
  EXPECT_EQ(Zip.EndRecord().CentralDirectoryOffset, cd);
  EXPECT_EQ(Zip.EndRecord().TotalEntries, 3);
  AddText(Zip, "c.txt", "sea");
  Zip.CloseArchive();
  CheckWithReaders(Path, {{"dir/", ""}, {"dir/a.txt", TextData(500)}, {"b.txt", "bee"}, {"c.txt", "sea"}});

  // The same with a data descriptor announced: the walk cannot go on.
  std::string descriptor = bytes;
  Put16(descriptor, 6, kFlagDataDescriptor);
  Reopen(descriptor);
  EXPECT_FALSE(Zip.IsZipFile());

  // An entry cut inside its data is dropped; the ones before it stay.
  Reopen(bytes.substr(0, bytes.size() - 2));
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_EQ(Zip.Entries().Count(), 2);
  AddText(Zip, "c.txt", "sea");
  Zip.CloseArchive();
  CheckWithReaders(Path, {{"dir/", ""}, {"dir/a.txt", TextData(500)}, {"c.txt", "sea"}});
}

TEST_F(ZipReaderTest, LocalHeaderMissingWhereTheDirectoryPoints) {
  std::string bytes = MakeThreeEntries();
  Zip.OpenArchive(Path);
  const size_t third = Zip.EndRecord().CentralDirectoryOffset + Zip.Entries()[0].CentralEntrySize() +
                       Zip.Entries()[1].CentralEntrySize();
  Zip.CloseArchive();
  Put32(bytes, third + 42, 40); // inside the second entry's data
  Reopen(bytes);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_TRUE(Zip.HasBadEntries());
  EXPECT_FALSE(Zip.Entries()[2].Local().has_value());
  EXPECT_EQ(Zip.Entries()[2].LocalEntrySize(), 30 + Zip.Entries()[2].Central().Fields.CompressedSize);
  EXPECT_TRUE(Zip.Entries()[1].Local().has_value());
}

// Records that lie about where things are: never an open archive that
// reaches outside the file.
TEST_F(ZipReaderTest, LyingDirectoriesAreNotOpened) {
  const std::string good = MakeThreeEntries();
  const size_t end = good.size() - 22;
  const size_t cd = U32(good, end + 16);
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
  EXPECT_THROW(AddText(Zip, "new.txt", "n"), Exception);
  EXPECT_EQ(ReadFile(Path), before);
  Zip.CloseArchive();
  EXPECT_FALSE(Zip.ReadOnly());
}

TEST_F(ZipReaderTest, CommentIsWrittenBehindTheEndRecordAndRemoved) {
  CreateAndOpen(Zip, Path);
  AddText(Zip, "a.txt", "a");
  const int64_t end = Zip.EndRecordPosition();
  Zip.SetComment({"A", "B"});
  std::string bytes = ReadFile(Path);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(end + 22 + 6));
  EXPECT_EQ(bytes.substr(end + 22), "A\r\nB\r\n");
  EXPECT_EQ(U16(bytes, end + 20), 6);

  // Reopened, an unread comment is not touched by writing an empty list.
  Zip.OpenArchive(Path);
  Zip.SetComment({});
  EXPECT_EQ(ReadFile(Path), bytes);
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"A", "B"}));
  // An addition carries the comment along.
  AddText(Zip, "b.txt", "b");
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"A", "B"}));
  Zip.SetComment({});
  bytes = ReadFile(Path);
  EXPECT_EQ(static_cast<int64_t>(bytes.size()), Zip.EndRecordPosition() + 22);
  EXPECT_EQ(U16(bytes, bytes.size() - 2), 0);
  CheckWithReaders(Path, {{"a.txt", "a"}, {"b.txt", "b"}});

  // Lines end at CR, LF or CR LF.
  std::string raw = std::string("PK\x05\x06", 4) + std::string(18, '\0') + "one\rtwo\nthree\r\n\r\nfour";
  Put16(raw, 20, static_cast<uint16_t>(raw.size() - 22));
  Reopen(raw);
  EXPECT_EQ(Zip.Comment(), (std::vector<std::string>{"one", "two", "three", "", "four"}));
}

} // namespace
