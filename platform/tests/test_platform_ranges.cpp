// Work on open files: byte ranges copied between descriptors, space
// reserved, and whether a path still names an open file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Platform.h"

namespace {

class RangesTest : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tavrin-ranges-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Root = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + Root + "'").c_str()); }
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
  int Open(const std::string &name) const { return ::open(Path(name).c_str(), O_RDWR | O_CLOEXEC); }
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
  ::lseek(in, 7, SEEK_SET);
  ::lseek(out, 3, SEEK_SET);

  EXPECT_TRUE(os::CopyFileRange(in, 1000, out, 4, 250000));
  EXPECT_TRUE(os::CopyFileRange(in, 0, out, 4, 0));
  EXPECT_EQ(::lseek(in, 0, SEEK_CUR), 7);
  EXPECT_EQ(::lseek(out, 0, SEEK_CUR), 3);
  EXPECT_EQ(Read("target"), "0123" + source.substr(1000, 250000));

  // A source that ends early is an error, not a short copy.
  EXPECT_FALSE(os::CopyFileRange(in, 299990, out, 0, 20));
  EXPECT_NE(os::GetLastError(), os::ERROR_SUCCESS);
  ::close(in);
  ::close(out);
}

// A file put in the name's place (as a replacement is) is another file.
TEST_F(RangesTest, SameFileFollowsTheName) {
  Write("file", "old");
  ASSERT_EQ(::symlink("file", Path("link").c_str()), 0);
  const int fd = Open("file");
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(os::SameFile(fd, Path("file")));
  EXPECT_TRUE(os::SameFile(fd, Path("link")));
  EXPECT_TRUE(os::SameFile(fd, Path("FILE")));  // letter case resolved
  Write("new", "new");
  ASSERT_EQ(::rename(Path("new").c_str(), Path("file").c_str()), 0);
  EXPECT_FALSE(os::SameFile(fd, Path("file")));
  EXPECT_FALSE(os::SameFile(fd, Path("missing")));
  ::close(fd);
}

}  // namespace
