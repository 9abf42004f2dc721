// Path rules and existence tests. The file operations of TRuvFileUtil live
// in RuvFileOps.cpp.
#include "RuvFileUtil.h"

#include "Platform.h"

namespace {

template <class C>
bool IsDelimiter(C c) {
  return c == C('\\') || c == C('/');
}

template <class C>
bool IsDelimiterOrColon(C c) {
  return IsDelimiter(c) || c == C(':');
}

template <class S>
bool IsRelative(const S &path) {
  using C = typename S::value_type;
  if (path.empty()) return true;
  if (IsDelimiter(path[0])) return false;
  // Nothing is required after the colon, so 'C:x' is not relative either and Combine returns it
  // without the base.
  return !(path.size() >= 2 && path[1] == C(':'));
}

// A path made of delimiters alone comes back empty, so a caller that must tell the root from an
// empty path has to look at the original.
template <class S>
S ExcludeTrailing(const S &path) {
  size_t n = path.size();
  while (n > 0 && IsDelimiter(path[n - 1])) --n;
  return path.substr(0, n);
}

template <class S>
S Combine(const S &base, const S &relative) {
  using C = typename S::value_type;
  if (relative.empty()) return base;
  if (!base.empty() && IsRelative(relative)) {
    S result = base;
    // A base ending in a colon gets no delimiter: 'C:' and 'x' give 'C:x', while 'a' and 'x' give
    // 'a\x'.
    if (!IsDelimiterOrColon(result.back())) result += C('\\');
    return result + relative;
  }
  return relative;
}

// The form rules of DirectoryExists; Query answers for longer names and
// for short names that are neither dot nor drive forms.
template <class S, class Query>
bool DirectoryExistsImpl(const S &path, Query query) {
  using C = typename S::value_type;
  const bool trailing = !path.empty() && IsDelimiterOrColon(path.back());
  // Only slashes are stripped, though a colon also sets trailing; 'C:' therefore stays whole and
  // reaches the drive test below.
  const S t = trailing ? ExcludeTrailing(path) : path;
  // Here the original path decides: a single delimiter is the root and exists without a query, an
  // empty path does not.
  if (t.empty()) return path.size() == 1 && IsDelimiter(path[0]);
  if (t.size() == 1 && t[0] == C('.')) return true;
  if (t.size() == 2 && t[0] == C('.') && t[1] == C('.')) return true;
  // Drive forms ('C:', 'C:\', 'C:x'): there are no drives here.
  if (t.size() <= 3 && t.size() >= 2 && t[1] == C(':')) return false;
  return query(t);
}

bool IsDirectory(const AnsiString &path) {
  const uint32_t attrs = os::GetFileAttributes(path);
  // The failure value is ruled out first, because its bits are not attributes and must not be
  // tested as such.
  return attrs != os::INVALID_FILE_ATTRIBUTES && (attrs & faDirectory) != 0;
}

}  // namespace

bool IsPathDelimiter(WideChar C) { return IsDelimiter(C); }

bool TRuvFileUtil::IsRelativePath(const AnsiString &Path) { return IsRelative(Path); }
bool TRuvFileUtil::IsRelativePath(const WideString &Path) { return IsRelative(Path); }
bool TRuvFileUtil::IsAbsolutePath(const AnsiString &Path) { return !IsRelative(Path); }

AnsiString TRuvFileUtil::IncludeTrailingDelimiter(const AnsiString &Path, char Delimiter) {
  if (!Path.empty() && IsDelimiterOrColon(Path.back())) return Path;
  return Path + Delimiter;
}

WideString TRuvFileUtil::IncludeTrailingDelimiter(const WideString &Path, WideChar Delimiter) {
  if (Path.empty() || IsDelimiterOrColon(Path.back())) return Path;
  return Path + Delimiter;
}

AnsiString TRuvFileUtil::ExcludeTrailingDelimiter(const AnsiString &Path) { return ExcludeTrailing(Path); }
WideString TRuvFileUtil::ExcludeTrailingDelimiter(const WideString &Path) { return ExcludeTrailing(Path); }

bool TRuvFileUtil::EndsWithDelimiter(const AnsiString &Path) {
  return !Path.empty() && IsDelimiterOrColon(Path.back());
}

AnsiString TRuvFileUtil::ExtractPath(const AnsiString &Path) {
  // A colon does not count as a delimiter here: 'C:x' has no path part, and ExtractFileName
  // returns it whole. A path that ends in a delimiter comes back unchanged, so strip it first to
  // get the parent.
  const size_t pos = Path.find_last_of("\\/");
  return pos == AnsiString::npos ? AnsiString() : Path.substr(0, pos + 1);
}

AnsiString TRuvFileUtil::ExtractFileName(const AnsiString &Path, bool KeepExtension) {
  const size_t pos = Path.find_last_of("\\/");
  AnsiString name = pos == AnsiString::npos ? Path : Path.substr(pos + 1);
  if (!KeepExtension) {
    // Only the last dot counts: 'a.tar.gz' becomes 'a.tar', and a name such as '.profile' becomes
    // empty.
    const size_t dot = name.find_last_of('.');
    if (dot != AnsiString::npos) name.resize(dot);
  }
  return name;
}

AnsiString TRuvFileUtil::ExtractFileExt(const AnsiString &Path, bool WithDot) {
  // Searches backwards and gives up at the first delimiter, so the dot in 'a.b\c' is not taken for
  // an extension. For a name ending in a dot i equals the size, where substr returns an empty text
  // instead of throwing.
  for (size_t i = Path.size(); i > 0; --i) {
    const char c = Path[i - 1];
    if (c == '.') return Path.substr(WithDot ? i - 1 : i);
    if (IsDelimiter(c)) break;
  }
  return AnsiString();
}

AnsiString TRuvFileUtil::CombinePath(const AnsiString &Base, const AnsiString &Relative) {
  return Combine(Base, Relative);
}

WideString TRuvFileUtil::CombinePath(const WideString &Base, const WideString &Relative) {
  return Combine(Base, Relative);
}

AnsiString TRuvFileUtil::ExpandLongFileName(const AnsiString &Path) {
  // The full path, then every existing component in its stored letter case;
  // what cannot be found stays as written.
  return os::ResolvePath(os::GetFullPathName(Path));
}

bool TRuvFileUtil::FileExists(const AnsiString &FileName) {
  if (FileName.empty()) return false;
  const uint32_t attrs = os::GetFileAttributes(FileName);
  // A folder of that name answers false, and so does a failed query, whatever its cause.
  return attrs != os::INVALID_FILE_ATTRIBUTES && (attrs & faDirectory) == 0;
}

bool TRuvFileUtil::DirectoryExists(const AnsiString &Path) { return DirectoryExistsImpl(Path, IsDirectory); }

bool TRuvFileUtil::DirectoryExists(const WideString &Path) {
  // Wide paths reach the file system as UTF-8, never through the ANSI page.
  return DirectoryExistsImpl(Path, [](const WideString &t) { return IsDirectory(os::WideToMultiByte(os::CP_UTF8, t)); });
}
