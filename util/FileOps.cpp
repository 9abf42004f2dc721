// File operations of files: path normalisation, folder creation,
// copying of files and folder trees, recursive deletion, enumeration and
// file-mask tests.
#include "Platform.h"
#include "FileOps.h"
#include "Strings.h"
#include "WideStrings.h"
#include "StringList.h"

namespace tavrin::files {

namespace {

// Only these bits can exclude an entry; faReadOnly and faArchive never do, whatever the caller
// passes.
constexpr uint32_t kFilterBits = faHidden | faSysFile | faVolumeID | faDirectory;
constexpr uint32_t FO_MOVE = 1;
constexpr uint32_t FO_COPY = 2;
constexpr uint32_t FO_DELETE = 3;
constexpr uint32_t FO_RENAME = 4;

bool IsDotEntry(const std::string &Name) { return Name == "." || Name == ".."; }

// A symbolic link, whatever it points to. Walks do not descend through
// links, so that a link to an outer folder neither loops nor drags the
// folder it names into a copy or a deletion.
bool IsSymbolicLink(const std::string &Path) { return os::IsSymbolicLink(ExcludeTrailingDelimiter(Path)); }

std::string LowerCaseAnsi(const std::string &Text) {
  const int cp = os::GetACP();
  return os::WideToMultiByte(cp, os::LowerCase(os::MultiByteToWide(cp, Text)));
}

bool IsBareDrive(const std::string &Path) { return Path.size() == 2 && Path[1] == ':'; }

// Reads each folder up to twice: first with the caller's mask, to count and report, then with
// '*.*' to find sub-folders, which a mask such as '*.txt' would normally miss. Stop is shared by
// all levels of the recursion, so a callback that returns true ends the outer walks too.
int32_t EnumFilesIn(const std::string &PathWithMask, uint32_t Attributes, const EnumFilesCallback &Callback,
                    int32_t UserValue, bool Recursive, bool &Stop) {
  const std::string folder = ExtractPath(PathWithMask);
  const std::string mask = ExtractFileName(PathWithMask, true);
  int32_t count = 0;
  os::FindData entry;
  if (auto search = os::FindFirstFile(PathWithMask, entry)) {
    do {
      // Drops entries with a filter bit the caller did not request. For faAnyFile & ~faDirectory
      // (0x2F) the only bit left to test is 0x10, so just folders are dropped. In a do-while loop,
      // continue still evaluates the condition and so moves the search on.
      if ((entry.Attributes & kFilterBits & ~Attributes) != 0) continue;
      ++count;
      if (!IsDotEntry(entry.Name) && Callback && Callback(folder + entry.Name, UserValue)) {
        Stop = true;
        return count;
      }
    } while (search->Next(entry));
  }
  if (!Recursive) return count;
  if (auto search = os::FindFirstFile(folder + "*.*", entry)) {
    do {
      // Attributes is not consulted here, so hidden sub-folders are entered even when hidden
      // entries are not reported.
      if ((entry.Attributes & faDirectory) == 0 || IsDotEntry(entry.Name)) continue;
      const std::string sub = folder + entry.Name;
      if (IsSymbolicLink(sub)) continue;
      // The mask travels down unchanged: 'd\*.txt' with a sub-folder 's' searches 'd\s\*.txt'
      // next.
      count += EnumFilesIn(sub + "\\" + mask, Attributes, Callback, UserValue, Recursive, Stop);
      if (Stop) return count;
    } while (search->Next(entry));
  }
  return count;
}

// Copies a folder tree, empty folders included, as the shell does.
bool ShellCopyTree(const std::string &Source, const std::string &Target) {
  // The target is made before the source is listed, which is how empty folders get copied.
  if (!ForceDirectories(Target)) return false;
  bool ok = true;
  os::FindData entry;
  if (auto search = os::FindFirstFile(text::ConcatDelimited(Source, "*.*", '\\'), entry)) {
    do {
      if (IsDotEntry(entry.Name)) continue;
      const std::string from = text::ConcatDelimited(Source, entry.Name, '\\');
      const std::string to = text::ConcatDelimited(Target, entry.Name, '\\');
      // The copy call stands to the left of '&& ok', so it runs even after an earlier failure: the
      // rest of the tree is still copied and the failure is reported at the end.
      if ((entry.Attributes & faDirectory) != 0 && !IsSymbolicLink(from))
        ok = ShellCopyTree(from, to) && ok;
      else
        ok = CopyFile(from, to, false, false) && ok;
    } while (search->Next(entry));
  }
  return ok;
}

} // namespace

std::string ToBackslashes(const std::string &Path) { return text::Replace(Path, "/", "\\", false); }

// Splits the path into segments, folds them in place and joins the rest, without looking at the
// file system. With '\' as Delimiter, 'a/./b/../c/' loses '.', then 'b' together with '..', and
// comes out as 'a\c\'. A '..' at the start, or after another kept '..', has nothing to cancel and
// stays, so '../../x' becomes '..\..\x'.
std::u16string NormalizePath(const std::u16string &Path, char16_t Delimiter) {
  if (Path.empty()) return std::u16string();
  if (Path.size() == 1) {
    if (Path[0] == u'.') return std::u16string();
    if (IsPathDelimiter(Path[0])) return std::u16string(1, Delimiter);
    return Path;
  }
  text::WideStringList segments;
  text::SplitToList(Path, {u'\\', u'/'}, segments, false, true);
  if (segments.Count() == 0) return std::u16string();
  const bool leading = IsPathDelimiter(Path[0]);
  const bool trailing = EndsWithDelimiter(os::WideToMultiByte(os::GetACP(), Path));

  int32_t i = 0;
  while (i < segments.Count()) {
    const std::u16string &segment = segments[i];
    if (segment.empty() || segment == u".") {
      // i stays put, because the next segment has moved into this place.
      segments.Delete(i);
    } else if (segment == u".." && i > 0 && segments[i - 1] != u"..") {
      // The higher index goes first, so that i - 1 still names the segment being cancelled.
      // Stepping i back then puts it on the segment that followed '..'.
      segments.Delete(i);
      segments.Delete(i - 1);
      --i;
    } else {
      ++i;
    }
  }
  std::u16string result = text::JoinList(segments, Delimiter, 0, 2147483647);
  // Folding removed the empty segments, so the outer delimiters are restored from what was noted
  // about the original path.
  if (leading) result.insert(result.begin(), Delimiter);
  if (trailing) result.push_back(Delimiter);
  return result;
}

// Works from the deepest folder up and creates on the way back: for 'a\b\c' it recurses to 'a\b',
// then 'a', then the empty path, which ends the recursion with true; 'a', 'a\b' and 'a\b\c' are
// then made in that order.
bool ForceDirectories(const std::string &Path) {
  if (Path.empty()) return true;
  const std::string folder = ExcludeTrailingDelimiter(Path);
  // The root is the only folder that is always there; a drive ('C:') names
  // none here and is not made either.
  if (folder.empty() || DirectoryExists(folder)) return true;
  // Must come before the recursion: the parent of 'C:' is empty and counts as present, so a folder
  // literally named 'C:' would be created.
  if (IsBareDrive(folder)) return false;
  if (!ForceDirectories(ExtractPath(folder))) return false;
  // Another program may have made it meanwhile.
  return os::CreateDirectory(folder) || DirectoryExists(folder);
}

uint32_t SetAttributes(const std::string &FileName, uint32_t Attributes) {
  return os::SetFileAttributes(FileName, Attributes) ? 0 : os::GetLastError();
}

bool CopyFile(const std::string &Source, const std::string &Target, bool UseShell, bool FailIfExists) {
  if (FailIfExists && FileExists(Target)) return false;
  // ShellFileOperation calls back with UseShell false, which keeps the two functions from calling
  // each other forever. It ignores the flags.
  if (UseShell) return ShellFileOperation(Source, Target, nullptr, 1556, FO_COPY);
  if (FileExists(Target)) {
    // Resets the attributes, since a read-only target could refuse the overwrite. The other branch
    // makes the folder only for a new file, as an existing file already has one.
    if (SetAttributes(Target, faNormal) != 0) return false;
  } else if (!ForceDirectories(ExtractPath(Target))) {
    return false;
  }
  return os::CopyFile(Source, Target, FailIfExists);
}

// There is no shell here: copying, moving and deleting are done directly,
// silently and without confirmations, creating missing target folders.
bool ShellFileOperation(const std::string &Source, const std::string &Target, void * /*Window*/, uint16_t /*Flags*/,
                        uint32_t FunctionCode) {
  const std::string source = os::GetFullPathName(Source);
  const std::string target = Target.empty() ? std::string() : os::GetFullPathName(Target);
  const bool sourceIsFolder = DirectoryExists(source);
  switch (FunctionCode) {
  case FO_COPY: {
    if (target.empty()) return false;
    // Copying 'd\src' to an existing folder 't' fills 't\src'; if 't' does not exist, 't' itself
    // becomes the copy.
    if (sourceIsFolder) {
      // Into an existing folder the tree goes under its own name.
      const std::string to =
          DirectoryExists(target)
              ? text::ConcatDelimited(target, ExtractFileName(ExcludeTrailingDelimiter(source), true), '\\')
              : target;
      return ShellCopyTree(source, to);
    }
    if (!FileExists(source)) return false;
    const std::string to =
        DirectoryExists(target) ? text::ConcatDelimited(target, ExtractFileName(source, true), '\\') : target;
    return CopyFile(source, to, false, false);
  }
  case FO_MOVE:
  case FO_RENAME:
    if (target.empty() || (!sourceIsFolder && !FileExists(source))) return false;
    // Only a move makes missing parent folders; a rename goes straight to the system call.
    if (FunctionCode == FO_MOVE && !ForceDirectories(ExtractPath(ExcludeTrailingDelimiter(target)))) return false;
    return os::MoveFile(source, target);
  case FO_DELETE:
    if (sourceIsFolder) return DeleteDirectory(source);
    if (!FileExists(source)) return false;
    SetAttributes(source, faNormal);
    return os::DeleteFile(source);
  default: return false;
  }
}

int32_t EnumFiles(const std::string &PathWithMask, uint32_t Attributes, EnumFilesCallback Callback, int32_t UserValue,
                  bool Recursive) {
  bool stop = false;
  return EnumFilesIn(PathWithMask, Attributes, Callback, UserValue, Recursive, stop);
}

// Folders are not reported by the walk, so target folders appear only as CopyFile needs them and
// empty ones are not copied. The result counts the files found, including those whose copy failed.
int32_t CopyDirectory(const std::string &Source, const std::string &Target, bool Recursive) {
  // The copy handler: target folder, then source folder.
  struct CopyHandler {
    std::string Target;
    std::string Source;
    // Cuts Source off the front to keep the sub-folder part: with Source 'd', 'd\s\f.txt' leaves
    // '\s\f.txt' to be joined to Target.
    bool CopyOne(const std::string &FileName, int32_t) const {
      const std::string relative =
          !Source.empty() ? FileName.substr(std::min(Source.size(), FileName.size())) : ExtractFileName(FileName, true);
      // A failed copy does not end the walk.
      CopyFile(FileName, text::ConcatDelimited(Target, relative, '\\'), false, false);
      return false;
    }
  } handler{Target, Source};
  return EnumFiles(
      text::ConcatDelimited(Source, "*.*", '\\'), faAnyFile & ~faDirectory,
      [&handler](const std::string &FileName, int32_t UserValue) { return handler.CopyOne(FileName, UserValue); }, 0,
      Recursive);
}

bool DeleteDirectory(const std::string &Path) {
  if (!DirectoryExists(Path)) return false;
  // A link to a folder goes as a link: the folder it names keeps its files.
  if (IsSymbolicLink(Path)) return os::RemoveDirectory(ExcludeTrailingDelimiter(Path));
  const std::string folder = IncludeTrailingDelimiter(Path, '\\');
  bool result = true;
  uint32_t endCode = 0;
  os::FindData entry;
  if (auto search = os::FindFirstFile(folder + "*.*", entry)) {
    do {
      if (IsDotEntry(entry.Name) || (entry.Attributes & faVolumeID) != 0) continue;
      const std::string full = folder + entry.Name;
      if (IsSymbolicLink(full)) {
        // The link goes, never what it points to.
        if (!os::DeleteFile(full)) result = false;
      } else if ((entry.Attributes & faDirectory) != 0) {
        // The recursive call comes first so that it runs even when an earlier entry could not be
        // deleted.
        result = DeleteDirectory(full) && result;
      } else {
        if ((entry.Attributes & faReadOnly) != 0) SetAttributes(full, faNormal);
        if (!os::DeleteFile(full)) result = false;
      }
    } while (search->Next(entry));
    // Read right after Next returned false, before another system call can replace the code. Only
    // ERROR_NO_MORE_FILES shows that the listing reached its end.
    endCode = os::GetLastError();
  } else {
    endCode = os::GetLastError();
  }
  if (endCode != os::ERROR_NO_MORE_FILES) return false; // the folder could not be read through
  if (result) {
    const std::string bare = ExcludeTrailingDelimiter(Path);
    // For the root, bare is empty: its contents are deleted, but the folder itself stays.
    if (IsBareDrive(bare) || bare.empty()) return result;
    SetAttributes(bare, faNormal);
    result = os::RemoveDirectory(bare);
  }
  return result;
}

bool MatchesMask(const std::string &FileName, const std::string &Mask, bool CaseSensitive) {
  if (Mask == "*" || Mask == "*.*") return true;
  if (Mask.empty()) return false;
  std::string name = CaseSensitive ? FileName : LowerCaseAnsi(FileName);
  const std::string mask = CaseSensitive ? Mask : LowerCaseAnsi(Mask);
  // A name without an extension gets a final dot, so that 'makefile' is tested as 'makefile.' and
  // fits 'make*.*'.
  if (ExtractFileExt(name, true).empty()) name += '.';
  return text::MatchesWildcard(name, mask, '?', '*');
}

// An empty list matches nothing here; TreeWalker::Passes handles its own rule, that no masks pass
// every name, before calling.
bool MatchesMasks(const std::string &FileName, const text::StringList &Masks, bool CaseSensitive) {
  for (const std::string &mask : Masks)
    if (MatchesMask(FileName, mask, CaseSensitive)) return true;
  return false;
}

} // namespace tavrin::files
