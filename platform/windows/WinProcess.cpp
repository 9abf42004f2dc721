// Child processes, the user's folders and the end of the program on
// Windows: CreateProcessW with a command line quoted the way the C
// runtime splits it, SearchPathW, the local application data folder.
#include "WinInternal.h"

#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <vector>

namespace tavrin::os {

namespace {

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted when it holds a space, a tab or a quote, backslashes doubled
// before a quote.
void AppendQuoted(std::wstring &line, const std::wstring &arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::atomic<bool> terminationRequested{false};

BOOL WINAPI OnConsoleControl(DWORD) {
  terminationRequested = true;
  return TRUE;
}

} // namespace

ProcessId CreateProcess(const std::string &program, const std::vector<std::string> &args) {
  std::string path = program;
  if (program.find_first_of("/\\") == std::string::npos) path = FindProgramOnPath(program);
  if (path.empty()) {
    detail::Fail(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) line += L' ';
    AppendQuoted(line, detail::ToWide(args[i]));
  }
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(detail::WidePath(path).c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    detail::FailSystem();
    return 0;
  }
  ::CloseHandle(info.hThread);
  return reinterpret_cast<ProcessId>(info.hProcess);
}

bool WaitForProcess(ProcessId process, int milliseconds, int &exitCode) {
  const HANDLE handle = reinterpret_cast<HANDLE>(process);
  const DWORD wait = ::WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
  if (wait == WAIT_TIMEOUT) return false;
  if (wait != WAIT_OBJECT_0) return detail::FailSystem();
  DWORD code = 0;
  ::GetExitCodeProcess(handle, &code);
  ::CloseHandle(handle);
  exitCode = static_cast<int>(code);
  return true;
}

bool TerminateProcess(ProcessId process) {
  if (!::TerminateProcess(reinterpret_cast<HANDLE>(process), 1)) return detail::FailSystem();
  return true;
}

std::string FindProgramOnPath(std::string_view name) {
  const std::wstring wide = detail::ToWide(name);
  wchar_t found[MAX_PATH * 4];
  const DWORD length =
      ::SearchPathW(nullptr, wide.c_str(), L".exe", static_cast<DWORD>(std::size(found)), found, nullptr);
  if (length == 0 || length >= std::size(found)) return {};
  return detail::ToUtf8(std::wstring_view(found, length));
}

std::string GetLocalAppDataPath() {
  PWSTR path = nullptr;
  std::string result;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) result = detail::ToUtf8(path);
  ::CoTaskMemFree(path);
  return result;
}

bool RestrictToOwner(std::string_view) {
  // The user's own folders (the local application data) are already closed
  // to other users by their access lists.
  return true;
}

bool SetCurrentDirectory(std::string_view path) {
  if (!::SetCurrentDirectoryW(detail::WidePath(path).c_str())) return detail::FailSystem();
  return true;
}

std::vector<std::string> GetCommandLineArguments(int, char **) {
  int count = 0;
  LPWSTR *wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide != nullptr && i < count; ++i) args.push_back(detail::ToUtf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

void WatchTerminationRequests() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool TerminationRequested() { return terminationRequested; }

} // namespace tavrin::os
