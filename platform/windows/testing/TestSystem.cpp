// The Windows services of the test-support library. Windows has no fork,
// named pipes in the file system, owners by number or private mounts:
// those calls fail (or report Skipped), and the tests that need them skip.
#include "TestSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace testsys {

namespace {

std::wstring Wide(const std::string &utf8) {
  // The system reports a length of zero as an error, so empty text returns early. The length is
  // passed explicitly, which keeps a terminator out of the result.
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

} // namespace

std::string MakeTempFolder(const std::string &prefix) {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // 36 letters and digits; the terminating zero of kChars is outside the range.
    for (int i = 0; i < 6; ++i) name += kChars[random() % 36];
    const std::filesystem::path folder = base / std::filesystem::u8path(name);
    std::error_code error;
    // False both when the name is already taken and when creation fails. Either way another name
    // is tried, and after 100 attempts the caller gets an empty string.
    if (std::filesystem::create_directory(folder, error)) {
      const std::u8string text = folder.u8string();
      return std::string(text.begin(), text.end());
    }
  }
  return {};
}

bool RemoveTree(const std::string &path) {
  std::error_code error;
  const std::filesystem::path root = std::filesystem::u8path(path);
  // Windows refuses to delete a read-only file, so attributes are reset before the removal.
  // Stepping with increment(error) ends the walk on a failure where ++ would throw.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  // Sets error anew, so only the removal decides the result; a path that does not exist counts as
  // removed.
  std::filesystem::remove_all(root, error);
  return !error;
}

int Fork() { return -1; }

// Ends at once, without atexit handlers or static destructors.
void ExitChild(int code) { std::_Exit(code); }

// Binary mode leaves CR LF in the output as the command wrote it. The pipe is read to its end
// before _pclose waits for the command and returns its status; -1 also stands for a pipe that
// could not be opened.
int RunCommand(const std::string &command, std::string &output) {
  FILE *pipe = ::_wpopen(Wide(command).c_str(), L"rb");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  return ::_pclose(pipe);
}

namespace {

// One argument as the C runtime splits a command line: quoted when it holds
// a space, a tab or a quote, backslashes doubled before a quote.
std::wstring QuoteArgument(const std::wstring &arg) {
  // An empty argument must be quoted, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote. One backslash and a quote become three
    // backslashes and the quote: two read back as one, the third escapes the quote. Before other
    // characters the count stays.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // A trailing backslash is doubled, or it would escape the closing quote and the next argument
  // would run into this one.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

HANDLE OpenInherited(const std::string &path, bool write) {
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

// Returns the exit code, or -1 when a file cannot be opened, the program does not start or the
// time runs out. The program's name goes first on the line, since the child expects it as argument
// zero.
int RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input,
               const std::string &output, const std::string &errors, unsigned timeoutSeconds, uint64_t) {
  std::wstring line = QuoteArgument(Wide(program));
  for (const std::string &arg : args) line += L" " + QuoteArgument(Wide(arg));
  const HANDLE in = OpenInherited(input, false), out = OpenInherited(output, true), err = OpenInherited(errors, true);
  int status = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    // Inheritance is on so that the three stream handles reach the child. CreateProcessW may write
    // into the command line, hence the modifiable line.data().
    if (::CreateProcessW(Wide(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                         &startup, &process)) {
      DWORD code = 0;
      // On a timeout the child is ended and status keeps its -1.
      if (::WaitForSingleObject(process.hProcess, timeoutSeconds * 1000u) == WAIT_OBJECT_0 &&
          ::GetExitCodeProcess(process.hProcess, &code))
        status = static_cast<int>(code);
      else
        ::TerminateProcess(process.hProcess, 1);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
  }
  // Runs on every path, so files that did open are closed even when another failed.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  return status;
}

int WaitChild(int) { return -1; }

int RunInChild(const std::function<int()> &) { return -1; }

// A runtime descriptor over Handle, as the operating-system layer makes
// them (the calls read and write the handle itself).
int Descriptor(HANDLE handle) { return ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0); }

bool MakePipe(Pipe &pipe) {
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return false;
  // From here the descriptor owns the handle: closing the descriptor closes the handle too.
  pipe.Read = Descriptor(read);
  pipe.Write = Descriptor(write);
  return pipe.Read >= 0 && pipe.Write >= 0;
}

bool LimitFileSize(int64_t) { return false; }
bool IsSuperUser() { return false; }
bool FindUser(const std::string &, unsigned &, unsigned &) { return false; }
bool ChangeOwner(const std::string &, unsigned, unsigned) { return false; }
bool BecomeUser(unsigned, unsigned) { return false; }
bool MakeFifo(const std::string &, unsigned) { return false; }

// All sharing is granted, deletion included, so a test can rename or delete the file while this
// descriptor is open.
int OpenForReading(const std::string &path) {
  const HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? -1 : Descriptor(h);
}

// Windows opens a folder only with the backup flag.
int OpenFolder(const std::string &path) {
  const HANDLE h =
      ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return Descriptor(h);
}

// An access of 0 asks for metadata only, so the file's own read permission is not needed. The
// index distinguishes files within one volume, so compare only paths on the same one; 0 means the
// file could not be queried.
uint64_t FileIdentity(const std::string &path) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  return ok ? (uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow) : 0;
}

double CpuSeconds(bool children) {
  if (children) return 0;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME &t) {
    // The times count units of 100 nanoseconds: 25000000 of them make 2.5 seconds.
    return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

// Mode 2 asks about writing. On Windows this looks at the read-only attribute, not at access
// lists.
bool CanWrite(const std::string &path) { return ::_waccess(Wide(path).c_str(), 2) == 0; }

} // namespace testsys

namespace childtest {

// The function passed in is not run; Skipped tells the test that nothing was checked.
Result RunInChild(const Options &, const std::function<std::string()> &) {
  Result result;
  result.Skipped = true;
  return result;
}

bool FillDisk(const std::string &) { return false; }

} // namespace childtest
