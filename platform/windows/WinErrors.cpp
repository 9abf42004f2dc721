// Error codes: the system's own (they are the interface's), and their texts.
#include "WinInternal.h"

#include <cerrno>

namespace tavrin::os {

namespace {
// Keeps one last-error code per thread, apart from the system's own, and turns codes into text.
// Fail stores a given code and the two system helpers copy the one Win32 has just set, so a
// failing function can record its reason and return false in one statement. A failure in one
// thread does not disturb the code another thread is about to read.
thread_local uint32_t lastError = ERROR_SUCCESS;
} // namespace

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

namespace detail {

bool Fail(uint32_t code) {
  lastError = code;
  return false;
}

// The leading :: matters: without it the call would read this layer's own variable. Call it before
// another Win32 function can replace the system's code.
void SetLastSystemError() { lastError = ::GetLastError(); }

bool FailSystem() {
  SetLastSystemError();
  return false;
}

} // namespace detail

std::string LastErrorMessage() { return SysErrorMessage(lastError); }

// Several errno values share one code, as EACCES, EPERM and EISDIR do. A value not listed becomes
// ERROR_GEN_FAILURE, so only 0 maps to success.
uint32_t ErrnoToError(int err) {
  switch (err) {
  case 0: return ERROR_SUCCESS;
  case ENOENT: return ERROR_FILE_NOT_FOUND;
  case ENOTDIR: return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EISDIR: return ERROR_ACCESS_DENIED;
  case EMFILE:
  case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
  case EBADF: return ERROR_INVALID_HANDLE;
  case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
  case EXDEV: return ERROR_NOT_SAME_DEVICE;
  case EROFS: return ERROR_WRITE_PROTECT;
  case EBUSY: return ERROR_SHARING_VIOLATION;
  case EAGAIN: return ERROR_LOCK_VIOLATION;
  case ENOSPC:
  case EFBIG: return ERROR_DISK_FULL;
  case EEXIST: return ERROR_ALREADY_EXISTS;
  case EINVAL: return ERROR_INVALID_PARAMETER;
  case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
  case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
  case EILSEQ: return ERROR_INVALID_NAME;
  default: return ERROR_GEN_FAILURE;
  }
}

std::string SysErrorMessage(uint32_t code) {
  wchar_t *buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and writes its address into the pointer,
  // hence the cast of the pointer's own address. IGNORE_INSERTS leaves marks such as %1 alone, as
  // no arguments are passed.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
  if (n == 0 || !buffer) {
    if (buffer) ::LocalFree(buffer);
    return "Unknown error " + std::to_string(code);
  }
  // Copied out before the system's buffer is freed.
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
  // One line, without the closing full stop, as the messages are quoted.
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.'))
    text.pop_back();
  return detail::ToUtf8(text);
}

} // namespace tavrin::os
