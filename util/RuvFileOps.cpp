// File operations of TRuvFileUtil: path normalisation, folder creation,
// copying of files and folder trees, recursive deletion, enumeration and
// file-mask tests.
#include "Platform.h"
#include "RuvFileUtil.h"
#include "RuvStrUtil.h"
#include "RuvWideStrUtil.h"
#include "RuvStringList.h"

namespace {

// Only these bits can keep an entry out of an enumeration; read-only and archive files pass
// whatever the caller asks for.
constexpr uint32_t kFilterBits = faHidden | faSysFile | faVolumeID | faDirectory;
constexpr uint32_t FO_MOVE = 1;
constexpr uint32_t FO_COPY = 2;
constexpr uint32_t FO_DELETE = 3;
constexpr uint32_t FO_RENAME = 4;

bool IsDotEntry(const AnsiString &Name) { return Name == "." || Name == ".."; }

// A symbolic link, whatever it points to. Walks do not descend through
// links, so that a link to an outer folder neither loops nor drags the
// folder it names into a copy or a deletion.
bool IsSymbolicLink(const AnsiString &Path) {
  // POSIX follows a link whose path ends in a delimiter and reports on the folder behind it, so
  // the delimiter goes first.
  return os::IsSymbolicLink(TRuvFileUtil::ExcludeTrailingDelimiter(Path));
}

AnsiString LowerCaseAnsi(const AnsiString &Text) {
  const int cp = os::GetACP();
  return os::WideToMultiByte(cp, os::LowerCase(os::MultiByteToWide(cp, Text)));
}

bool IsBareDrive(const AnsiString &Path) { return Path.size() == 2 && Path[1] == ':'; }

// Works in two passes: the first matches the mask in this folder, the second lists all entries to
// find sub-folders, since a mask such as '*.txt' would miss their names. Stop is shared by all
// levels, so a callback that ends the walk deep down ends it everywhere.
int32_t EnumFilesIn(const AnsiString &PathWithMask, uint32_t Attributes, const TEnumFilesEvent &Callback,
                    int32_t UserValue, bool Recursive, bool &Stop) {
  const AnsiString folder = TRuvFileUtil::ExtractPath(PathWithMask);
  const AnsiString mask = TRuvFileUtil::ExtractFileName(PathWithMask, true);
  int32_t count = 0;
  os::FindData entry;
  if (auto search = os::FindFirstFile(PathWithMask, entry)) {
    do {
      // An entry is skipped when it has a filter bit that Attributes lacks. With Attributes 0x2F a
      // folder (0x10) leaves 0x10 and is skipped, while a hidden file (0x22) leaves 0 and passes.
      // The continue still runs search->Next in the loop condition.
      if ((entry.Attributes & kFilterBits & ~Attributes) != 0) continue;
      // Counting comes before the callback, so the entry that stops the walk is included, and
      // without a callback the entries are just counted.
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
      if ((entry.Attributes & faDirectory) == 0 || IsDotEntry(entry.Name)) continue;
      const AnsiString sub = folder + entry.Name;
      if (IsSymbolicLink(sub)) continue;
      count += EnumFilesIn(sub + "\\" + mask, Attributes, Callback, UserValue, Recursive, Stop);
      if (Stop) return count;
    } while (search->Next(entry));
  }
  return count;
}

// Copies a folder tree, empty folders included, as the shell does.
bool ShellCopyTree(const AnsiString &Source, const AnsiString &Target) {
  // The target is made before anything is listed, which is how an empty folder gets its copy.
  if (!TRuvFileUtil::ForceDirectories(Target)) return false;
  // Remembers a failure without ending the loop: each copy stands to the left of && and therefore
  // still runs after an earlier one failed.
  bool ok = true;
  os::FindData entry;
  if (auto search = os::FindFirstFile(TRuvStrUtil::ConcatDelimited(Source, "*.*", '\\'), entry)) {
    do {
      if (IsDotEntry(entry.Name)) continue;
      const AnsiString from = TRuvStrUtil::ConcatDelimited(Source, entry.Name, '\\');
      const AnsiString to = TRuvStrUtil::ConcatDelimited(Target, entry.Name, '\\');
      if ((entry.Attributes & faDirectory) != 0 && !IsSymbolicLink(from))
        ok = ShellCopyTree(from, to) && ok;
      else
        ok = TRuvFileUtil::CopyFile(from, to, false, false) && ok;
    } while (search->Next(entry));
  }
  return ok;
}

}  // namespace

AnsiString TRuvFileUtil::ToBackslashes(const AnsiString &Path) {
  return TRuvStrUtil::Replace(Path, "/", "\\", false);
}

WideString TRuvFileUtil::NormalizePath(const WideString &Path, WideChar Delimiter) {
  if (Path.empty()) return WideString();
  if (Path.size() == 1) {
    if (Path[0] == u'.') return WideString();
    if (IsPathDelimiter(Path[0])) return WideString(1, Delimiter);
    return Path;
  }
  TWideStringList segments;
  TRuvWideStrUtil::SplitToList(Path, {u'\\', u'/'}, segments, false, true);
  if (segments.Count() == 0) return WideString();
  // The loop below drops empty segments, and with them the trace of an outer delimiter, so both
  // ends are noted here and put back after joining.
  const bool leading = IsPathDelimiter(Path[0]);
  const bool trailing = EndsWithDelimiter(os::WideToMultiByte(os::GetACP(), Path));

  int32_t i = 0;
  while (i < segments.Count()) {
    const WideString &segment = segments[i];
    if (segment.empty() || segment == u".") {
      segments.Delete(i);
    } else if (segment == u".." && i > 0 && segments[i - 1] != u"..") {
      // A '..' takes the segment before it along. The higher index goes first so that i - 1 stays
      // valid, and stepping back puts i on the segment that followed. 'a\b\..\c' becomes 'a\c'; a
      // '..' at the front or after another '..' is kept, as there is nothing to fold it into.
      segments.Delete(i);
      segments.Delete(i - 1);
      --i;
    } else {
      ++i;
    }
  }
  WideString result = TRuvWideStrUtil::JoinList(segments, Delimiter, 0, 2147483647);
  if (leading) result.insert(result.begin(), Delimiter);
  if (trailing) result.push_back(Delimiter);
  return result;
}

// Makes the parents first, because CreateDirectory is asked for one level at a time. For 'a\b'
// with neither present, the recursion goes to 'a' and then to the empty path, which counts as
// present; on the way back 'a' and then 'a\b' are made.
bool TRuvFileUtil::ForceDirectories(const AnsiString &Path) {
  if (Path.empty()) return true;
  const AnsiString folder = ExcludeTrailingDelimiter(Path);
  // The root is the only folder that is always there; a drive ('C:') names
  // none here and is not made either.
  if (folder.empty() || DirectoryExists(folder)) return true;
  if (IsBareDrive(folder)) return false;
  if (!ForceDirectories(ExtractPath(folder))) return false;
  // Another program may have made it meanwhile.
  return os::CreateDirectory(folder) || DirectoryExists(folder);
}

uint32_t TRuvFileUtil::SetAttributes(const AnsiString &FileName, uint32_t Attributes) {
  // The error code has to be read directly after the failed call, before another system call can
  // replace it.
  return os::SetFileAttributes(FileName, Attributes) ? 0 : os::GetLastError();
}

bool TRuvFileUtil::CopyFile(const AnsiString &Source, const AnsiString &Target, bool UseShell, bool FailIfExists) {
  // Tested ahead of both ways of copying, because ShellFileOperation takes no such flag and
  // overwrites an existing file.
  if (FailIfExists && FileExists(Target)) return false;
  // This way also accepts a folder as Source. ShellFileOperation ignores the flags value, and it
  // calls back with UseShell false, so the two do not loop.
  if (UseShell) return ShellFileOperation(Source, Target, nullptr, 1556, FO_COPY);
  if (FileExists(Target)) {
    // Clears a read-only bit that would make overwriting fail. An existing target also proves that
    // its folder is there, so only the other branch has to make folders.
    if (SetAttributes(Target, faNormal) != 0) return false;
  } else if (!ForceDirectories(ExtractPath(Target))) {
    return false;
  }
  return os::CopyFile(Source, Target, FailIfExists);
}

// There is no shell here: copying, moving and deleting are done directly,
// silently and without confirmations, creating missing target folders.
bool TRuvFileUtil::ShellFileOperation(const AnsiString &Source, const AnsiString &Target, void * /*Window*/,
                                      uint16_t /*Flags*/, uint32_t FunctionCode) {
  const AnsiString source = os::GetFullPathName(Source);
  // An empty target is kept empty, so that the copy and move branches can refuse it instead of
  // working on a resolved path.
  const AnsiString target = Target.empty() ? AnsiString() : os::GetFullPathName(Target);
  const bool sourceIsFolder = DirectoryExists(source);
  switch (FunctionCode) {
  case FO_COPY: {
    if (target.empty()) return false;
    if (sourceIsFolder) {
      // Into an existing folder the tree goes under its own name.
      const AnsiString to = DirectoryExists(target)
                                ? TRuvStrUtil::ConcatDelimited(target, ExtractFileName(ExcludeTrailingDelimiter(source), true), '\\')
                                : target;
      return ShellCopyTree(source, to);
    }
    if (!FileExists(source)) return false;
    const AnsiString to =
        DirectoryExists(target) ? TRuvStrUtil::ConcatDelimited(target, ExtractFileName(source, true), '\\') : target;
    return CopyFile(source, to, false, false);
  }
  case FO_MOVE:
  case FO_RENAME:
    if (target.empty() || (!sourceIsFolder && !FileExists(source))) return false;
    // Only a move makes the missing parent folders; a rename needs them in place. The trailing
    // delimiter is removed first, as ExtractPath would otherwise return the target itself and it
    // would be made as a folder. Unlike a copy, target is the final name even when it is an
    // existing folder.
    if (FunctionCode == FO_MOVE && !ForceDirectories(ExtractPath(ExcludeTrailingDelimiter(target)))) return false;
    return os::MoveFile(source, target);
  case FO_DELETE:
    if (sourceIsFolder) return DeleteDirectory(source);
    if (!FileExists(source)) return false;
    // The result is not looked at: if the attributes cannot be changed, DeleteFile still decides
    // the outcome.
    SetAttributes(source, faNormal);
    return os::DeleteFile(source);
  default:
    return false;
  }
}

int32_t TRuvFileUtil::EnumFiles(const AnsiString &PathWithMask, uint32_t Attributes, TEnumFilesEvent Callback,
                                int32_t UserValue, bool Recursive) {
  bool stop = false;
  return EnumFilesIn(PathWithMask, Attributes, Callback, UserValue, Recursive, stop);
}

// Copies through EnumFiles, which reports files only, so empty folders are not recreated as
// ShellCopyTree does; CopyFile makes the folders that the files need.
int32_t TRuvFileUtil::CopyDirectory(const AnsiString &Source, const AnsiString &Target, bool Recursive) {
  // The copy handler: target folder, then source folder.
  struct TEnumFilesCopyHandler {
    AnsiString Target;
    AnsiString Source;
    bool CopyOne(const AnsiString &FileName, int32_t) const {
      // Cuts the Source prefix off the reported name: with Source 'a\b', 'a\b\c\d.txt' leaves
      // '\c\d.txt', and ConcatDelimited keeps a single delimiter after Target. The min keeps
      // substr from throwing on a name shorter than Source.
      const AnsiString relative =
          !Source.empty() ? FileName.substr(std::min(Source.size(), FileName.size())) : ExtractFileName(FileName, true);
      // A failed copy does not end the walk.
      CopyFile(FileName, TRuvStrUtil::ConcatDelimited(Target, relative, '\\'), false, false);
      return false;
    }
  } handler{Target, Source};
  return EnumFiles(TRuvStrUtil::ConcatDelimited(Source, "*.*", '\\'), faAnyFile & ~faDirectory,
                   [&handler](const AnsiString &FileName, int32_t UserValue) {
                     return handler.CopyOne(FileName, UserValue);
                   },
                   0, Recursive);
}

// Empties the folder depth first and goes on after a failure, so as much as possible is deleted;
// the folder itself is removed only when everything in it went.
bool TRuvFileUtil::DeleteDirectory(const AnsiString &Path) {
  if (!DirectoryExists(Path)) return false;
  // A link to a folder goes as a link: the folder it names keeps its files.
  if (IsSymbolicLink(Path)) return os::RemoveDirectory(ExcludeTrailingDelimiter(Path));
  const AnsiString folder = IncludeTrailingDelimiter(Path, '\\');
  bool result = true;
  uint32_t endCode = 0;
  os::FindData entry;
  if (auto search = os::FindFirstFile(folder + "*.*", entry)) {
    do {
      if (IsDotEntry(entry.Name) || (entry.Attributes & faVolumeID) != 0) continue;
      const AnsiString full = folder + entry.Name;
      if (IsSymbolicLink(full)) {
        // The link goes, never what it points to.
        if (!os::DeleteFile(full)) result = false;
      } else if ((entry.Attributes & faDirectory) != 0) {
        result = DeleteDirectory(full) && result;
      } else {
        if ((entry.Attributes & faReadOnly) != 0) SetAttributes(full, faNormal);
        if (!os::DeleteFile(full)) result = false;
      }
    } while (search->Next(entry));
    // Read before any other system call, to tell a listing that reached its end from one that
    // broke off.
    endCode = os::GetLastError();
  } else {
    endCode = os::GetLastError();
  }
  if (endCode != os::ERROR_NO_MORE_FILES) return false;  // the folder could not be read through
  if (result) {
    const AnsiString bare = ExcludeTrailingDelimiter(Path);
    // For the root the stripped path is empty: its contents are deleted but the folder itself
    // stays.
    if (IsBareDrive(bare) || bare.empty()) return result;
    SetAttributes(bare, faNormal);
    result = os::RemoveDirectory(bare);
  }
  return result;
}

bool TRuvFileUtil::MatchesMask(const AnsiString &FileName, const AnsiString &Mask, bool CaseSensitive) {
  if (Mask == "*" || Mask == "*.*") return true;
  if (Mask.empty()) return false;
  AnsiString name = CaseSensitive ? FileName : LowerCaseAnsi(FileName);
  const AnsiString mask = CaseSensitive ? Mask : LowerCaseAnsi(Mask);
  // A name without an extension gets a dot, so that the mask '*.' finds 'readme' as 'readme.'.
  if (ExtractFileExt(name, true).empty()) name += '.';
  return TRuvStrUtil::MatchesWildcard(name, mask, '?', '*');
}

bool TRuvFileUtil::MatchesMasks(const AnsiString &FileName, const TStringList &Masks, bool CaseSensitive) {
  // The first matching mask decides. An empty list matches no name, so a caller for whom it means
  // every name must test for that beforehand.
  for (const AnsiString &mask : Masks)
    if (MatchesMask(FileName, mask, CaseSensitive)) return true;
  return false;
}
