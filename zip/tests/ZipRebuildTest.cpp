// Removing entries (in place and by rebuild) and adding under kRebuildAll,
// in memory and through temporary files.
#include <filesystem>
#include <functional>

#include "TestSystem.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

class ZipRebuildTest : public ::testing::Test {
protected:
  TempDir Dir;
  std::string Path = Dir / "a.zip";
  Archive Zip;

  // a.txt, b.txt, c.txt without folder entries.
  void MakeThree() {
    CreateAndOpen(Zip, Path);
    Zip.SetStoreFolders(false);
    AddText(Zip, "a.txt", TextData(3000, 1));
    AddText(Zip, "b.txt", TextData(2000, 2));
    AddText(Zip, "c.txt", TextData(1000, 3));
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < Zip.Entries().Count(); ++i) names.push_back(Zip.Entries()[i].Name());
    return names;
  }
  // Every central record points at a local header of the same name.
  void ExpectOffsetsMatchLocalHeaders() {
    const std::string b = ReadFile(Path);
    for (int i = 0; i < Zip.Entries().Count(); ++i) {
      const CentralDirectoryHeader &c = Zip.Entries()[i].Central();
      EXPECT_EQ(U32(b, c.LocalHeaderOffset), LocalFileHeader::kSignature) << c.Fields.Name;
      EXPECT_EQ(b.substr(c.LocalHeaderOffset + 30, c.Fields.Name.size()), c.Fields.Name);
    }
  }
};

TEST_F(ZipRebuildTest, InPlaceRemovalOfTheFirstOfThree) {
  MakeThree();
  const std::string before = ReadFile(Path);
  const uint32_t S = Zip.Entries()[0].LocalEntrySize();
  const uint32_t centralA = Zip.Entries()[0].CentralEntrySize();
  const uint32_t offsetB = Zip.Entries()[1].Central().LocalHeaderOffset;
  const uint32_t offsetC = Zip.Entries()[2].Central().LocalHeaderOffset;
  ASSERT_EQ(offsetB, S);
  std::vector<int> changes;
  Zip.SetOnZipChange([&](Archive &, int type) { changes.push_back(type); });

  Zip.Entries().RemoveEntry(0);
  const std::string after = ReadFile(Path);
  EXPECT_EQ(changes, std::vector<int>{3});
  EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(Zip.Entries()[0].Central().LocalHeaderOffset, 0u);
  EXPECT_EQ(Zip.Entries()[1].Central().LocalHeaderOffset, offsetC - S);
  EXPECT_EQ(after.size(), before.size() - S - centralA);
  EXPECT_EQ(after.substr(0, offsetC - offsetB + Zip.Entries()[1].LocalEntrySize()),
            before.substr(offsetB, offsetC - offsetB + Zip.Entries()[1].LocalEntrySize()));
  EXPECT_EQ(Zip.EndRecord().TotalEntries, 2);
  EXPECT_EQ(Zip.EndRecordPosition() + 22, static_cast<int64_t>(after.size()));
  CheckWithReaders(Path, {{"b.txt", TextData(2000, 2)}, {"c.txt", TextData(1000, 3)}});
}

TEST_F(ZipRebuildTest, RemovingTheOnlyEntryLeavesTheEmptyArchive) {
  const struct {
    SaveMode Method;
    bool TempFiles;
  } cases[] = {{SaveMode::kFast, false}, {SaveMode::kRebuildAll, false}, {SaveMode::kRebuildAll, true}};
  for (const auto &c : cases) {
    CreateAndOpen(Zip, Path);
    AddText(Zip, "only.txt", "x");
    Zip.SetSaveMethod(c.Method);
    Zip.SetUseTempFiles(c.TempFiles);
    Zip.Entries().RemoveEntry(0);
    EXPECT_EQ(ReadFile(Path), std::string("PK\x05\x06", 4) + std::string(18, '\0'))
        << static_cast<int>(c.Method) << c.TempFiles;
    EXPECT_EQ(Zip.Entries().Count(), 0);
    EXPECT_TRUE(Zip.IsZipFile());
    Zip.CloseArchive();
    Zip.SetSaveMethod(SaveMode::kFast);
  }
}

// A rebuild writes the same bytes as the in-place addition.
TEST_F(ZipRebuildTest, RebuildAdditionEqualsInPlaceAddition) {
  const std::string source = Dir / "card.xml";
  WriteFile(source, TextData(70000, 9));
  SetFileTime(source, LocalTime(2020, 2, 3, 4, 5, 6));
  const std::string source2 = Dir / "movie.swf";
  WriteFile(source2, RandomData(9000, 9));
  SetFileTime(source2, LocalTime(2021, 2, 3, 4, 5, 6));
  auto build = [&](const std::string &path, SaveMode method, bool temp) {
    Archive z;
    CreateAndOpen(z, path);
    z.SetSaveMethod(method);
    z.SetUseTempFiles(temp);
    z.AddFileEntry(source, "card.xml");
    z.AddFileEntry(source2, "movie.swf");
    z.AddFileEntry(source, "copy.xml");
    return ReadFile(path);
  };
  const std::string inPlace = build(Dir / "fast.zip", SaveMode::kFast, false);
  EXPECT_EQ(build(Dir / "memory.zip", SaveMode::kRebuildAll, false), inPlace);
  EXPECT_EQ(build(Dir / "temp.zip", SaveMode::kRebuildAll, true), inPlace);
  CheckWithReaders(
      Dir / "temp.zip",
      {{"card.xml", TextData(70000, 9)}, {"movie.swf", RandomData(9000, 9)}, {"copy.xml", TextData(70000, 9)}});
}

TEST_F(ZipRebuildTest, RebuildReplacesAPresentNameAtTheEnd) {
  for (bool temp : {false, true}) {
    MakeThree();
    Zip.SetSaveMethod(SaveMode::kRebuildAll);
    Zip.SetUseTempFiles(temp);
    std::vector<int> changes;
    Zip.SetOnZipChange([&](Archive &, int type) { changes.push_back(type); });
    const Entry *entry = AddText(Zip, "B.TXT", "replaced");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Central().Fields.Name, "B.TXT");
    EXPECT_EQ(changes, std::vector<int>{2});
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.txt", "B.TXT"}));
    ExpectOffsetsMatchLocalHeaders();
    CheckWithReaders(Path, {{"a.txt", TextData(3000, 1)}, {"c.txt", TextData(1000, 3)}, {"B.TXT", "replaced"}});
    Zip.SetOnZipChange(nullptr);
    Zip.CloseArchive();
  }
}

TEST_F(ZipRebuildTest, RebuildProgressEvents) {
  using Events = std::vector<std::pair<int64_t, int64_t>>;
  MakeThree();
  AddText(Zip, "d.txt", "d");
  Zip.SetSaveMethod(SaveMode::kRebuildAll);
  Events rebuild, remove;
  Zip.SetOnRebuildZip([&](Archive &, int64_t c, int64_t t) { rebuild.emplace_back(c, t); });
  Zip.SetOnRemoveItems([&](Archive &, int64_t c, int64_t t) { remove.emplace_back(c, t); });

  Zip.Entries().RemoveEntry(3); // an image of three entries
  EXPECT_EQ(rebuild, (Events{{0, 2}, {1, 2}, {2, 2}, {0, 2}, {1, 2}, {2, 2}, {100, 100}}));
  EXPECT_EQ(remove, (Events{{0, 2}, {1, 2}, {2, 2}}));

  rebuild.clear();
  remove.clear();
  AddText(Zip, "e.txt", "e"); // three copied, four central records
  EXPECT_EQ(rebuild, (Events{{0, 2}, {1, 2}, {2, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {100, 100}}));
  EXPECT_EQ(remove, (Events{{0, 2}, {1, 2}, {2, 2}}));

  rebuild.clear();
  remove.clear();
  Zip.SetUseTempFiles(true); // no in-memory image to size
  Zip.Entries().RemoveEntry(0);
  EXPECT_EQ(rebuild.size(), 7u);
  EXPECT_TRUE(remove.empty());
}

// Entries written with a data descriptor keep the flag; the copied local
// header carries CRC and sizes, and a 16-byte descriptor follows the data.
TEST_F(ZipRebuildTest, DataDescriptorIsCopiedWithItsEntry) {
  TAVRIN_POSIX_ONLY("the archive is made by Info-ZIP's zip through the shell");
  const std::string data = TextData(5000, 4);
  WriteFile(Dir / "in.txt", data);
  const CommandResult made =
      RunCommand("zip -q -fz- - - < " + ShellQuote(Dir / "in.txt") + " | cat > " + ShellQuote(Path));
  ASSERT_EQ(made.Status, 0) << made.Output;
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  ASSERT_EQ(Zip.Entries().Count(), 1);
  const CentralDirectoryHeader central = Zip.Entries()[0].Central();
  ASSERT_TRUE(central.Fields.Flags & kFlagDataDescriptor);

  Zip.SetSaveMethod(SaveMode::kRebuildAll);
  AddText(Zip, "added.txt", "added");
  const std::string b = ReadFile(Path);
  EXPECT_TRUE(U16(b, 6) & kFlagDataDescriptor);
  EXPECT_EQ(U32(b, 14), central.Fields.Crc32);
  EXPECT_EQ(U32(b, 18), central.Fields.CompressedSize);
  EXPECT_EQ(U32(b, 22), central.Fields.UncompressedSize);
  const size_t dd = 30 + U16(b, 26) + U16(b, 28) + central.Fields.CompressedSize;
  EXPECT_EQ(U32(b, dd), DataDescriptor::kSignature);
  EXPECT_EQ(U32(b, dd + 4), central.Fields.Crc32);
  EXPECT_EQ(U32(b, dd + 8), central.Fields.CompressedSize);
  EXPECT_EQ(U32(b, dd + 12), central.Fields.UncompressedSize);
  EXPECT_EQ(U32(b, dd + 16), LocalFileHeader::kSignature);
  EXPECT_EQ(Zip.Entries()[1].Central().LocalHeaderOffset, dd + 16);
  ExpectOffsetsMatchLocalHeaders();
  CheckWithReaders(Path, {{"-", data}, {"added.txt", "added"}});
}

// Info-ZIP writes longer extra fields into local headers than into the
// central directory; the removal moves exactly the local bytes.
TEST_F(ZipRebuildTest, InPlaceRemovalUsesTheLocalExtraFieldLength) {
  TAVRIN_POSIX_ONLY("the archive is made by Info-ZIP's zip through the shell");
  ASSERT_TRUE(std::filesystem::create_directory(Dir / "src"));
  const Contents files{{"one.txt", TextData(700, 1)}, {"two.txt", TextData(800, 2)}, {"three.txt", "3"}};
  for (const auto &[name, bytes] : files) WriteFile(Dir / ("src/" + name), bytes);
  const CommandResult made =
      RunCommand("cd " + ShellQuote(Dir / "src") + " && zip -q " + ShellQuote(Path) + " one.txt two.txt three.txt");
  ASSERT_EQ(made.Status, 0) << made.Output;
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  const Entry &first = Zip.Entries()[0];
  ASSERT_TRUE(first.Local());
  ASSERT_GT(first.Local()->Fields.Extra.size(), first.Central().Fields.Extra.size());
  const uint32_t second = Zip.Entries()[1].Central().LocalHeaderOffset;
  EXPECT_EQ(first.LocalEntrySize(), second);
  const std::string before = ReadFile(Path);

  Zip.Entries().RemoveEntry(0);
  const std::string after = ReadFile(Path);
  EXPECT_EQ(after.substr(0, 200), before.substr(second, 200));
  ExpectOffsetsMatchLocalHeaders();
  CheckWithReaders(Path, {{"two.txt", TextData(800, 2)}, {"three.txt", "3"}});
}

// The new archive is built in a file beside the old one, which stays until
// the new one takes its place.
TEST_F(ZipRebuildTest, TemporaryFileLivesOnlyDuringTheOperation) {
  auto others = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(Dir.Path()))
      if (e.path().filename() != "a.zip") names.push_back(e.path().filename().string());
    return names;
  };
  MakeThree();
  Zip.SetSaveMethod(SaveMode::kRebuildAll);
  Zip.SetUseTempFiles(true);
  std::vector<std::string> during;
  Zip.SetOnRebuildZip([&](Archive &, int64_t, int64_t) { during = others(); });
  AddText(Zip, "d.txt", "d");
  // Where the file system makes files without a name, the new archive has
  // none while it is written; elsewhere it is a hidden file beside the old.
  ASSERT_LE(during.size(), 1u);
  if (!during.empty()) {
    EXPECT_EQ(during[0].substr(0, 7), ".a.zip.");
  }
  EXPECT_EQ(others(), std::vector<std::string>{});

  // A failure in the middle: the temporary file goes, the archive stays.
  const std::string before = ReadFile(Path);
  Zip.SetOnRebuildZip([&](Archive &, int64_t current, int64_t) {
    if (current == 100) throw ArchiveError("stop");
  });
  EXPECT_THROW(Zip.Entries().RemoveEntry(1), ArchiveError);
  EXPECT_EQ(others(), std::vector<std::string>{});
  EXPECT_EQ(ReadFile(Path), before);
  EXPECT_EQ(Zip.Entries().Count(), 4);
}

TEST_F(ZipRebuildTest, OverlappingEntriesAreNotMovedInPlace) {
  MakeThree();
  Zip.CloseArchive();
  std::string bytes = ReadFile(Path);
  // The second central record points into the first entry.
  const size_t cd = U32(bytes, bytes.size() - 22 + 16);
  const size_t second = cd + 46 + 5;
  bytes[second + 42] = 10;
  WriteFile(Path, bytes);
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_THROW(Zip.Entries().RemoveEntry(0), ArchiveError);
  EXPECT_EQ(ReadFile(Path), bytes);
  // Nor can the entry without local header be copied into a new image.
  Zip.SetSaveMethod(SaveMode::kRebuildAll);
  EXPECT_THROW(AddText(Zip, "x.txt", "x"), ArchiveError);
  EXPECT_EQ(ReadFile(Path), bytes);
}

} // namespace

namespace {

template <typename Record> std::string Bytes(const Record &record) {
  ByteVector out;
  record.Encode(out);
  return std::string(out.begin(), out.end());
}

// A stored entry's local header and central record (at Offset).
std::pair<LocalFileHeader, CentralDirectoryHeader> StoredEntry(const std::string &name, const std::string &data,
                                                               uint32_t offset) {
  LocalFileHeader local;
  local.Fields = {20,
                  0,
                  0,
                  0x6000,
                  0x5A21,
                  CalculateCrc32(data),
                  static_cast<uint32_t>(data.size()),
                  static_cast<uint32_t>(data.size()),
                  name,
                  ""};
  CentralDirectoryHeader central;
  central.VersionMadeBy = 20;
  central.Fields = local.Fields;
  central.ExternalAttributes = 0x20;
  central.LocalHeaderOffset = offset;
  return {local, central};
}

std::string WithEnd(const std::string &locals, const std::string &central, int count) {
  EndOfCentralDirectory end;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(count);
  end.CentralDirectorySize = static_cast<uint32_t>(central.size());
  end.CentralDirectoryOffset = static_cast<uint32_t>(locals.size());
  return locals + central + Bytes(end);
}

} // namespace

// Central records that point into one another's bytes: copying each entry
// would copy the same bytes many times over (2,000 records on one 1 MiB
// entry gave an archive of 2 GB that no reader accepted). Every change that
// copies entries is refused before a byte is written, as the in-place
// removal already was.
TEST_F(ZipRebuildTest, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
  const std::string data = RandomData(1 << 20, 7);
  const auto [bigLocal, bigCentral] = StoredEntry("big.bin", data, 0);

  // 2,000 names for the one local entry.
  std::string manyCentral;
  for (int i = 0; i < 2000; ++i) {
    CentralDirectoryHeader c = bigCentral;
    c.Fields.Name = "copy" + std::to_string(i) + ".bin";
    manyCentral += Bytes(c);
  }
  const std::string many = WithEnd(Bytes(bigLocal) + data, manyCentral, 2000);

  // A second entry whose header lies inside the first one's data.
  const uint32_t innerAt = static_cast<uint32_t>(bigLocal.Size()) + 1000;
  const auto [innerLocal, innerCentral] = StoredEntry("inner.txt", "in", innerAt);
  std::string hidden = data;
  hidden.replace(1000, innerLocal.Size() + 2, Bytes(innerLocal) + "in");
  LocalFileHeader hiddenLocal = bigLocal;
  hiddenLocal.Fields.Crc32 = CalculateCrc32(hidden);
  CentralDirectoryHeader hiddenCentral = bigCentral;
  hiddenCentral.Fields.Crc32 = hiddenLocal.Fields.Crc32;
  const std::string inside = WithEnd(Bytes(hiddenLocal) + hidden, Bytes(hiddenCentral) + Bytes(innerCentral), 2);

  const struct {
    const char *What;
    std::string Bytes;
    std::string Overlapping;
  } cases[] = {{"2,000 records on one entry", many, "copy1.bin"},
               {"a header inside another's data", inside, "inner.txt"}};
  for (const auto &c : cases) {
    WriteFile(Path, c.Bytes);
    Zip.OpenArchive(Path);
    ASSERT_TRUE(Zip.IsZipFile()) << c.What;
    const int count = Zip.Entries().Count();
    Zip.SetSaveMethod(SaveMode::kRebuildAll);
    const std::function<void()> changes[] = {
        [&] { AddText(Zip, "added.txt", "added"); },
        [&] { Zip.Entries().RemoveEntry(count - 1); },
        [&] {
          files::MemoryStream image;
          Zip.BuildArchiveImage(image);
        },
    };
    for (size_t k = 0; k < std::size(changes); ++k) {
      // Without its last entry, the second archive has nothing left that overlaps.
      if (k == 1 && count == 2) continue;
      try {
        changes[k]();
        ADD_FAILURE() << c.What << ": change " << k << " was made";
      } catch (const ArchiveError &e) {
        EXPECT_EQ(std::string(e.Message()), "Entry \"" + c.Overlapping + "\" overlaps another entry")
            << c.What << ": change " << k;
      }
      EXPECT_EQ(Zip.Entries().Count(), count) << c.What;
      EXPECT_EQ(ReadFile(Path), c.Bytes) << c.What << ": change " << k;
    }
    Zip.CloseArchive();
  }
}
