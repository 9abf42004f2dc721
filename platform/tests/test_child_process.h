// Runs a piece of a test in a child process: with a time limit, so that a
// call that blocks fails the test instead of holding the run up, and when
// asked in a private mount namespace with a small tmpfs that really fills
// up, or with a folder as its root. Whatever the child mounts vanishes
// with it; the rest of the file system is shared with the test.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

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
  bool Skipped = false;  // the system allows no private mount here
  std::string Failure;   // empty when every check of the body held
};

namespace detail {

constexpr int kCannotIsolate = 77;

inline bool WriteText(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of the child's own; an ordinary user gets it inside a
// user namespace where it acts as root.
inline bool EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    WriteText("/proc/self/setgroups", "deny");
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace detail

// Runs Body in a child process set up as Options say. Body returns what
// failed ("" when nothing did).
inline Result RunInChild(const Options &options, const std::function<std::string()> &body) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe: " + std::string(std::strerror(errno))};
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork: " + std::string(std::strerror(errno))};
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(options.TimeoutSeconds);
    const bool isolate = !options.TmpfsAt.empty() || !options.RootAt.empty();
    if (isolate && !detail::EnterPrivateMounts()) ::_exit(detail::kCannotIsolate);
    if (!options.TmpfsAt.empty()) {
      const std::string size = "size=" + std::to_string(options.TmpfsBytes);
      if (::mount("tmpfs", options.TmpfsAt.c_str(), "tmpfs", 0, size.c_str()) != 0) ::_exit(detail::kCannotIsolate);
    }
    if (!options.RootAt.empty() && (::chroot(options.RootAt.c_str()) != 0 || ::chdir("/") != 0))
      ::_exit(detail::kCannotIsolate);
    std::string failure;
    try {
      failure = body();
    } catch (const std::exception &e) {
      failure = std::string("exception: ") + e.what();
    } catch (...) {
      failure = "unknown exception";
    }
    for (size_t done = 0; done < failure.size();) {
      const ssize_t n = ::write(fds[1], failure.data() + done, failure.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return {false, sig == SIGALRM ? "timed out after " + std::to_string(options.TimeoutSeconds) + " s"
                                  : "killed by signal " + std::to_string(sig)};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == detail::kCannotIsolate) return {true, {}};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child ended abnormally"};
  return {false, report};
}

// Writes to Path until the disk is full; true when it filled.
inline bool FillDisk(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const char block[4096] = {};
  ssize_t n;
  while ((n = ::write(fd, block, sizeof block)) > 0) {
  }
  // The last partial block.
  while (n < 0 && errno == ENOSPC && ::write(fd, block, 1) == 1) {
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

}  // namespace childtest

// Runs a child with the given options and body (a callable returning what
// failed); skips the test when the system allows no private mount, fails
// it with the child's report.
#define EXPECT_CHILD_PASSES(options, ...)                                                   \
  do {                                                                                      \
    const ::childtest::Result childResult_ = ::childtest::RunInChild(options, __VA_ARGS__); \
    if (childResult_.Skipped) GTEST_SKIP() << "no private mount namespace here";            \
    EXPECT_EQ(childResult_.Failure, "");                                                    \
  } while (false)
