#include "RuvClasses.h"

#include <cstring>

#include <algorithm>

#include "Platform.h"
#include "RuvNames.h"

int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

namespace {

// The fixed text, followed by the system's reason when there is one.
std::string WithReason(const char *text, const std::string &reason) {
  if (reason.empty()) return text;
  return std::string(text) + ": " + os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, reason));
}

}  // namespace

void TStream::ReadBuffer(void *buffer, int64_t count) {
  auto *p = static_cast<uint8_t *>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    if (n <= 0) throw EReadError(WithReason("Stream read error", LastSystemError()));
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
  const auto *p = static_cast<const uint8_t *>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError(WithReason("Stream write error", LastSystemError()));
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream &source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  const int64_t total = count;
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
  const int64_t size = GetSize();
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = FPosition + count;
  if (end > GetSize()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
  case soBeginning: FPosition = offset; break;
  case soCurrent: FPosition += offset; break;
  case soEnd: FPosition = GetSize() + offset; break;
  }
  if (FPosition < 0) FPosition = 0;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (FPosition > newSize) FPosition = newSize;
}

THandleStream::~THandleStream() {
  if (FOwnsHandle && FHandle >= 0) os::CloseFile(FHandle);
}

int64_t THandleStream::Read(void *buffer, int64_t count) {
  const int64_t n = os::ReadFile(FHandle, buffer, count);
  FSystemError = n < 0 ? os::LastErrorMessage() : std::string();
  return n < 0 ? 0 : n;
}

int64_t THandleStream::Write(const void *buffer, int64_t count) {
  const int64_t n = os::WriteFile(FHandle, buffer, count);
  FSystemError = n < 0 ? os::LastErrorMessage() : std::string();
  return n < 0 ? 0 : n;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  const uint32_t method = origin == soBeginning ? os::FILE_BEGIN : origin == soCurrent ? os::FILE_CURRENT : os::FILE_END;
  const int64_t r = os::SetFilePointer(FHandle, offset, method);
  if (r < 0) throw EStreamError(std::string("Stream seek error: ") + os::LastErrorMessage());
  return r;
}

void THandleStream::SetSize(int64_t newSize) {
  if (!os::SetFileSize(FHandle, newSize))
    throw EStreamError(std::string("Stream size error: ") + os::LastErrorMessage());
  if (GetPosition() > newSize) Seek(newSize, soBeginning);
}

// ---- String lists ----

namespace {

WideString ToWide(const AnsiString &s) { return os::MultiByteToWide(os::GetACP(), s); }
const WideString &ToWide(const WideString &s) { return s; }

bool SameText(const AnsiString &a, const AnsiString &b) { return SameAnsiName(a, b); }
bool SameText(const WideString &a, const WideString &b) { return SameName(a, b); }

}  // namespace

template <class S>
int TStringListT<S>::CompareStrings(const S &a, const S &b) const {
  if (FCaseSensitive) return a < b ? -1 : (b < a ? 1 : 0);
  return CompareNames(ToWide(a), ToWide(b));
}

template <class S>
bool TStringListT<S>::SameStrings(const S &a, const S &b) const {
  return FCaseSensitive ? a == b : SameText(a, b);
}

template <class S>
void TStringListT<S>::CheckIndex(int32_t index, bool allowEnd) const {
  if (index < 0 || index > Count() || (index == Count() && !allowEnd))
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

template <class S>
const S &TStringListT<S>::Get(int32_t index) const {
  CheckIndex(index, false);
  return FItems[static_cast<size_t>(index)];
}

template <class S>
void TStringListT<S>::Put(int32_t index, const S &s) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, false);
  FItems[static_cast<size_t>(index)] = s;
}

template <class S>
int32_t TStringListT<S>::Add(const S &s) {
  if (!FSorted) {
    FItems.push_back(s);
    return Count() - 1;
  }
  int32_t index = 0;
  if (Find(s, index)) {
    if (FDuplicates == dupIgnore) return -1;
    if (FDuplicates == dupError) throw EStringListError("String list does not allow duplicates");
  }
  FItems.insert(FItems.begin() + index, s);
  return index;
}

template <class S>
void TStringListT<S>::Insert(int32_t index, const S &s) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted list");
  CheckIndex(index, true);
  FItems.insert(FItems.begin() + index, s);
}

template <class S>
void TStringListT<S>::Delete(int32_t index) {
  CheckIndex(index, false);
  FItems.erase(FItems.begin() + index);
}

template <class S>
int32_t TStringListT<S>::IndexOf(const S &s) const {
  if (FSorted) {
    int32_t index = 0;
    return Find(s, index) ? index : -1;
  }
  for (int32_t i = 0; i < Count(); ++i)
    if (SameStrings(FItems[static_cast<size_t>(i)], s)) return i;
  return -1;
}

template <class S>
bool TStringListT<S>::Find(const S &s, int32_t &index) const {
  // Binary search for the first item not below s.
  int32_t lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareStrings(FItems[static_cast<size_t>(mid)], s);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) found = true;
    }
  }
  index = lo;
  return found;
}

template <class S>
void TStringListT<S>::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const S &a, const S &b) { return CompareStrings(a, b) < 0; });
}

template <class S>
void TStringListT<S>::SetSorted(bool value) {
  if (value && !FSorted) Sort();
  FSorted = value;
}

template <class S>
void TStringListT<S>::SetCaseSensitive(bool value) {
  FCaseSensitive = value;
  if (FSorted) Sort();
}

template class TStringListT<AnsiString>;
template class TStringListT<WideString>;
