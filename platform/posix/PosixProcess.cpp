// Child processes and the user's folders on POSIX: posix_spawn, waitpid
// with a deadline, PATH lookup and the XDG cache folder.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Platform.h"
#include "PosixInternal.h"

extern char **environ;

namespace tavrin::os {

ProcessId CreateProcess(const std::string &program, const std::vector<std::string> &args) {
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char *>(program.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  // Signals ignored or blocked here are the default again in the child.
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::sigaddset(&defaults, SIGINT);
  ::sigaddset(&defaults, SIGTERM);
  sigset_t none;
  ::sigemptyset(&none);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int err = program.find('/') == std::string::npos
                      ? ::posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv.data(), environ)
                      : ::posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  if (err != 0) {
    detail::SetLastErrno(err);
    return 0;
  }
  return pid;
}

bool WaitForProcess(ProcessId process, int milliseconds, int &exitCode) {
  if (process <= 0) return detail::Fail(ERROR_INVALID_HANDLE);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(static_cast<pid_t>(process), &status, milliseconds < 0 ? 0 : WNOHANG);
    if (done == static_cast<pid_t>(process)) {
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      return true;
    }
    if (done < 0 && errno != EINTR) return detail::FailErrno(errno);
    if (milliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool TerminateProcess(ProcessId process) {
  if (process <= 0) return detail::Fail(ERROR_INVALID_HANDLE);
  if (::kill(static_cast<pid_t>(process), SIGTERM) != 0) return detail::FailErrno(errno);
  return true;
}

std::string FindProgramOnPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::string();
  const char *path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) break;
    folders.remove_prefix(colon + 1);
  }
  return std::string();
}

std::string GetLocalAppDataPath() {
  const char *cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return cache;
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    std::string h = home;
    while (h.size() > 1 && h.back() == '/') h.pop_back();
    return (h == "/" ? std::string() : h) + "/.cache";
  }
  return std::string();
}

bool RestrictToOwner(std::string_view path) {
  struct stat st {};
  const std::string native = ToNative(path);
  if (::stat(native.c_str(), &st) != 0) return SetLastError(ErrnoToError(errno)), false;
  if (::chmod(native.c_str(), S_ISDIR(st.st_mode) ? 0700 : 0600) != 0) return SetLastError(ErrnoToError(errno)), false;
  return true;
}

namespace {

std::atomic<bool> terminationRequested{false};

void OnTerminationSignal(int) { terminationRequested = true; }

} // namespace

void WatchTerminationRequests() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool TerminationRequested() { return terminationRequested; }

bool SetCurrentDirectory(std::string_view path) {
  if (::chdir(ToNative(path).c_str()) != 0) return SetLastError(ErrnoToError(errno)), false;
  return true;
}

std::vector<std::string> GetCommandLineArguments(int argc, char **argv) { return {argv, argv + argc}; }

bool ShowMessageBox(std::u16string_view, std::u16string_view, MessageBoxKind) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool ShowFileDialog(const FileDialogRequest &, std::vector<std::u16string> &files) {
  files.clear();
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

} // namespace tavrin::os
