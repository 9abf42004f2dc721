/*
 * Moves bytes between callers, memory and file descriptors behind one stream interface. The
 * exact-count and copy routines are built on the virtual Read, Write and Seek, so a new stream
 * type gets them by supplying those. A failing Read or Write on a descriptor returns 0 and keeps
 * the system's reason, which ReadBuffer and WriteBuffer then add to the exception they throw. Seek
 * and resize failures on a descriptor throw directly.
 */
#include "RuvClasses.h"

#include <cstring>

#include <algorithm>

#include "Platform.h"
#include "RuvNames.h"

// Measures by seeking to the end and then puts the position back, so the stream must be seekable.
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

// Read may move fewer bytes than asked, hence the loop. Bytes read before a failure stay in the
// buffer.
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
  // At most 1 MiB is held at a time: 2,500,000 bytes go as 1,048,576 twice and then 402,848. If
  // the source runs short, the blocks already written remain.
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
  // The position may lie past the end, and resize fills the gap with zeros: size 4, position 10
  // and 3 bytes give size 13.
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
  // Clamped at the start but not at the end, which is why Read checks for a position past the
  // data.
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
  // Cleared on success, so a later end of file is not reported with an old reason.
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
  // Shrinking can leave the pointer past the new end, where the next write would leave a gap.
  if (GetPosition() > newSize) Seek(newSize, soBeginning);
}
