// Paths, attributes, folder search and file operations on the W functions.
#include "WinInternal.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tavrin::os {

namespace detail {

// Converts between the program's UTF-8 and the UTF-16 of the W functions, and runs path queries,
// folder searches and file operations through them. Each conversion first asks for the length and
// then fills a string of that size. Paths go in through WidePath, which also turns the slashes,
// and results come back through ToUtf8. A folder search reads and sorts the whole listing before
// it hands out the first entry. Replacing a file by copying goes through a temporary neighbour, so
// the target changes in a single move.
std::wstring ToWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(65001, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string ToUtf8(std::wstring_view wide) {
  // The conversion function treats a length of 0 as an error, so empty text is answered here.
  if (wide.empty()) return {};
  const int n =
      ::WideCharToMultiByte(65001, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(65001, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::wstring WidePath(std::string_view path) { return ToWide(ToNative(path)); }

int64_t UnixTime(const FILETIME &time) {
  const int64_t ticks = static_cast<int64_t>(uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
  // File times count 100-nanosecond ticks from 1601, and the subtracted constant is the distance
  // to 1970. 116444736010000000 ticks leave 10000000, which is 1 second. Fractions of a second are
  // dropped.
  return (ticks - 116444736000000000LL) / 10000000LL;
}

} // namespace detail

using detail::Fail;
using detail::FailSystem;
using detail::ToUtf8;
using detail::WidePath;

namespace {

// A W function that fills a buffer and returns the length it needs.
template <typename Call> std::wstring FillBuffer(Call call) {
  // The callers' functions return the length without the final zero when the text fits, and the
  // size needed with it when it does not. A path of 300 characters first gives 301, the buffer
  // grows to 302, and the second call gives 300. The loop also copes with a value that grows
  // between two calls.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(static_cast<size_t>(n) + 1);
  }
}

// Any failure to read the attributes counts as not existing, a refused access too.
bool Exists(const std::wstring &path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

std::string ToNative(std::string_view path) {
  std::string s(path);
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// The file system ignores letter case itself; the path is given back with
// the stored case of the components that exist.
std::string ResolvePath(std::string_view path) {
  const std::string native = ToNative(path);
  if (native.empty()) return native;
  const std::wstring wide = detail::ToWide(native);
  size_t end = wide.size();
  // Drops one component at a time from the end until the rest exists, then joins its stored
  // spelling to the untouched tail. If only C:\Work exists, "C:\WORK\New\a.txt" becomes
  // "C:\Work\New\a.txt".
  while (end > 0) {
    const std::wstring head = wide.substr(0, end);
    if (Exists(head)) {
      const std::wstring stored =
          FillBuffer([&](wchar_t *b, DWORD n) { return ::GetLongPathNameW(head.c_str(), b, n); });
      if (stored.empty()) return native;
      return ToUtf8(stored + wide.substr(end));
    }
    const size_t slash = wide.find_last_of(L'\\', end - 1);
    // Nothing is left to try without a backslash, or with only the leading one; the path then goes
    // back with just its slashes turned.
    if (slash == std::wstring::npos || slash == 0) break;
    end = slash;
  }
  return native;
}

std::string GetCurrentDirectory() {
  std::wstring dir = FillBuffer([](wchar_t *b, DWORD n) { return ::GetCurrentDirectoryW(n, b); });
  if (dir.empty()) return ".";
  // The length test keeps the backslash of a root such as "C:\", which would otherwise name the
  // drive's current folder.
  if (dir.size() > 3 && dir.back() == L'\\') dir.pop_back();
  return ToUtf8(dir);
}

std::string GetModuleFileName() {
  // FillBuffer does not fit here: when the name is too long this function returns the buffer's
  // size, not the length needed. So the buffer doubles, from 260 to 520 and on, until the result
  // is smaller than it.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return ToUtf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetFullPathName(std::string_view path) {
  // An empty path stands for the current folder.
  const std::wstring wide = WidePath(path.empty() ? std::string_view(".") : path);
  const std::wstring full =
      FillBuffer([&](wchar_t *b, DWORD n) { return ::GetFullPathNameW(wide.c_str(), n, b, nullptr); });
  return full.empty() ? ToNative(path) : ToUtf8(full);
}

uint32_t GetFileAttributes(std::string_view path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  // The last error is set only on failure; a successful query leaves the earlier code in place.
  if (attributes == INVALID_FILE_ATTRIBUTES) detail::SetLastSystemError();
  return attributes;
}

bool SetFileAttributes(std::string_view path, uint32_t attributes) {
  return ::SetFileAttributesW(WidePath(path).c_str(), attributes) ? true : FailSystem();
}

// ---- Folder search ----

namespace {

// Walks a finished listing held in memory, so changes made to the folder after the search began do
// not show. Entries are moved out, and each can be handed out once.
class WinDirSearch : public DirSearch {
public:
  explicit WinDirSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
  bool Next(FindData &data) override {
    if (index_ >= entries_.size()) return Fail(ERROR_NO_MORE_FILES);
    data = std::move(entries_[index_++]);
    return true;
  }

private:
  std::vector<FindData> entries_;
  size_t index_ = 0;
};

} // namespace

std::unique_ptr<DirSearch> FindFirstFile(std::string_view pattern, FindData &first) {
  const std::string native = ToNative(pattern);
  const size_t slash = native.find_last_of('\\');
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  if (mask.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  WIN32_FIND_DATAW data{};
  // The system is asked for every name, and the mask is applied below by MatchesNameMask, so that
  // function alone decides what matches.
  const HANDLE find = ::FindFirstFileExW(detail::ToWide(folder + "*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A search that cannot start reports the path, while a folder that was read without a match
    // reports the file further down. Callers can tell the two apart.
    Fail(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return nullptr;
  }
  std::vector<FindData> entries;
  do {
    // In a do-while loop continue goes to the condition, so the next entry is still fetched.
    if (!detail::MatchesNameMask(ToUtf8(data.cFileName), mask)) continue;
    FindData d;
    d.Name = ToUtf8(data.cFileName);
    d.Attributes = data.dwFileAttributes;
    d.Size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? 0
                 : static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    d.WriteTime = detail::UnixTime(data.ftLastWriteTime);
    entries.push_back(std::move(d));
  } while (::FindNextFileW(find, &data));
  // Taken before FindClose can change it. Only ERROR_NO_MORE_FILES means the listing is complete;
  // after any other code the entries gathered so far are dropped.
  const DWORD error = ::GetLastError();
  ::FindClose(find);
  if (error != ERROR_NO_MORE_FILES) {
    Fail(error);
    return nullptr;
  }
  if (entries.empty()) {
    Fail(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  detail::SortListing(entries);
  auto search = std::make_unique<WinDirSearch>(std::move(entries));
  // The first entry leaves through the parameter, so the caller's first Next gives the second. The
  // list is not empty here, so this call succeeds.
  search->Next(first);
  SetLastError(ERROR_SUCCESS);
  return search;
}

// ---- File operations ----

bool CreateDirectory(std::string_view path) {
  return ::CreateDirectoryW(WidePath(path).c_str(), nullptr) ? true : FailSystem();
}

bool RemoveDirectory(std::string_view path) {
  // Trailing backslashes are removed next, but a root of three characters such as "C:\" keeps its
  // own.
  std::wstring wide = WidePath(path);
  while (wide.size() > 3 && wide.back() == L'\\') wide.pop_back();
  if (::RemoveDirectoryW(wide.c_str())) return true;
  const DWORD error = ::GetLastError();
  // Windows says "invalid name" of a file given as a folder.
  if (error == ERROR_INVALID_NAME) {
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
  }
  return Fail(error);
}

bool DeleteFile(std::string_view path) { return ::DeleteFileW(WidePath(path).c_str()) ? true : FailSystem(); }

namespace {

// A hidden name, not yet taken, beside Target: '.NAME.XXXXXX'.
std::wstring HiddenSibling(const std::wstring &target) {
  // Staying in the target's folder keeps the later move on one volume, where it is a rename.
  const size_t slash = target.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);
  const Guid g = CreateGuid();
  wchar_t suffix[16];
  // The low 24 bits of a fresh GUID give six hexadecimal digits, padded with zeros: 0x12ABCDEF
  // becomes ".ABCDEF". With the final zero that is 8 of the 16 characters.
  std::swprintf(suffix, 16, L".%06X", static_cast<unsigned>(g.Data1 & 0xFFFFFF));
  return folder + L"." + name + suffix;
}

} // namespace

// The copy takes the source's attributes and modification time (CopyFileW
// does); an existing target is replaced in one step: the copy is made under
// a hidden name beside it and moved over it.
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists) {
  const std::wstring src = WidePath(source);
  const std::wstring dst = WidePath(target);
  const DWORD sourceAttributes = ::GetFileAttributesW(src.c_str());
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return FailSystem();
  if (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(ERROR_ACCESS_DENIED);
  const DWORD targetAttributes = ::GetFileAttributesW(dst.c_str());
  if (targetAttributes == INVALID_FILE_ATTRIBUTES) {
    // TRUE makes the copy fail if the target has appeared since the check, instead of overwriting
    // it.
    if (!::CopyFileW(src.c_str(), dst.c_str(), TRUE)) return FailSystem();
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  if (failIfExists) return Fail(ERROR_FILE_EXISTS);
  if (targetAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Fail(ERROR_ACCESS_DENIED);
  // Catches another spelling of the source or a hard link to it, before any temporary copy is
  // made.
  if (detail::SameFilePath(src, dst)) return Fail(ERROR_SHARING_VIOLATION);
  const std::wstring temp = HiddenSibling(dst);
  if (!::CopyFileW(src.c_str(), temp.c_str(), TRUE)) {
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Fail(error);
  }
  // The copy may carry the hidden or read-only attribute of its source;
  // the target's name is what it goes by.
  ::SetFileAttributesW(temp.c_str(), sourceAttributes & ~FILE_ATTRIBUTE_READONLY);
  if (!::MoveFileExW(temp.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved before the temporary copy is deleted, as that call may replace the code.
    const DWORD error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    return Fail(error);
  }
  // Read-only was taken off the copy before the move and is put back once the file has its final
  // name.
  if (sourceAttributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(dst.c_str(), sourceAttributes);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool MoveFile(std::string_view source, std::string_view target) {
  // An existing file at the target is replaced. As copying is not allowed by the flags, a file
  // cannot be moved to another volume: the call fails.
  if (!::MoveFileExW(WidePath(source).c_str(), WidePath(target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return FailSystem();
  return true;
}

uint32_t GetDriveType(std::string_view root) { return ::GetDriveTypeW(WidePath(root).c_str()); }

std::string GetTempPath() {
  std::wstring path = FillBuffer([](wchar_t *b, DWORD n) { return ::GetTempPathW(n, b); });
  // When the system gives no folder the current one is used. The result ends in a backslash either
  // way, so a file name can be appended directly.
  if (path.empty()) path = L".\\";
  if (path.back() != L'\\') path += L'\\';
  return ToUtf8(path);
}

std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const std::wstring dir = WidePath(folder.empty() ? std::string_view(".") : folder);
  // With 0 as the number, the system picks an unused name and creates an empty file under it,
  // which then belongs to the caller. It uses at most three characters of the prefix.
  if (!::GetTempFileNameW(dir.c_str(), detail::ToWide(prefix.substr(0, 3)).c_str(), 0, buffer.data())) {
    FailSystem();
    return {};
  }
  SetLastError(ERROR_SUCCESS);
  // Going through c_str ends the text at the first zero and drops the unused rest of the buffer.
  return ToUtf8(buffer.c_str());
}

} // namespace tavrin::os
