// The POSIX services of the test-support library.
#include "TestSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <vector>

namespace testsys {

// mkdtemp overwrites the six X's in place, so the returned buffer already holds the folder's real
// name.
std::string MakeTempFolder(const std::string &prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The write bits come first, since an ordinary user's rm cannot empty a folder that lacks them; if
// chmod fails, nothing is removed and the result is false.
bool RemoveTree(const std::string &path) {
  const std::string command = "chmod -R u+w '" + path + "' && rm -rf '" + path + "'";
  return std::system(command.c_str()) == 0;
}

int Fork() { return static_cast<int>(::fork()); }

void ExitChild(int code) { ::_exit(code); }

namespace {
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
} // namespace

int RunCommand(const std::string &command, std::string &output) {
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  // Drained to the end before pclose, which closes the reading end and would leave a command still
  // writing with a broken pipe.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return ExitStatus(::pclose(pipe));
}

int RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input,
               const std::string &output, const std::string &errors, unsigned timeoutSeconds, uint64_t memoryBytes) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> pointers;
  // The pointers refer into argv's strings, so argv must not change from here until the exec.
  for (std::string &arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The copies dup2 makes lose the close-on-exec flag, so they stay open in the program. A
    // failure here reaches the caller as exit status 127, not -1.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (memoryBytes != 0) {
      const rlimit limit{memoryBytes, memoryBytes};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::execv(program.c_str(), pointers.data());
    ::_exit(127);
  }
  // Polled, so that a program that hangs is ended at the time limit.
  for (unsigned waited = 0;; waited += 10) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitStatus(status);
    if (done < 0 && errno != EINTR) return -1;
    // The sleeps alone are counted, 10 ms a round: a limit of 2 s allows about 200 rounds, and 0
    // still polls once.
    if (waited >= timeoutSeconds * 1000u) {
      ::kill(pid, SIGKILL);
      // Reaps the killed child, so that no zombie stays.
      WaitChild(pid);
      return -1;
    }
    ::usleep(10000);
  }
}

int WaitChild(int pid) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return ExitStatus(status);
}

// The system keeps the low eight bits of Body's result, so 256 comes back as 0, and 125 also
// stands for an exception. No exception may leave the child's branch, or the child would run on in
// its copy of the caller's stack.
int RunInChild(const std::function<int()> &body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int code = 0;
    try {
      code = body();
    } catch (...) {
      code = 125;
    }
    ::_exit(code);
  }
  return WaitChild(pid);
}

bool MakePipe(Pipe &pipe) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pipe.Read = fds[0];
  pipe.Write = fds[1];
  return true;
}

bool LimitFileSize(int64_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  // The hard limit drops too, so an ordinary process cannot raise it again; with SIGXFSZ ignored,
  // a write at the limit fails with EFBIG.
  const struct rlimit limit { static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes) };
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool IsSuperUser() { return ::geteuid() == 0; }

bool FindUser(const std::string &user, unsigned &uid, unsigned &gid) {
  const struct passwd *entry = ::getpwnam(user.c_str());
  if (entry == nullptr) return false;
  // getpwnam's entry is static storage that a later lookup may overwrite, so the numbers are
  // copied out.
  uid = entry->pw_uid;
  gid = entry->pw_gid;
  return true;
}

bool ChangeOwner(const std::string &path, unsigned uid, unsigned gid) {
  return ::chown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) == 0;
}

bool BecomeUser(unsigned uid, unsigned gid) {
  // The group goes first: after setuid the process may no longer have the right to change it.
  return ::setgid(static_cast<gid_t>(gid)) == 0 && ::setuid(static_cast<uid_t>(uid)) == 0;
}

bool MakeFifo(const std::string &path, unsigned mode) { return ::mkfifo(path.c_str(), static_cast<mode_t>(mode)) == 0; }

int OpenForReading(const std::string &path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenFolder(const std::string &path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

uint64_t FileIdentity(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

double CpuSeconds(bool children) {
  struct rusage use {};
  ::getrusage(children ? RUSAGE_CHILDREN : RUSAGE_SELF, &use);
  // For 1.7 s user and 0.6 s system time: 1 + 0 + (700000 + 600000) / 1e6 = 2.3.
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

bool CanWrite(const std::string &path) { return ::access(path.c_str(), W_OK) == 0; }

} // namespace testsys

namespace childtest {
namespace {

// Body's outcome travels through the pipe, which leaves the exit status free to report a failed
// setup.
constexpr int kCannotIsolate = 77;

bool WriteText(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of the child's own; an ordinary user gets it inside a
// user namespace where it acts as root.
bool EnterPrivateMounts() {
  if (::unshare(CLONE_NEWNS) != 0) {
    // Read before the user namespace is entered: there the ids have no mapping yet and would read
    // as the overflow id.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    // The kernel refuses an ordinary user's gid_map until setgroups is denied.
    WriteText("/proc/self/setgroups", "deny");
    // With uid 1000 the line is "0 1000 1": id 0 inside stands for 1000 outside, for a range of
    // one id.
    if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Without this, mounts made here could propagate back to the parent's namespace.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

} // namespace

Result RunInChild(const Options &options, const std::function<std::string()> &body) {
  int fds[2];
  // Close-on-exec keeps a program that Body starts from holding the writing end open, which would
  // delay the parent's end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe: " + std::string(std::strerror(errno))};
  const pid_t pid = ::fork();
  if (pid < 0) return {false, "fork: " + std::string(std::strerror(errno))};
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(options.TimeoutSeconds);
    const bool isolate = !options.TmpfsAt.empty() || !options.RootAt.empty();
    if (isolate && !EnterPrivateMounts()) ::_exit(kCannotIsolate);
    // Mounted before the chroot, so TmpfsAt is a path in the caller's tree and may lie under
    // RootAt.
    if (!options.TmpfsAt.empty()) {
      const std::string size = "size=" + std::to_string(options.TmpfsBytes);
      if (::mount("tmpfs", options.TmpfsAt.c_str(), "tmpfs", 0, size.c_str()) != 0) ::_exit(kCannotIsolate);
    }
    if (!options.RootAt.empty() && (::chroot(options.RootAt.c_str()) != 0 || ::chdir("/") != 0))
      ::_exit(kCannotIsolate);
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
  // Read to the end before waiting: a child whose report is larger than the pipe holds would
  // otherwise block until its alarm.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    report.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  struct rusage use {};
  // wait4 gives this child's own usage, where RUSAGE_CHILDREN would mix in earlier ones.
  while (::wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {}
  const int64_t peak = static_cast<int64_t>(use.ru_maxrss) * 1024;
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return {false,
            sig == SIGALRM ? "timed out after " + std::to_string(options.TimeoutSeconds) + " s"
                           : "killed by signal " + std::to_string(sig),
            peak};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotIsolate) return {true, {}, peak};
  // Reached, for example, when Body itself ends the process with a nonzero status other than
  // kCannotIsolate.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {false, "child ended abnormally", peak};
  return {false, report, peak};
}

bool FillDisk(const std::string &path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  static const char block[4096] = {};
  ssize_t n;
  while ((n = ::write(fd, block, sizeof block)) > 0) {}
  // The last partial block.
  while (n < 0 && errno == ENOSPC && ::write(fd, block, 1) == 1) {}
  // Taken before close can change errno. The file stays, so the disk remains full until the caller
  // deletes it.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

} // namespace childtest
