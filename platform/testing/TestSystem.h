// System services that tests and benchmarks need beyond the standard
// library and the operating-system layer: child processes (with a time
// limit, private mounts, a file size limit, another user), pipes, named
// pipes, file identities and resource use. Test code includes this header
// alone for them; it includes no system header itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsys {

// The system the tests run on, for the few behaviours that are one
// system's own (see TAVRIN_POSIX_ONLY).
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// ---- Texts and paths in this system's forms ----
// Path, written with '/', with the system's separator ('\\' on Windows).
std::string NativePath(std::string path);
// Text (UTF-8) in the ANSI code page: the form the file and text layers
// take names and texts in (UTF-8 itself on a UTF-8 system).
std::string AnsiText(const std::string &utf8);
// A path for the standard library from a UTF-8 one (a narrow path is read
// in the ANSI code page on Windows).
std::filesystem::path U8Path(const std::string &utf8);
// The executable's name as the system spells it: Name + ".exe" on Windows.
std::string ExecutableName(const std::string &name);

// A new, empty folder under the system's temporary folder, named Prefix
// followed by random characters; empty when it cannot be made.
std::string MakeTempFolder(const std::string &prefix);

// Removes the folder Path and everything in it, read-only files too;
// symbolic links are removed, never followed. True when it is gone.
bool RemoveTree(const std::string &path);

// ---- Child processes ----
// Forks: 0 in the child, the child's id in the parent, -1 on failure.
int Fork();
// Ends the child at once, without running destructors or exit handlers.
[[noreturn]] void ExitChild(int code);
// Waits for the child: its exit status, or -1 when it did not exit (killed
// by a signal).
int WaitChild(int pid);
// Runs Command with the shell, its standard output appended to Output:
// the command's exit status, -1 when it could not be started or did not
// exit.
int RunCommand(const std::string &command, std::string &output);
// Runs Program (a path) with Args, its standard input read from the file
// Input, standard output and error written to the files Output and Errors
// (paths in UTF-8). A program still running after TimeoutSeconds is ended;
// on POSIX it may take at most MemoryBytes of address space (0: no limit).
// Its exit status, -1 when it could not be started or was ended.
int RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input,
               const std::string &output, const std::string &errors, unsigned timeoutSeconds, uint64_t memoryBytes = 0);
// Runs Body in a child process and returns its result as the child's exit
// status (-1 when the child did not exit).
int RunInChild(const std::function<int()> &body);

// A pipe: bytes written to Write are read from Read (descriptors for the
// operating-system layer's ReadFile, WriteFile and CloseFile).
struct Pipe {
  int Read = -1;
  int Write = -1;
};
bool MakePipe(Pipe &pipe);

// In the calling process: writing beyond Bytes into any file fails (with
// the disk-full error) instead of raising a signal.
bool LimitFileSize(int64_t bytes);
// True when the process runs as the superuser.
bool IsSuperUser();
// The numeric user and group of User; false when there is no such user.
bool FindUser(const std::string &user, unsigned &uid, unsigned &gid);
// Gives Path to the owner Uid, Gid.
bool ChangeOwner(const std::string &path, unsigned uid, unsigned gid);
// In a child process: becomes the user Uid, Gid for good.
bool BecomeUser(unsigned uid, unsigned gid);

// ---- Files ----
// A named pipe (FIFO) at Path.
bool MakeFifo(const std::string &path, unsigned mode = 0644);
// Opens Path for reading only, or a folder, as a bare descriptor (as
// neither CreateFile nor a file stream would); -1 on failure.
int OpenForReading(const std::string &path);
int OpenFolder(const std::string &path);
// The identity (inode number) of what Path names, links followed; 0 when
// there is nothing there.
uint64_t FileIdentity(const std::string &path);

// ---- Resource use ----
// Processor seconds (user and system time together) spent so far by the
// process (Children false) or by its ended children (Children true).
double CpuSeconds(bool children);
// True when the process may write into Path (access for writing).
bool CanWrite(const std::string &path);

} // namespace testsys

namespace childtest {

struct Options {
  unsigned TimeoutSeconds = 20;
  // A tmpfs of TmpfsBytes is mounted on this existing folder.
  std::string TmpfsAt;
  size_t TmpfsBytes = 1 << 20;
  // The child's root folder (chroot) after the mount.
  std::string RootAt;
};

struct Result {
  bool Skipped = false; // the system allows no private mount here
  std::string Failure;  // empty when every check of the body held
  // The most memory the child held at once (its peak resident set), which
  // includes what it shared with the test process when it began.
  int64_t PeakMemoryBytes = 0;
};

// Runs Body in a child process set up as Options say: with a time limit,
// so that a call that blocks fails the test instead of holding the run up,
// and when asked in a private mount namespace with a small tmpfs that
// really fills up, or with a folder as its root. Whatever the child mounts
// vanishes with it; the rest of the file system is shared with the test.
// Body returns what failed ("" when nothing did).
Result RunInChild(const Options &options, const std::function<std::string()> &body);

// Writes to Path until the disk is full; true when it filled.
bool FillDisk(const std::string &path);

} // namespace childtest

// Runs a child with the given options and body (a callable returning what
// failed); skips the test when the system allows no private mount, fails
// it with the child's report.
#define EXPECT_CHILD_PASSES(options, ...)                                                                              \
  do {                                                                                                                 \
    const ::childtest::Result childResult_ = ::childtest::RunInChild(options, __VA_ARGS__);                            \
    if (childResult_.Skipped) GTEST_SKIP() << "no private mount namespace here";                                       \
    EXPECT_EQ(childResult_.Failure, "");                                                                               \
  } while (false)

// Skips a test that only makes sense on POSIX systems, saying why (named
// pipes, permission bits, symbolic links, fork, the shell's tools).
#define TAVRIN_POSIX_ONLY(reason)                                                                                      \
  do {                                                                                                                 \
    if (::testsys::kWindows) GTEST_SKIP() << "POSIX only: " << (reason);                                               \
  } while (false)
