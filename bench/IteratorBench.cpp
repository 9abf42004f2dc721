// Listing a folder of 100,000 files with the folder iterator (directory
// filter, mask "*.*", as the directory-listing command does) side by side
// with `find DIR -maxdepth 1`. Wall time, since find runs as a child process.
//
//   tavrin_bench_iterator [--benchmark_...]   (folder: $TAVRIN_BENCH_DIR,
//                                              else /dev/shm, else /tmp)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FileIterator.h"
#include "FileOps.h"
#include "BenchSupport.h"

using namespace tavrin;
using namespace tavrin::files;

namespace {

// Also the expected result: BM_IteratorListFolder reports an error when its last pass counts a
// different number.
constexpr int kFiles = 100000;

// The static's initializer runs once, on the first call, so both benchmarks list the same folder.
// It removes a leftover of an earlier run first, because extra files would break the entry count.
const std::string &BigFolder() {
  static const std::string path = [] {
    const std::string p = benchio::WorkFolder() + "/tavrin-iterator-folder";
    std::filesystem::remove_all(p);
    std::filesystem::create_directory(p);
    char name[64];
    for (int i = 0; i < kFiles; ++i) {
      // Six digits give names of equal length, card-000000.txt to card-099999.txt; the leading
      // slash joins the name to the folder.
      std::snprintf(name, sizeof name, "/card-%06d.txt", i);
      // The temporary stream creates an empty file and closes it at the end of the statement, so
      // open descriptors do not pile up.
      std::ofstream(p + name, std::ios::binary);
    }
    return p;
  }();
  return path;
}

void BM_IteratorListFolder(benchmark::State &state) {
  // Calling BigFolder here keeps the creation of the files out of the timed loop and out of
  // cpuStart.
  const std::string folder = files::ToBackslashes(BigFolder()) + "\\";
  int64_t entries = 0;
  const double cpuStart = benchio::CpuSeconds(false);
  for (auto _ : state) {
    files::FileIteratorPtr it = files::CreateIterator(folder, "*.*", false, faDirectory, ',');
    // Reset in each pass, so that the check below sees one listing and not the sum of them.
    entries = 0;
    while (it->Next()) {
      benchmark::DoNotOptimize(it->GetCurrent()->FullName());
      ++entries;
    }
  }
  if (entries != kFiles) state.SkipWithError("wrong number of entries");
  state.counters["entries"] = static_cast<double>(entries);
  // Seconds to milliseconds per pass: 0.5 s over 10 iterations gives 50.
  state.counters["cpu_ms"] = (benchio::CpuSeconds(false) - cpuStart) * 1e3 / state.iterations();
}

void BM_FindMaxdepth1(benchmark::State &state) {
  const std::string command = "find '" + BigFolder() + "' -maxdepth 1 > /dev/null";
  // Children's CPU time is counted once they have been waited for, which std::system does before
  // it returns.
  const double cpuStart = benchio::CpuSeconds(true);
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("find failed");
  state.counters["cpu_ms"] = (benchio::CpuSeconds(true) - cpuStart) * 1e3 / state.iterations();
}

} // namespace

BENCHMARK(BM_IteratorListFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FindMaxdepth1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(benchio::WorkFolder() + "/tavrin-iterator-folder");
  return 0;
}
