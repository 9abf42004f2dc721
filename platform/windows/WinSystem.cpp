// What the system offers the process: its processors, a random identifier.
#include "WinInternal.h"

#include <bcrypt.h>

#include <bit>
#include <cstring>

namespace tavrin::os {

// The affinity mask counts the processors this process may run on: a mask of 0xF gives 4, even on
// a larger machine. A process spread over several processor groups can get a zero mask, and then
// the system's own count serves. The result is at least 1.
int GetProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<uint64_t>(process));
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

Guid CreateGuid() {
  uint8_t bytes[16] = {};
  while (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) ::Sleep(1);
  Guid g;
  g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Four version bits and two variant bits are fixed, marking a random (version 4) identifier:
  // 0xABCD becomes 0x4BCD.
  g.Data3 = static_cast<uint16_t>(((bytes[6] << 8 | bytes[7]) & 0x0FFF) | 0x4000);
  std::memcpy(g.Data4, bytes + 8, 8);
  g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);
  return g;
}

void Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

} // namespace tavrin::os
