// Replacing a file in one step: a new file '.NAME.XXXXXX' in the target's folder,
// flushed to disk and renamed over the target through a second handle on
// it (the first stays open on the file at the target's name). A process
// killed while writing leaves the hidden file behind.
#include "WinInternal.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace tavrin::os {

namespace {

// The file a path names once links are followed; the full path itself when
// there is nothing there yet.
std::wstring RealTarget(std::string_view path) {
  const std::wstring wide = detail::ToWide(GetFullPathName(path));
  const HANDLE h = ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return wide;
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return wide;
  buffer.resize(n);
  // '\\?\C:\...' back to 'C:\...'; other forms (a share) stay as they are.
  if (buffer.rfind(L"\\\\?\\", 0) == 0 && buffer.size() > 6 && buffer[5] == L':') buffer.erase(0, 4);
  return buffer;
}

// Renames the open file to Target, replacing it. POSIX semantics first
// (Windows 10 and later): the old file goes even while others hold it
// open, as the callers expect; else the classic rename, which a target
// held open refuses.
bool RenameHandle(HANDLE h, const std::wstring &target) {
  std::vector<char> storage(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto *info = reinterpret_cast<FILE_RENAME_INFO *>(storage.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  info->FileName[target.size()] = L'\0';
  // FileRenameInfoEx: the flags in place of ReplaceIfExists.
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  const DWORD flags = kReplaceIfExists | kPosixSemantics;
  std::memcpy(storage.data(), &flags, sizeof flags);
  if (::SetFileInformationByHandle(h, kFileRenameInfoEx, info, static_cast<DWORD>(storage.size()))) return true;
  std::memset(storage.data(), 0, sizeof flags);
  info->ReplaceIfExists = TRUE;
  return ::SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(storage.size()));
}

} // namespace

ReplacementFile::ReplacementFile(std::string_view target, uint32_t shareMode) {
  const std::wstring real = RealTarget(target);
  target_ = detail::ToUtf8(real);
  const DWORD attributes = ::GetFileAttributesW(real.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error_ = ERROR_ACCESS_DENIED;
    SetLastError(error_);
    return;
  }
  const size_t slash = real.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : real.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? real : real.substr(slash + 1);
  // The new file keeps the old one's attributes. Its temporary name
  // begins with '.', but no hidden attribute marks it: the attribute would
  // go with it to the target's name, where a later CreateFile without it
  // would be refused.
  const DWORD keep = exists ? attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED)
                            : 0;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const Guid g = CreateGuid();
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L".%06X", static_cast<unsigned>(g.Data1 & 0xFFFFFF));
    const std::wstring temp = folder + L"." + name + suffix;
    // No DELETE access: other programs open a file held with it only when
    // they share deletion, which few do. The rename takes a handle of its
    // own.
    const HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE, shareMode | FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, keep ? keep : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      detail::SetLastSystemError();
      error_ = GetLastError();
      return;
    }
    fd_ = detail::DescriptorOf(h);
    if (fd_ < 0) {
      ::DeleteFileW(temp.c_str());
      error_ = GetLastError();
      return;
    }
    temp_ = detail::ToUtf8(temp);
  }
  if (fd_ < 0) {
    error_ = ERROR_FILE_EXISTS;
    SetLastError(error_);
  }
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) CloseFile(fd_);
  if (!committed_ && !temp_.empty()) ::DeleteFileW(detail::ToWide(temp_).c_str());
}

bool ReplacementFile::Commit() {
  if (fd_ < 0 || committed_) return detail::Fail(ERROR_INVALID_HANDLE);
  const HANDLE h = detail::HandleOf(fd_);
  if (!::FlushFileBuffers(h)) return detail::FailSystem();
  const std::wstring target = detail::ToWide(target_);
  const std::wstring temp = detail::ToWide(temp_);
  // The same file as the held handle, whatever its name leads to now, with
  // the access a rename needs; gone again once it is done.
  const HANDLE renamer = ::ReOpenFile(h, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  const bool renamed = renamer != INVALID_HANDLE_VALUE && RenameHandle(renamer, target);
  if (renamer != INVALID_HANDLE_VALUE) ::CloseHandle(renamer);
  if (!renamed && !::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return detail::FailSystem();
  committed_ = true;
  SetLastError(ERROR_SUCCESS);
  return true;
}

int ReplacementFile::ReleaseHandle() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

} // namespace tavrin::os
