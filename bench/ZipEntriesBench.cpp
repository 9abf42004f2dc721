// Adds COUNT small entries one by one to a new archive (kFast, the
// default) and prints the time of each quarter: every addition writes a new
// file (the entries copied in the kernel, the whole central directory
// written, the file flushed and renamed over the old), so later quarters
// take longer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZipArchive.h"

using namespace tavrin;

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tavrin_bench_zip_entries ARCHIVE [COUNT]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
  zip::Archive zip;
  zip.CreateArchive(argv[1]);
  zip.OpenArchive(argv[1]);
  zip.SetStoreFolders(false);
  const int quarter = count / 4;
  auto start = std::chrono::steady_clock::now();
  double total = 0;
  for (int i = 1; i <= count; ++i) {
    files::MemoryStream data;
    const std::string text = "small entry number " + std::to_string(i) + "\n";
    data.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    data.SetPosition(0);
    zip.AddStreamEntry("entries/entry" + std::to_string(i) + ".txt", data);
    if (quarter > 0 && i % quarter == 0) {
      const auto now = std::chrono::steady_clock::now();
      const double s = std::chrono::duration<double>(now - start).count();
      total += s;
      std::printf("entries %5d-%5d: %.3f s\n", i - quarter + 1, i, s);
      start = now;
    }
  }
  std::printf("entries total %d: %.3f s, central directory %u bytes\n", count, total,
              zip.EndRecord().CentralDirectorySize);
  return 0;
}
