// Files carried at the end of a program: unpacked once into the cache,
// whole or not at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "CarriedFiles.h"
#include "Platform.h"
#include "TestSystem.h"
#include "ZipRecords.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;
using namespace tavrin::ziptest;

namespace {

// A program's bytes with stored entries appended, the archive's offsets
// counted from the start of the file (as an archive added to a program is
// written).
std::string Carrying(const std::string &program, const std::vector<std::pair<std::string, std::string>> &files) {
  std::string bytes = program;
  ByteVector central;
  for (const auto &[name, data] : files) {
    EntryFields fields;
    fields.VersionNeeded = 20;
    fields.Crc32 = CalculateCrc32(data);
    fields.CompressedSize = fields.UncompressedSize = static_cast<uint32_t>(data.size());
    fields.Name = name;
    CentralDirectoryHeader record;
    record.VersionMadeBy = 20;
    record.Fields = fields;
    record.LocalHeaderOffset = static_cast<uint32_t>(bytes.size());
    record.Encode(central);
    ByteVector local;
    LocalFileHeader{fields}.Encode(local);
    bytes.append(local.begin(), local.end());
    bytes += data;
  }
  EndOfCentralDirectory end;
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(files.size());
  end.CentralDirectorySize = static_cast<uint32_t>(central.size());
  end.CentralDirectoryOffset = static_cast<uint32_t>(bytes.size());
  bytes.append(central.begin(), central.end());
  ByteVector tail;
  end.Encode(tail);
  bytes.append(tail.begin(), tail.end());
  return bytes;
}

class CarriedFilesTest : public testing::Test {
protected:
  std::string Program() const { return Dir / "program.exe"; }
  std::string Cache() const { return Dir / "cache"; }
  // Names below the cache, '/'-separated, sorted; folders end with '/'.
  std::vector<std::string> CacheTree() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &e : std::filesystem::recursive_directory_iterator(Cache(), ec))
      names.push_back(e.path().lexically_relative(Cache()).generic_string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
  }
  TempDir Dir;
};

TEST_F(CarriedFilesTest, UnpacksOnceIntoAFolderNamedAfterTheContents) {
  WriteFile(Program(), Carrying("MZ the program", {{"web/index.html", "<html>"}, {"support/a.xml", "<a/>"}}));
  std::string error;
  const std::string folder = UnpackCarriedFiles(Program(), Cache(), error);
  ASSERT_FALSE(folder.empty()) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(os::kPathSeparators.find(folder.back()), 0u) << folder;
  EXPECT_EQ(ReadFile(folder + testsys::NativePath("web/index.html")), "<html>");
  EXPECT_EQ(ReadFile(folder + testsys::NativePath("support/a.xml")), "<a/>");
  const std::vector<std::string> tree = CacheTree();

  // What a run ended midway left beside the folder goes.
  const std::string leftover = folder.substr(0, folder.size() - 1) + ".0badf00d";
  std::filesystem::create_directories(testsys::U8Path(leftover + "/web"));
  WriteFile(leftover + testsys::NativePath("/web/half.js"), "half");
  ASSERT_EQ(ReadFile(leftover + testsys::NativePath("/web/half.js")), "half");

  // Used as it is the next time (a changed file there stays changed); a
  // program carrying other files gets a folder of its own.
  WriteFile(folder + testsys::NativePath("web/index.html"), "changed");
  EXPECT_EQ(UnpackCarriedFiles(Program(), Cache(), error), folder);
  EXPECT_EQ(CacheTree(), tree);
  WriteFile(Program(), Carrying("MZ the program", {{"web/index.html", "<html lang=ru>"}}));
  const std::string other = UnpackCarriedFiles(Program(), Cache(), error);
  ASSERT_FALSE(other.empty()) << error;
  EXPECT_NE(other, folder);
  EXPECT_EQ(ReadFile(other + testsys::NativePath("web/index.html")), "<html lang=ru>");
}

// A program without an archive carries nothing, and that is no error; an
// archive with a name that would leave the folder is refused whole and
// leaves nothing in the cache.
TEST_F(CarriedFilesTest, NothingCarriedOrBadNamesLeaveNoFolder) {
  struct Case {
    const char *what;
    std::string bytes;
    bool error;
  } cases[] = {
      {"a program alone", "MZ just a program", false},
      {"no file", "", false},
      {"a name going up", Carrying("MZ", {{"web/a.js", "a"}, {"../evil.txt", "x"}}), true},
      {"an absolute name", Carrying("MZ", {{"/etc/evil", "x"}}), true},
      {"a drive", Carrying("MZ", {{"C:/evil", "x"}}), true},
      {"a backslash", Carrying("MZ", {{"web\\..\\..\\evil", "x"}}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.bytes.empty())
      std::filesystem::remove(Program());
    else
      WriteFile(Program(), c.bytes);
    std::string error;
    EXPECT_EQ(UnpackCarriedFiles(Program(), Cache(), error), "");
    EXPECT_EQ(!error.empty(), c.error) << error;
    EXPECT_EQ(CacheTree(), std::vector<std::string>{}) << "left in the cache";
    EXPECT_FALSE(std::filesystem::exists(Dir / "evil.txt"));
  }
}

} // namespace
