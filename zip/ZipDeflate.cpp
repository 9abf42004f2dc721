#include "ZipDeflate.h"

#include <algorithm>

#include <zlib.h>

namespace tavrin::zip {

namespace {

constexpr size_t OutputBufferSize = 65536;

[[noreturn]] void RaiseZlib(z_stream &strm, int code) {
  std::string text = strm.msg ? strm.msg : zError(code);
  deflateEnd(&strm);
  throw DeflateError(text);
}

} // namespace

int ZipDeflateLevel(Compression type) {
  switch (type) {
  case Compression::kMaximum: return 9;
  case Compression::kFast:
  case Compression::kSuperFast: return 1;
  case Compression::kNone: return 0;
  default: return Z_DEFAULT_COMPRESSION;
  }
}

std::string ZipDeflate(const uint8_t *data, size_t size, Compression type,
                       const std::function<void(int64_t consumed)> &progress) {
  z_stream strm{};
  int rc = deflateInit2(&strm, ZipDeflateLevel(type), Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) RaiseZlib(strm, rc);

  // The result is gathered in place: each 65536-byte window of `out` is the
  // output buffer of one deflate call. Reserving zlib's bound up front keeps
  // the peak at input plus output, with no reallocation on the way.
  std::string out;
  out.reserve(static_cast<size_t>(deflateBound(&strm, static_cast<uLong>(size))) + OutputBufferSize);
  size_t used = 0;
  auto nextWindow = [&] {
    out.resize(used + OutputBufferSize);
    strm.next_out = reinterpret_cast<Bytef *>(out.data() + used);
    strm.avail_out = static_cast<uInt>(OutputBufferSize);
  };

  strm.next_in = const_cast<Bytef *>(data);
  size_t remaining = size;
  nextWindow();
  // Input is fed in pieces that fit zlib's 32-bit counters; to zlib this is
  // the same as one call with all of it, since nothing is flushed.
  while (remaining > 0 || strm.avail_in > 0) {
    if (strm.avail_in == 0) {
      const size_t piece = remaining < (1u << 30) ? remaining : (1u << 30);
      strm.avail_in = static_cast<uInt>(piece);
      remaining -= piece;
    }
    rc = deflate(&strm, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib(strm, rc);
    if (strm.avail_out == 0) {
      used += OutputBufferSize;
      if (progress) progress(static_cast<int64_t>(strm.total_in));
      nextWindow();
    }
  }
  for (;;) {
    rc = deflate(&strm, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) RaiseZlib(strm, rc);
    if (strm.avail_out == 0) {
      used += OutputBufferSize;
      nextWindow();
    }
  }
  used += OutputBufferSize - strm.avail_out;
  deflateEnd(&strm);
  out.resize(used);

  // Raw deflate data: drop the zlib header and the Adler-32 trailer.
  if (out.size() < 6) throw DeflateError("deflate produced a truncated stream");
  out.resize(out.size() - 4);
  out.erase(0, 2);
  return out;
}

std::string ZipInflate(std::string_view data, size_t size) {
  z_stream strm{};
  int rc = inflateInit2(&strm, -15);
  if (rc != Z_OK) throw DeflateError(zError(rc));
  // One byte more than expected shows data that hold more.
  std::string out(size + 1, '\0');
  strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
  strm.next_out = reinterpret_cast<Bytef *>(out.data());
  size_t inLeft = data.size(), outLeft = out.size();
  do {
    if (strm.avail_in == 0 && inLeft > 0) {
      strm.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
      inLeft -= strm.avail_in;
    }
    if (strm.avail_out == 0 && outLeft > 0) {
      strm.avail_out = static_cast<uInt>(std::min<size_t>(outLeft, 1u << 30));
      outLeft -= strm.avail_out;
    }
    rc = inflate(&strm, Z_NO_FLUSH);
  } while (rc == Z_OK && (strm.avail_in > 0 || inLeft > 0) && (strm.avail_out > 0 || outLeft > 0));
  const size_t produced = static_cast<size_t>(strm.total_out);
  inflateEnd(&strm);
  if (rc != Z_STREAM_END || produced != size) throw ArchiveError("The compressed data are damaged");
  out.resize(size);
  return out;
}

} // namespace tavrin::zip
