/*
 * Walks a folder tree with a stack of searches, one for each folder between the start folder and
 * the current one, and stops at entries that pass the attribute and mask filters. A folder is read
 * once to yield its entries and, in recursive walks, a second time to enter its sub-folders.
 * currentItem_ mirrors the top of the stack, so the two must change together, as Push and Pop do.
 * MaskedFileIterator splits the mask text and forwards its calls to this engine.
 */
#include "FileIterator.h"

#include "FileOps.h"
#include "Strings.h"
#include "StringList.h"

namespace tavrin::files {

namespace {

constexpr uint32_t kFilterBits = faHidden | faSysFile | faVolumeID | faDirectory;

bool IsDotEntry(const std::string &Name) { return Name == "." || Name == ".."; }

bool IsSymbolicLink(const std::string &Path) { return os::IsSymbolicLink(Path); }

[[noreturn]] void RaiseOSError(uint32_t Code) {
  const std::string text =
      os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, os::SysErrorMessage(Code)));
  throw SystemError(Format("System Error.  Code: %d.\r\n%s", {static_cast<int32_t>(Code), text}), Code);
}

} // namespace

// ---- files::FileSearchInfo ----

const std::string &FileSearchInfo::FullName() const {
  if (fullName_.empty()) fullName_ = CombinePath(folder_, findData_.Name);
  return fullName_;
}

// The search stays open between calls, so each call resumes after the last entry; after
// CloseSearch the folder is read from its start again. Requested is applied anew each time:
// faHidden alone (0x02) gives an exclude mask of 0x1C.
uint32_t FileSearchInfo::FindNext(uint32_t Requested) {
  excludeAttr_ = kFilterBits & ~Requested;
  bool found;
  if (!findHandle_) {
    findHandle_ = os::FindFirstFile(text::ConcatDelimited(folder_, "*.*", '\\'), findData_);
    if (!findHandle_) return os::GetLastError();
    found = true;
  } else {
    found = findHandle_->Next(findData_);
  }
  while (found && (findData_.Attributes & excludeAttr_) != 0) found = findHandle_->Next(findData_);
  return found ? 0 : os::GetLastError();
}

// ---- files::TreeWalker ----

TreeWalker::TreeWalker(const std::string &Folder, const text::StringList &Masks, uint32_t Attributes, bool Recursive)
    : folder_(Folder), masks_(Masks), attributes_(Attributes), recursive_(Recursive) {}

TreeWalker::~TreeWalker() { Reset(); }

FileSearchInfo *TreeWalker::GetCurrent() { return currentItem_; }

void TreeWalker::Push(const std::string &Folder) {
  stack_.push_back(std::make_unique<FolderSearch>(Folder));
  currentItem_ = stack_.back().get();
}

void TreeWalker::Pop() {
  stack_.pop_back();
  currentItem_ = stack_.empty() ? nullptr : stack_.back().get();
}

void TreeWalker::Reset() {
  while (!stack_.empty()) Pop();
}

bool TreeWalker::Passes(const FileSearchInfo &Info) const {
  return (Info.Attr() & kFilterBits & ~attributes_) == 0 && !IsDotEntry(Info.Name()) &&
         (masks_.Count() == 0 || MatchesMasks(Info.Name(), masks_, false));
}

uint32_t TreeWalker::Judge(uint32_t Code) {
  lastResult_ = Code;
  if (Code == os::ERROR_SUCCESS || Code == os::ERROR_NO_MORE_FILES || Code == os::ERROR_DIRECTORY) return Code;
  RaiseOSError(Code);
}

bool TreeWalker::Next() {
  // No current item means a first call, a Reset or a finished walk, so calling Next again after it
  // returned false starts over.
  if (!currentItem_) Push(folder_);
  for (;;) {
    FolderSearch &item = *currentItem_;
    // The cached name belongs to the previous entry and would otherwise be handed out for the next
    // one.
    item.ClearFullName();
    switch (item.State()) {
    case FolderSearch::kListEntries:
      if (Judge(item.FindNext(attributes_)) == 0) {
        if (Passes(item)) return true;
        continue;
      }
      // Closing makes the second pass start at the first entry again.
      item.CloseSearch();
      if (!recursive_) {
        Pop();
        return false;
      }
      item.SetState(FolderSearch::kDescend);
      continue;
    case FolderSearch::kDescend:
      // Folders are admitted here even if the caller did not ask for them, and masks are not
      // applied. Hidden folders are still skipped unless attributes_ has faHidden.
      if (Judge(item.FindNext(attributes_ | faDirectory)) == 0) {
        if ((item.Attr() & faDirectory) == 0 || IsDotEntry(item.Name())) continue;
        const std::string sub = text::ConcatDelimited(item.Folder(), item.Name(), '\\');
        // Links to folders are listed but not entered: a link to an outer
        // folder would never end.
        if (!IsSymbolicLink(sub)) Push(sub);
        continue;
      }
      // The parent's search stayed open, so it goes on with its next sub-folder.
      Pop();
      if (!currentItem_) return false;
      continue;
    default:
      throw FileIteratorError(u"%s.%s(): unknown FCurrentItem.SearchState value %d",
                              {ClassName(), "Next", static_cast<int32_t>(item.State())});
    }
  }
}

// ---- files::MaskedFileIterator ----

MaskedFileIterator::MaskedFileIterator(const std::string &Folder, const std::string &Mask, bool Recursive,
                                       uint32_t Attributes, char MaskDelimiter)
    : folder_(Folder), attributes_(Attributes), recursive_(Recursive) {
  masks_.SetSorted(true);
  text::SplitToList(Mask, text::CharSet{MaskDelimiter}, masks_, true, false, false);
  // The walker takes the masks on construction, so the list must be filled first.
  iterator_ = std::make_unique<TreeWalker>(folder_, masks_, attributes_, recursive_);
}

FileIteratorPtr CreateIterator(const std::string &Folder, const std::string &Mask, bool Recursive, uint32_t Attributes,
                               char MaskDelimiter) {
  return std::make_shared<MaskedFileIterator>(Folder, Mask, Recursive, Attributes, MaskDelimiter);
}

} // namespace tavrin::files
