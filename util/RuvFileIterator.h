// A folder iterator: walks the entries of a folder, optionally with all its
// sub-folders (all entries of a folder first, then its sub-folders depth
// first), one entry per Next, yielding those that pass an attribute filter
// and a list of file masks. Handed out reference-counted by
// TRuvFileIteratorFactory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform.h"
#include "RuvClasses.h"
#include "RuvExcUtil.h"
#include "RuvTypes.h"
#include "RuvStringList.h"

TAVRIN_EXCEPTION_CLASS(ERuvFileIterator, ERuvError)

// One folder search and the entry it currently stands on.
class TRuvFileSearchInfo {
public:
  explicit TRuvFileSearchInfo(const AnsiString &Folder) : FFolder(Folder) {}
  virtual ~TRuvFileSearchInfo() = default;
  TRuvFileSearchInfo(const TRuvFileSearchInfo &) = delete;
  TRuvFileSearchInfo &operator=(const TRuvFileSearchInfo &) = delete;

  const AnsiString &Name() const { return FFindData.Name; }
  uint32_t Attr() const { return FFindData.Attributes; }
  int64_t Size() const { return FFindData.Size; }
  int64_t Time() const { return FFindData.WriteTime; }  // seconds since 1970 UTC
  const AnsiString &Folder() const { return FFolder; }
  // The searched folder and the entry name joined (CombinePath); computed
  // on first request and kept until the iterator moves.
  const AnsiString &FullName() const;

  bool SearchOpen() const { return FFindHandle != nullptr; }
  // Moves to the next entry that carries none of the hidden, system,
  // volume-label and directory bits that Requested lacks, opening the
  // search first when none is open. 0 when one was found, else the system
  // code that ended the search.
  uint32_t FindNext(uint32_t Requested);
  void CloseSearch() { FFindHandle.reset(); }
  void ClearFullName() { FFullName.clear(); }

protected:
  // The platform's search record: the current entry, the bits to exclude,
  // the open search.
  os::FindData FFindData;
  uint32_t FExcludeAttr = 0;
  std::unique_ptr<os::DirSearch> FFindHandle;
  AnsiString FFolder;
  mutable AnsiString FFullName;
};

// A search info that also knows which pass over its folder it is in.
class TInternalFileSearchInfo : public TRuvFileSearchInfo {
public:
  enum : uint8_t { ssListEntries = 1, ssDescend = 2 };
  using TRuvFileSearchInfo::TRuvFileSearchInfo;
  uint8_t SearchState = ssListEntries;
};

class IRuvFileIterator {
public:
  virtual ~IRuvFileIterator() = default;
  // The entry the iterator stands on: none before the first Next and after
  // Next returned false. Valid until the next Next or Reset.
  virtual TRuvFileSearchInfo *GetCurrent() = 0;
  // True when the iterator moved to a further matching entry.
  virtual bool Next() = 0;
  // Closes every open search; the next Next starts from the beginning.
  virtual void Reset() = 0;
};

using IRuvFileIteratorPtr = std::shared_ptr<IRuvFileIterator>;

// The iteration engine.
class TInternalFileIterator {
public:
  TInternalFileIterator(const AnsiString &Folder, const TStringList &Masks, uint32_t Attributes, bool Recursive);
  ~TInternalFileIterator();
  TInternalFileIterator(const TInternalFileIterator &) = delete;
  TInternalFileIterator &operator=(const TInternalFileIterator &) = delete;

  static const char *ClassName() { return "TInternalFileIterator"; }
  TRuvFileSearchInfo *GetCurrent();
  bool Next();
  void Reset();

private:
  void Push(const AnsiString &Folder);
  void Pop();
  bool Passes(const TRuvFileSearchInfo &Info) const;
  // 0, or a code that ends a search; raises for any other.
  uint32_t Judge(uint32_t Code);

  AnsiString FFolder;
  TStringList FMasks;
  uint32_t FAttributes;
  bool FRecursive;
  TInternalFileSearchInfo *FCurrentItem = nullptr;  // always the top of FStack
  std::vector<std::unique_ptr<TInternalFileSearchInfo>> FStack;
  uint32_t FLastResult = 0;
};

class TRuvFileIterator : public IRuvFileIterator {
public:
  TRuvFileIterator(const AnsiString &Folder, const AnsiString &Mask, bool Recursive, uint32_t Attributes,
                   char MaskDelimiter);
  TRuvFileSearchInfo *GetCurrent() override { return FIterator->GetCurrent(); }
  bool Next() override { return FIterator->Next(); }
  void Reset() override { FIterator->Reset(); }
  const TStringList &Masks() const { return FMasks; }

private:
  std::unique_ptr<TInternalFileIterator> FIterator;
  AnsiString FFolder;
  TStringList FMasks;  // sorted, no duplicates (case ignored)
  uint32_t FAttributes;
  bool FRecursive;
};

class TRuvFileIteratorFactory {
public:
  TRuvFileIteratorFactory() = delete;
  // Mask: masks split at MaskDelimiter, each trimmed; an empty list passes
  // every name. Attributes: the hidden, system, volume-label and directory
  // bits an entry may carry.
  static IRuvFileIteratorPtr CreateIterator(const AnsiString &Folder, const AnsiString &Mask, bool Recursive,
                                            uint32_t Attributes, char MaskDelimiter);
};
