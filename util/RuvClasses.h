// String lists and streams.
//
// Streams: the abstract stream, a memory stream and a stream over a file
// descriptor. Read/Write move up to Count bytes and return how many moved;
// ReadBuffer/WriteBuffer move exactly Count bytes or raise EReadError /
// EWriteError ("Stream read error", "Stream write error", followed by the
// system's reason when a system call failed: "Stream write error: No space
// left on device").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RuvTypes.h"

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
  virtual ~TStream() = default;
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t GetSize();

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  // Copies Count bytes from Source at its position (Count 0: the whole of
  // Source from its start). Returns the number of bytes copied.
  int64_t CopyFrom(TStream &source, int64_t count);

protected:
  // The system's own reason (UTF-8) for the failure of the last Read or
  // Write when a system call failed there; empty when it moved bytes or
  // simply reached the end.
  virtual std::string LastSystemError() const { return {}; }
};

class TMemoryStream : public TStream {
public:
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void Clear() { FData.clear(); FPosition = 0; }
  const uint8_t *Memory() const { return FData.data(); }
  uint8_t *Memory() { return FData.data(); }
  std::vector<uint8_t> &Data() { return FData; }

private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

// A stream over an open file descriptor. The stream owns the descriptor
// when OwnsHandle is true and closes it when destroyed.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle, bool ownsHandle = false) : FHandle(handle), FOwnsHandle(ownsHandle) {}
  ~THandleStream() override;
  THandleStream(const THandleStream &) = delete;
  THandleStream &operator=(const THandleStream &) = delete;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int Handle() const { return FHandle; }

protected:
  THandleStream() = default;
  void SetHandle(int handle, bool owns) { FHandle = handle; FOwnsHandle = owns; }
  std::string LastSystemError() const override { return FSystemError; }
  int FHandle = -1;
  bool FOwnsHandle = false;

private:
  std::string FSystemError;
};

// What Add does with a text already present in a sorted list.
enum TDuplicates { dupIgnore = 0, dupAccept = 1, dupError = 2 };

TAVRIN_EXCEPTION_CLASS(EStringListError, Exception)

// A list of texts, optionally kept sorted. Unless CaseSensitive is set, two
// texts are the same when SameName (RuvNames.h) says so, 8-bit texts read in
// the ANSI code page, and a sorted list keeps the order of CompareNames: the
// locale's order, with the same texts exactly the ties. Case-sensitive lists
// compare code units. IndexOf finds a text by that rule (binary search when
// sorted). A sorted list ignores duplicates by default; dupError raises
// EStringListError. Indexes are 0-based; an index out of range raises
// EStringListError.
template <class S>
class TStringListT {
public:
  using StringType = S;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const S &Get(int32_t index) const;
  const S &operator[](int32_t index) const { return Get(index); }
  void Put(int32_t index, const S &s);  // not allowed on a sorted list
  // Appends (or inserts at the sorted position); returns the index, or -1
  // when a sorted list ignored a duplicate.
  int32_t Add(const S &s);
  void Insert(int32_t index, const S &s);  // not allowed on a sorted list
  void Delete(int32_t index);
  void Clear() { FItems.clear(); }
  int32_t IndexOf(const S &s) const;
  // Sorted lists: true when found; Index is the position of the text or of
  // where it would be inserted.
  bool Find(const S &s, int32_t &index) const;
  void Sort();

  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates value) { FDuplicates = value; }

  const std::vector<S> &Items() const { return FItems; }
  typename std::vector<S>::const_iterator begin() const { return FItems.begin(); }
  typename std::vector<S>::const_iterator end() const { return FItems.end(); }

  // Negative, 0 or positive, by the list's comparison.
  int CompareStrings(const S &a, const S &b) const;

private:
  bool SameStrings(const S &a, const S &b) const;
  void CheckIndex(int32_t index, bool allowEnd) const;
  std::vector<S> FItems;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

using TStringList = TStringListT<AnsiString>;
using TWideStringList = TStringListT<WideString>;
extern template class TStringListT<AnsiString>;
extern template class TStringListT<WideString>;
