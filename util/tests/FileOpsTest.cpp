// File operations: path folding, folder creation, copying files and trees,
// recursive deletion, enumeration and file masks.
#include <gtest/gtest.h>

#include <chrono>

#include "Platform.h"
#include "FileOps.h"
#include "TestSystem.h"
#include "FileTestSupport.h"
#include "StringList.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

using namespace filetest;

namespace {

// Gives each test a scratch folder plus two helpers, so that paths go in with backslashes while
// results are checked through the file system's own names.
class FileOpsTest : public ScratchFolder {
protected:
  // Scratch paths the Windows way, with backslashes.
  std::string WinPath(const std::string &relative) const { return files::ToBackslashes(Path(relative)); }
  // The time as the os layer reports it, which the copy test compares with seconds since 1970.
  int64_t MTime(const std::string &relative) const {
    os::FileStatus status;
    os::GetFileStatus(Path(relative), status);
    return status.WriteTime;
  }
};

} // namespace

TEST(NormalizePath, FoldsDotSegmentsAndJoinsWithTheDelimiter) {
  // A ".." removes the segment before it, so C:/a/./b/../c.txt loses both "." and "b/..". Where no
  // segment is left to remove, the ".." stays: in a/b/../../.. the first two use up b and a, and
  // the third is the result. A trailing delimiter is kept, and both slash kinds are read whichever
  // one is written.
  struct Case {
    std::u16string path;
    char16_t delimiter;
    std::u16string expected;
  } cases[] = {
      {u"C:/a/./b/../c.txt", u'\\', u"C:\\a\\c.txt"},
      {u"..\\..\\x", u'\\', u"..\\..\\x"},
      {u"a/..", u'\\', u""},
      {u"\\\\server\\share\\x", u'\\', u"\\server\\share\\x"},
      {u"C:", u'\\', u"C:\\"},
      {u"./", u'\\', u"\\"},
      {u".", u'\\', u""},
      {u"/", u'\\', u"\\"},
      {u"\\", u'/', u"/"},
      {u"x", u'\\', u"x"},
      {u"", u'\\', u""},
      {u"//", u'\\', u""},
      {u"a/b/../../..", u'\\', u".."},
      {u"/app/data/../cards/./new/", u'\\', u"\\app\\cards\\new\\"},
      {u"a\\b\\.\\c\\", u'/', u"a/b/c/"},
      {u"\u041F\u0430\u043F\u043A\u0430/../x", u'\\', u"x"},
  };
  for (const Case &c : cases)
    EXPECT_TRUE(files::NormalizePath(c.path, c.delimiter) == c.expected) << std::string(c.path.begin(), c.path.end());
  EXPECT_EQ(files::ToBackslashes("C:/a/b\\c"), "C:\\a\\b\\c");
}

TEST(FileMasks, MatchLikeWindowsNames) {
  // "*." takes only names without an extension, "*.*" also takes names without a dot, and "?"
  // stands for exactly one character: a?c.* fits abc.doc but not abbc.doc. An empty mask fits
  // nothing.
  struct Case {
    std::string name, mask;
    bool caseSensitive, matches;
  } cases[] = {
      {"Readme.TXT", "*.txt", false, true},
      {"Readme.TXT", "*.txt", true, false},
      {"readme", "*.", false, true},
      {"readme.txt", "*.", false, false},
      {"a.txt", "", false, false},
      {"anything", "*", true, true},
      {"no extension", "*.*", true, true},
      {"abc.doc", "a?c.*", false, true},
      {"abbc.doc", "a?c.*", false, false},
      {testsys::AnsiText("\xD0\x96\xD1\x83\xD0\xBA.TXT"), testsys::AnsiText("\xD0\xB6*.txt"), false,
       true}, // Cyrillic folds too
      {"file.txt", "*.doc", false, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(files::MatchesMask(c.name, c.mask, c.caseSensitive), c.matches) << c.name << " ~ " << c.mask;

  text::StringList masks;
  // An empty list matches nothing here, whereas an iterator created with an empty mask yields
  // every name.
  EXPECT_FALSE(files::MatchesMasks("a.txt", masks, false));
  masks.Add("*.doc");
  masks.Add("*.txt");
  // One fitting mask is enough; here it is the second.
  EXPECT_TRUE(files::MatchesMasks("A.TXT", masks, false));
  EXPECT_FALSE(files::MatchesMasks("a.pdf", masks, false));
}

TEST_F(FileOpsTest, ForceDirectoriesCreatesEveryMissingLevel) {
  // This plain file later stands where a parent folder would be needed, which must make
  // ForceDirectories fail.
  Write("file", "x");
  // An empty path has no level to create and counts as success, as does a folder that already
  // exists.
  EXPECT_TRUE(files::ForceDirectories(""));
  EXPECT_TRUE(files::ForceDirectories(WinPath("a") + "\\b\\c\\"));
  EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
  EXPECT_TRUE(files::ForceDirectories(WinPath("a/b")));
  EXPECT_FALSE(files::ForceDirectories(WinPath("file") + "\\sub"));
  // SetAttributes returns the system error code itself, not a bool.
  EXPECT_EQ(files::SetAttributes(WinPath("missing"), faNormal), os::ERROR_FILE_NOT_FOUND);
}

TEST_F(FileOpsTest, CopyFileCreatesFoldersAndReplacesReadOnlyTargets) {
  Write("src.txt", "source");
  // An uncommon mode and a time far in the past, so that a target showing both must have got them
  // from the source and not from being newly created.
  std::filesystem::permissions(Path("src.txt"), std::filesystem::perms(0640));
  std::filesystem::last_write_time(
      Path("src.txt"), std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1000000000))));
  Write("ro.txt", "read-only target");
  // Serves twice: as the target that FailIfExists must protect, and then as the read-only one that
  // must be replaced.
  MakeReadOnly("ro.txt");

  // FailIfExists refuses and leaves the target alone.
  EXPECT_FALSE(files::CopyFile(WinPath("src.txt"), WinPath("ro.txt"), false, true));
  EXPECT_EQ(Read("ro.txt"), "read-only target");

  // The rows cover a read-only target, a target two missing folders deep, and the shell route,
  // which must create its folder too.
  struct Case {
    std::string target;
    bool useShell;
  } cases[] = {{"ro.txt", false}, {"new/sub/f.txt", false}, {"shell/f.txt", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_TRUE(files::CopyFile(WinPath("src.txt"), WinPath(c.target), c.useShell, false));
    EXPECT_EQ(Read(c.target), "source");
    if (!testsys::kWindows) { // permission bits
      EXPECT_EQ(Mode(c.target), 0640u);
    }
    EXPECT_EQ(MTime(c.target), 1000000000);
  }
  EXPECT_FALSE(files::CopyFile(WinPath("missing.txt"), WinPath("x.txt"), false, false));
}

TEST_F(FileOpsTest, CopyDirectoryCopiesFilesButNoEmptyFolders) {
  Write("a/top.txt", "top");
  Write("a/.hidden", "hidden");
  Write("a/s/f", "f");
  // Read-only on both sides: this source must still be copied, and the older copy in b must still
  // be overwritten.
  MakeReadOnly("a/s/f");
  Write("a/s/deeper/g", "g");
  std::filesystem::create_directories(Path("a/empty/inner"));
  Write("b/s/f", "older read-only copy");
  MakeReadOnly("b/s/f");

  // The four are top.txt, .hidden, s/f and s/deeper/g. Folders are not counted, and a/empty is not
  // recreated, since it holds no file at any depth.
  EXPECT_EQ(files::CopyDirectory(WinPath("a"), WinPath("b"), true), 4);
  EXPECT_EQ(Tree("b"), (std::vector<std::string>{".hidden", "s/", "s/deeper/", "s/deeper/g", "s/f", "top.txt"}));
  EXPECT_EQ(Read("b/s/f"), "f");

  // Without recursion the two files directly in the folder remain. The trailing backslash on the
  // source makes no difference.
  EXPECT_EQ(files::CopyDirectory(WinPath("a") + "\\", WinPath("c"), false), 2);
  EXPECT_EQ(Tree("c"), (std::vector<std::string>{".hidden", "top.txt"}));
  // A missing source gives 0 and must not leave an empty target folder behind.
  EXPECT_EQ(files::CopyDirectory(WinPath("missing"), WinPath("d"), true), 0);
  EXPECT_FALSE(Exists("d"));
}

TEST_F(FileOpsTest, EnumFilesFiltersCountsAndStops) {
  Write("d/a.txt", "");
  Write("d/.h", "");
  Write("d/sub/b.txt", "");
  // The count and the reported names differ under faAnyFile: the folder's "." and ".." are counted
  // but not passed to the callback, so three names give 5. Recursion adds three more for sub,
  // making 8. Stopping at the second name gives 4, the two dot entries included.
  struct Case {
    uint32_t attributes;
    bool recursive;
    int stopAfter; // 0: never
    int32_t count;
    std::vector<std::string> seen;
  } cases[] = {
      {0, false, 0, 1, {"a.txt"}},
      {0, true, 0, 2, {"a.txt", "sub\\b.txt"}},
      {faAnyFile, false, 0, 5, {".h", "a.txt", "sub"}},
      {faAnyFile, true, 0, 8, {".h", "a.txt", "sub", "sub\\b.txt"}}, // sub's . and .. counted, not reported
      {faAnyFile, true, 2, 4, {".h", "a.txt"}},
  };
  const std::string folder = WinPath("d") + "\\";
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.attributes << (c.recursive ? " recursive" : ""));
    std::vector<std::string> seen;
    const int32_t count = files::EnumFiles(
        folder + "*.*", c.attributes,
        [&](const std::string &name, int32_t user) {
          // The user value must reach the callback unchanged.
          EXPECT_EQ(user, 42);
          seen.push_back(name.substr(folder.size()));
          // Returning true ends the enumeration.
          return c.stopAfter != 0 && static_cast<int>(seen.size()) == c.stopAfter;
        },
        42, c.recursive);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(FileOpsTest, DeleteDirectoryRemovesReadOnlyFilesAndOnlyLinksOfLinkedFolders) {
  TAVRIN_POSIX_ONLY("symbolic links");
  Write("t/ro.txt", "x");
  MakeReadOnly("t/ro.txt");
  Write("t/.hidden", "x");
  Write("t/sub/deep/ro2", "x");
  MakeReadOnly("t/sub/deep/ro2");
  // A folder without write permission does not let an ordinary user remove its entries, so the
  // deletion has to change the mode of folders as well as of files.
  std::filesystem::permissions(Path("t/sub/deep"), std::filesystem::perms(0555));
  Write("outside/keep.txt", "keep");
  std::filesystem::create_directory_symlink(Path("outside"), Path("t/link"));

  // The folder was written as "t"; asking for "T" checks that the name is found regardless of
  // case.
  EXPECT_TRUE(files::DeleteDirectory(WinPath("T")));
  EXPECT_FALSE(Exists("t"));
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
  // The folder is gone by now, and deleting a missing one is reported as failure.
  EXPECT_FALSE(files::DeleteDirectory(WinPath("t")));
}

TEST_F(FileOpsTest, DeleteDirectoryReportsAFolderItCannotRead) {
  // Changing owners and switching user both need superuser rights. The deletion cannot be tested
  // as the superuser, whom the permission bits do not hold back.
  if (!testsys::IsSuperUser()) GTEST_SKIP() << "needs to act as another user";
  const unsigned nobody = 65534;
  // Removing a folder needs write permission on its parent, not only on itself.
  std::filesystem::permissions(Root, std::filesystem::perms(0777)); // the other user removes folders here
  Write("locked/inner.txt", "x");
  Write("open/f.txt", "x");
  for (const char *dir : {"locked", "open"}) ASSERT_TRUE(testsys::ChangeOwner(Path(dir), nobody, nobody));
  ASSERT_TRUE(testsys::ChangeOwner(Path("open/f.txt"), nobody, nobody));
  // The owner may enter and write but not list.
  std::filesystem::permissions(Path("locked"), std::filesystem::perms(0300));
  // Runs in a child process, so the switch of user ends with it and the later tests keep their
  // rights. The exit status carries both results: bit 1 for locked, bit 2 for open. The expected 2
  // therefore means that open was deleted and locked was refused.
  const int status = testsys::RunInChild([&] {
    if (!testsys::BecomeUser(nobody, nobody)) return 9;
    const bool locked = files::DeleteDirectory(WinPath("locked"));
    const bool open = files::DeleteDirectory(WinPath("open"));
    return (locked ? 1 : 0) | (open ? 2 : 0);
  });
  ASSERT_NE(status, -1) << "the child did not exit";
  EXPECT_EQ(status, 2) << "1: unreadable folder reported as deleted; 9: could not switch user";
  // Checked by the parent, which is still the superuser and can look inside the folder.
  EXPECT_TRUE(Exists("locked/inner.txt"));
  EXPECT_FALSE(Exists("open"));
}

// Folders of one and two letters are made like any other; only the root
// is taken as there.
TEST_F(FileOpsTest, ShortFolderNamesAreCreated) {
  Write("src.txt", "source");
  Write("tree/sub/f.txt", "f");
  // The short names must be the first part of the path, so the test works relative to the scratch
  // folder. The old current folder is kept, because it belongs to the whole process and must be
  // restored for other tests.
  const std::string oldCwd = std::filesystem::current_path().string();
  std::error_code ec;
  std::filesystem::current_path(Root, ec);
  ASSERT_FALSE(ec);
  EXPECT_TRUE(files::CopyFile("src.txt", "a\\b\\c.txt", false, false));
  EXPECT_TRUE(files::CopyFile("src.txt", "ab/cd.txt", false, false));
  // The one file copied is sub/f.txt; the target's q and r are both missing beforehand.
  EXPECT_EQ(files::CopyDirectory("tree", "q/r", true), 1);
  EXPECT_TRUE(files::ForceDirectories("x\\"));
  EXPECT_TRUE(files::ForceDirectories("\\"));
  if (!testsys::kWindows) { // there are no drives
    // Without drives, "C:" must be refused and not created as a folder of that name, which the
    // check after the return to the old folder confirms.
    EXPECT_FALSE(files::ForceDirectories("C:\\data"));
  }
  std::filesystem::current_path(oldCwd, ec);
  ASSERT_FALSE(ec);
  EXPECT_EQ(Read("a/b/c.txt"), "source");
  EXPECT_EQ(Read("ab/cd.txt"), "source");
  EXPECT_EQ(Read("q/r/sub/f.txt"), "f");
  EXPECT_TRUE(std::filesystem::is_directory(Path("x")));
  if (!testsys::kWindows) {
    EXPECT_FALSE(Exists("C:"));
  }

  // A one-letter folder right under the root, with the scratch folder as
  // the root of a child process.
  childtest::Options options;
  // With the scratch folder as its root, the child can create /x/y without touching the real root,
  // and src.txt is reachable as /src.txt.
  options.RootAt = Root.string();
  EXPECT_CHILD_PASSES(options, [] {
    // Gathers the name of each path that failed, so one run reports both.
    std::string failures;
    if (!files::ForceDirectories("/x/y")) failures += "/x/y; ";
    if (!files::CopyFile("/src.txt", "\\z\\c.txt", false, false)) failures += "/z/c.txt; ";
    return failures;
  });
  // Outside the child, its /x/y is x/y in the scratch folder.
  EXPECT_TRUE(std::filesystem::is_directory(Path("x/y")));
  EXPECT_EQ(Read("z/c.txt"), "source");
}

// Deleting a link to a folder, by itself or inside a folder being deleted,
// removes the link and never what it points to; copies do not go through
// links to folders either.
TEST_F(FileOpsTest, LinksToFoldersAreNeverFollowed) {
  TAVRIN_POSIX_ONLY("symbolic links");
  Write("outside/keep.txt", "keep");
  Write("outside/deeper/keep2.txt", "keep");
  Write("t/own.txt", "x");
  // Three links to the same folder, one for each way of deletion: link by DeleteDirectory, t/inner
  // as part of a deleted folder, and link2 by the shell operation.
  std::filesystem::create_directory_symlink(Path("outside"), Path("link"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("t/inner"));
  std::filesystem::create_directory_symlink(Path("outside"), Path("link2"));
  // Taken before any operation and compared at the end, so that a lost or added entry shows.
  const std::vector<std::string> outside = Tree("outside");

  // Only own.txt counts; inner is neither followed nor recreated as a link.
  EXPECT_EQ(files::CopyDirectory(WinPath("t"), WinPath("copy"), true), 1);
  EXPECT_EQ(Tree("copy"), std::vector<std::string>{"own.txt"});
  // The last argument selects the operation: 2 copies here, and 3 deletes below.
  files::ShellFileOperation(WinPath("t"), WinPath("shellcopy"), nullptr, 0, 2);
  EXPECT_EQ(Tree("shellcopy"), std::vector<std::string>{"own.txt"});

  // On POSIX a trailing slash makes a path name the folder behind the link, so this form checks
  // that the link itself is still what gets removed.
  EXPECT_TRUE(files::DeleteDirectory(WinPath("link") + "\\"));
  EXPECT_TRUE(files::ShellFileOperation(WinPath("link2"), "", nullptr, 0, 3));
  EXPECT_TRUE(files::DeleteDirectory(WinPath("t")));
  EXPECT_FALSE(Exists("link"));
  EXPECT_FALSE(Exists("link2"));
  EXPECT_FALSE(Exists("t"));
  EXPECT_EQ(Tree("outside"), outside);
  EXPECT_EQ(Read("outside/keep.txt"), "keep");
}
