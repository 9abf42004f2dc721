// The peer of `tavrin-zip add` in bench/zip_bench.sh: reads a file whole and
// deflates it with zlib at level 9 (window bits 15, memory level 8), nothing
// else. Prints the compressed size.
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin_bench_zlib9 FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  z_stream s{};
  if (deflateInit2(&s, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return 1;
  std::vector<unsigned char> out(deflateBound(&s, data.size()));
  s.next_in = data.data();
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) return 1;
  std::printf("%lu\n", s.total_out);
  deflateEnd(&s);
  return 0;
}
