// CreateFile with Windows access rights, share modes and creation
// dispositions on top of open(2).
//
// POSIX has no share modes, so they are kept between processes with
// open-file-description locks on marker bytes far beyond any real file
// size. Every open takes a shared lock on one marker per access right it
// holds (read, write) and one per right it refuses to share. A new open
// conflicts when another description holds a right it refuses to share, or
// refuses a right it asks for; such a conflict fails with error 32, like a
// sharing violation. The locks live as long as the open file description,
// so closing the descriptor (or the process ending) releases them.
//
// The markers are set first and tested afterwards, so of two racing opens
// that conflict at least one sees the other; both may fail at once, which a
// caller with retries absorbs. Whole-file locks that other programs take
// cover the markers too and are seen as conflicts.
#include "Platform.h"
#include "PosixInternal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavrin::os {
namespace {

// Flag of FlagsAndAttributes that asks for read-ahead.
constexpr uint32_t kFlagSequentialScan = 0x08000000u;

// Markers: far beyond any real size, well below the largest offset.
constexpr off_t kMarkerBase = off_t{1} << 62;
enum Marker : off_t {
  kHoldsRead = 0,
  kHoldsWrite = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
};

bool SetMarker(int fd, off_t marker, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + marker;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when a description other than fd's own holds a lock on the marker.
bool MarkerTaken(int fd, off_t marker) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkerBase + marker;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool IsDirectory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The native path to open: the existing file as ResolvePath finds it, or,
// for a file still to be created, its resolved folder and the given name.
std::string NativeTarget(std::string_view path) {
  std::string resolved = ResolvePath(path);
  struct stat st {};
  if (::lstat(resolved.c_str(), &st) == 0) return resolved;
  const std::string native = ToNative(path);
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == native.size()) return resolved;
  const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);
  std::string resolvedFolder = ResolvePath(folder);
  if (resolvedFolder.empty() || resolvedFolder.back() != '/') resolvedFolder += '/';
  return resolvedFolder + native.substr(slash + 1);
}

// Windows tells a missing file (2) from a missing folder on the way (3).
uint32_t OpenError(int err, const std::string &native) {
  if (err == ENOENT) {
    const size_t slash = native.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !IsDirectory(native.substr(0, slash))) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  if (err == EISDIR) return ERROR_ACCESS_DENIED;
  return ErrnoToError(err);
}

int OpenRetryingIntr(const char *path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

} // namespace

namespace detail {

// Takes the markers of this open and checks the other opens' markers.
// Returns 0 or the Windows error code.
uint32_t ApplyShareMode(int fd, int accessMode, uint32_t access, uint32_t shareMode) {
  const bool wantsRead = (access & GENERIC_READ) != 0;
  const bool wantsWrite = (access & GENERIC_WRITE) != 0;
  const bool deniesRead = (shareMode & FILE_SHARE_READ) == 0;
  const bool deniesWrite = (shareMode & FILE_SHARE_WRITE) == 0;

  // Shared locks need a readable description; a write-only one (a file we
  // may not read) marks itself with exclusive locks instead, which makes it
  // conflict with other write-only opens of the same file as well.
  const short type = accessMode == O_WRONLY ? F_WRLCK : F_RDLCK;
  const struct {
    bool take;
    off_t marker;
  } own[] = {
      {wantsRead, kHoldsRead}, {wantsWrite, kHoldsWrite}, {deniesRead, kDeniesRead}, {deniesWrite, kDeniesWrite}};
  for (const auto &m : own) {
    if (m.take && !SetMarker(fd, m.marker, type)) {
      if (errno == EAGAIN || errno == EACCES) return ERROR_SHARING_VIOLATION;
      if (errno == ENOLCK) return ERROR_SHARING_VIOLATION;
      // File systems without byte-range locks: no sharing rules apply.
      if (errno == EINVAL || errno == EOPNOTSUPP) return ERROR_SUCCESS;
      return ErrnoToError(errno);
    }
  }
  const struct {
    bool check;
    off_t marker;
  } others[] = {
      {wantsRead, kDeniesRead}, {wantsWrite, kDeniesWrite}, {deniesRead, kHoldsRead}, {deniesWrite, kHoldsWrite}};
  for (const auto &m : others)
    if (m.check && MarkerTaken(fd, m.marker)) return ERROR_SHARING_VIOLATION;
  return ERROR_SUCCESS;
}

} // namespace detail

int CreateFile(std::string_view path, uint32_t access, uint32_t shareMode, uint32_t disposition,
               uint32_t flagsAndAttributes) {
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const bool wantsWrite = (access & GENERIC_WRITE) != 0;
  if (disposition == TRUNCATE_EXISTING && !wantsWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const std::string native = NativeTarget(path);
  // Pipes and devices are refused before they are opened: opening a pipe
  // waits for its other end, and reading a device may never end.
  struct stat st {};
  if (disposition != CREATE_NEW && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (const uint32_t code = detail::NotAFileError(st.st_mode)) {
      SetLastError(code);
      return -1;
    }
  }
  // Reading is asked for alongside writing so that the description can
  // carry shared share-mode locks; a file we may not read is opened
  // write-only.
  int accessMode = wantsWrite ? O_RDWR : O_RDONLY;
  const mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false;
  for (int tries = 0; fd < 0; ++tries) {
    // Non-blocking until the type is checked: whatever took the file's
    // place meanwhile must not hold the open up.
    int flags = accessMode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    const bool mayCreate = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    if (disposition == CREATE_NEW) {
      flags |= O_CREAT | O_EXCL;
    }
    fd = OpenRetryingIntr(native.c_str(), flags, createMode);
    if (fd >= 0) {
      existed = disposition != CREATE_NEW;
      break;
    }
    int err = errno;
    if (err == EACCES && accessMode == O_RDWR) {
      // Writable but not readable for us.
      accessMode = O_WRONLY;
      continue;
    }
    if (err == ENOENT && mayCreate && disposition != CREATE_NEW && tries < 8) {
      // Create it, telling a file we made from one that appeared meanwhile.
      fd = OpenRetryingIntr(native.c_str(), flags | O_CREAT | O_EXCL, createMode);
      if (fd >= 0) break;
      err = errno;
      if (err == EEXIST) continue;
    }
    if (err == EEXIST && disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return -1;
    }
    if (err == ENOENT || err == ENOTDIR || err == EISDIR)
      SetLastError(OpenError(err, native));
    else
      detail::SetLastErrno(err);
    return -1;
  }

  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    detail::SetLastErrno(err);
    return -1;
  }
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(detail::NotAFileError(st.st_mode));
    return -1;
  }
  const int statusFlags = ::fcntl(fd, F_GETFL);
  if (statusFlags != -1) ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
  // Folders are not files; a file without the owner's write permission is
  // read-only, also for a user whom the system would let write.
  if (S_ISDIR(st.st_mode) || (existed && wantsWrite && (st.st_mode & S_IWUSR) == 0) ||
      (existed && disposition == CREATE_ALWAYS && (st.st_mode & S_IWUSR) == 0)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  if (S_ISREG(st.st_mode)) {
    const uint32_t shareError = detail::ApplyShareMode(fd, accessMode, access, shareMode);
    if (shareError != ERROR_SUCCESS) {
      ::close(fd);
      SetLastError(shareError);
      return -1;
    }
  }
  // Truncation waits until the sharing rules have allowed this open.
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && st.st_size > 0 &&
      ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    ::close(fd);
    detail::SetLastErrno(err);
    return -1;
  }
  if (flagsAndAttributes & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return fd;
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

namespace {

// One read at Fd's position, going on after an interruption: the number of
// bytes read; 0 at the end of the data, and also when a descriptor that
// does not block has no data yet; -1 with errno on failure.
ssize_t ReadSome(int fd, char *buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno != EINTR) return -1;
  }
}

// Whether the size of the file open on Fd is known; a file of unknown size
// is set not to block. False with the last error set when Fd has no status.
bool PrepareToReadThrough(int fd, bool &sizeKnown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return detail::FailErrno(errno);
  sizeKnown = !detail::SizeUnknown(st.st_mode, st.st_size);
  if (!sizeKnown) detail::SetNonBlocking(fd);
  return true;
}

int OpenToReadThrough(std::string_view path) {
  return CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
}

} // namespace

namespace detail {

bool SizeUnknown(mode_t mode, off_t size) { return !S_ISREG(mode) || size <= 0; }

void SetNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool ReadToEnd(int fd, int64_t limit, const std::function<bool(const char *data, size_t size)> &sink) {
  std::vector<char> buffer(size_t{1} << 16);
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) return FailErrno(errno);
    total += n;
    if (limit >= 0 && total > limit) return Fail(ERROR_FILE_TOO_LARGE);
    if (!sink(buffer.data(), static_cast<size_t>(n))) return false;
  }
}

} // namespace detail

bool ReadFileToEnd(int fd, std::string &content, int64_t unknownSizeLimit) {
  content.clear();
  bool sizeKnown = false;
  const bool ok = PrepareToReadThrough(fd, sizeKnown) &&
                  detail::ReadToEnd(fd, sizeKnown ? -1 : unknownSizeLimit, [&content](const char *data, size_t size) {
                    content.append(data, size);
                    return true;
                  });
  if (!ok) {
    std::string().swap(content);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool ReadWholeFile(std::string_view path, std::string &content, int64_t unknownSizeLimit) {
  content.clear();
  const int fd = OpenToReadThrough(path);
  if (fd < 0) return false;
  const bool ok = ReadFileToEnd(fd, content, unknownSizeLimit);
  ::close(fd);
  return ok;
}

bool ReadFileStart(std::string_view path, std::string &content, size_t count) {
  content.clear();
  bool sizeKnown = false;
  const int fd = OpenToReadThrough(path);
  if (fd < 0) return false;
  if (!PrepareToReadThrough(fd, sizeKnown)) {
    ::close(fd);
    return false;
  }
  content.resize(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ReadSome(fd, content.data() + got, count - got);
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      content.clear();
      return detail::FailErrno(err);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  SetLastError(ERROR_SUCCESS);
  return true;
}

void Sleep(uint32_t milliseconds) {
  struct timespec left {
    static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L
  };
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

} // namespace tavrin::os
