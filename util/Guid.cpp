#include "Guid.h"

#include <array>

namespace tavrin::text {

namespace {

void AppendHex(std::string &out, uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

uint64_t BytesValue(const uint8_t *bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

} // namespace

std::string CreateGuidString(bool Plain, bool Reversed) { return GuidToString(os::CreateGuid(), Plain, Reversed); }

std::string GuidToString(const os::Guid &Guid, bool Plain, bool Reversed) {
  // The five groups as the registry form writes them: Data1, Data2, Data3,
  // the first two bytes of Data4, the last six bytes of Data4.
  std::array<std::string, 5> groups;
  AppendHex(groups[0], Guid.Data1, 8);
  AppendHex(groups[1], Guid.Data2, 4);
  AppendHex(groups[2], Guid.Data3, 4);
  AppendHex(groups[3], BytesValue(Guid.Data4, 2), 4);
  AppendHex(groups[4], BytesValue(Guid.Data4 + 2, 6), 12);

  std::string result;
  if (!Plain) {
    result = "{" + groups[0];
    for (int i = 1; i < 5; ++i) result += "-" + groups[i];
    result += "}";
  } else if (Reversed) {
    for (int i = 4; i >= 0; --i) result += groups[i];
  } else {
    for (const std::string &group : groups) result += group;
  }
  return result;
}

} // namespace tavrin::text
