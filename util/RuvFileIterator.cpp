/*
 * Walks a folder and, if asked, its subfolders, handing out one matching entry per call of Next. A
 * stack holds one search per folder on the current path, the top one being FCurrentItem. In a
 * recursive walk a folder is read twice, first to list its entries and then to find the subfolders
 * to enter, so its own entries come before those of its subfolders. The code from a search step
 * passes through Judge, which lets the walk go on or throws.
 */
#include "RuvFileIterator.h"

#include "RuvFileUtil.h"
#include "RuvStrUtil.h"
#include "RuvStringList.h"

namespace {

constexpr uint32_t kFilterBits = faHidden | faSysFile | faVolumeID | faDirectory;

bool IsDotEntry(const AnsiString &Name) { return Name == "." || Name == ".."; }

bool IsSymbolicLink(const AnsiString &Path) {
  return os::IsSymbolicLink(Path);
}

[[noreturn]] void RaiseOSError(uint32_t Code) {
  const AnsiString text =
      os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, os::SysErrorMessage(Code)));
  throw EOSError(Format("System Error.  Code: %d.\r\n%s", {static_cast<int32_t>(Code), text}), Code);
}

}  // namespace

// ---- TRuvFileSearchInfo ----

const AnsiString &TRuvFileSearchInfo::FullName() const {
  // Built on first use and cached, so it must be cleared whenever the search moves to another
  // entry.
  if (FFullName.empty()) FFullName = TRuvFileUtil::CombinePath(FFolder, FFindData.Name);
  return FFullName;
}

uint32_t TRuvFileSearchInfo::FindNext(uint32_t Requested) {
  // A requested bit admits entries that have it but does not demand it: with faDirectory
  // requested, plain files still come through.
  FExcludeAttr = kFilterBits & ~Requested;
  bool found;
  if (!FFindHandle) {
    FFindHandle = os::FindFirstFile(TRuvStrUtil::ConcatDelimited(FFolder, "*.*", '\\'), FFindData);
    if (!FFindHandle) return os::GetLastError();
    found = true;
  } else {
    found = FFindHandle->Next(FFindData);
  }
  while (found && (FFindData.Attributes & FExcludeAttr) != 0) found = FFindHandle->Next(FFindData);
  return found ? 0 : os::GetLastError();
}

// ---- TInternalFileIterator ----

TInternalFileIterator::TInternalFileIterator(const AnsiString &Folder, const TStringList &Masks,
                                             uint32_t Attributes, bool Recursive)
    : FFolder(Folder), FMasks(Masks), FAttributes(Attributes), FRecursive(Recursive) {}

TInternalFileIterator::~TInternalFileIterator() { Reset(); }

TRuvFileSearchInfo *TInternalFileIterator::GetCurrent() { return FCurrentItem; }

void TInternalFileIterator::Push(const AnsiString &Folder) {
  // Items are held by pointer, so FCurrentItem stays valid when the vector grows.
  FStack.push_back(std::make_unique<TInternalFileSearchInfo>(Folder));
  FCurrentItem = FStack.back().get();
}

void TInternalFileIterator::Pop() {
  FStack.pop_back();
  FCurrentItem = FStack.empty() ? nullptr : FStack.back().get();
}

void TInternalFileIterator::Reset() {
  while (!FStack.empty()) Pop();
}

bool TInternalFileIterator::Passes(const TRuvFileSearchInfo &Info) const {
  return (Info.Attr() & kFilterBits & ~FAttributes) == 0 && !IsDotEntry(Info.Name()) &&
         (FMasks.Count() == 0 || TRuvFileUtil::MatchesMasks(Info.Name(), FMasks, false));
}

// ERROR_NO_MORE_FILES and ERROR_DIRECTORY go back to Next, which treats both as the end of that
// folder. FLastResult is set first, so it holds the code even when this throws.
uint32_t TInternalFileIterator::Judge(uint32_t Code) {
  FLastResult = Code;
  if (Code == os::ERROR_SUCCESS || Code == os::ERROR_NO_MORE_FILES || Code == os::ERROR_DIRECTORY) return Code;
  RaiseOSError(Code);
}

bool TInternalFileIterator::Next() {
  // No current item means a walk not yet begun, reset or finished, so calling Next after it
  // returned false starts again from the top folder.
  if (!FCurrentItem) Push(FFolder);
  for (;;) {
    TInternalFileSearchInfo &item = *FCurrentItem;
    item.ClearFullName();
    switch (item.SearchState) {
    case TInternalFileSearchInfo::ssListEntries:
      if (Judge(item.FindNext(FAttributes)) == 0) {
        if (Passes(item)) return true;
        continue;
      }
      // FindNext opens a new search only when it holds no handle, so the listing search must be
      // closed for the second pass to start over.
      item.CloseSearch();
      if (!FRecursive) {
        Pop();
        return false;
      }
      item.SearchState = TInternalFileSearchInfo::ssDescend;
      continue;
    case TInternalFileSearchInfo::ssDescend:
      // Without faDirectory here FindNext would filter out the folders whenever the caller did not
      // ask for them. Hidden folders are still skipped unless faHidden was requested.
      if (Judge(item.FindNext(FAttributes | faDirectory)) == 0) {
        if ((item.Attr() & faDirectory) == 0 || IsDotEntry(item.Name())) continue;
        const AnsiString sub = TRuvStrUtil::ConcatDelimited(item.Folder(), item.Name(), '\\');
        // Links to folders are listed but not entered: a link to an outer
        // folder would never end.
        if (!IsSymbolicLink(sub)) Push(sub);
        continue;
      }
      // The item reference is dead after this. The parent is still in ssDescend and goes on with
      // its next entry.
      Pop();
      if (!FCurrentItem) return false;
      continue;
    default:
      throw ERuvFileIterator(u"%s.%s(): unknown FCurrentItem.SearchState value %d",
                             {ClassName(), "Next", static_cast<int32_t>(item.SearchState)});
    }
  }
}

// ---- TRuvFileIterator ----

TRuvFileIterator::TRuvFileIterator(const AnsiString &Folder, const AnsiString &Mask, bool Recursive,
                                   uint32_t Attributes, char MaskDelimiter)
    : FFolder(Folder), FAttributes(Attributes), FRecursive(Recursive) {
  FMasks.SetSorted(true);
  TRuvStrUtil::SplitToList(Mask, TCharSet{MaskDelimiter}, FMasks, true, false, false);
  FIterator = std::make_unique<TInternalFileIterator>(FFolder, FMasks, FAttributes, FRecursive);
}

IRuvFileIteratorPtr TRuvFileIteratorFactory::CreateIterator(const AnsiString &Folder, const AnsiString &Mask,
                                                            bool Recursive, uint32_t Attributes,
                                                            char MaskDelimiter) {
  return std::make_shared<TRuvFileIterator>(Folder, Mask, Recursive, Attributes, MaskDelimiter);
}
