// How changes reach the file: a new file takes the archive's place whole
// (its permissions kept, nothing left beside it); an archive with several
// names is rewritten in place; one opened on a stream gets the same bytes
// written into the stream; a second writer is refused, readers share.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "FileStream.h"
#include "TestSystem.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

class ZipReplaceTest : public ::testing::Test {
protected:
  TempDir Dir;
  std::string Path = Dir / "a.zip";
  Archive Zip;

  // a.txt and b.txt, no folder entries.
  void MakeTwo(Archive &zip) {
    CreateAndOpen(zip, Path);
    zip.SetStoreFolders(false);
    AddText(zip, "a.txt", TextData(3000, 1));
    AddText(zip, "b.txt", TextData(2000, 2));
  }
  std::vector<std::string> Folder() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(Dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static uint64_t Inode(const std::string &path) { return testsys::FileIdentity(path); }
};

// Every kind of change, and what the archive holds afterwards.
struct Change {
  const char *What;
  std::function<void(Archive &)> Apply;
  Contents Expected;
};

std::vector<Change> Changes() {
  const Contents both{{"a.txt", TextData(3000, 1)}, {"b.txt", TextData(2000, 2)}};
  Contents added = both, replaced = both, folders = both;
  added["c.txt"] = "c";
  replaced["a.txt"] = "new a";
  folders["d/"] = "";
  folders["d/e/"] = "";
  folders["d/e/f.txt"] = "f";
  auto remove = [](Archive &z) { z.Entries().RemoveEntry(0); };
  return {
      {"add", [](Archive &z) { AddText(z, "c.txt", "c"); }, added},
      {"add by rebuild",
       [](Archive &z) {
         z.SetSaveMethod(SaveMode::kRebuildAll);
         AddText(z, "c.txt", "c");
       },
       added},
      {"add by rebuild in a file",
       [](Archive &z) {
         z.SetSaveMethod(SaveMode::kRebuildAll);
         z.SetUseTempFiles(true);
         AddText(z, "c.txt", "c");
       },
       added},
      {"replace", [](Archive &z) { AddText(z, "A.TXT", "new a"); }, {{"b.txt", TextData(2000, 2)}, {"A.TXT", "new a"}}},
      {"add with folders",
       [](Archive &z) {
         z.SetStoreFolders(true);
         AddText(z, "d/e/f.txt", "f");
       },
       folders},
      {"remove", remove, {{"b.txt", TextData(2000, 2)}}},
      {"remove by rebuild",
       [remove](Archive &z) {
         z.SetSaveMethod(SaveMode::kRebuildAll);
         remove(z);
       },
       {{"b.txt", TextData(2000, 2)}}},
      {"comment", [](Archive &z) { z.SetComment({"note"}); }, both},
  };
}

TEST_F(ZipReplaceTest, ANewFileTakesTheArchivesPlace) {
  for (const Change &c : Changes()) {
    SCOPED_TRACE(c.What);
    MakeTwo(Zip);
    std::filesystem::permissions(Path, std::filesystem::perms(0640));
    const uint64_t before = Inode(Path);
    c.Apply(Zip);
    EXPECT_NE(Inode(Path), before);
    ASSERT_TRUE(std::filesystem::exists(Path));
    // (Windows has no such permissions: its access lists go with the folder.)
    if (!testsys::kWindows) {
      EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(Path).permissions()) & 07777, 0640u);
    }
    EXPECT_EQ(Folder(), std::vector<std::string>{"a.zip"});
    CheckWithReaders(Path, c.Expected);
    // The component goes on with the new file as its open archive.
    AddText(Zip, "more.txt", "more");
    Zip.OpenArchive(Path, true);
    ASSERT_EQ(Zip.Entries().Count(), static_cast<int>(c.Expected.size()) + 1);
    EXPECT_EQ(Zip.Entries()[Zip.Entries().Count() - 1].Name(), "more.txt");
    Zip.CloseArchive();
    Zip.SetSaveMethod(SaveMode::kFast);
    Zip.SetUseTempFiles(false);
  }
}

// Replacing would leave the other names on the old file: such an archive is
// rewritten where it is, and every name shows the change.
TEST_F(ZipReplaceTest, AnArchiveWithSeveralNamesKeepsThemTogether) {
  const std::string other = Dir / "other.zip";
  for (const Change &c : Changes()) {
    SCOPED_TRACE(c.What);
    MakeTwo(Zip);
    std::filesystem::create_hard_link(Path, other);
    const uint64_t before = Inode(Path);
    c.Apply(Zip);
    EXPECT_EQ(Inode(Path), before);
    EXPECT_EQ(Inode(other), before);
    EXPECT_EQ(Folder(), (std::vector<std::string>{"a.zip", "other.zip"}));
    CheckWithReaders(other, c.Expected);
    Zip.CloseArchive();
    Zip.SetSaveMethod(SaveMode::kFast);
    Zip.SetUseTempFiles(false);
    ASSERT_TRUE(std::filesystem::remove(other));
  }
}

// The same changes on an archive in memory give the bytes of the file.
TEST_F(ZipReplaceTest, AnArchiveOnAStreamGetsTheSameBytes) {
  const DateTime date{2023, 4, 5, 6, 7, 8};
  auto apply = [&](Archive &z) {
    z.SetStoreFolders(true);
    for (const char *name : {"x/one.txt", "two.txt", "x/y/three.txt", "TWO.txt"}) {
      files::MemoryStream data;
      const std::string text = TextData(5000, static_cast<unsigned>(std::strlen(name)));
      data.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      data.SetPosition(0);
      z.Entries().AddEntry(name, 0x20, data, date);
    }
    z.Entries().RemoveEntry(1);
    z.SetComment({"one", "two"});
  };
  // The folder entries the changes add carry the time of the change: the
  // two archives are compared when both were made within one step of the
  // archive's two-second clock (a slow, sanitized build may cross one).
  auto dosNow = [] {
    uint16_t time = 0, day = 0;
    DateTimeToZipDosDateTime(DateTime::Now(), time, day);
    return (static_cast<uint32_t>(day) << 16) | time;
  };
  for (int attempt = 0; attempt < 10; ++attempt) {
    const uint32_t started = dosNow();
    CreateAndOpen(Zip, Path);
    apply(Zip);
    Zip.CloseArchive();

    Archive memory;
    auto stream = std::make_unique<files::MemoryStream>();
    Archive::WriteEmptyArchive(*stream);
    files::MemoryStream *image = stream.get();
    memory.OpenArchiveStream(std::move(stream));
    apply(memory);
    if (dosNow() != started) continue;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(image->Memory()), static_cast<size_t>(image->GetSize())),
              ReadFile(Path));
    return;
  }
  FAIL() << "every attempt crossed a step of the archive's clock";
}

TEST_F(ZipReplaceTest, ASecondWriterIsRefusedAndReadersShare) {
  MakeTwo(Zip);
  const std::string before = ReadFile(Path);
  Archive other;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    try {
      other.OpenArchive(Path);
      ADD_FAILURE() << "a second writer opened the archive";
    } catch (const FileOpenError &e) {
      EXPECT_NE(std::string(e.Message()).find("(code 20)"), std::string::npos) << e.Message();
    }
    // The writer's change is a new file, held as the old one was.
    if (round == 0) AddText(Zip, "c.txt", "c");
  }
  other.OpenArchive(Path, true);
  ASSERT_TRUE(other.IsZipFile());
  EXPECT_TRUE(other.ReadOnly());
  EXPECT_EQ(other.Entries().Count(), 3);
  const std::string now = ReadFile(Path);
  EXPECT_THROW(AddText(other, "d.txt", "d"), ArchiveError);
  EXPECT_EQ(ReadFile(Path), now);
  EXPECT_NE(now, before);

  Zip.CloseArchive();
  other.OpenArchive(Path);
  EXPECT_FALSE(other.ReadOnly());
  AddText(other, "d.txt", "d");
  EXPECT_EQ(other.Entries().Count(), 4);
}

} // namespace
