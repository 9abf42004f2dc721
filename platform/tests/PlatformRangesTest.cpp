// Work on open files: byte ranges copied between descriptors, space
// reserved, and whether a path still names an open file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform.h"
#include "TestSystem.h"

using namespace tavrin;

namespace {

class RangesTest : public testing::Test {
protected:
  void SetUp() override {
    Root = testsys::MakeTempFolder("tavrin-ranges-");
    ASSERT_FALSE(Root.empty());
  }
  void TearDown() override { testsys::RemoveTree(Root); }
  std::string Path(const std::string &name) const { return Root + "/" + name; }
  void Write(const std::string &name, const std::string &bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string &name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Open(const std::string &name) const {
    return os::CreateFile(Path(name), os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE,
                          os::OPEN_EXISTING, 0);
  }
  std::string Root;
};

TEST_F(RangesTest, CopyFileRangeLeavesBothPositionsAlone) {
  std::string source;
  for (int i = 0; i < 300000; ++i) source += static_cast<char>('a' + i % 23);
  Write("source", source);
  Write("target", "0123456789");
  const int in = Open("source"), out = Open("target");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  ASSERT_EQ(os::SetFilePointer(in, 7, os::FILE_BEGIN), 7);
  ASSERT_EQ(os::SetFilePointer(out, 3, os::FILE_BEGIN), 3);

  EXPECT_TRUE(os::CopyFileRange(in, 1000, out, 4, 250000));
  EXPECT_TRUE(os::CopyFileRange(in, 0, out, 4, 0));
  EXPECT_EQ(os::SetFilePointer(in, 0, os::FILE_CURRENT), 7);
  EXPECT_EQ(os::SetFilePointer(out, 0, os::FILE_CURRENT), 3);
  EXPECT_EQ(Read("target"), "0123" + source.substr(1000, 250000));

  // A source that ends early is an error, not a short copy.
  EXPECT_FALSE(os::CopyFileRange(in, 299990, out, 0, 20));
  EXPECT_NE(os::GetLastError(), os::ERROR_SUCCESS);
  os::CloseFile(in);
  os::CloseFile(out);
}

// A file put in the name's place (as a replacement is) is another file.
TEST_F(RangesTest, SameFileFollowsTheName) {
  TAVRIN_POSIX_ONLY("symbolic links");
  Write("file", "old");
  std::filesystem::create_symlink("file", Path("link"));
  const int fd = Open("file");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(os::SameFile(fd, Path("file")));
  EXPECT_TRUE(os::SameFile(fd, Path("link")));
  EXPECT_TRUE(os::SameFile(fd, Path("FILE"))); // letter case resolved
  Write("new", "new");
  std::filesystem::rename(Path("new"), Path("file"));
  EXPECT_FALSE(os::SameFile(fd, Path("file")));
  EXPECT_FALSE(os::SameFile(fd, Path("missing")));
  os::CloseFile(fd);
}

} // namespace
