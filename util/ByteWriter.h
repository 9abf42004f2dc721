// Little-endian appends to a byte vector, and stores into bytes already
// there (a length written once the content behind it is known).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin::bytes {

inline void AppendU8(std::vector<uint8_t> &out, uint8_t v) { out.push_back(v); }

inline void AppendU16(std::vector<uint8_t> &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void AppendU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void AppendU64(std::vector<uint8_t> &out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void AppendBytes(std::vector<uint8_t> &out, std::span<const uint8_t> data) {
  out.insert(out.end(), data.begin(), data.end());
}

// The string's bytes as they are, without a terminator.
inline void AppendString(std::vector<uint8_t> &out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

inline void StoreU16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32(uint8_t *at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace tavrin::bytes
