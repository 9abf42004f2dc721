// Path rules and existence tests. The file operations of files live
// in FileOps.cpp.
#include "FileOps.h"

#include "Platform.h"

namespace tavrin::files {

namespace {

template <class C> bool IsDelimiter(C c) { return c == C('\\') || c == C('/'); }

// Tells whether a name can be appended directly, so 'C:' counts as ended. Stripping uses the
// narrower IsDelimiter, which leaves the colon in place.
template <class C> bool IsDelimiterOrColon(C c) { return IsDelimiter(c) || c == C(':'); }

// An empty path counts as relative. Both 'C:\x' and 'C:x' count as absolute, because only the
// second character is looked at.
template <class S> bool IsRelative(const S &path) {
  using C = typename S::value_type;
  if (path.empty()) return true;
  if (IsDelimiter(path[0])) return false;
  return !(path.size() >= 2 && path[1] == C(':'));
}

// A path made only of delimiters becomes empty, so callers that must tell the root from no path
// have to look at the original.
template <class S> S ExcludeTrailing(const S &path) {
  size_t n = path.size();
  while (n > 0 && IsDelimiter(path[n - 1])) --n;
  return path.substr(0, n);
}

template <class S> S Combine(const S &base, const S &relative) {
  using C = typename S::value_type;
  if (relative.empty()) return base;
  // An absolute second part replaces the base altogether. Otherwise 'a' and 'b' give 'a\b', while
  // 'C:' and 'b' give 'C:b', since a final colon takes no delimiter.
  if (!base.empty() && IsRelative(relative)) {
    S result = base;
    if (!IsDelimiterOrColon(result.back())) result += C('\\');
    return result + relative;
  }
  return relative;
}

// The form rules of DirectoryExists; Query answers for longer names and
// for short names that are neither dot nor drive forms.
template <class S, class Query> bool DirectoryExistsImpl(const S &path, Query query) {
  using C = typename S::value_type;
  const bool trailing = !path.empty() && IsDelimiterOrColon(path.back());
  const S t = trailing ? ExcludeTrailing(path) : path;
  // Nothing is left after stripping: a single delimiter is the root and exists, while an empty
  // path and '//' do not.
  if (t.empty()) return path.size() == 1 && IsDelimiter(path[0]);
  if (t.size() == 1 && t[0] == C('.')) return true;
  if (t.size() == 2 && t[0] == C('.') && t[1] == C('.')) return true;
  // Drive forms ('C:', 'C:\', 'C:x'): there are no drives here.
  if (t.size() <= 3 && t.size() >= 2 && t[1] == C(':')) return false;
  // The query gets the path without trailing delimiters, so 'd\' and 'd' give the same answer.
  return query(t);
}

bool IsDirectory(const std::string &path) {
  const uint32_t attrs = os::GetFileAttributes(path);
  // The failure value has to be ruled out before its bits are read as attributes.
  return attrs != os::INVALID_FILE_ATTRIBUTES && (attrs & faDirectory) != 0;
}

} // namespace

bool IsPathDelimiter(char16_t C) { return IsDelimiter(C); }

bool IsRelativePath(const std::string &Path) { return IsRelative(Path); }
bool IsRelativePath(const std::u16string &Path) { return IsRelative(Path); }
bool IsAbsolutePath(const std::string &Path) { return !IsRelative(Path); }

std::string IncludeTrailingDelimiter(const std::string &Path, char Delimiter) {
  // An empty path comes back as the delimiter alone, which DirectoryExists takes for the root, so
  // an empty path meant as the current folder changes its meaning here.
  if (!Path.empty() && IsDelimiterOrColon(Path.back())) return Path;
  return Path + Delimiter;
}

std::u16string IncludeTrailingDelimiter(const std::u16string &Path, char16_t Delimiter) {
  if (Path.empty() || IsDelimiterOrColon(Path.back())) return Path;
  return Path + Delimiter;
}

std::string ExcludeTrailingDelimiter(const std::string &Path) { return ExcludeTrailing(Path); }
std::u16string ExcludeTrailingDelimiter(const std::u16string &Path) { return ExcludeTrailing(Path); }

bool EndsWithDelimiter(const std::string &Path) { return !Path.empty() && IsDelimiterOrColon(Path.back()); }

// A bare name such as 'f.txt' gives an empty path; ForceDirectories relies on this to end its
// recursion.
std::string ExtractPath(const std::string &Path) {
  const size_t pos = Path.find_last_of("\\/");
  return pos == std::string::npos ? std::string() : Path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string &Path, bool KeepExtension) {
  const size_t pos = Path.find_last_of("\\/");
  std::string name = pos == std::string::npos ? Path : Path.substr(pos + 1);
  if (!KeepExtension) {
    // Only the last extension goes: 'a.tar.gz' becomes 'a.tar'. A name whose only dot comes first,
    // such as '.cfg', becomes empty.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

std::string ExtractFileExt(const std::string &Path, bool WithDot) {
  // Scans from the end and stops at a delimiter, so the dot of a folder is not taken for an
  // extension: 'a.b\c' gives an empty result. For 'name.' the result is '.' with WithDot and empty
  // without it.
  for (size_t i = Path.size(); i > 0; --i) {
    const char c = Path[i - 1];
    if (c == '.') return Path.substr(WithDot ? i - 1 : i);
    if (IsDelimiter(c)) break;
  }
  return std::string();
}

std::string CombinePath(const std::string &Base, const std::string &Relative) { return Combine(Base, Relative); }

std::u16string CombinePath(const std::u16string &Base, const std::u16string &Relative) {
  return Combine(Base, Relative);
}

std::string ExpandLongFileName(const std::string &Path) {
  // The full path, then every existing component in its stored letter case;
  // what cannot be found stays as written.
  return os::ResolvePath(os::GetFullPathName(Path));
}

bool FileExists(const std::string &FileName) {
  if (FileName.empty()) return false;
  const uint32_t attrs = os::GetFileAttributes(FileName);
  // A folder of that name gives false, so callers can tell files and folders apart.
  return attrs != os::INVALID_FILE_ATTRIBUTES && (attrs & faDirectory) == 0;
}

bool DirectoryExists(const std::string &Path) { return DirectoryExistsImpl(Path, IsDirectory); }

bool DirectoryExists(const std::u16string &Path) {
  // Wide paths reach the file system as UTF-8, never through the ANSI page.
  return DirectoryExistsImpl(Path,
                             [](const std::u16string &t) { return IsDirectory(os::WideToMultiByte(os::CP_UTF8, t)); });
}

} // namespace tavrin::files
