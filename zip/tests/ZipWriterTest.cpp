// Creating archives and adding entries in place: the exact bytes written,
// names, folders, dates, compression and events.
#include <zlib.h>

#include "ZipDeflate.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

class ZipWriterTest : public ::testing::Test {
protected:
  // Members are destroyed in reverse order: Zip goes first and lets go of its file before Dir
  // removes the folder. Path is built from Dir, so it has to follow it.
  TempDir Dir;
  std::string Path = Dir / "a.zip";
  Archive Zip;
};

std::string Inflate(const std::string &raw, size_t expectedSize) {
  z_stream s{};
  // Negative window bits select raw deflate data, which is how an entry lies in the archive,
  // without zlib's header and trailer.
  inflateInit2(&s, -15);
  // The 16 spare bytes let data slightly longer than expected come back and show in the
  // comparison; anything longer still, like damaged data, ends short of Z_STREAM_END and gives the
  // marker text.
  std::string out(expectedSize + 16, '\0');
  s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
  s.avail_in = static_cast<uInt>(raw.size());
  s.next_out = reinterpret_cast<Bytef *>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&s, Z_FINISH);
  out.resize(s.total_out);
  inflateEnd(&s);
  return rc == Z_STREAM_END ? out : "<inflate failed>";
}

TEST_F(ZipWriterTest, CreateArchiveWritesTheEmptyEndRecordAndEmptiesAnExistingFile) {
  WriteFile(Path, std::string(1000, 'x'));
  Zip.CreateArchive(Path);
  EXPECT_FALSE(Zip.IsZipFile());
  // A 4-byte signature and 18 zeros make the 22-byte end record of an archive without entries. The
  // file held 1000 bytes before, so the equality also shows that the old content was cut off.
  EXPECT_EQ(ReadFile(Path), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  Zip.OpenArchive(Path);
  EXPECT_TRUE(Zip.IsZipFile());
  EXPECT_EQ(Zip.Entries().Count(), 0);
  EXPECT_EQ(Zip.EndRecordPosition(), 0);
  EXPECT_EQ(Zip.CommentPosition(), 22);
  EXPECT_EQ(Zip.EndRecord(), EndOfCentralDirectory{});
  EXPECT_EQ(Zip.EndRecord().CentralDirectoryOffset, 0u);
  CheckWithReaders(Path, {});
}

// One stream entry: every field of the local header, the central record and
// the end record.
TEST_F(ZipWriterTest, StreamEntryHeaderFields) {
  const struct {
    const char *Name;
    std::string Data;
  } cases[] = {{"empty.txt", ""}, {"short.txt", "hello, card"}, {"long.xml", TextData(200000)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    CreateAndOpen(Zip, Path);
    const Entry *entry = AddText(Zip, c.Name, c.Data);
    ASSERT_NE(entry, nullptr);
    const std::string b = ReadFile(Path);
    const size_t L = std::string(c.Name).size();
    // An empty entry is a case of its own: it is stored with method 0, has CRC 0 and takes no data
    // bytes, while even the 11 bytes of short.txt go through deflate with method 8.
    const bool empty = c.Data.empty();
    const uint32_t crc = empty ? 0
                               : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(c.Data.data()),
                                                             static_cast<uInt>(c.Data.size())));
    // Local header.
    EXPECT_EQ(U32(b, 0), LocalFileHeader::kSignature);
    EXPECT_EQ(U16(b, 4), 20);
    EXPECT_EQ(U16(b, 6), 0);
    EXPECT_EQ(U16(b, 8), empty ? 0 : 8);
    EXPECT_EQ(U32(b, 14), crc);
    // The compressed size depends on zlib, so it is read from the file, and the later positions
    // follow from it. With short.txt, L is 9: the data starts at 39, the directory at 39 + C and
    // the end record 55 bytes after that.
    const uint32_t C = U32(b, 18);
    EXPECT_EQ(U32(b, 22), c.Data.size());
    EXPECT_EQ(U16(b, 26), L);
    EXPECT_EQ(U16(b, 28), 0);
    EXPECT_EQ(b.substr(30, L), c.Name);
    if (empty) {
      EXPECT_EQ(C, 0u);
    } else {
      EXPECT_EQ(Inflate(b.substr(30 + L, C), c.Data.size()), c.Data);
    }
    // Central record right after the data.
    const size_t cd = 30 + L + C;
    EXPECT_EQ(U32(b, cd), CentralDirectoryHeader::kSignature);
    EXPECT_EQ(U16(b, cd + 4), 20);
    EXPECT_EQ(U16(b, cd + 6), 20);
    EXPECT_EQ(U16(b, cd + 8), 0);
    EXPECT_EQ(U16(b, cd + 10), U16(b, 8));
    EXPECT_EQ(U32(b, cd + 12), U32(b, 10)); // time and date as in the local header
    // CRC and the two sizes, 12 bytes in one go. They sit 2 bytes further on than in the local
    // header because the central record has an extra version word at cd + 4.
    EXPECT_EQ(b.substr(cd + 16, 12), b.substr(14, 12));
    EXPECT_EQ(U16(b, cd + 28), L);
    EXPECT_EQ(b.substr(cd + 30, 8), std::string(8, '\0')); // extra, comment, disk, internal
    EXPECT_EQ(U32(b, cd + 38), 0x20u);
    EXPECT_EQ(U32(b, cd + 42), 0u);
    EXPECT_EQ(b.substr(cd + 46, L), c.Name);
    // End record, and nothing after it.
    const size_t end = cd + 46 + L;
    EXPECT_EQ(U32(b, end), EndOfCentralDirectory::kSignature);
    EXPECT_EQ(U32(b, end + 4), 0u);
    EXPECT_EQ(U16(b, end + 8), 1);
    EXPECT_EQ(U16(b, end + 10), 1);
    EXPECT_EQ(U32(b, end + 12), 46 + L);
    EXPECT_EQ(U32(b, end + 16), cd);
    EXPECT_EQ(U16(b, end + 20), 0);
    EXPECT_EQ(b.size(), end + 22);
    EXPECT_EQ(entry->CompressionType(), empty ? Compression::kUnknown : Compression::kNormal);
    CheckWithReaders(Path, {{c.Name, c.Data}});
    Zip.CloseArchive();
  }
}

// The raw deflate data is zlib's stream at the level of each compression
// type, without its header and trailer.
TEST_F(ZipWriterTest, CompressionTypesGiveZlibLevelsAndMethod8) {
  const std::string data = TextData(150000, 7) + RandomData(20000, 7);
  const struct {
    Compression Type;
    int Level;
  } cases[] = {{Compression::kNormal, 6},
               {Compression::kMaximum, 9},
               {Compression::kFast, 1},
               {Compression::kSuperFast, 1},
               {Compression::kNone, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Level);
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string reference(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(reference.data()), &size,
                        reinterpret_cast<const Bytef *>(data.data()), static_cast<uLong>(data.size()), c.Level),
              Z_OK);
    // compress2 wraps the deflate data in a 2-byte header and a 4-byte checksum, hence the 6 bytes
    // less from offset 2. It works with zlib's default window, memory level and strategy, so the
    // comparison below can fail if the component picks others.
    reference = reference.substr(2, size - 6);

    CreateAndOpen(Zip, Path);
    Zip.SetCompressionType(c.Type);
    AddText(Zip, "d.bin", data);
    const std::string b = ReadFile(Path);
    // kNone also gives method 8: the data is still a deflate stream, made of stored blocks.
    EXPECT_EQ(U16(b, 8), 8);
    // The data starts at 35, after the 30-byte header and the five characters of d.bin. In its
    // first byte, bit 0 marks the last block and bits 1 and 2 hold the block's kind, where 0 means
    // stored.
    const std::string stored = b.substr(35, U32(b, 18));
    if (c.Type == Compression::kNone) {
      // Stored blocks are cut to the output buffer, so only their kind and
      // content are fixed.
      EXPECT_EQ((stored[0] >> 1) & 3, 0) << "first block is not stored";
      EXPECT_TRUE(Inflate(stored, data.size()) == data);
    } else {
      EXPECT_TRUE(stored == reference);
    }
    Zip.CloseArchive();
  }
  Zip.SetCompressionType(Compression::kUnknown);
  EXPECT_EQ(Zip.CompressionType(), Compression::kNormal);
  // The file on disk is that of the last round, so the readers get the stored-block archive of
  // kNone, the case not compared with zlib's own bytes.
  CheckWithReaders(Path, {{"d.bin", data}});
}

// The export's four additions, none with a folder part: entries follow one
// another from offset 0, then the directory, then the end record.
TEST_F(ZipWriterTest, FourAdditionsLieEndToEnd) {
  WriteFile(Dir / "imsmanifest.xml", "<manifest/>");
  WriteFile(Dir / "card.swf", RandomData(5000));
  CreateAndOpen(Zip, Path);
  AddText(Zip, "LOM_resource.xml", TextData(3000));
  ASSERT_NE(Zip.AddFileEntry(Dir / "imsmanifest.xml", "imsmanifest.xml"), nullptr);
  Zip.SetStoreFolders(false); // the movie's stored name is a full path here
  ASSERT_NE(Zip.AddFileEntry(Dir / "card.swf", "card.swf"), nullptr);
  // The length 10 is needed because the text contains zero bytes. The literal is split in two
  // because the d after \xFE is a hex digit and would be taken into the escape.
  AddText(Zip, "card.txt",
          std::string("\xFF\xFE"
                      "d\0a\0t\0a\0",
                      10));

  const std::string b = ReadFile(Path);
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    const CentralDirectoryHeader &c = Zip.Entries()[i].Central();
    EXPECT_EQ(c.LocalHeaderOffset, pos);
    EXPECT_EQ(U32(b, pos), LocalFileHeader::kSignature);
    // Fixed header, name and data; an extra field is not counted and would put the walk out of
    // step. LOM_resource.xml has 16 characters, so the second entry starts at 46 plus the first
    // one's compressed size.
    pos += 30 + U16(b, pos + 26) + U32(b, pos + 18);
  }
  const EndOfCentralDirectory &end = Zip.EndRecord();
  EXPECT_EQ(end.CentralDirectoryOffset, pos);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(U32(b, pos), CentralDirectoryHeader::kSignature);
    pos += 46 + U16(b, pos + 28);
  }
  EXPECT_EQ(Zip.EndRecordPosition(), static_cast<int64_t>(pos));
  EXPECT_EQ(U16(b, pos + 8), 4);
  EXPECT_EQ(U16(b, pos + 10), 4);
  EXPECT_EQ(b.size(), pos + 22);
  CheckWithReaders(Path, {{"LOM_resource.xml", TextData(3000)},
                          {"imsmanifest.xml", "<manifest/>"},
                          {"card.swf", RandomData(5000)},
                          {"card.txt", std::string("\xFF\xFE"
                                                   "d\0a\0t\0a\0",
                                                   10)}});
}

// Parts named . and .. are dropped, not resolved: a/./b/../c.txt keeps b and becomes a/b/c.txt. A
// drive or a server with its share goes too, a trailing slash stays as the mark of a folder, and a
// name with nothing left becomes empty, which AddText refuses in
// RefusedNamesLeaveTheArchiveUnchanged.
TEST(ZipNames, NormalizeZipName) {
  const struct {
    const char *In, *Out;
  } cases[] = {
      {"C:\\dir\\file.txt", "dir/file.txt"},
      {"\\\\server\\share\\dir\\file.txt", "dir/file.txt"},
      {"dir\\sub\\", "dir/sub/"},
      {"plain.txt", "plain.txt"},
      // No absolute names, no way out of the target folder.
      {"/home/u/cards/card1.xml", "home/u/cards/card1.xml"},
      {"\\lead.txt", "lead.txt"},
      {"..\\..\\etc\\passwd", "etc/passwd"},
      {"a/./b/../c.txt", "a/b/c.txt"},
      {"dir/..", "dir"},
      {"...", "..."},
      {"..", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(NormalizeZipName(c.In), c.Out) << c.In;
}

TEST_F(ZipWriterTest, FolderEntriesPrecedeEntriesWithAFolderPart) {
  WriteFile(Dir / "f1.txt", "one");
  WriteFile(Dir / "f2.txt", "two");
  std::vector<std::string> added;
  Zip.SetOnAddItem([&](Archive &, const std::string &name) { added.push_back(name); });
  CreateAndOpen(Zip, Path);
  Zip.AddFileEntry(Dir / "f1.txt", "C:\\dir\\file.txt");
  Zip.AddFileEntry(Dir / "f2.txt", "C:\\dir\\other.txt");
  AddText(Zip, "/home/u/../cards/card1.xml", "<card/>");

  std::vector<std::string> names;
  for (int i = 0; i < Zip.Entries().Count(); ++i) names.push_back(Zip.Entries()[i].Name());
  EXPECT_EQ(names, (std::vector<std::string>{"dir/", "dir/file.txt", "dir/other.txt", "home/", "home/u/",
                                             "home/u/cards/", "home/u/cards/card1.xml"}));
  const Entry &folder = Zip.Entries()[0];
  EXPECT_EQ(folder.Central().Fields.Method, 0);
  EXPECT_EQ(folder.Central().Fields.CompressedSize, 0u);
  EXPECT_EQ(folder.Central().Fields.UncompressedSize, 0u);
  EXPECT_EQ(folder.Central().ExternalAttributes, 0x10u);
  EXPECT_TRUE(folder.IsFolder());
  // The notice carries the name as the caller gave it, not the stored one, and none is sent for
  // the folder entries made along the way.
  EXPECT_EQ(added, (std::vector<std::string>{"C:\\dir\\file.txt", "C:\\dir\\other.txt", "/home/u/../cards/card1.xml"}));
  EXPECT_EQ(Zip.FileNames(), (std::vector<std::string>{"dir\\", "dir\\file.txt", "dir\\other.txt", "home\\",
                                                       "home\\u\\", "home\\u\\cards\\", "home\\u\\cards\\card1.xml"}));
  // home/ and home/u/ are left out: CompareUnpacked checks the folders it is given but does not
  // count further ones.
  CheckWithReaders(Path, {{"dir/", ""},
                          {"dir/file.txt", "one"},
                          {"dir/other.txt", "two"},
                          {"home/u/cards/", ""},
                          {"home/u/cards/card1.xml", "<card/>"}});
}

TEST_F(ZipWriterTest, StoreRelativePathAndStoreFoldersSettings) {
  const struct {
    bool RelativePath, Folders;
    std::vector<std::string> Names;
  } cases[] = {
      {false, true, {"f.txt"}}, {true, false, {"dir/sub/f.txt"}}, {true, true, {"dir/", "dir/sub/", "dir/sub/f.txt"}}};
  for (const auto &c : cases) {
    CreateAndOpen(Zip, Path);
    // Both settings stay with Zip from round to round, so each round sets both. With the relative
    // path off, f.txt has no folder part left and no folder entry is made even though folders are
    // on.
    Zip.SetStoreRelativePath(c.RelativePath);
    Zip.SetStoreFolders(c.Folders);
    AddText(Zip, "dir\\sub\\f.txt", "x");
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i) names.push_back(Zip.Entries()[i].Name());
    EXPECT_EQ(names, c.Names) << c.RelativePath << c.Folders;
    Zip.CloseArchive();
  }
}

TEST_F(ZipWriterTest, AddingAPresentNameReplacesItAtTheEndWithoutARemovalNotice) {
  CreateAndOpen(Zip, Path);
  AddText(Zip, "data.xml", "old");
  AddText(Zip, "other.xml", "other");
  std::vector<int> changes;
  // Attached after the first two additions, so the list shows the replacement alone: one change,
  // not a removal followed by an addition.
  Zip.SetOnZipChange([&](Archive &, int type) { changes.push_back(type); });
  AddText(Zip, "Data.XML", "new data");
  EXPECT_EQ(changes, std::vector<int>{2});
  ASSERT_EQ(Zip.Entries().Count(), 2);
  // The old entry leaves the list and other.xml moves from index 1 to 0, so an index kept across
  // an addition may name another entry afterwards.
  EXPECT_EQ(Zip.Entries()[0].Name(), "other.xml");
  EXPECT_EQ(Zip.Entries()[1].Name(), "Data.XML");
  EXPECT_EQ(Zip.Entries().IndexOfName("DATA.xml"), 1);
  CheckWithReaders(Path, {{"other.xml", "other"}, {"Data.XML", "new data"}});
}

// Only a name equal but for letter case replaces an entry; a name the
// locale's collation takes for the same one is added beside it (ctest runs
// this once more under a Danish locale, whose collation takes "aa" for "å").
TEST_F(ZipWriterTest, OnlyANameEqualButForLetterCaseReplacesAnEntry) {
  // In the last pair \x8A and \xAA are the two cases of one letter in code page 866, but the bytes
  // are not valid UTF-8, so they count as different; the pair above differs just in the ASCII
  // letters of TXT and does replace.
  const struct {
    const char *Present, *Added;
    bool Replaces;
  } cases[] = {
      {"card.txt", "Card.TXT", true},
      {"\xD0\x81\xD0\xB6.xml", "\xD1\x91\xD0\x96.XML", true}, // Ёж / ёЖ
      {"card.txt", "ca\xC2\xADrd.txt", false},                // soft hyphen
      {"card.txt", "ca\xE2\x80\x8Brd.txt", false},            // zero-width space
      {"card.txt",
       "\xEF\xBC\xA3"
       "ard.txt",
       false},                                        // fullwidth C
      {"file.txt", "\xEF\xAC\x81le.txt", false},      // ligature fi
      {"aa.txt", "\xC3\xA5.txt", false},              // a-ring
      {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt", false}, // composed and decomposed e-acute
      // Names of other programs in a DOS code page: only ASCII letters fold.
      {"\x8A\xA0\xE0\xE2\xA0.TXT", "\x8A\xA0\xE0\xE2\xA0.txt", true}, // code page 866
      {"\x8A\xA0\xE0\xE2\xA0.TXT", "\xAA\xA0\xE0\xE2\xA0.TXT", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Added);
    Zip.CloseArchive();
    CreateAndOpen(Zip, Path);
    AddText(Zip, c.Present, "old");
    AddText(Zip, c.Added, "new");
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i) names.push_back(Zip.Entries()[i].Name());
    const std::vector<std::string> expected =
        c.Replaces ? std::vector<std::string>{c.Added} : std::vector<std::string>{c.Present, c.Added};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(Zip.Entries().IndexOfName(c.Added), c.Replaces ? 0 : 1);
  }
}

// Time is hour * 2048 + minute * 32 + second / 2, date is (year - 1980) * 512 + month * 32 + day.
// Seconds lose their lowest bit: 31 is stored as 15 and comes back as 30. The seven year bits end
// at 127, which is 2107.
TEST(ZipDates, DosDateAndTime) {
  const struct {
    DateTime In;
    uint16_t Time, Date;
    DateTime Back;
  } cases[] = {
      {{2024, 5, 17, 13, 45, 31}, 13 * 2048 + 45 * 32 + 15, 44 * 512 + 5 * 32 + 17, {2024, 5, 17, 13, 45, 30}},
      {{2050, 1, 2, 3, 4, 6}, 3 * 2048 + 4 * 32 + 3, 70 * 512 + 1 * 32 + 2, {2050, 1, 2, 3, 4, 6}},
      // Outside the range the words can hold: the nearest representable date.
      {{1970, 6, 1, 12, 0, 0}, 0, 1 * 32 + 1, {1980, 1, 1, 0, 0, 0}},
      {{2150, 6, 1, 12, 0, 0}, 23 * 2048 + 59 * 32 + 29, 127 * 512 + 12 * 32 + 31, {2107, 12, 31, 23, 59, 58}},
  };
  for (const auto &c : cases) {
    uint16_t t = 0, d = 0;
    DateTimeToZipDosDateTime(c.In, t, d);
    EXPECT_EQ(t, c.Time) << c.In.Year;
    EXPECT_EQ(d, c.Date) << c.In.Year;
    EXPECT_EQ(ZipDosDateTimeToDateTime(t, d), c.Back) << c.In.Year;
  }
  // Words that form no date decode to the empty date.
  const struct {
    // In order: nothing set, day 0, month 13, April 31, February 29 of 1981 (no leap year), hour
    // 24, minute 60 and second 60, which is stored as 30. The date 33 is 1 January 1980, so the
    // last three fail by their time alone.
    uint16_t Time, Date;
  } invalid[] = {{0, 0},          {0, 1 * 32 + 0}, {0, 13 * 32 + 1}, {0, 4 * 32 + 31}, {0, 1 * 512 + 2 * 32 + 29},
                 {24 * 2048, 33}, {60 * 32, 33},   {30, 33}};
  for (const auto &c : invalid)
    EXPECT_TRUE(ZipDosDateTimeToDateTime(c.Time, c.Date).IsEmpty()) << c.Time << " " << c.Date;
  EXPECT_FALSE(ZipDosDateTimeToDateTime(0, 8 * 512 + 2 * 32 + 29).IsEmpty()); // 1988-02-29
}

TEST_F(ZipWriterTest, FileEntriesTakeTheFileTimeClampedToTheDosRange) {
  const struct {
    int64_t Time;
    DateTime Stored;
  } cases[] = {{LocalTime(2021, 3, 4, 5, 6, 7), {2021, 3, 4, 5, 6, 6}},
               {LocalTime(1975, 3, 4, 5, 6, 7), {1980, 1, 1, 0, 0, 0}}};
  CreateAndOpen(Zip, Path);
  int n = 0;
  for (const auto &c : cases) {
    // n has grown by one before the stored name is built: file f0 goes in as f1, and f1 as f2. The
    // names differ, so neither entry replaces the other and index i below matches case i.
    const std::string file = Dir / ("f" + std::to_string(n++));
    WriteFile(file, "x");
    SetFileTime(file, c.Time);
    Zip.AddFileEntry(file, "f" + std::to_string(n));
  }
  Zip.OpenArchive(Path); // reopens: the stored words decode again
  ASSERT_TRUE(Zip.IsZipFile());
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Zip.Entries()[static_cast<int>(i)].Date(), cases[i].Stored);
}

TEST(ZipCrc, KnownValuesAndAgreementWithZlib) {
  EXPECT_EQ(CalculateCrc32(""), 0u);
  EXPECT_EQ(CalculateCrc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(CalculateCrc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  const std::string data = RandomData(100003, 3);
  // Lengths around 8 and the odd 100003 show errors in code that takes several bytes a step and
  // finishes the rest singly.
  for (size_t len : {1u, 7u, 8u, 9u, 63u, 4096u, 100003u}) {
    const auto expected = crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(len));
    EXPECT_EQ(CalculateCrc32(data.data(), len), expected) << len;
  }
}

TEST_F(ZipWriterTest, CompressProgressOnlyWhenTheOutputBufferFills) {
  CreateAndOpen(Zip, Path);
  std::vector<std::pair<int64_t, int64_t>> events;
  Zip.SetOnCompressFile([&](Archive &, int64_t current, int64_t total) { events.emplace_back(current, total); });
  AddText(Zip, "small.txt", TextData(100000)); // compresses far below 65536 bytes
  EXPECT_TRUE(events.empty());

  const std::string big = RandomData(300000, 5);
  const Entry *entry = AddText(Zip, "big.bin", big);
  // The 6 bytes put back zlib's header and checksum, which count towards the buffer though they
  // are not stored. Random data does not shrink, so roughly 300000 bytes come out: 4 full buffers
  // of 65536, and so 3 or 4 events.
  const size_t fullBuffers = (entry->Central().Fields.CompressedSize + 6) / 65536;
  // Each full buffer while input is still fed; the last one or two fill
  // while the stream is finished.
  ASSERT_GE(events.size(), fullBuffers - 1);
  ASSERT_LE(events.size(), fullBuffers);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].second, 300000);
    EXPECT_LE(events[i].first, 300000);
    if (i > 0) {
      EXPECT_GT(events[i].first, events[i - 1].first);
    }
  }
}

TEST_F(ZipWriterTest, RefusedNamesLeaveTheArchiveUnchanged) {
  CreateAndOpen(Zip, Path);
  AddText(Zip, "keep.txt", "k");
  const std::string before = ReadFile(Path);
  // The name length field has 16 bits, so 65536 would not fit and 65535 is the limit.
  EXPECT_THROW(AddText(Zip, std::string(65536, 'n'), "x"), RangeError);
  // Normalizing leaves nothing of this name. Both refusals must come before the first write, as
  // the bytes are compared afterwards.
  EXPECT_THROW(AddText(Zip, "..\\", "x"), ArchiveError);
  EXPECT_EQ(ReadFile(Path), before);
  EXPECT_EQ(Zip.Entries().Count(), 1);
  // The longest allowed name still goes in.
  Zip.SetStoreFolders(false);
  EXPECT_NE(AddText(Zip, std::string(65535, 'n'), "x"), nullptr);
}

TEST_F(ZipWriterTest, MissingSourceFileAddsNothing) {
  CreateAndOpen(Zip, Path);
  int events = 0;
  Zip.SetOnZipChange([&](Archive &, int) { ++events; });
  Zip.SetOnAddItem([&](Archive &, const std::string &) { ++events; });
  // The name has a folder part, yet no dir/ entry may appear: the source has to be found before
  // folder entries or notices are made. The 22 bytes below are the empty end record.
  EXPECT_EQ(Zip.AddFileEntry(Dir / "nothing.txt", "dir\\nothing.txt"), nullptr);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(ReadFile(Path).size(), 22u);
}

// Names that are not plain ASCII are UTF-8 and say so; plain names keep the
// MS-DOS values.
TEST_F(ZipWriterTest, NonAsciiNamesCarryTheUtf8Flag) {
  CreateAndOpen(Zip, Path);
  // With folder entries on, Карточка/ would take index 1 and the name itself index 2.
  Zip.SetStoreFolders(false);
  AddText(Zip, "plain.txt", "p");
  AddText(Zip, "Карточка/данные ü.txt", "u");
  // 0x0800 is bit 11, the format's mark for UTF-8 names. In 0x0A14 the low byte is again 20, as
  // for the plain name, and the high byte, the host system, goes from 0 to 10.
  const struct {
    int Index;
    uint16_t Flags, MadeBy;
  } cases[] = {{0, 0, 20}, {1, 0x0800, 0x0A14}};
  const std::string b = ReadFile(Path);
  for (const auto &c : cases) {
    const CentralDirectoryHeader &central = Zip.Entries()[c.Index].Central();
    EXPECT_EQ(central.Fields.Flags, c.Flags);
    EXPECT_EQ(central.VersionMadeBy, c.MadeBy);
    EXPECT_EQ(U16(b, central.LocalHeaderOffset + 6), c.Flags);
  }
  CheckWithReaders(Path, {{"plain.txt", "p"}, {"Карточка/данные ü.txt", "u"}});
}

} // namespace
