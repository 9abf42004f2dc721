// Work on open files: copying byte ranges between descriptors, reserving
// space, flushing, and telling whether a path still names an open file.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {
namespace {

// The copy through a buffer, for file systems (or kernels) that refuse the
// in-kernel copy.
bool CopyThroughBuffer(int sourceFd, int64_t sourceOffset, int targetFd, int64_t targetOffset, int64_t count) {
  std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  while (count > 0) {
    const ssize_t got =
        ::pread(sourceFd, buffer.data(), static_cast<size_t>(std::min<int64_t>(count, buffer.size())), sourceOffset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return detail::FailErrno(errno);
    if (got == 0) return detail::Fail(ERROR_GEN_FAILURE); // the source ends early
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          ::pwrite(targetFd, buffer.data() + done, static_cast<size_t>(got - done), targetOffset + done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return detail::FailErrno(errno);
      done += put;
    }
    sourceOffset += got;
    targetOffset += got;
    count -= got;
  }
  return true;
}

} // namespace

bool CopyFileRange(int sourceFd, int64_t sourceOffset, int targetFd, int64_t targetOffset, int64_t count) {
  if (count < 0 || sourceOffset < 0 || targetOffset < 0) return detail::Fail(ERROR_INVALID_PARAMETER);
  while (count > 0) {
    off_t in = sourceOffset, out = targetOffset;
    const ssize_t n = ::copy_file_range(sourceFd, &in, targetFd, &out, static_cast<size_t>(count), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF ||
                  errno == ETXTBSY))
      break; // not possible between these files: the buffer does it
    if (n < 0) return detail::FailErrno(errno);
    if (n == 0) return detail::Fail(ERROR_GEN_FAILURE); // the source ends early
    sourceOffset += n;
    targetOffset += n;
    count -= n;
  }
  if (count > 0 && !CopyThroughBuffer(sourceFd, sourceOffset, targetFd, targetOffset, count)) return false;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool FlushFileBuffers(int fd) {
  if (::fsync(fd) != 0) return detail::FailErrno(errno);
  return true;
}

bool SameFile(int fd, std::string_view path) {
  struct stat open {
  }, named{};
  if (::fstat(fd, &open) != 0) return detail::FailErrno(errno);
  if (::stat(ResolvePath(path).c_str(), &named) != 0) return detail::FailErrno(errno);
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace tavrin::os
