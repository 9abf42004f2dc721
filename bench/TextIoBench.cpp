// Loading and saving a 50 MiB mixed Cyrillic and Latin UTF-8 text with a
// preamble, side by side with GNU iconv converting the same file to UTF-16LE
// and back. Both run on the same file in the same folder; wall time, since
// iconv runs as child processes.
//
//   tavrin_bench_textio [--benchmark_...]     (folder: $TAVRIN_BENCH_DIR,
//                                              else /dev/shm, else /tmp)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "TextFiles.h"
#include "BenchSupport.h"

using namespace tavrin;
using namespace tavrin::files;

namespace {

// 50 << 20 is 52,428,800 bytes, the preamble included; the last word may run slightly past it.
constexpr size_t kTextBytes = 50u << 20;

// Written once, on the first call, and shared by both benchmarks, so they convert identical bytes.
const std::string &SampleFile() {
  static const std::string path = [] {
    const std::string p = benchio::WorkFolder() + "/tavrin-textio-sample.txt";
    std::string text = "\xEF\xBB\xBF";
    // The spare 64 bytes cover the overshoot: the last step adds at most a 16-byte word and a
    // 5-byte separator, 21 bytes, so the string does not have to grow again.
    text.reserve(kTextBytes + 64);
    static const char *latin[] = {"card", "score", "answer", "level", "Flash", "data", "value", "lesson"};
    static const char *cyrillic[] = {"\xD0\xBA\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0",                          // карта
                                     "\xD0\xBE\xD1\x82\xD0\xB2\xD0\xB5\xD1\x82",                          // ответ
                                     "\xD1\x83\xD1\x80\xD0\xBE\xD0\xBA",                                  // урок
                                     "\xD0\x97\xD0\xBD\xD0\xB0\xD1\x87\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5"}; // Значение
    // The fixed seed yields the same sequence in each run, which keeps results comparable between
    // runs.
    std::mt19937 rng(7);
    while (text.size() < kTextBytes) {
      text += (rng() % 2) ? latin[rng() % 8] : cyrillic[rng() % 4];
      // One word in twelve ends a line. Of the others one in five is followed by the
      // five-character text, about 18% of all words, and the rest by a space.
      text += (rng() % 12 == 0) ? "\r\n" : (rng() % 5 == 0 ? "=12; " : " ");
    }
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

void BM_TavrinLoadSaveUtf8(benchmark::State &state) {
  const std::string in = SampleFile();
  // The names are converted before the loop, so the timed part holds only the load, the save and
  // the memory readings.
  const std::u16string inW = files::DecodeUTF8(in);
  const std::u16string outW = files::DecodeUTF8(benchio::WorkFolder() + "/tavrin-textio-out.txt");
  const double size = static_cast<double>(std::filesystem::file_size(in));
  double peak = 0;
  const double cpuStart = benchio::CpuSeconds(false);
  for (auto _ : state) {
    // The peak must be reset before the base is read; otherwise it would still hold the high mark
    // of the previous iteration or of building the sample.
    benchio::ResetPeakMemory();
    const long base = benchio::CurrentMemory();
    std::u16string text;
    files::LoadWideStringFromFile(inW, text, files::TextEncoding::kAuto, 5, 500);
    files::SaveWideStringToFile(outW, text, files::TextEncoding::kUtf8, true, 5, 500);
    benchmark::DoNotOptimize(text.data());
    // Releasing the text does not lower the reading below, since the peak is a high-water mark.
    text = std::u16string();
    peak = std::max(peak, static_cast<double>(benchio::PeakMemory() - base));
  }
  // Largest growth of any iteration as a multiple of the file size: 150 MiB for the 50 MiB file
  // gives 3.
  state.counters["memory_x_text"] = peak / size;
  state.counters["cpu_ms"] = (benchio::CpuSeconds(false) - cpuStart) * 1e3 / state.iterations();
  // Counts the input once per iteration, although it is both loaded and saved; BM_IconvRoundTrip
  // counts the same way.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_IconvRoundTrip(benchmark::State &state) {
  const std::string in = SampleFile();
  const std::string mid = benchio::WorkFolder() + "/tavrin-textio-iconv16.txt";
  const std::string out = benchio::WorkFolder() + "/tavrin-textio-iconv8.txt";
  // The shell starts the second conversion only when the first succeeded, so a failure of either
  // one gives a nonzero status. The quotes keep a folder name with spaces in one piece.
  const std::string command = "iconv -f UTF-8 -t UTF-16LE '" + in + "' > '" + mid +
                              "' && iconv -f UTF-16LE -t UTF-8 '" + mid + "' > '" + out + "'";
  const double size = static_cast<double>(std::filesystem::file_size(in));
  // Taken for finished children, because the conversions run in processes started by the shell.
  const double cpuStart = benchio::CpuSeconds(true);
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("iconv failed");
  state.counters["cpu_ms"] = (benchio::CpuSeconds(true) - cpuStart) * 1e3 / state.iterations();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

} // namespace

BENCHMARK(BM_TavrinLoadSaveUtf8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_IconvRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // Leaves before the sample is written, so there is nothing to remove on this path.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // These names must match the files used above. Removing a file that does not exist is no error,
  // so a run filtered to one benchmark ends normally too.
  for (const char *name : {"sample", "out", "iconv16", "iconv8"})
    std::filesystem::remove(benchio::WorkFolder() + "/tavrin-textio-" + name + ".txt");
  return 0;
}
