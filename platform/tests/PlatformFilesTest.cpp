#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestSystem.h"

using namespace tavrin;

namespace {

namespace fs = std::filesystem;

// The permission bits of what Path names, as chmod takes them.
unsigned Mode(const std::string &path) { return static_cast<unsigned>(fs::status(path).permissions()) & 07777; }
bool Exists(const std::string &path) { return fs::exists(fs::symlink_status(path)); }

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder (the current folder while a test runs):
//   Dir/a.txt ("A"), Dir/B.TXT, Dir/c.dat, Dir/.hidden, Dir/Sub/, ro.txt (read-only), file.txt
class FilesTest : public testing::Test {
protected:
  void SetUp() override {
    root_ = testsys::MakeTempFolder("tavrin-os-");
    ASSERT_FALSE(root_.empty());
    oldCwd_ = os::GetCurrentDirectory();
    std::error_code ec;
    fs::current_path(root_, ec);
    ASSERT_FALSE(ec);
    fs::create_directories("Dir/Sub");
    std::ofstream("Dir/a.txt") << "A";
    std::ofstream("Dir/B.TXT") << "BB";
    std::ofstream("Dir/c.dat") << "";
    std::ofstream("Dir/.hidden") << "";
    std::ofstream("ro.txt") << "old";
    fs::permissions("ro.txt", fs::perms(0444));
    std::ofstream("file.txt") << "data";
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(oldCwd_, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(testsys::RemoveTree(root_));
  }
  std::string root_, oldCwd_;
};

TEST_F(FilesTest, AttributesFollowTheMapping) {
  using namespace os;
  struct Case {
    const char *path;
    uint32_t attributes;
  };
  const Case cases[] = {
      {"Dir", FILE_ATTRIBUTE_DIRECTORY},
      {"dir\\", FILE_ATTRIBUTE_DIRECTORY},
      {"Dir\\a.txt", FILE_ATTRIBUTE_ARCHIVE},
      {"DIR/.HIDDEN", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {"ro.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {".", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const Case &c : cases) EXPECT_EQ(GetFileAttributes(c.path), c.attributes) << c.path;

  EXPECT_TRUE(SetFileAttributes("RO.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes("ro.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(SetFileAttributes("file.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributes("file.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(Exists("file.txt"));
  EXPECT_EQ(Mode("file.txt") & 0222, 0u);
}

TEST_F(FilesTest, FailuresGiveTheWindowsCodes) {
  using namespace os;
  struct Case {
    const char *what;
    bool (*call)();
    uint32_t code;
  };
  const Case cases[] = {
      {"attributes of a missing file", [] { return GetFileAttributes("nothere.txt") != INVALID_FILE_ATTRIBUTES; },
       ERROR_FILE_NOT_FOUND},
      {"attributes in a missing folder", [] { return GetFileAttributes("nodir\\x.txt") != INVALID_FILE_ATTRIBUTES; },
       ERROR_PATH_NOT_FOUND},
      {"a file named as a folder", [] { return GetFileAttributes("file.txt\\") != INVALID_FILE_ATTRIBUTES; },
       ERROR_PATH_NOT_FOUND},
      {"creating a folder that exists", [] { return CreateDirectory("dir"); }, ERROR_ALREADY_EXISTS},
      {"creating in a missing folder", [] { return CreateDirectory("nodir\\x"); }, ERROR_PATH_NOT_FOUND},
      {"removing a folder with content", [] { return RemoveDirectory("Dir"); }, ERROR_DIR_NOT_EMPTY},
      {"removing a file as a folder", [] { return RemoveDirectory("file.txt"); }, ERROR_DIRECTORY},
      {"deleting a read-only file", [] { return DeleteFile("ro.txt"); }, ERROR_ACCESS_DENIED},
      {"deleting a folder", [] { return DeleteFile("Dir"); }, ERROR_ACCESS_DENIED},
      {"deleting a missing file", [] { return DeleteFile("nothere"); }, ERROR_FILE_NOT_FOUND},
      {"copying onto an existing file", [] { return CopyFile("file.txt", "Dir\\A.TXT", true); }, ERROR_FILE_EXISTS},
      {"copying onto a read-only file", [] { return CopyFile("file.txt", "ro.txt", false); }, ERROR_ACCESS_DENIED},
      {"copying a missing file", [] { return CopyFile("nothere", "x", false); }, ERROR_FILE_NOT_FOUND},
      {"copying a file onto itself", [] { return CopyFile("file.txt", "FILE.txt", false); }, ERROR_SHARING_VIOLATION},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.code) << c.what;
  }
  EXPECT_EQ(ReadAll("ro.txt"), "old");
  EXPECT_EQ(ReadAll("file.txt"), "data");
  EXPECT_EQ(ReadAll("Dir/a.txt"), "A");
}

TEST_F(FilesTest, ErrnoMapsToWindowsCodesWithTheSystemText) {
  using namespace os;
  struct Case {
    int err;
    uint32_t code;
  };
  const Case cases[] = {{0, ERROR_SUCCESS},
                        {ENOENT, ERROR_FILE_NOT_FOUND},
                        {ENOTDIR, ERROR_PATH_NOT_FOUND},
                        {EACCES, ERROR_ACCESS_DENIED},
                        {EPERM, ERROR_ACCESS_DENIED},
                        {EBUSY, ERROR_SHARING_VIOLATION},
                        {EAGAIN, ERROR_LOCK_VIOLATION},
                        {EEXIST, ERROR_ALREADY_EXISTS},
                        {ENOSPC, ERROR_DISK_FULL},
                        {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
                        {EINVAL, ERROR_INVALID_PARAMETER},
                        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
                        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
                        {EROFS, ERROR_WRITE_PROTECT},
                        {EIO, ERROR_GEN_FAILURE}};
  for (const Case &c : cases) EXPECT_EQ(ErrnoToError(c.err), c.code) << std::strerror(c.err);
  if (!testsys::kWindows) { // Windows words its own codes
    EXPECT_EQ(SysErrorMessage(ERROR_FILE_NOT_FOUND), std::strerror(ENOENT));
    EXPECT_EQ(SysErrorMessage(ERROR_ACCESS_DENIED), std::strerror(EACCES));
  }
  for (uint32_t code : {ERROR_NO_MORE_FILES, ERROR_SHARING_VIOLATION, ERROR_DIRECTORY, 99999u}) {
    const std::string text = SysErrorMessage(code);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
  }
}

TEST_F(FilesTest, DirectorySearchFiltersByMaskInAStableOrder) {
  struct Case {
    const char *pattern;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"Dir\\*.*", {".", "..", ".hidden", "a.txt", "B.TXT", "c.dat", "Sub"}},
      {"dir/*", {".", "..", ".hidden", "a.txt", "B.TXT", "c.dat", "Sub"}},
      {"Dir\\*.txt", {"a.txt", "B.TXT"}},
      {"DIR\\?.TXT", {"a.txt", "B.TXT"}},
      {"Dir\\sub", {"Sub"}},
      {"Dir\\sub.*", {"Sub"}},
      {"Dir\\*.", {".", "..", "Sub"}},
  };
  for (const Case &c : cases) {
    os::FindData data;
    std::vector<std::string> names;
    auto search = os::FindFirstFile(c.pattern, data);
    ASSERT_NE(search, nullptr) << c.pattern;
    do names.push_back(data.Name);
    while (search->Next(data));
    EXPECT_EQ(os::GetLastError(), os::ERROR_NO_MORE_FILES);
    EXPECT_EQ(names, c.names) << c.pattern;
  }
  os::FindData data;
  ASSERT_NE(os::FindFirstFile("Dir\\b.txt", data), nullptr);
  EXPECT_EQ(data.Name, "B.TXT");
  EXPECT_EQ(data.Size, 2);
  EXPECT_EQ(data.Attributes, os::FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(os::FindFirstFile("Dir\\*.none", data), nullptr);
  EXPECT_EQ(os::GetLastError(), os::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(os::FindFirstFile("nodir\\*.*", data), nullptr);
  EXPECT_EQ(os::GetLastError(), os::ERROR_PATH_NOT_FOUND);
}

TEST_F(FilesTest, ResolvesMissingComponentsIgnoringCase) {
  // Beside a.txt where names differ by case (byte order picks 'A.txt'); on
  // Windows a.txt itself.
  std::ofstream("Dir/A.txt") << "upper";
  std::ofstream(testsys::U8Path("Dir/Stra\u00DFe.txt")) << "";
  struct Case {
    const char *path, *native;
  };
  const Case cases[] = {
      {"dir\\sub\\", "Dir/Sub/"},
      {"DIR\\A.TXT", testsys::kWindows ? "Dir/a.txt" : "Dir/A.txt"},
      {"Dir\\a.txt", "Dir/a.txt"},
      {"dir\\new\\x.txt", "Dir/new/x.txt"},
      {"", ""},
      {"\\", "/"},
      // Letter case only: the capital sharp s is the same letter, "ss" is
      // not; Windows' file systems take the two sharp s as two names.
      {"dir\\STRA\u1E9EE.TXT", testsys::kWindows ? "Dir/STRA\u1E9EE.TXT" : "Dir/Stra\u00DFe.txt"},
      {"dir\\STRASSE.TXT", "Dir/STRASSE.TXT"},
  };
  for (const Case &c : cases) EXPECT_EQ(os::ResolvePath(c.path), testsys::NativePath(c.native)) << c.path;
  EXPECT_EQ(os::ResolvePath(root_ + "\\DIR\\c.DAT"), root_ + testsys::NativePath("/Dir/c.dat"));
  EXPECT_EQ(os::ToNative("a\\b/c"), testsys::NativePath("a/b/c"));
}

TEST_F(FilesTest, FileOperationsResolveAndKeepAttributes) {
  ASSERT_TRUE(os::CreateDirectory("dir\\sub\\New"));
  EXPECT_TRUE(fs::is_directory("Dir/Sub/New"));
  EXPECT_TRUE(os::RemoveDirectory("DIR/SUB/new"));

  ASSERT_TRUE(os::CopyFile("RO.txt", "dir\\copy.txt", true));
  EXPECT_EQ(ReadAll("Dir/copy.txt"), "old");
  EXPECT_EQ(os::GetFileAttributes("Dir/copy.txt") & os::FILE_ATTRIBUTE_READONLY, os::FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(Exists("ro.txt"));
  ASSERT_TRUE(Exists("Dir/copy.txt"));
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time("ro.txt")),
            std::chrono::floor<std::chrono::seconds>(fs::last_write_time("Dir/copy.txt")));

  ASSERT_TRUE(os::CopyFile("file.txt", "DIR\\a.TXT", false)); // replaces the stored 'Dir/a.txt'
  EXPECT_EQ(ReadAll("Dir/a.txt"), "data");

  ASSERT_TRUE(os::MoveFile("dir\\c.dat", "Dir\\moved.dat"));
  EXPECT_FALSE(Exists("Dir/c.dat"));
  EXPECT_TRUE(fs::exists("Dir/moved.dat"));

  ASSERT_TRUE(os::DeleteFile("DIR\\B.txt"));
  EXPECT_FALSE(Exists("Dir/B.TXT"));
  EXPECT_EQ(os::GetDriveType("C:\\"), testsys::kWindows ? 3u : 1u); // fixed; no such root
}

TEST_F(FilesTest, FullPathsTempNamesAndTheExecutable) {
  EXPECT_EQ(os::GetFullPathName("a\\.\\b\\..\\c"), root_ + testsys::NativePath("/a/c"));
  // A path from the root is on the current drive on Windows.
  const std::string drive = testsys::kWindows ? root_.substr(0, 2) : "";
  EXPECT_EQ(os::GetFullPathName("/x/../../y/"), drive + testsys::NativePath("/y/"));
  EXPECT_EQ(os::GetFullPathName("/"), drive + testsys::NativePath("/"));
  EXPECT_EQ(os::GetCurrentDirectory(), root_);

  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    const std::string name = os::GetTempFileName("dir", "tavrin");
    ASSERT_FALSE(name.empty());
    // The folder as stored, or as given where the system does not look it up.
    EXPECT_TRUE(name.rfind(testsys::NativePath("Dir/tav"), 0) == 0 ||
                (testsys::kWindows && name.rfind(testsys::NativePath("dir/tav"), 0) == 0))
        << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    std::error_code ec;
    EXPECT_EQ(fs::file_size(name, ec), 0u);
    EXPECT_FALSE(ec);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(os::GetTempPath().back(), os::kPathSeparators.front());
  EXPECT_TRUE(os::GetTempFileName("nodir", "x").empty());
  // Windows' own answer names the folder invalid.
  EXPECT_EQ(os::GetLastError(), testsys::kWindows ? os::ERROR_DIRECTORY : os::ERROR_PATH_NOT_FOUND);

  const std::string exe = os::GetModuleFileName();
  EXPECT_EQ(exe.substr(exe.find_last_of(os::kPathSeparators) + 1), testsys::ExecutableName("tavrin_platform_tests"));
}

} // namespace

namespace {

std::vector<std::string> HiddenLeftovers(const std::string &folder) {
  std::vector<std::string> names;
  os::FindData data;
  auto search = os::FindFirstFile(folder + "/*", data);
  if (!search) return names;
  do {
    if (data.Name.size() > 2 && data.Name[0] == '.' && data.Name != ".hidden") names.push_back(data.Name);
  } while (search->Next(data));
  return names;
}

void WriteAllTo(int fd, const std::string &text) {
  ASSERT_EQ(os::WriteFile(fd, text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
}

} // namespace

// The new file takes the target's place whole, with its permissions, through
// a link; without a commit the target stays and nothing is left beside it.
TEST_F(FilesTest, ReplacementFileSwapsWholeOrNotAtAll) {
  // Links and permission bits where the system has them (POSIX).
  const bool posix = !testsys::kWindows;
  if (posix) {
    fs::permissions("file.txt", fs::perms(0640));
    fs::create_symlink("file.txt", "link.txt");
  }
  {
    os::ReplacementFile replacement(posix ? "link.txt" : "file.txt");
    ASSERT_TRUE(replacement.IsOpen());
    WriteAllTo(replacement.Handle(), "new data");
    EXPECT_EQ(ReadAll("file.txt"), "data"); // nothing changes before the commit
    ASSERT_TRUE(replacement.Commit());
  }
  if (posix) {
    EXPECT_TRUE(fs::is_symlink("link.txt"));
    EXPECT_EQ(Mode("file.txt"), 0640u);
  }
  ASSERT_TRUE(Exists("file.txt"));
  EXPECT_EQ(ReadAll("file.txt"), "new data");

  {
    os::ReplacementFile abandoned("file.txt");
    ASSERT_TRUE(abandoned.IsOpen());
    WriteAllTo(abandoned.Handle(), "half");
  }
  EXPECT_EQ(ReadAll("file.txt"), "new data");
  EXPECT_EQ(HiddenLeftovers("."), std::vector<std::string>{});

  {
    os::ReplacementFile created("Dir/new.txt");
    ASSERT_TRUE(created.IsOpen());
    WriteAllTo(created.Handle(), "fresh");
    ASSERT_TRUE(created.Commit());
    const int fd = created.ReleaseHandle();
    EXPECT_EQ(os::LinkCount(fd), 1);
    os::CloseFile(fd);
  }
  EXPECT_EQ(ReadAll("Dir/new.txt"), "fresh");

  os::ReplacementFile missingFolder("NoSuchDir/x.txt");
  EXPECT_FALSE(missingFolder.IsOpen());
  EXPECT_EQ(missingFolder.Error(), testsys::kWindows ? os::ERROR_PATH_NOT_FOUND : os::ERROR_FILE_NOT_FOUND);
}

// ---- Only regular files are opened, copied and replaced ----

static bool Opens(const char *path, uint32_t access, uint32_t disposition) {
  const int fd = os::CreateFile(path, access, os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, disposition, 0);
  os::CloseFile(fd);
  return fd >= 0;
}

// A named pipe would hold an open up until a writer comes, and /dev/zero
// never ends; each is refused at once and stays what it was. The calls run
// in a child with a time limit, so that one that blocks fails the test.
TEST_F(FilesTest, PipesAndDevicesAreRefusedAtOnce) {
  TAVRIN_POSIX_ONLY("named pipes and /dev");
  ASSERT_TRUE(testsys::MakeFifo("pipe"));
  EXPECT_CHILD_PASSES(childtest::Options{}, [] {
    using namespace os;
    struct Case {
      const char *what;
      bool (*call)();
    };
    const Case cases[] = {
        {"reading a pipe", [] { return Opens("pipe", GENERIC_READ, OPEN_EXISTING); }},
        {"writing a pipe", [] { return Opens("PIPE", GENERIC_WRITE, OPEN_ALWAYS); }},
        {"recreating a pipe", [] { return Opens("pipe", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS); }},
        {"reading /dev/zero", [] { return Opens("/dev/zero", GENERIC_READ, OPEN_EXISTING); }},
        {"truncating /dev/null", [] { return Opens("/dev/null", GENERIC_WRITE, TRUNCATE_EXISTING); }},
        {"copying a pipe", [] { return CopyFile("pipe", "copy1", false); }},
        {"copying /dev/zero", [] { return CopyFile("/dev/zero", "copy2", false); }},
        {"copying onto a pipe", [] { return CopyFile("file.txt", "pipe", false); }},
        {"replacing a pipe", [] { return ReplacementFile("pipe").IsOpen(); }},
    };
    std::string failures;
    for (const Case &c : cases) {
      SetLastError(0);
      if (c.call() || GetLastError() != ERROR_NOT_SUPPORTED)
        failures += std::string(c.what) + ": code " + std::to_string(GetLastError()) + "; ";
    }
    if (SysErrorMessage(ERROR_NOT_SUPPORTED) != "The request is not supported") failures += "message; ";
    return failures;
  });
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status("pipe")));
  EXPECT_FALSE(Exists("copy1"));
  EXPECT_FALSE(Exists("copy2"));
  EXPECT_EQ(os::CreateFile("Dir", os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0), -1);
  EXPECT_EQ(os::GetLastError(), os::ERROR_ACCESS_DENIED);
}

// ---- Files of unknown size ----

// /proc files give their size as 0: /proc/self/status ends after a few
// hundred bytes, /proc/self/pagemap goes on for terabytes. A whole-file
// load takes a file of unknown size up to the caller's limit and fails
// past it; a file with a real size is read whole whatever the limit. The
// calls run in a child with a time limit, so that an endless read fails
// the test instead of holding the run up.
TEST_F(FilesTest, WholeFileLoadsOfUnknownSizeStopAtTheLimit) {
  TAVRIN_POSIX_ONLY("/proc files");
  EXPECT_CHILD_PASSES(childtest::Options{}, [] {
    struct Case {
      const char *path;
      int64_t limit;
      bool read;
      uint32_t code;
      std::string start; // what the content begins with
    };
    const Case cases[] = {
        {"/proc/self/status", 1 << 20, true, os::ERROR_SUCCESS, "Name:"},
        {"/proc/self/status", 16, false, os::ERROR_FILE_TOO_LARGE, ""},
        {"/proc/self/pagemap", 1 << 20, false, os::ERROR_FILE_TOO_LARGE, ""},
        {"file.txt", 1, true, os::ERROR_SUCCESS, "data"},
        {"Dir/c.dat", 0, true, os::ERROR_SUCCESS, ""},
    };
    std::string failures;
    for (const Case &c : cases) {
      const std::string what = std::string(c.path) + " up to " + std::to_string(c.limit) + ": ";
      std::string content = "old";
      const bool read = os::ReadWholeFile(c.path, content, c.limit);
      if (read != c.read || os::GetLastError() != c.code)
        failures += what + "code " + std::to_string(os::GetLastError()) + "; ";
      if (content.compare(0, c.start.size(), c.start) != 0 || (!c.read && !content.empty()))
        failures += what + "content " + content.substr(0, 40) + "; ";
    }
    if (os::SysErrorMessage(os::ERROR_FILE_TOO_LARGE) != std::strerror(EFBIG)) failures += "message; ";

    // The start of a file: its first bytes, of an endless one too.
    std::string start;
    if (!os::ReadFileStart("file.txt", start, 2) || start != "da") failures += "start of file.txt; ";
    if (!os::ReadFileStart("file.txt", start, 8) || start != "data") failures += "start of a short file; ";
    if (!os::ReadFileStart("/proc/self/pagemap", start, 8) || start.size() != 8) failures += "start of pagemap; ";
    return failures;
  });
}

// A copy from a file of unknown size ends with the file's data up to
// kUnknownSizeCopyLimit; past it the copy fails, a new target is removed
// and an existing one keeps its old content.
TEST_F(FilesTest, CopiesOfUnknownSizeStopAtTheLimit) {
  TAVRIN_POSIX_ONLY("/proc files");
  childtest::Options options;
  options.TimeoutSeconds = 60;
  EXPECT_CHILD_PASSES(options, [] {
    // A copy that went on past the limit fails at twice the limit instead of
    // filling the disk.
    testsys::LimitFileSize(2 * os::kUnknownSizeCopyLimit);
    std::string failures;
    if (!os::CopyFile("/proc/self/status", "status.txt", false) || ReadAll("status.txt").rfind("Name:", 0) != 0)
      failures += "status not copied; ";
    for (const char *target : {"big.out", "file.txt"}) {
      os::SetLastError(0);
      if (os::CopyFile("/proc/self/pagemap", target, false) || os::GetLastError() != os::ERROR_FILE_TOO_LARGE)
        failures += std::string(target) + ": code " + std::to_string(os::GetLastError()) + "; ";
      if (os::LastErrorMessage() != std::strerror(EFBIG)) failures += "reason: " + os::LastErrorMessage() + "; ";
    }
    if (Exists("big.out")) failures += "big.out left; ";
    if (ReadAll("file.txt") != "data") failures += "file.txt changed; ";
    if (!HiddenLeftovers(".").empty()) failures += "temporary file left; ";
    return failures;
  });
}

// /proc/kmsg holds the kernel's messages not read yet and blocks a read
// until the next one comes: reads to its end take what is there and stop.
TEST_F(FilesTest, ReadsOfAFileWithNoDataYetDoNotWait) {
  TAVRIN_POSIX_ONLY("/proc files");
  const int fd = os::CreateFile("/proc/kmsg", os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0);
  if (fd < 0) GTEST_SKIP() << "/proc/kmsg cannot be opened here";
  os::CloseFile(fd);
  EXPECT_CHILD_PASSES(childtest::Options{}, [] {
    std::string failures, content;
    if (!os::ReadWholeFile("/proc/kmsg", content, 1 << 20)) failures += "load: " + os::LastErrorMessage() + "; ";
    if (!os::ReadFileStart("/proc/kmsg", content, 8)) failures += "start: " + os::LastErrorMessage() + "; ";
    if (!os::CopyFile("/proc/kmsg", "kmsg.txt", false)) failures += "copy: " + os::LastErrorMessage() + "; ";
    return failures;
  });
}

// ---- Links ----

TEST_F(FilesTest, LinksToFoldersAreRemovedAsLinks) {
  TAVRIN_POSIX_ONLY("symbolic links");
  fs::create_directory_symlink("Dir", "folderLink");
  fs::create_directory_symlink("Sub", "Dir/subLink");
  fs::create_symlink("file.txt", "fileLink");
  EXPECT_TRUE(os::RemoveDirectory("FolderLink\\"));
  EXPECT_TRUE(os::DeleteFile("dir\\subLink"));
  EXPECT_FALSE(os::RemoveDirectory("fileLink"));
  EXPECT_EQ(os::GetLastError(), os::ERROR_DIRECTORY);
  EXPECT_FALSE(Exists("folderLink"));
  EXPECT_FALSE(Exists("Dir/subLink"));
  EXPECT_TRUE(fs::exists("Dir/Sub"));
  EXPECT_EQ(ReadAll("Dir/a.txt"), "A");
  EXPECT_EQ(ReadAll("fileLink"), "data");
}

// ---- Overwriting on a full disk ----

// A copy onto an existing file on a disk that is full fails and leaves the
// old content whole: a file with one name is replaced in one step, one with
// several names gets its room reserved before it is rewritten in place.
TEST_F(FilesTest, CopyOntoAFileOfAFullDiskLeavesItWhole) {
  fs::create_directory("disk");
  std::ofstream("big.txt") << std::string(200 * 1024, 'n');
  fs::permissions("big.txt", fs::perms(0640));
  childtest::Options options;
  options.TmpfsAt = root_ + "/disk";
  options.TmpfsBytes = 512 * 1024;
  EXPECT_CHILD_PASSES(options, [] {
    std::string failures;
    const auto check = [&failures](bool held, const std::string &what) {
      if (!held) failures += what + "; ";
    };
    std::ofstream("disk/one.txt") << "one name";
    std::ofstream("disk/two.txt") << "two names";
    std::error_code linkError;
    fs::create_hard_link("disk/two.txt", "disk/second.txt", linkError);
    check(!linkError, "hard link");
    check(childtest::FillDisk("disk/filler"), "filling the disk");
    for (const char *target : {"disk/one.txt", "disk/two.txt"}) {
      os::SetLastError(0);
      check(!os::CopyFile("big.txt", target, false), std::string(target) + " copied");
      check(os::GetLastError() == os::ERROR_DISK_FULL,
            std::string(target) + ": code " + std::to_string(os::GetLastError()));
      check(os::LastErrorMessage() == std::strerror(ENOSPC), "reason: " + os::LastErrorMessage());
    }
    check(ReadAll("disk/one.txt") == "one name", "one.txt changed");
    check(ReadAll("disk/two.txt") == "two names" && ReadAll("disk/second.txt") == "two names", "two.txt changed");
    check(HiddenLeftovers("disk").empty(), "temporary file left");

    // With room again both copies succeed; the second name shows the copy.
    std::error_code removeError;
    fs::remove("disk/filler", removeError);
    const std::string big(200 * 1024, 'n');
    for (const char *target : {"disk/one.txt", "disk/two.txt"}) {
      check(os::CopyFile("big.txt", target, false), std::string(target) + " not copied");
      std::error_code statusError;
      const fs::file_status status = fs::status(target, statusError);
      check(!statusError && (static_cast<unsigned>(status.permissions()) & 07777) == 0640,
            std::string(target) + " mode");
    }
    check(ReadAll("disk/one.txt") == big, "one.txt content");
    check(ReadAll("disk/second.txt") == big, "second.txt content");
    return failures;
  });
}

TEST_F(FilesTest, ReservingRoomFailsOnAFullDiskAndChangesNothing) {
  fs::create_directory("disk");
  childtest::Options options;
  options.TmpfsAt = root_ + "/disk";
  options.TmpfsBytes = 64 * 1024;
  EXPECT_CHILD_PASSES(options, [] {
    std::string failures;
    std::ofstream("disk/f.txt") << "content";
    const int fd = os::CreateFile("disk/f.txt", os::GENERIC_READ | os::GENERIC_WRITE,
                                  os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING, 0);
    if (!os::ReserveFileSpace(fd, 16 * 1024)) failures += "room not reserved; ";
    if (!childtest::FillDisk("disk/filler")) failures += "filling the disk; ";
    if (os::ReserveFileSpace(fd, 128 * 1024) || os::GetLastError() != os::ERROR_DISK_FULL)
      failures += "reserved beyond the disk; ";
    os::CloseFile(fd);
    if (ReadAll("disk/f.txt") != "content") failures += "content changed; ";
    return failures;
  });
}

// Terminals are told from what a program's output is redirected to; the
// case of a real terminal runs in pack.tool (a pseudo-terminal).
TEST_F(FilesTest, FilesPipesAndClosedDescriptorsAreNoTerminals) {
  const int file = os::CreateFile("file.txt", os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING, 0);
  ASSERT_GE(file, 0);
  EXPECT_FALSE(os::IsTerminal(file));
  os::CloseFile(file);
  EXPECT_FALSE(os::IsTerminal(file));
  testsys::Pipe pipe;
  ASSERT_TRUE(testsys::MakePipe(pipe));
  EXPECT_FALSE(os::IsTerminal(pipe.Read));
  EXPECT_FALSE(os::IsTerminal(pipe.Write));
  os::CloseFile(pipe.Read);
  os::CloseFile(pipe.Write);
  EXPECT_FALSE(os::IsTerminal(-1));
}

TEST(ProcessorsTest, AtLeastOne) { EXPECT_GE(os::GetProcessorCount(), 1); }
