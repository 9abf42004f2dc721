// Error codes: errno values mapped to the Windows codes, and their texts.
#include <cerrno>
#include <cstring>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {

namespace {
// Keeps one last error per thread and turns it into codes and texts. A failed system call enters
// through detail::SetLastErrno, which maps the errno to a Windows code and keeps both, while
// SetLastError stores a bare code and drops the errno. LastErrorMessage prefers the kept errno and
// falls back to SysErrorMessage, which has its own texts for some codes and borrows strerror for
// others.
thread_local uint32_t lastError = ERROR_SUCCESS;
// The errno behind the last error when a system call gave it; 0 otherwise.
thread_local int lastErrno = 0;

// The errno behind a Windows code, for the system's message text.
int ErrorToErrno(uint32_t code) {
  switch (code) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND: return ENOENT;
  case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
  case ERROR_ACCESS_DENIED: return EACCES;
  case ERROR_INVALID_HANDLE: return EBADF;
  case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
  case ERROR_NOT_SAME_DEVICE: return EXDEV;
  case ERROR_WRITE_PROTECT: return EROFS;
  case ERROR_HANDLE_DISK_FULL:
  case ERROR_DISK_FULL: return ENOSPC;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_INVALID_PARAMETER: return EINVAL;
  case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
  case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
  case ERROR_FILE_TOO_LARGE: return EFBIG;
  case ERROR_DIRECTORY: return ENOTDIR;
  case ERROR_GEN_FAILURE: return EIO;
  default: return 0;
  }
}
} // namespace

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) {
  lastError = code;
  // Without this the errno of an older failure would survive, and LastErrorMessage would describe
  // that one instead of code.
  lastErrno = 0;
}

namespace detail {

void SetLastErrno(int err) {
  lastError = ErrnoToError(err);
  lastErrno = err;
}

} // namespace detail

// The errno is the more exact of the two: EDQUOT is stored as ERROR_DISK_FULL, yet the message
// still speaks of the quota.
std::string LastErrorMessage() {
  if (lastErrno != 0) return std::strerror(lastErrno);
  return SysErrorMessage(lastError);
}

// Several errnos share one code, so the way back through ErrorToErrno can end elsewhere: EPERM
// becomes ERROR_ACCESS_DENIED, which gives EACCES. An errno not listed becomes ERROR_GEN_FAILURE.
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
  case EBUSY:
  case ETXTBSY: return ERROR_SHARING_VIOLATION;
  case EAGAIN: return ERROR_LOCK_VIOLATION;
  case ENOSPC:
  case EDQUOT:
  case EFBIG: return ERROR_DISK_FULL;
  case EEXIST: return ERROR_ALREADY_EXISTS;
  case EINVAL: return ERROR_INVALID_PARAMETER;
  case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
  case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
  case EILSEQ:
  case ELOOP: return ERROR_INVALID_NAME;
  default: return ERROR_GEN_FAILURE;
  }
}

std::string SysErrorMessage(uint32_t code) {
  switch (code) {
  case ERROR_SUCCESS: return "The operation completed successfully";
  // Needs its own text: ErrorToErrno gives ENOENT both for this code and for ERROR_FILE_NOT_FOUND,
  // so strerror could not tell them apart.
  case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified";
  case ERROR_NO_MORE_FILES: return "There are no more files";
  case ERROR_SHARING_VIOLATION: return "The process cannot access the file because it is being used by another process";
  case ERROR_LOCK_VIOLATION:
    return "The process cannot access the file because another process has locked a portion of the file";
  case ERROR_INVALID_NAME: return "The file name, directory name, or volume label syntax is incorrect";
  case ERROR_DIRECTORY: return "The directory name is invalid";
  case ERROR_NOT_SUPPORTED: return "The request is not supported";
  case ERROR_GEN_FAILURE: return "General failure";
  default: break;
  }
  const int err = ErrorToErrno(code);
  // Zero means no matching errno, and strerror(0) would read like a success.
  if (err == 0) return "Unknown error " + std::to_string(code);
  return std::strerror(err);
}

} // namespace tavrin::os
