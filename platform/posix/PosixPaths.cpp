// Paths, attributes, directory search and file operations on POSIX.
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform.h"
#include "PosixInternal.h"

namespace tavrin::os {

namespace detail {

// Offers Windows-style path and file calls on top of POSIX ones. The file operations first pass
// their paths through ResolvePath, which turns backslashes into slashes and finds existing names
// whatever their case, and then make the system call on the result. Failures go through Fail,
// FailErrno or FailPath, which set the thread's last error and return false, so that a caller can
// return them directly. A directory search reads and sorts the whole folder at the start and then
// hands out the stored entries. CopyFile chooses between a new file, a replacement and a rewrite
// in place, which all send their data through CopyData.
bool FailErrno(int err) {
  SetLastErrno(err);
  return false;
}

uint32_t NotAFileError(mode_t mode) {
  if (S_ISREG(mode)) return ERROR_SUCCESS;
  return S_ISDIR(mode) ? ERROR_ACCESS_DENIED : ERROR_NOT_SUPPORTED;
}

bool Fail(uint32_t code) {
  SetLastError(code);
  return false;
}

} // namespace detail

using detail::Fail;
using detail::FailErrno;

namespace {

// lstat does not follow a final link, so a link whose target is gone still counts as an existing
// name.
bool Exists(const std::string &native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0;
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". Leading and trailing slashes are lost
// here, and callers that need them must note them first.
std::vector<std::string> SplitComponents(std::string_view native) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= native.size()) {
    size_t end = native.find('/', start);
    if (end == std::string_view::npos) end = native.size();
    if (end > start) parts.emplace_back(native.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The entry of Folder whose name equals Name when case is ignored; the
// first in byte order when several do. Empty when there is none.
std::string FindEntryIgnoreCase(const std::string &folder, const std::string &name) {
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  while (const dirent *e = ::readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (!detail::SameNameIgnoreCase(entry, name)) continue;
    // readdir gives names in no fixed order; keeping the smallest makes the choice the same on
    // every call.
    if (best.empty() || entry < best) best = entry;
  }
  ::closedir(dir);
  return best;
}

// errno after a failed call on Path, refined the Windows way: a missing
// entry whose folder is missing too is a missing path (3).
uint32_t NotFoundCode(const std::string &native) {
  const size_t slash = native.find_last_of('/');
  // With no slash the parent is the current folder, and with the slash at 0 it is the root, so
  // only the entry itself can be missing.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  const std::string parent = native.substr(0, slash);
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// ENOENT and ENOTDIR alone do not say which part of the path failed, so the parent is looked at
// again. The other errnos keep their own text through FailErrno.
bool FailPath(int err, const std::string &native) {
  if (err == ENOENT || err == ENOTDIR) return Fail(NotFoundCode(native));
  return FailErrno(err);
}

std::string BaseName(const std::string &native) {
  std::string s = native;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  const size_t slash = s.find_last_of('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// The name decides only the hidden flag; the rest comes from the mode. A regular file ".profile"
// with mode 0444 gets ARCHIVE, READONLY and HIDDEN. NORMAL stands alone, used when no other flag
// applies, as for an owner-writable device.
uint32_t AttributesOf(const struct stat &st, std::string_view name) {
  uint32_t attrs = 0;
  if (S_ISDIR(st.st_mode))
    attrs |= FILE_ATTRIBUTE_DIRECTORY;
  else if (S_ISREG(st.st_mode))
    attrs |= FILE_ATTRIBUTE_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
  return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

} // namespace

std::string ToNative(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Walks the path from the left, keeping each component that exists as written and otherwise taking
// the entry that matches without case. With "/data/readme.txt" on disk, "\Data\README.txt" becomes
// "/data/readme.txt". From the first component without a match, the rest is copied unchanged, so a
// path still to be created gets its real parent folder.
std::string ResolvePath(std::string_view path) {
  const std::string native = ToNative(path);
  // An exact match wins over names that differ in case, and it saves reading any folder.
  if (native.empty() || Exists(native)) return native;
  const std::vector<std::string> parts = SplitComponents(native);
  const bool absolute = native[0] == '/';
  const bool trailing = native.size() > 1 && native.back() == '/';
  std::string result = absolute ? "/" : "";
  size_t i = 0;
  for (; i < parts.size(); ++i) {
    const std::string &part = parts[i];
    std::string candidate = result + part;
    if (part != "." && part != ".." && !Exists(candidate)) {
      // Result is here the folder found so far with its slash, or empty for the current folder,
      // which FindEntryIgnoreCase opens as ".".
      const std::string found = FindEntryIgnoreCase(result, part);
      if (found.empty()) break;
      candidate = result + found;
    }
    result = candidate;
    if (i + 1 < parts.size()) result += '/';
  }
  // What could not be found stays as written.
  for (; i < parts.size(); ++i) {
    result += parts[i];
    if (i + 1 < parts.size()) result += '/';
  }
  if (trailing && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

std::string GetCurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  while (!::getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return ".";
    // ERANGE means only that the buffer was too small.
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

std::string GetModuleFileName() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return {};
    // readlink adds no terminator and cuts a long target without an error, so a completely filled
    // buffer may hold a shortened path and is tried again at twice the size.
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

// Works on the text alone: links are not followed, case is not corrected and the path need not
// exist. In the folder "/home/u", "..\a\.\b" becomes "/home/a/b".
std::string GetFullPathName(std::string_view path) {
  std::string native = ToNative(path);
  if (native.empty() || native[0] != '/') {
    std::string cwd = GetCurrentDirectory();
    // A current folder of "/" already ends in the slash, so none is added.
    native = cwd + (cwd.size() > 1 ? "/" : "") + native;
  }
  const bool trailing = native.size() > 1 && native.back() == '/';
  std::vector<std::string> folded;
  for (std::string &part : SplitComponents(native)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to remove, so "/../a" stays "/a".
      if (!folded.empty()) folded.pop_back();
      continue;
    }
    folded.push_back(std::move(part));
  }
  std::string result;
  for (const std::string &part : folded) result += "/" + part;
  if (result.empty()) return "/";
  if (trailing) result += '/';
  return result;
}

uint32_t GetFileAttributes(std::string_view path) {
  const std::string native = ResolvePath(path);
  struct stat st;
  if (native.empty()) {
    Fail(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  // stat follows links, so a link shows its target's attributes, while the hidden flag comes from
  // the link's own name.
  if (::stat(native.c_str(), &st) != 0) {
    FailPath(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st, BaseName(native));
}

// Only the read-only flag has an effect. Setting it removes write permission for everybody, but
// clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
bool SetFileAttributes(std::string_view path, uint32_t attributes) {
  const std::string native = ResolvePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return FailPath(errno, native);
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // An unchanged mode skips chmod, which would fail for a user who does not own the file.
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) return FailErrno(errno);
  return true;
}

// ---- Directory search ----

namespace {

class PosixDirSearch : public DirSearch {
public:
  explicit PosixDirSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
  bool Next(FindData &data) override {
    if (index_ >= entries_.size()) return Fail(ERROR_NO_MORE_FILES);
    // The entry is moved out, so each one can be handed over only once; the index never goes back.
    data = std::move(entries_[index_++]);
    return true;
  }

private:
  std::vector<FindData> entries_;
  size_t index_ = 0;
};

FindData MakeFindData(int dirFd, const std::string &name) {
  FindData d;
  d.Name = name;
  struct stat st;
  // The first call follows a link; the second describes the link itself when its target is gone.
  // If both fail, for example because the entry was just deleted, the name is still listed with
  // plain attributes.
  if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    d.Attributes = FILE_ATTRIBUTE_NORMAL;
    return d;
  }
  d.Attributes = AttributesOf(st, name);
  d.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  d.WriteTime = static_cast<int64_t>(st.st_mtime);
  return d;
}

} // namespace

// Splits "logs\*.txt" into the folder "logs/" and the mask "*.txt". Only the folder is resolved
// against the disk, since the mask is a pattern and not a name. Returns null with the last error
// set when the folder cannot be read or nothing matches.
std::unique_ptr<DirSearch> FindFirstFile(std::string_view pattern, FindData &first) {
  const std::string native = ToNative(pattern);
  const size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : native.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  if (!folder.empty()) folder = ResolvePath(folder);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (mask.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) {
    const int err = errno;
    // ErrnoToError would turn ENOENT into a missing file, but here it is the folder that is
    // missing.
    Fail(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrnoToError(err));
    return nullptr;
  }
  std::vector<FindData> entries;
  const int dirFd = ::dirfd(dir);
  while (const dirent *e = ::readdir(dir)) {
    const std::string name(e->d_name);
    // dirFd belongs to dir, so the details must be read before closedir.
    if (detail::MatchesNameMask(name, mask)) entries.push_back(MakeFindData(dirFd, name));
  }
  ::closedir(dir);
  if (entries.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  detail::SortListing(entries);
  auto search = std::make_unique<PosixDirSearch>(std::move(entries));
  // Cannot fail, because an empty list has returned above.
  search->Next(first);
  SetLastError(ERROR_SUCCESS);
  return search;
}

// ---- File operations ----

bool CreateDirectory(std::string_view path) {
  // Trailing slashes are cut because NotFoundCode takes the text before the last slash as the
  // parent: for "/a/b/" it would test "/a/b", the folder being made, instead of "/a".
  std::string native = ResolvePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (::mkdir(native.c_str(), 0777) != 0) return FailPath(errno, native);
  return true;
}

bool RemoveDirectory(std::string_view path) {
  std::string native = ResolvePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // A link to a folder goes as a link; the folder it names stays.
  struct stat st;
  // The slashes are already cut, as lstat on "link/" would follow the link. The second stat then
  // overwrites st with the target's status. A link that leads to no folder falls through to rmdir,
  // which refuses it with ENOTDIR.
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(native.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    if (::unlink(native.c_str()) != 0) return FailErrno(errno);
    return true;
  }
  if (::rmdir(native.c_str()) != 0) {
    const int err = errno;
    if (err == ENOTDIR) return Fail(ERROR_DIRECTORY);
    // POSIX lets rmdir report a folder with entries as EEXIST or ENOTEMPTY; the general mapping
    // would turn EEXIST into ERROR_ALREADY_EXISTS.
    if (err == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return FailPath(err, native);
  }
  return true;
}

// The checks come before unlink because POSIX asks for write permission on the folder, not on the
// file, and would remove a read-only file. lstat makes a link count as itself, so the link goes
// and its target stays.
bool DeleteFile(std::string_view path) {
  const std::string native = ResolvePath(path);
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) return FailPath(errno, native);
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  // A read-only file cannot be deleted until it is made writable.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(native.c_str()) != 0) return FailErrno(errno);
  return true;
}

namespace {

// Writes the whole of In to Out from their current positions; of a source
// of unknown size (Source as it was opened) no more than the copy limit.
// False with the last error set.
bool CopyData(int in, int out, const struct stat &source) {
  // A negative limit means none. A size of 0 counts as unknown, since files such as those in /proc
  // report 0 and still have data.
  const int64_t limit = detail::SizeUnknown(source.st_mode, source.st_size) ? kUnknownSizeCopyLimit : -1;
  return detail::ReadToEnd(in, limit, [out](const char *data, size_t size) {
    for (size_t done = 0; done < size;) {
      // write may take only part of the piece, so the loop goes on from done until all of it is
      // out.
      const ssize_t w = ::write(out, data + done, size - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return FailErrno(errno);
      }
      done += static_cast<size_t>(w);
    }
    return true;
  });
}

// The copy takes over the source's permissions and modification time.
void TakeOverModeAndTimes(int out, const struct stat &sst) {
  // Must run after the data is written, because a later write would set the modification time
  // anew.
  const struct timespec times[2] = {sst.st_atim, sst.st_mtim};
  ::futimens(out, times);
  ::fchmod(out, sst.st_mode & 07777);
}

// A new target, made here: removed again when the copy fails.
bool CopyToNewFile(int in, const std::string &dst, const struct stat &sst) {
  // O_EXCL makes sure the file is ours, so removing it on failure cannot delete somebody else's.
  // Mode 0600 keeps other users out until the source's permissions are set.
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return errno == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailPath(errno, dst);
  bool ok = CopyData(in, out, sst);
  if (ok) TakeOverModeAndTimes(out, sst);
  // Some file systems report a failed write only on close. An earlier error is kept, as it is the
  // cause.
  if (::close(out) != 0 && ok) ok = FailErrno(errno);
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

// An existing target rewritten in place (it has other names that a
// replacement would cut off): room for the whole copy is reserved before
// the old content is touched.
bool CopyInPlace(int in, const std::string &dst, const struct stat &sst) {
  // There is no O_TRUNC, so the old content is still whole if the reservation fails.
  const int out = ::open(dst.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (out < 0) return FailPath(errno, dst);
  struct stat dst_st;
  if (::fstat(out, &dst_st) != 0 || !S_ISREG(dst_st.st_mode)) {
    ::close(out);
    return Fail(ERROR_NOT_SUPPORTED);
  }
  if (!ReserveFileSpace(out, static_cast<int64_t>(sst.st_size))) {
    ::close(out);
    return false;
  }
  bool ok = CopyData(in, out, sst);
  if (ok) {
    // The old content may be longer: after copying 60 bytes over a file of 100 the position is 60,
    // and the cut drops the 40 old bytes left behind.
    const off_t end = ::lseek(out, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(out, end) != 0) ok = FailErrno(errno);
  }
  if (ok) TakeOverModeAndTimes(out, sst);
  if (::close(out) != 0 && ok) ok = FailErrno(errno);
  return ok;
}

// An existing target replaced in one step: a failure leaves it whole.
// Result: 1 done, 0 failed, -1 the folder takes no new file (the caller
// rewrites in place).
int CopyByReplacement(int in, const std::string &dst, const struct stat &sst) {
  ReplacementFile replacement(dst);
  if (!replacement.IsOpen()) {
    const uint32_t code = replacement.Error();
    // Only these two codes lead to a rewrite in place; another error, such as a full disk, ends
    // the copy.
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ? -1 : 0;
  }
  if (!CopyData(in, replacement.Handle(), sst)) return 0;
  TakeOverModeAndTimes(replacement.Handle(), sst);
  return replacement.Commit() ? 1 : 0;
}

} // namespace

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists) {
  const std::string src = ResolvePath(source);
  const std::string dst = ResolvePath(target);
  struct stat sst;
  if (::stat(src.c_str(), &sst) != 0) return FailPath(errno, src);
  if (const uint32_t code = detail::NotAFileError(sst.st_mode)) return Fail(code);
  struct stat dst_st;
  // stat follows links, so a link without a target counts as absent here; the exclusive open in
  // CopyToNewFile then fails with ERROR_FILE_EXISTS.
  const bool existed = ::stat(dst.c_str(), &dst_st) == 0;
  if (existed) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst_st.st_mode) || (dst_st.st_mode & S_IWUSR) == 0) return Fail(ERROR_ACCESS_DENIED);
    // Device and inode show that both paths name one file, also through a link. Copying it onto
    // itself would overwrite the data being read.
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    if (const uint32_t code = detail::NotAFileError(dst_st.st_mode)) return Fail(code);
  }
  // Non-blocking until the type is checked again on the open file.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (in < 0) return FailPath(errno, src);
  struct stat opened;
  if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(in);
    return Fail(ERROR_NOT_SUPPORTED);
  }
  // A file of unknown size may have no data yet: it is read without waiting.
  if (!detail::SizeUnknown(opened.st_mode, opened.st_size)) ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // From here on the size, mode and times are those of the file really opened, which may have
  // replaced the one checked by path.
  sst = opened;

  bool ok;
  if (!existed) {
    // A file that appears meanwhile is left alone (80).
    ok = CopyToNewFile(in, dst, sst);
  } else {
    // A target with a single name is replaced. With more hard links it goes straight to the
    // rewrite in place, so that its other names see the new content too.
    int result = dst_st.st_nlink <= 1 ? CopyByReplacement(in, dst, sst) : -1;
    if (result < 0) result = ::lseek(in, 0, SEEK_SET) == 0 && CopyInPlace(in, dst, sst) ? 1 : 0;
    ok = result == 1;
  }
  ::close(in);
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok;
}

bool MoveFile(std::string_view source, std::string_view target) {
  const std::string src = ResolvePath(source);
  const std::string dst = ResolvePath(target);
  // rename works only within one file system; across two it fails with EXDEV, reported as
  // ERROR_NOT_SAME_DEVICE.
  if (::rename(src.c_str(), dst.c_str()) != 0) return FailPath(errno, src);
  return true;
}

// The path is ignored, so every path gets the same answer.
uint32_t GetDriveType(std::string_view) { return 1; }

std::string GetTempPath() {
  const char *tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps path.back() valid below.
  std::string path = tmp && *tmp ? tmp : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

// Creates the empty file as well as choosing its name, so the name is taken when the caller gets
// it. The prefix "report" and the number 0x1A2F give "rep1A2F.tmp". Returns an empty string with
// the last error set on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
  std::string dir = ResolvePath(folder);
  if (dir.empty()) dir = "./";
  if (dir.back() != '/') dir += '/';
  const std::string pre(prefix.substr(0, 3));
  for (int attempt = 0; attempt < 1000; ++attempt) {
    uint16_t unique = 0;
    // Without random bytes the attempt number serves instead; attempt 0 gives 0 and is skipped
    // below.
    if (::getrandom(&unique, sizeof unique, 0) != sizeof unique) unique = static_cast<uint16_t>(attempt);
    if (unique == 0) continue;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", unique);
    const std::string name = dir + pre + hex + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      SetLastError(ERROR_SUCCESS);
      return name;
    }
    // Only a name already taken is worth another try; a missing or read-only folder would fail
    // each time.
    if (errno != EEXIST) {
      FailPath(errno, name);
      return {};
    }
  }
  Fail(ERROR_FILE_EXISTS);
  return {};
}

} // namespace tavrin::os
