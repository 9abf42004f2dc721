/*
 * Moves bytes between memory and streams, with the exact-count loops in Stream built on the Read,
 * Write and Seek of each concrete stream. MemoryStream works on a byte vector and a position,
 * HandleStream on a descriptor. A failed system call in HandleStream::Read or Write comes back as
 * 0 bytes with its reason stored; ReadBuffer and WriteBuffer then turn that 0 into an exception
 * that carries the reason.
 */
#include "Streams.h"

#include <cstring>

#include <algorithm>

#include "Platform.h"
#include "Names.h"

namespace tavrin::files {

// Measures by seeking to the end, then puts the position back, so callers see no movement.
int64_t Stream::GetSize() {
  const int64_t pos = Seek(0, SeekOrigin::kCurrent);
  const int64_t size = Seek(0, SeekOrigin::kEnd);
  Seek(pos, SeekOrigin::kBeginning);
  return size;
}

namespace {

// The fixed text, followed by the system's reason when there is one.
std::string WithReason(const char *text, const std::string &reason) {
  if (reason.empty()) return text;
  // The reason arrives as UTF-8, while exception messages are kept in the ANSI code page.
  return std::string(text) + ": " + os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, reason));
}

} // namespace

void Stream::ReadBuffer(void *buffer, int64_t count) {
  auto *p = static_cast<uint8_t *>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    // Read may deliver less than asked, hence the loop; 0 means end of data or a failure, and both
    // raise. Bytes read before that stay consumed.
    if (n <= 0) throw ReadError(WithReason("Stream read error", LastSystemError()));
    p += n;
    count -= n;
  }
}

void Stream::WriteBuffer(const void *buffer, int64_t count) {
  const auto *p = static_cast<const uint8_t *>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw WriteError(WithReason("Stream write error", LastSystemError()));
    p += n;
    count -= n;
  }
}

int64_t Stream::CopyFrom(Stream &source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.GetSize();
  }
  const int64_t total = count;
  // The buffer is capped at 1 MiB: a copy of 2,621,440 bytes goes as two chunks of 1,048,576 and
  // one of 524,288. If the source ends early, chunks already written stay in the target.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  while (count > 0) {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

int64_t MemoryStream::Read(void *buffer, int64_t count) {
  const int64_t size = GetSize();
  if (count <= 0 || position_ >= size) return 0;
  const int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t MemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t end = position_ + count;
  // A position beyond the end is allowed, and the gap is filled with zeros: size 4, position 10
  // and 2 bytes written give size 12 with bytes 4 to 9 zero.
  if (end > GetSize()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
  switch (origin) {
  case SeekOrigin::kBeginning: position_ = offset; break;
  case SeekOrigin::kCurrent: position_ += offset; break;
  case SeekOrigin::kEnd: position_ = GetSize() + offset; break;
  }
  // A seek before the start stops at 0 here, whereas HandleStream raises when the system call
  // fails.
  if (position_ < 0) position_ = 0;
  return position_;
}

void MemoryStream::SetSize(int64_t newSize) {
  data_.resize(static_cast<size_t>(std::max<int64_t>(newSize, 0)));
  if (position_ > newSize) position_ = newSize;
}

HandleStream::~HandleStream() {
  if (ownsHandle_ && handle_ >= 0) os::CloseFile(handle_);
}

int64_t HandleStream::Read(void *buffer, int64_t count) {
  const int64_t n = os::ReadFile(handle_, buffer, count);
  // Success clears the text, so an old reason cannot turn up in a later end-of-data error.
  systemError_ = n < 0 ? os::LastErrorMessage() : std::string();
  return n < 0 ? 0 : n;
}

int64_t HandleStream::Write(const void *buffer, int64_t count) {
  const int64_t n = os::WriteFile(handle_, buffer, count);
  systemError_ = n < 0 ? os::LastErrorMessage() : std::string();
  return n < 0 ? 0 : n;
}

int64_t HandleStream::Seek(int64_t offset, SeekOrigin origin) {
  const uint32_t method = origin == SeekOrigin::kBeginning ? os::FILE_BEGIN
                          : origin == SeekOrigin::kCurrent ? os::FILE_CURRENT
                                                           : os::FILE_END;
  const int64_t r = os::SetFilePointer(handle_, offset, method);
  if (r < 0) throw StreamError(std::string("Stream seek error: ") + os::LastErrorMessage());
  return r;
}

void HandleStream::SetSize(int64_t newSize) {
  if (!os::SetFileSize(handle_, newSize))
    throw StreamError(std::string("Stream size error: ") + os::LastErrorMessage());
  // After shrinking, a position left beyond the new end would make the next write start past it.
  if (GetPosition() > newSize) Seek(newSize, SeekOrigin::kBeginning);
}

} // namespace tavrin::files
