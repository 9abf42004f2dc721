// Reading, writing and positioning open files, and the status of files.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {
namespace {

void FillStatus(const struct stat &st, FileStatus &status) {
  status.Device = static_cast<uint64_t>(st.st_dev);
  status.Index = static_cast<uint64_t>(st.st_ino);
  status.Size = static_cast<int64_t>(st.st_size);
  status.WriteTime = static_cast<int64_t>(st.st_mtime);
  status.LinkCount = static_cast<int>(st.st_nlink);
  status.Directory = S_ISDIR(st.st_mode);
  status.RegularFile = S_ISREG(st.st_mode);
  status.ReadOnly = (st.st_mode & S_IWUSR) == 0;
}

} // namespace

int64_t ReadFile(int fd, void *buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    const int err = errno;
    if (err == EINTR) continue;
    detail::SetLastErrno(err);
    return -1;
  }
}

int64_t WriteFile(int fd, const void *buffer, int64_t count) {
  for (;;) {
    const ssize_t n = ::write(fd, buffer, static_cast<size_t>(count));
    if (n >= 0) return n;
    const int err = errno;
    if (err == EINTR) continue;
    detail::SetLastErrno(err);
    return -1;
  }
}

int64_t SetFilePointer(int fd, int64_t offset, uint32_t moveMethod) {
  const int whence = moveMethod == FILE_BEGIN ? SEEK_SET : moveMethod == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  if (r < 0) {
    detail::SetLastErrno(errno);
    return -1;
  }
  return r;
}

bool SetFileSize(int fd, int64_t size) {
  for (;;) {
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    return detail::FailErrno(err);
  }
}

int GetStdHandle(uint32_t which) {
  switch (which) {
  case STD_INPUT_HANDLE: return STDIN_FILENO;
  case STD_OUTPUT_HANDLE: return STDOUT_FILENO;
  case STD_ERROR_HANDLE: return STDERR_FILENO;
  default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
  }
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

bool GetFileStatus(std::string_view path, FileStatus &status) {
  struct stat st {};
  if (::stat(ResolvePath(path).c_str(), &st) != 0) return detail::FailErrno(errno);
  FillStatus(st, status);
  return true;
}

bool GetFileStatus(int fd, FileStatus &status) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return detail::FailErrno(errno);
  FillStatus(st, status);
  return true;
}

bool IsSymbolicLink(std::string_view path) {
  struct stat st {};
  return ::lstat(ResolvePath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace tavrin::os
