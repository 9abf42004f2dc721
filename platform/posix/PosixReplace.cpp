// Replacing a file in one step: a new file in the target's folder, flushed
// to disk and renamed over the target. Where the file system can, the new
// file has no name until it is committed, so a process killed while
// writing it leaves nothing behind; elsewhere it is a hidden file beside
// the target.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {
namespace {

// The file a path names once symbolic links are followed; the path itself
// when it does not exist yet (or its links lead nowhere).
std::string RealTarget(std::string_view path) {
  const std::string native = ResolvePath(path);
  char *real = ::realpath(native.c_str(), nullptr);
  if (!real) return native;
  std::string result(real);
  std::free(real);
  return result;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A file without a name in Folder (O_TMPFILE), given one when committed
// through /proc/self/fd; -1 where the file system or the system lacks
// either.
int UnnamedFile(const std::string &folder) {
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// Gives the unnamed file Fd the name Path.
bool NameUnnamedFile(int fd, const std::string &path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

} // namespace

ReplacementFile::ReplacementFile(std::string_view target, uint32_t shareMode) : target_(RealTarget(target)) {
  const size_t slash = target_.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A pipe or a device stays what it is; a folder is no file.
    error_ = detail::NotAFileError(st.st_mode);
    SetLastError(error_);
    return;
  }
  std::string pattern = folder + "." + name + ".XXXXXX";
  fd_ = UnnamedFile(folder);
  if (fd_ >= 0) {
    unnamed_ = true;
  } else {
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
      detail::SetLastErrno(errno);
      error_ = GetLastError();
      return;
    }
    temp_ = pattern;
    fd_ = fd;
  }
  if (exists) {
    // Only the owner's group may differ for an ordinary user; the rest is
    // carried over whatever happens here.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {}
    ::fchmod(fd_, st.st_mode & 07777);
  } else {
    // A new file gets the permissions an ordinary create would give it.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  const uint32_t shareError = detail::ApplyShareMode(fd_, O_RDWR, GENERIC_READ | GENERIC_WRITE, shareMode);
  if (shareError != ERROR_SUCCESS) {
    ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    error_ = shareError;
    SetLastError(error_);
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool ReplacementFile::Commit() {
  if (fd_ < 0 || committed_) return detail::Fail(ERROR_INVALID_HANDLE);
  if (::fsync(fd_) != 0) return detail::FailErrno(errno);
  if (unnamed_) {
    // A name of its own first (a file cannot be linked over another),
    // then renamed over the target: killed in between, a whole file is
    // left under the hidden name.
    const size_t slash = target_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    for (int attempt = 0; temp_.empty(); ++attempt) {
      std::string pattern = folder + "." + name + ".XXXXXX";
      // mkstemp's name, taken and given back, for a name nobody uses.
      const int probe = ::mkstemp(pattern.data());
      if (probe < 0) return detail::FailErrno(errno);
      ::close(probe);
      ::unlink(pattern.c_str());
      if (NameUnnamedFile(fd_, pattern))
        temp_ = pattern;
      else if (errno != EEXIST || attempt == 9)
        return detail::FailErrno(errno);
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return detail::FailErrno(errno);
  committed_ = true;
  // Make the new name itself durable.
  const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

int ReplacementFile::ReleaseHandle() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

int LinkCount(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<int>(st.st_nlink);
}

bool ReserveFileSpace(int fd, int64_t size) {
  if (size <= 0) return true;
  for (;;) {
    // Blocks beyond the end are reserved without growing the file.
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return true;
    const int err = errno;
    if (err == EINTR) continue;
    // File systems that cannot reserve: the write itself will tell.
    if (err == EOPNOTSUPP || err == ENOSYS) return true;
    return detail::FailErrno(err);
  }
}

} // namespace tavrin::os
