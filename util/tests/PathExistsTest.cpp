/*
 * Runs the existence checks, the lookup of names in other letter case and the program's own path
 * against real files. The fixture builds a small tree and makes it the current folder, so the
 * tests can use short relative names. The current folder belongs to the whole process, so the old
 * one is saved before the change and restored before the tree is removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform.h"
#include "FileOps.h"
#include "Executable.h"
#include "TestSystem.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

// A scratch folder, made the current folder while a test runs:
//   Cards/Card1.XML ("card"), ab/, abc/, f, Long Name Folder/Данные.txt
class ExistenceTest : public testing::Test {
protected:
  void SetUp() override {
    root_ = testsys::MakeTempFolder("tavrin-paths-");
    ASSERT_FALSE(root_.empty());
    oldCwd_ = os::GetCurrentDirectory();
    std::error_code ec;
    std::filesystem::current_path(root_, ec);
    ASSERT_FALSE(ec);
    std::filesystem::create_directory("Cards", ec);
    std::ofstream("Cards/Card1.XML") << "card";
    std::filesystem::create_directory("ab", ec);
    std::filesystem::create_directory("abc", ec);
    // Writing nothing still creates the file, so "f" exists with no content.
    std::ofstream("f") << "";
    std::filesystem::create_directory("Long Name Folder", ec);
    std::ofstream(testsys::U8Path("Long Name Folder/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.txt")) << "d";
  }
  void TearDown() override {
    std::error_code ec;
    // The test must leave the folder before deleting it, because Windows does not remove a folder
    // that is a process's current one.
    std::filesystem::current_path(oldCwd_, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(testsys::RemoveTree(root_));
  }
  std::string root_, oldCwd_;
};

// A trailing delimiter is accepted after a folder but rules out a file: "ab\\" is a folder, while
// "Cards/Card1.XML/" is neither. Both separators are accepted, and the wide form must agree with
// the 8-bit one on every row.
TEST_F(ExistenceTest, FilesAndFoldersByForm) {
  struct Case {
    const char *path;
    bool file, dir;
  };
  const Case cases[] = {
      {"\\", false, true},
      {"/", false, true},
      {"\\\\", false, false},
      {".", false, true},
      {"..", false, true},
      {".\\", false, true},
      {"C:", false, false},
      {"C:\\", false, false},
      {"C:x", false, false},
      {"ab", false, true},
      {"abc", false, true},
      {"ab\\", false, true},
      {"f", true, false},
      {"x", false, false},
      {"", false, false},
      {"Cards", false, true},
      {"Cards\\Card1.XML", true, false},
      {"Cards/Card1.XML/", false, false},
      {"Cards\\Card1.XML\\x", false, false},
      // Letter case does not matter; a missing component stays missing.
      {"cards\\card1.xml", true, false},
      {"CARDS/", false, true},
      {"cards\\nothere.xml", false, false},
      {"nothere\\card1.xml", false, false},
      {"long name folder\\\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5.TXT", true, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(files::FileExists(c.path), c.file) << c.path;
    EXPECT_EQ(files::DirectoryExists(std::string(c.path)), c.dir) << c.path;
    const std::u16string wide = os::MultiByteToWide(os::CP_UTF8, c.path);
    EXPECT_EQ(files::DirectoryExists(wide), c.dir) << c.path;
  }
  const std::string abs = root_ + "\\CARDS\\card1.xml";
  EXPECT_TRUE(files::FileExists(abs));
  EXPECT_TRUE(files::DirectoryExists(root_ + "\\cards"));
}

TEST_F(ExistenceTest, CaseInsensitiveNameOpens) {
  ASSERT_TRUE(files::FileExists("cards\\card1.xml"));
  // The lookup turns the name as typed into the one stored on disk, which a plain ifstream can
  // then open even where the file system tells case apart.
  const std::string native = os::ResolvePath("cards\\card1.xml");
  EXPECT_EQ(native, testsys::NativePath("Cards/Card1.XML"));
  std::ifstream in(native, std::ios::binary);
  ASSERT_TRUE(in.is_open());
  // Zeroed so that the four bytes read are followed by a terminator and can be compared as a
  // string.
  char buf[8] = {};
  in.read(buf, sizeof buf);
  // Eight bytes are asked for and the file has four, so the read itself ends in a failed state;
  // the count shows what arrived.
  EXPECT_EQ(in.gcount(), 4);
  EXPECT_STREQ(buf, "card");
}

// The result is absolute, dot segments are resolved and each part that exists takes its stored
// case. In "cards\\New\\x.TXT" only "cards" exists, so it becomes "Cards" and the rest keeps its
// spelling.
TEST_F(ExistenceTest, ExpandLongFileNameGivesStoredCase) {
  EXPECT_EQ(files::ExpandLongFileName("cards\\CARD1.xml"), root_ + testsys::NativePath("/Cards/Card1.XML"));
  EXPECT_EQ(files::ExpandLongFileName(".\\CARDS\\..\\ab"), root_ + testsys::NativePath("/ab"));
  // What does not exist stays as written.
  EXPECT_EQ(files::ExpandLongFileName("cards\\New\\x.TXT"), root_ + testsys::NativePath("/Cards/New/x.TXT"));
}

TEST_F(ExistenceTest, AppPathIsCachedAndEndsWithADelimiter) {
  const std::string file = files::GetAppFileName();
  const std::string path = files::GetAppPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), os::kPathSeparators.front());
  EXPECT_EQ(path, files::ExtractPath(file));
  EXPECT_TRUE(files::FileExists(file));
  EXPECT_EQ(files::ExtractFileName(file, true), testsys::ExecutableName("tavrin_util_paths_tests"));
  std::error_code ec;
  // Moves away from the folder in which the paths were first asked for. An answer worked out from
  // the current folder would now differ, so equal results show that it plays no part. TearDown
  // returns to the saved folder.
  std::filesystem::current_path("/", ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(files::GetAppPath(), path);
  EXPECT_EQ(files::GetAppFileName(), file);
}

} // namespace
