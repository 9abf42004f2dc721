// Helpers of the file-layer benchmarks: the folder they work in and the
// process's resident memory (current, peak, and resetting the peak).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "TestSystem.h"

using namespace tavrin;

namespace benchio {

inline std::string WorkFolder() {
  if (const char *dir = std::getenv("TAVRIN_BENCH_DIR"); dir && *dir) return dir;
  return testsys::CanWrite("/dev/shm") ? "/dev/shm" : "/tmp";
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline long StatusBytes(const std::string &field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::atol(line.c_str() + field.size() + 1) * 1024;
  return 0;
}

inline long CurrentMemory() { return StatusBytes("VmRSS"); }
inline long PeakMemory() { return StatusBytes("VmHWM"); }
// Lets the peak start again from the current resident size.
inline void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// CPU seconds (user + system) used so far by this process, or by its
// finished children.
inline double CpuSeconds(bool children) { return testsys::CpuSeconds(children); }

} // namespace benchio
