// Files: CreateFileW with its access rights, share modes and dispositions,
// behind the C runtime's descriptors; reading, writing and the status of
// open files.
#include "WinInternal.h"

#include <io.h>

#include <algorithm>
#include <vector>

namespace tavrin::os {

namespace detail {

// Opens, reads, writes, examines and copies files through C runtime descriptors, fetching the
// Win32 handle behind the descriptor for each operation. CreateFile checks the request, opens the
// handle and gives it to DescriptorOf; from then on CloseFile closes both. The whole-file readers
// run on CreateFile and ReadFile, while CopyFileRange works at explicit offsets and restores both
// file positions. Identity is judged by volume serial number and file index, not by path text. A
// negative descriptor becomes INVALID_HANDLE_VALUE.
HANDLE HandleOf(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int DescriptorOf(HANDLE handle) {
  // No flags: the descriptor only carries the handle, which every call here
  // reads and writes itself (the runtime's text mode never applies), and
  // the handle is not inherited (CreateFileW's default).
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
  if (fd < 0) {
    ::CloseHandle(handle);
    Fail(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

// Compares what the paths lead to, so two hard links or two spellings of one file count as the
// same. If either path cannot be opened the answer is false.
bool SameFilePath(const std::wstring &a, const std::wstring &b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  const auto info = [](const std::wstring &path, BY_HANDLE_FILE_INFORMATION &out) {
    // Access 0 asks for metadata only, so another program's share mode for reading and writing
    // does not stand in the way. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened.
    const HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::GetFileInformationByHandle(h, &out);
    ::CloseHandle(h);
    return ok;
  };
  return info(a, ia) && info(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

} // namespace detail

using detail::Fail;
using detail::FailSystem;
using detail::HandleOf;

int CreateFile(std::string_view path, uint32_t access, uint32_t shareMode, uint32_t disposition,
               uint32_t flagsAndAttributes) {
  // The dispositions are consecutive numbers from CREATE_NEW to TRUNCATE_EXISTING, so two
  // comparisons cover them.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Win32 demands write access for truncation; the request is turned down before the path is
  // looked at.
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const std::wstring wide = detail::WidePath(path);
  // Devices and pipes are refused before they are opened: opening a pipe
  // may wait for its other end.
  if (wide.rfind(L"\\\\.\\", 0) == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  // A read-only file is refused for writing and replacing, also where the
  // system would let the user write it (Wine run by the superuser).
  if (disposition != CREATE_NEW && ((access & GENERIC_WRITE) || disposition == CREATE_ALWAYS)) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return -1;
    }
  }
  // Deleting and renaming are always shared, as on POSIX: a file held open
  // can still be replaced in one step (ReplacementFile), which the callers
  // rely on; the share mode rules reading and writing only.
  const HANDLE h = ::CreateFileW(wide.c_str(), access, shareMode | FILE_SHARE_DELETE, nullptr, disposition,
                                 flagsAndAttributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    detail::SetLastSystemError();
    return -1;
  }
  // Read at once, because a successful open also reports through the last error whether the file
  // was already there, and the calls below may change it.
  const DWORD opened = ::GetLastError();
  // Some device names, such as NUL, open without the "\\.\" prefix, so the opened handle is tested
  // as well.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  const int fd = detail::DescriptorOf(h);
  if (fd < 0) return -1;
  // Success can still leave ERROR_ALREADY_EXISTS: it tells the caller that CREATE_ALWAYS or
  // OPEN_ALWAYS found a file instead of making one. Other successful opens clear the code.
  SetLastError((disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) && opened == ERROR_ALREADY_EXISTS
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return fd;
}

// The descriptor owns its handle, so _close ends both; a separate CloseHandle would close the
// handle twice.
void CloseFile(int fd) {
  if (fd >= 0) ::_close(fd);
}

// Returns the bytes read, 0 at the end of the data and -1 on failure.
int64_t ReadFile(int fd, void *buffer, int64_t count) {
  DWORD got = 0;
  // Win32 takes a 32-bit count, so one call moves at most 1 GiB. A request for 3 GiB gives back 1
  // GiB at most, and the caller has to ask again for the rest.
  const DWORD want = static_cast<DWORD>(std::min<int64_t>(count, 1 << 30));
  if (::ReadFile(HandleOf(fd), buffer, want, &got, nullptr)) return got;
  const DWORD error = ::GetLastError();
  // A pipe whose writer has closed its end is treated as the end of the data, not as a failure.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  SetLastError(error);
  return -1;
}

int64_t WriteFile(int fd, const void *buffer, int64_t count) {
  DWORD put = 0;
  // The same 1 GiB cap as for reading: a result below the count is not an error, and the caller
  // goes on from there.
  const DWORD want = static_cast<DWORD>(std::min<int64_t>(count, 1 << 30));
  if (::WriteFile(HandleOf(fd), buffer, want, &put, nullptr)) return put;
  detail::SetLastSystemError();
  return -1;
}

int64_t SetFilePointer(int fd, int64_t offset, uint32_t moveMethod) {
  LARGE_INTEGER distance, position;
  distance.QuadPart = offset;
  // Gives back the new position. An offset of 0 with FILE_CURRENT therefore asks for the position
  // without moving it, as CopyFileRange does.
  if (!::SetFilePointerEx(HandleOf(fd), distance, &position, moveMethod)) {
    detail::SetLastSystemError();
    return -1;
  }
  return position.QuadPart;
}

bool SetFileSize(int fd, int64_t size) {
  const HANDLE h = HandleOf(fd);
  // Setting the end through the handle's information leaves the file position alone, where
  // SetEndOfFile would cut at that position.
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info) ? true : FailSystem();
}

// Hands out the runtime's fixed descriptors, not Win32 handles, so the results fit the other
// functions here.
int GetStdHandle(uint32_t which) {
  switch (which) {
  case STD_INPUT_HANDLE: return 0;
  case STD_OUTPUT_HANDLE: return 1;
  case STD_ERROR_HANDLE: return 2;
  default: SetLastError(ERROR_INVALID_PARAMETER); return -1;
  }
}

bool IsTerminal(int fd) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || h == nullptr || ::GetFileType(h) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  // Other character devices, such as NUL, also pass the type test; only a console has a console
  // mode.
  return ::GetConsoleMode(h, &mode) != 0;
}

// ---- Reading whole files ----

namespace {

// The size of the open file; -1 when the system gives none (0 counts as
// unknown too: see "Files of unknown size").
int64_t KnownSize(HANDLE h) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(h, &size) || size.QuadPart <= 0) return -1;
  return size.QuadPart;
}

int OpenToReadThrough(std::string_view path) {
  // Sharing everything lets a file be read while another program holds it open for writing.
  return CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
}

} // namespace

// Reads from the current position, not from the start, in pieces of up to 64 KiB until a read
// returns 0. After a failure the content is empty.
bool ReadFileToEnd(int fd, std::string &content, int64_t unknownSizeLimit) {
  content.clear();
  // The limit counts only when the size is unknown; -1 turns it off, and so does a negative
  // argument.
  const int64_t limit = KnownSize(HandleOf(fd)) < 0 ? unknownSizeLimit : -1;
  std::vector<char> buffer(size_t{1} << 16);
  int64_t total = 0;
  for (;;) {
    const int64_t n = ReadFile(fd, buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n == 0) break;
    if (n < 0) {
      // Swapping with an empty string gives the memory back, which clear need not do.
      std::string().swap(content);
      return false;
    }
    total += n;
    // Tested before appending, so the content never grows past the limit. With a limit of 100000
    // and two full reads of 65536, the total of 131072 fails and the second piece is not added.
    if (limit >= 0 && total > limit) {
      std::string().swap(content);
      return Fail(ERROR_FILE_TOO_LARGE);
    }
    content.append(buffer.data(), static_cast<size_t>(n));
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool ReadWholeFile(std::string_view path, std::string &content, int64_t unknownSizeLimit) {
  content.clear();
  const int fd = OpenToReadThrough(path);
  if (fd < 0) return false;
  const bool ok = ReadFileToEnd(fd, content, unknownSizeLimit);
  // Carried across the close, so the caller sees the code of the read.
  const uint32_t error = GetLastError();
  CloseFile(fd);
  SetLastError(error);
  return ok;
}

bool ReadFileStart(std::string_view path, std::string &content, size_t count) {
  content.clear();
  const int fd = OpenToReadThrough(path);
  if (fd < 0) return false;
  // The string is sized for the full count and trimmed at the end. A count of 100 on a 40-byte
  // file reads 40, then 0, and leaves 40 bytes; a short file is a success.
  content.resize(count);
  size_t got = 0;
  // One read may bring less than asked for, so the rest is requested until the count is reached or
  // the file ends.
  while (got < count) {
    const int64_t n = ReadFile(fd, content.data() + got, static_cast<int64_t>(count - got));
    if (n < 0) {
      const uint32_t error = GetLastError();
      CloseFile(fd);
      content.clear();
      return Fail(error);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  CloseFile(fd);
  content.resize(got);
  SetLastError(ERROR_SUCCESS);
  return true;
}

// ---- Status ----

namespace {

void FillStatus(const BY_HANDLE_FILE_INFORMATION &info, bool disk, FileStatus &status) {
  status.Device = info.dwVolumeSerialNumber;
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967301.
  status.Index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
  status.Directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.Size = status.Directory ? 0 : static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
  status.WriteTime = detail::UnixTime(info.ftLastWriteTime);
  status.LinkCount = static_cast<int>(info.nNumberOfLinks);
  status.RegularFile = !status.Directory && disk;
  status.ReadOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Shared by the path and descriptor forms of GetFileStatus. The status is left untouched when the
// query fails.
bool StatusOf(HANDLE h, FileStatus &status) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return FailSystem();
  FillStatus(info, ::GetFileType(h) == FILE_TYPE_DISK, status);
  return true;
}

} // namespace

bool GetFileStatus(std::string_view path, FileStatus &status) {
  // Opened for metadata only, folders included. A symbolic link is followed, so the status is that
  // of its target.
  const HANDLE h =
      ::CreateFileW(detail::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailSystem();
  const bool ok = StatusOf(h, status);
  ::CloseHandle(h);
  return ok;
}

bool GetFileStatus(int fd, FileStatus &status) { return StatusOf(HandleOf(fd), status); }

bool IsSymbolicLink(std::string_view path) {
  // The attributes are those of the link itself, not of its target. Any reparse point counts, a
  // junction too; a path that cannot be examined gives false.
  const DWORD attributes = ::GetFileAttributesW(detail::WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int LinkCount(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  // 0 stands for a failed query, and this layer's last error stays as it was.
  if (!::GetFileInformationByHandle(HandleOf(fd), &info)) return 0;
  return static_cast<int>(info.nNumberOfLinks);
}

// ---- Working on open files ----

namespace {

// A read or write at Offset; the file position is put back afterwards by
// the caller.
bool TransferAt(HANDLE h, bool write, char *data, DWORD count, int64_t offset, DWORD &done) {
  // On a synchronous handle this structure only supplies the offset; the call still finishes
  // before it returns. An offset of 5 GiB splits into OffsetHigh 1 and Offset 1073741824.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  if (write) return ::WriteFile(h, data, count, &done, &at);
  if (::ReadFile(h, data, count, &done, &at)) return true;
  // Reading at an offset at or past the end fails with this code, where a plain read would succeed
  // with 0 bytes. It is turned into the latter.
  if (::GetLastError() == ERROR_HANDLE_EOF) {
    done = 0;
    return true;
  }
  return false;
}

} // namespace

bool CopyFileRange(int sourceFd, int64_t sourceOffset, int targetFd, int64_t targetOffset, int64_t count) {
  if (count < 0 || sourceOffset < 0 || targetOffset < 0) return Fail(ERROR_INVALID_PARAMETER);
  const HANDLE in = HandleOf(sourceFd), out = HandleOf(targetFd);
  // Reads and writes at an offset move the position of a synchronous handle.
  const int64_t inPosition = SetFilePointer(sourceFd, 0, FILE_CURRENT);
  const int64_t outPosition = SetFilePointer(targetFd, 0, FILE_CURRENT);
  // At most 1 MiB is copied per round. The lower bound of 1 keeps the buffer non-empty when the
  // count is 0 and the loop does not run.
  std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(count, 1, 1 << 20)));
  bool ok = true;
  while (ok && count > 0) {
    DWORD got = 0;
    if (!TransferAt(in, false, buffer.data(), static_cast<DWORD>(std::min<int64_t>(count, buffer.size())), sourceOffset,
                    got)) {
      ok = FailSystem();
      break;
    }
    if (got == 0) {
      ok = Fail(ERROR_GEN_FAILURE); // the source ends early
      break;
    }
    // A write may take fewer bytes than offered, so the next one starts where it stopped.
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!TransferAt(out, true, buffer.data() + done, got - done, targetOffset + done, put)) {
        ok = FailSystem();
        // This leaves the inner loop only. The outer one stops at its test of ok, so the offsets
        // advanced below are not used again.
        break;
      }
      done += put;
    }
    sourceOffset += got;
    targetOffset += got;
    count -= got;
  }
  // Saved first, because restoring the positions can set an error of its own. A position that
  // could not be read is -1 and is not restored.
  const uint32_t error = GetLastError();
  if (inPosition >= 0) SetFilePointer(sourceFd, inPosition, FILE_BEGIN);
  if (outPosition >= 0) SetFilePointer(targetFd, outPosition, FILE_BEGIN);
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

// Only a full disk counts as failure; a size of 0 or less needs nothing.
bool ReserveFileSpace(int fd, int64_t size) {
  if (size <= 0) return true;
  FILE_STANDARD_INFO standard{};
  const HANDLE h = HandleOf(fd);
  // Returning here is more than a shortcut: setting an allocation smaller than the file's data
  // would cut the file.
  if (::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) &&
      standard.AllocationSize.QuadPart >= size)
    return true;
  // Room beyond the end is allocated without changing the size.
  FILE_ALLOCATION_INFO info{};
  info.AllocationSize.QuadPart = size;
  if (::SetFileInformationByHandle(h, FileAllocationInfo, &info, sizeof info)) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return Fail(ERROR_DISK_FULL);
  return true; // file systems that cannot reserve: the write itself will tell
}

bool FlushFileBuffers(int fd) { return ::FlushFileBuffers(HandleOf(fd)) ? true : FailSystem(); }

// Tells whether the path still leads to the open file, for instance after a rename or replacement.
// False can also mean that a query failed, and only then is the last error set.
bool SameFile(int fd, std::string_view path) {
  BY_HANDLE_FILE_INFORMATION open{}, named{};
  if (!::GetFileInformationByHandle(HandleOf(fd), &open)) return FailSystem();
  const HANDLE h =
      ::CreateFileW(detail::WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FailSystem();
  const bool ok = ::GetFileInformationByHandle(h, &named);
  ::CloseHandle(h);
  if (!ok) return FailSystem();
  return open.dwVolumeSerialNumber == named.dwVolumeSerialNumber && open.nFileIndexHigh == named.nFileIndexHigh &&
         open.nFileIndexLow == named.nFileIndexLow;
}

} // namespace tavrin::os
