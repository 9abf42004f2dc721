#include "swf/SwfFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------- reader

void TSwfReader::Overrun() const { throw ESwfError("SWF data ends early"); }

uint8_t TSwfReader::U8() {
  FBitCount = 0;
  if (FPos >= FData.size()) Overrun();
  return FData[FPos++];
}

uint16_t TSwfReader::U16() {
  FBitCount = 0;
  if (Left() < 2) Overrun();
  uint16_t v = static_cast<uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
  FPos += 2;
  return v;
}

uint32_t TSwfReader::U32() {
  FBitCount = 0;
  if (Left() < 4) Overrun();
  uint32_t v = static_cast<uint32_t>(FData[FPos]) | (static_cast<uint32_t>(FData[FPos + 1]) << 8) |
               (static_cast<uint32_t>(FData[FPos + 2]) << 16) | (static_cast<uint32_t>(FData[FPos + 3]) << 24);
  FPos += 4;
  return v;
}

std::string TSwfReader::String() {
  FBitCount = 0;
  if (FPos >= FData.size()) Overrun();
  const uint8_t *begin = FData.data() + FPos;
  const void *nul = std::memchr(begin, 0, FData.size() - FPos);
  if (!nul) Overrun();
  size_t len = static_cast<const uint8_t *>(nul) - begin;
  FPos += len + 1;
  return std::string(reinterpret_cast<const char *>(begin), len);
}

TSwfView TSwfReader::Bytes(size_t count) {
  FBitCount = 0;
  if (Left() < count) Overrun();
  TSwfView v = FData.subspan(FPos, count);
  FPos += count;
  return v;
}

void TSwfReader::Skip(size_t count) {
  FBitCount = 0;
  if (Left() < count) Overrun();
  FPos += count;
}

void TSwfReader::Seek(size_t pos) {
  FBitCount = 0;
  if (pos > FData.size()) Overrun();
  FPos = pos;
}

uint32_t TSwfReader::UBits(unsigned count) {
  uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (FBitCount == 0) {
      if (FPos >= FData.size()) Overrun();
      FBitBuffer = FData[FPos++];
      FBitCount = 8;
    }
    --FBitCount;
    v = (v << 1) | ((FBitBuffer >> FBitCount) & 1u);
  }
  return v;
}

void TSwfReader::SkipRect() {
  FBitCount = 0;
  unsigned n = UBits(5);
  UBits(n * 4);
  FBitCount = 0;
}

void TSwfReader::SkipMatrix() {
  FBitCount = 0;
  if (UBits(1)) {  // scale
    unsigned n = UBits(5);
    UBits(n * 2);
  }
  if (UBits(1)) {  // rotate / skew
    unsigned n = UBits(5);
    UBits(n * 2);
  }
  unsigned n = UBits(5);  // translate
  UBits(n * 2);
  FBitCount = 0;
}

void TSwfReader::SkipColorTransform(bool withAlpha) {
  FBitCount = 0;
  unsigned hasAdd = UBits(1), hasMult = UBits(1), n = UBits(4);
  unsigned fields = withAlpha ? 4 : 3;
  if (hasMult) UBits(n * fields);
  if (hasAdd) UBits(n * fields);
  FBitCount = 0;
}

// ---------------------------------------------------------------- writer

void TSwfWrite::U16(TSwfBytes &out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void TSwfWrite::U32(TSwfBytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void TSwfWrite::String(TSwfBytes &out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
}

void TSwfWrite::PutU16(uint8_t *at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void TSwfWrite::PutU32(uint8_t *at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---------------------------------------------------------------- tags

std::vector<TSwfTag> TSwfTags::Read(TSwfView data, TSwfView *trailer) {
  std::vector<TSwfTag> tags;
  TSwfReader r(data);
  while (!r.AtEnd()) {
    uint16_t head = r.U16();
    TSwfTag tag;
    tag.Code = static_cast<uint16_t>(head >> 6);
    uint32_t len = head & 0x3F;
    if (len == 0x3F) {
      len = r.U32();
      tag.LongHeader = true;
    }
    tag.SetView(r.Bytes(len));
    bool end = tag.Code == swfEnd;
    tags.push_back(std::move(tag));
    if (end) break;
  }
  if (trailer) *trailer = data.subspan(r.Pos());
  return tags;
}

void TSwfTags::WriteTag(TSwfBytes &out, uint16_t code, TSwfView body, bool longHeader) {
  if (body.size() > 0xFFFFFFFFu) throw ESwfError("SWF tag too long");
  if (longHeader || body.size() >= 0x3F) {
    TSwfWrite::U16(out, static_cast<uint16_t>((code << 6) | 0x3F));
    TSwfWrite::U32(out, static_cast<uint32_t>(body.size()));
  } else {
    TSwfWrite::U16(out, static_cast<uint16_t>((code << 6) | body.size()));
  }
  TSwfWrite::Bytes(out, body);
}

void TSwfTags::Write(TSwfBytes &out, const std::vector<TSwfTag> &tags) {
  for (const TSwfTag &t : tags) WriteTag(out, t.Code, t.Body(), t.LongHeader);
}

// ---------------------------------------------------------------- movie

bool TSwfMovie::IsSwf(TSwfView file, TSwfCompression *compression) {
  if (file.size() < 8 || file[1] != 'W' || file[2] != 'S') return false;
  TSwfCompression c;
  switch (file[0]) {
  case 'F': c = TSwfCompression::None; break;
  case 'C': c = TSwfCompression::Zlib; break;
  case 'Z': c = TSwfCompression::Lzma; break;
  default: return false;
  }
  if (compression) *compression = c;
  return true;
}

TSwfBytes TSwfMovie::Inflate(TSwfView data, size_t sizeHint, size_t limit) {
  TSwfBytes out;
  // Deflate cannot expand data by more than about 1032 times: a larger hint
  // comes from a lying header.
  sizeHint = std::min(sizeHint, data.size() * 1040 + 1024);
  out.resize(std::min(std::max<size_t>(sizeHint, 4096), limit));
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw ESwfError("zlib cannot start");
  zs.next_in = const_cast<Bytef *>(data.data());
  size_t inLeft = data.size();
  size_t produced = 0;
  int rc = Z_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(out.size() * 2, limit));
    }
    uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
    zs.avail_in = inChunk;
    uInt outChunk = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
    zs.next_out = out.data() + produced;
    zs.avail_out = outChunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += outChunk - zs.avail_out;
    inLeft -= inChunk - zs.avail_in;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break;  // input exhausted: truncated stream
    if (rc != Z_OK) break;                               // corrupt data: keep what came out
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

TSwfBytes TSwfMovie::Deflate(TSwfView data, int level) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  TSwfBytes out(bound);
  if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw ESwfError("zlib cannot compress the movie");
  out.resize(bound);
  return out;
}

TSwfMovie TSwfMovie::Parse(TSwfView file) {
  TSwfMovie m;
  if (!IsSwf(file, &m.Compression)) throw ESwfError("not a SWF movie");
  if (m.Compression == TSwfCompression::Lzma) throw ESwfUnsupported("LZMA-compressed SWF movie");
  m.Version = file[3];
  m.DeclaredLength = static_cast<uint32_t>(file[4]) | (static_cast<uint32_t>(file[5]) << 8) |
                     (static_cast<uint32_t>(file[6]) << 16) | (static_cast<uint32_t>(file[7]) << 24);
  // The body: everything after the 8-byte header. The declared length is
  // only a size hint: the tag walk decides where the movie ends, and the
  // length is written anew.
  TSwfView body;
  if (m.Compression == TSwfCompression::Zlib) {
    size_t want = m.DeclaredLength >= 8 ? m.DeclaredLength - 8 : 0;
    m.FData = Inflate(file.subspan(8), std::min(want, MaxMovieSize), MaxMovieSize);
    body = m.FData;
  } else {
    if (file.size() - 8 > MaxMovieSize) throw ESwfError("SWF movie too long");
    body = file.subspan(8);
  }
  TSwfReader r(body);
  size_t rectStart = r.Pos();
  r.SkipRect();
  m.FrameSize.assign(body.begin() + rectStart, body.begin() + r.Pos());
  m.FrameRate = r.U16();
  m.FrameCount = r.U16();
  TSwfView trailer;
  m.Tags = TSwfTags::Read(body.subspan(r.Pos()), &trailer);
  m.Trailer.assign(trailer.begin(), trailer.end());
  return m;
}

TSwfBytes TSwfMovie::Serialize(bool compress) const {
  // The header, then the body written in place; a compressed movie deflates
  // the body afterwards.
  size_t total = 8 + FrameSize.size() + 4 + Trailer.size();
  for (const TSwfTag &t : Tags) total += t.Body().size() + 6;
  TSwfBytes out;
  out.reserve(total);
  out.push_back(compress ? 'C' : 'F');
  out.push_back('W');
  out.push_back('S');
  out.push_back(Version);
  TSwfWrite::U32(out, 0);
  TSwfWrite::Bytes(out, FrameSize);
  TSwfWrite::U16(out, FrameRate);
  TSwfWrite::U16(out, FrameCount);
  TSwfTags::Write(out, Tags);
  TSwfWrite::Bytes(out, Trailer);
  if (out.size() > 0xFFFFFFFFu) throw ESwfError("SWF movie too long");
  TSwfWrite::PutU32(out.data() + 4, static_cast<uint32_t>(out.size()));
  if (!compress) return out;
  TSwfBytes packed = Deflate(TSwfView(out).subspan(8), Z_DEFAULT_COMPRESSION);
  out.resize(8);
  TSwfWrite::Bytes(out, packed);
  return out;
}
