// Little-endian reads over a byte range in memory, bounds-checked.
//
// Namespace bytes: the byte layer under the binary formats (ZIP records,
// SWF movies). It works on memory only; the file layer (files::) and the
// text layer (text::) sit beside it, not under it.
//
// A read that would run past the end takes nothing, gives zero (or an
// empty value) and leaves the reader failed for good: Failed() says so.
// A caller checks once after a group of reads, or after each read where an
// overrun must stop it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavrin::bytes {

class Reader {
public:
  explicit Reader(std::span<const uint8_t> data, size_t pos = 0) : data_(data), pos_(pos) {}

  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Left() const { return pos_ <= data_.size() ? data_.size() - pos_ : 0; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  std::span<const uint8_t> Data() const { return data_; }
  bool Failed() const { return failed_; }

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  std::span<const uint8_t> Bytes(size_t count);
  // Count bytes as they are.
  std::string String(size_t count);
  // The bytes up to the next NUL, which is consumed but not returned; fails
  // when no NUL follows.
  std::string CString();
  void Skip(size_t count);
  // Fails for a position past the end; the end itself is allowed.
  void Seek(size_t pos);

private:
  // Whether Count more bytes are there; marks the reader failed if not.
  bool Have(size_t count);

  std::span<const uint8_t> data_;
  size_t pos_;
  bool failed_ = false;
};

} // namespace tavrin::bytes
