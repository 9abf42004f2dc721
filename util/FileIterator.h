// A folder iterator: walks the entries of a folder, optionally with all its
// sub-folders (all entries of a folder first, then its sub-folders depth
// first), one entry per Next, yielding those that pass an attribute filter
// and a list of file masks. Handed out reference-counted by
// files.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform.h"
#include "Streams.h"
#include "AppError.h"
#include "Errors.h"
#include "StringList.h"

namespace tavrin::files {

TAVRIN_EXCEPTION_CLASS(FileIteratorError, AppError)

// One folder search and the entry it currently stands on.
class FileSearchInfo {
public:
  explicit FileSearchInfo(const std::string &Folder) : folder_(Folder) {}
  virtual ~FileSearchInfo() = default;
  FileSearchInfo(const FileSearchInfo &) = delete;
  FileSearchInfo &operator=(const FileSearchInfo &) = delete;

  const std::string &Name() const { return findData_.Name; }
  uint32_t Attr() const { return findData_.Attributes; }
  int64_t Size() const { return findData_.Size; }
  int64_t Time() const { return findData_.WriteTime; } // seconds since 1970 UTC
  const std::string &Folder() const { return folder_; }
  // The searched folder and the entry name joined (CombinePath); computed
  // on first request and kept until the iterator moves.
  const std::string &FullName() const;

  bool SearchOpen() const { return findHandle_ != nullptr; }
  // Moves to the next entry that carries none of the hidden, system,
  // volume-label and directory bits that Requested lacks, opening the
  // search first when none is open. 0 when one was found, else the system
  // code that ended the search.
  uint32_t FindNext(uint32_t Requested);
  void CloseSearch() { findHandle_.reset(); }
  void ClearFullName() { fullName_.clear(); }

protected:
  // The platform's search record: the current entry, the bits to exclude,
  // the open search.
  os::FindData findData_;
  uint32_t excludeAttr_ = 0;
  std::unique_ptr<os::DirSearch> findHandle_;
  std::string folder_;
  mutable std::string fullName_;
};

// A search info that also knows which pass over its folder it is in.
class FolderSearch : public FileSearchInfo {
public:
  enum : uint8_t { kListEntries = 1, kDescend = 2 };
  using FileSearchInfo::FileSearchInfo;
  uint8_t State() const { return state_; }
  void SetState(uint8_t state) { state_ = state; }

private:
  uint8_t state_ = kListEntries;
};

class FileIterator {
public:
  virtual ~FileIterator() = default;
  // The entry the iterator stands on: none before the first Next and after
  // Next returned false. Valid until the next Next or Reset.
  virtual FileSearchInfo *GetCurrent() = 0;
  // True when the iterator moved to a further matching entry.
  virtual bool Next() = 0;
  // Closes every open search; the next Next starts from the beginning.
  virtual void Reset() = 0;
};

using FileIteratorPtr = std::shared_ptr<FileIterator>;

// The iteration engine.
class TreeWalker {
public:
  TreeWalker(const std::string &Folder, const text::StringList &Masks, uint32_t Attributes, bool Recursive);
  ~TreeWalker();
  TreeWalker(const TreeWalker &) = delete;
  TreeWalker &operator=(const TreeWalker &) = delete;

  static const char *ClassName() { return "TInternalFileIterator"; }
  FileSearchInfo *GetCurrent();
  bool Next();
  void Reset();

private:
  void Push(const std::string &Folder);
  void Pop();
  bool Passes(const FileSearchInfo &Info) const;
  // 0, or a code that ends a search; raises for any other.
  uint32_t Judge(uint32_t Code);

  std::string folder_;
  text::StringList masks_;
  uint32_t attributes_;
  bool recursive_;
  FolderSearch *currentItem_ = nullptr; // always the top of stack_
  std::vector<std::unique_ptr<FolderSearch>> stack_;
  uint32_t lastResult_ = 0;
};

class MaskedFileIterator : public FileIterator {
public:
  MaskedFileIterator(const std::string &Folder, const std::string &Mask, bool Recursive, uint32_t Attributes,
                     char MaskDelimiter);
  FileSearchInfo *GetCurrent() override { return iterator_->GetCurrent(); }
  bool Next() override { return iterator_->Next(); }
  void Reset() override { iterator_->Reset(); }
  const text::StringList &Masks() const { return masks_; }

private:
  std::unique_ptr<TreeWalker> iterator_;
  std::string folder_;
  text::StringList masks_; // sorted, no duplicates (case ignored)
  uint32_t attributes_;
  bool recursive_;
};

// Mask: masks split at MaskDelimiter, each trimmed; an empty list passes
// every name. Attributes: the hidden, system, volume-label and directory
// bits an entry may carry.
FileIteratorPtr CreateIterator(const std::string &Folder, const std::string &Mask, bool Recursive, uint32_t Attributes,
                               char MaskDelimiter);

} // namespace tavrin::files
