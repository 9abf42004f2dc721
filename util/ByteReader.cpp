/*
 * Reads integers, byte runs and strings by moving one position through memory. Each read asks
 * Have, directly or through Bytes, before it touches data, so a refused read leaves the position
 * alone.
 */
#include "ByteReader.h"

#include <cstring>

namespace tavrin::bytes {

bool Reader::Have(size_t count) {
  // Comparing with what is left, not pos_ + count, keeps a huge count from wrapping around.
  if (!failed_ && Left() >= count) return true;
  failed_ = true;
  return false;
}

uint8_t Reader::U8() {
  if (!Have(1)) return 0;
  return data_[pos_++];
}

uint16_t Reader::U16() {
  if (!Have(2)) return 0;
  const auto v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}

uint32_t Reader::U32() {
  if (!Have(4)) return 0;
  // Widened before shifting, so a top byte of 0x80 or more never reaches an int's sign bit.
  const uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) | (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}

uint64_t Reader::U64() {
  if (!Have(8)) return 0;
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return v;
}

std::span<const uint8_t> Reader::Bytes(size_t count) {
  if (!Have(count)) return {};
  const auto v = data_.subspan(pos_, count);
  pos_ += count;
  return v;
}

std::string Reader::String(size_t count) {
  const auto v = Bytes(count);
  return std::string(v.begin(), v.end());
}

std::string Reader::CString() {
  if (!Have(1)) return {};
  const uint8_t *begin = data_.data() + pos_;
  const void *nul = std::memchr(begin, 0, data_.size() - pos_);
  if (!nul) {
    failed_ = true;
    return {};
  }
  const size_t length = static_cast<size_t>(static_cast<const uint8_t *>(nul) - begin);
  // Steps over the NUL too: "AB" and its NUL move the position by 3.
  pos_ += length + 1;
  return std::string(reinterpret_cast<const char *>(begin), length);
}

void Reader::Skip(size_t count) {
  if (Have(count)) pos_ += count;
}

void Reader::Seek(size_t pos) {
  // A failed reader stays failed even when the new position is valid.
  if (failed_ || pos > data_.size())
    failed_ = true;
  else
    pos_ = pos;
}

} // namespace tavrin::bytes
