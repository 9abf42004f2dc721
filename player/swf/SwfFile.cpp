/*
 * Takes a SWF file apart into header fields and a list of tags, and writes such a list back out.
 * Movie::Parse checks the signature, inflates a zlib body, steps a Reader over the frame
 * rectangle, rate and count, and hands the rest to ReadTags. Parsed tags hold views, not copies,
 * so the bytes behind them must stay put while the tags are in use. Serialize goes the other way
 * through WriteTags and compresses last. A failed read surfaces as SwfError from the Reader, so
 * ReadTags needs no length checks of its own.
 */
#include "swf/SwfFile.h"

#include <zlib.h>

#include <algorithm>

namespace tavrin::swf {

// ---------------------------------------------------------------- reader

void Reader::Overrun() const { throw SwfError("SWF data ends early"); }

// Byte-sized reads drop bits left over from UBits, so the next bit field starts on a fresh byte.
// The argument is evaluated before Checked runs, which lets Checked see a failure of this very
// read.
uint8_t Reader::U8() {
  bitCount_ = 0;
  return Checked(in_.U8());
}

uint16_t Reader::U16() {
  bitCount_ = 0;
  return Checked(in_.U16());
}

uint32_t Reader::U32() {
  bitCount_ = 0;
  return Checked(in_.U32());
}

std::string Reader::String() {
  bitCount_ = 0;
  return Checked(in_.CString());
}

ByteView Reader::Bytes(size_t count) {
  bitCount_ = 0;
  return Checked(in_.Bytes(count));
}

void Reader::Skip(size_t count) {
  bitCount_ = 0;
  in_.Skip(count);
  Check();
}

void Reader::Seek(size_t pos) {
  bitCount_ = 0;
  in_.Seek(pos);
  Check();
}

// Loads a new byte only when the last one is used up. From the byte 0xB0, UBits(3) returns 5 and
// leaves five bits for the next call. A count above 32 still advances fully but keeps just the
// last 32 bits, enough for the Skip methods that discard the value.
uint32_t Reader::UBits(unsigned count) {
  uint32_t v = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (bitCount_ == 0) {
      bitBuffer_ = Checked(in_.U8());
      bitCount_ = 8;
    }
    --bitCount_;
    v = (v << 1) | ((bitBuffer_ >> bitCount_) & 1u);
  }
  return v;
}

void Reader::SkipRect() {
  bitCount_ = 0;
  // One 5-bit width serves four fields: a width of 15 makes 5 + 60 = 65 bits, so nine bytes are
  // consumed.
  unsigned n = UBits(5);
  UBits(n * 4);
  bitCount_ = 0;
}

void Reader::SkipMatrix() {
  bitCount_ = 0;
  if (UBits(1)) { // scale
    unsigned n = UBits(5);
    UBits(n * 2);
  }
  if (UBits(1)) { // rotate / skew
    unsigned n = UBits(5);
    UBits(n * 2);
  }
  // Unlike the two parts above, this one has no presence bit, so even an empty matrix takes 7
  // bits, one byte.
  unsigned n = UBits(5); // translate
  UBits(n * 2);
  bitCount_ = 0;
}

void Reader::SkipColorTransform(bool withAlpha) {
  bitCount_ = 0;
  // Declarators are evaluated left to right, so these reads follow the stream; as arguments of one
  // call their order would not be guaranteed.
  unsigned hasAdd = UBits(1), hasMult = UBits(1), n = UBits(4);
  unsigned fields = withAlpha ? 4 : 3;
  if (hasMult) UBits(n * fields);
  if (hasAdd) UBits(n * fields);
  bitCount_ = 0;
}

// ---------------------------------------------------------------- tags

std::vector<Tag> ReadTags(ByteView data, ByteView *trailer) {
  std::vector<Tag> tags;
  Reader r(data);
  while (!r.AtEnd()) {
    uint16_t head = r.U16();
    Tag tag;
    // The low 6 bits are the length, the rest the code: 0x0243 gives code 9 and length 3.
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
  // Without an End tag the walk stops at the end of the data and the trailer is empty.
  if (trailer) *trailer = data.subspan(r.Pos());
  return tags;
}

void WriteTag(ByteBuffer &out, uint16_t code, ByteView body, bool longHeader) {
  if (body.size() > 0xFFFFFFFFu) throw SwfError("SWF tag too long");
  // A body of exactly 63 bytes needs the long form too, because 0x3F in the length bits is the
  // marker for it.
  if (longHeader || body.size() >= 0x3F) {
    encode::U16(out, static_cast<uint16_t>((code << 6) | 0x3F));
    encode::U32(out, static_cast<uint32_t>(body.size()));
  } else {
    encode::U16(out, static_cast<uint16_t>((code << 6) | body.size()));
  }
  encode::Bytes(out, body);
}

void WriteTags(ByteBuffer &out, const std::vector<Tag> &tags) {
  for (const Tag &t : tags) WriteTag(out, t.Code, t.Body(), t.LongHeader);
}

std::optional<uint32_t> BackgroundColor(const std::vector<Tag> &tags) {
  for (const Tag &t : tags) {
    if (t.Code == swfShowFrame) break;
    const ByteView body = t.Body();
    if (t.Code == swfSetBackgroundColor && body.size() >= 3)
      return (uint32_t(body[0]) << 16) | (uint32_t(body[1]) << 8) | body[2];
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- movie

bool Movie::IsSwf(ByteView file, CompressionFormat *compression) {
  // The size test comes first, so Parse can read all eight header bytes once this returns true.
  if (file.size() < HeaderSize || file[1] != 'W' || file[2] != 'S') return false;
  CompressionFormat c;
  switch (file[0]) {
  case 'F': c = CompressionFormat::None; break;
  case 'C': c = CompressionFormat::Zlib; break;
  case 'Z': c = CompressionFormat::Lzma; break;
  default: return false;
  }
  if (compression) *compression = c;
  return true;
}

ByteBuffer Movie::Inflate(ByteView data, size_t sizeHint, size_t limit) {
  ByteBuffer out;
  // Deflate cannot expand data by more than about 1032 times: a larger hint
  // comes from a lying header.
  sizeHint = std::min(sizeHint, data.size() * 1040 + 1024);
  out.resize(std::min(std::max<size_t>(sizeHint, 4096), limit));
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) throw SwfError("zlib cannot start");
  zs.next_in = const_cast<Bytef *>(data.data());
  size_t inLeft = data.size();
  size_t produced = 0;
  int rc = Z_OK;
  while (true) {
    if (produced == out.size()) {
      // Reaching the limit ends the loop without an error; the caller gets the output so far.
      if (out.size() >= limit) break;
      out.resize(std::min(out.size() * 2, limit));
    }
    // zlib counts in uInt, so large buffers are fed in pieces of at most 1 GiB. next_in advances
    // by itself, but next_out is set on each pass since a resize may move the buffer.
    uInt inChunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
    zs.avail_in = inChunk;
    uInt outChunk = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
    zs.next_out = out.data() + produced;
    zs.avail_out = outChunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    produced += outChunk - zs.avail_out;
    inLeft -= inChunk - zs.avail_in;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_out != 0) break; // input exhausted: truncated stream
    if (rc != Z_OK) break;                             // corrupt data: keep what came out
  }
  inflateEnd(&zs);
  out.resize(produced);
  return out;
}

ByteBuffer Movie::Deflate(ByteView data, int level) {
  // compressBound gives the worst case, so one call suffices; compress2 then replaces bound with
  // the real size.
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  ByteBuffer out(bound);
  if (compress2(out.data(), &bound, data.data(), static_cast<uLong>(data.size()), level) != Z_OK)
    throw SwfError("zlib cannot compress the movie");
  out.resize(bound);
  return out;
}

Movie Movie::Parse(ByteView file) {
  Movie m;
  if (!IsSwf(file, &m.Compression)) throw SwfError("not a SWF movie");
  if (m.Compression == CompressionFormat::Lzma) throw UnsupportedSwf("LZMA-compressed SWF movie");
  m.Version = file[3];
  m.DeclaredLength = static_cast<uint32_t>(file[4]) | (static_cast<uint32_t>(file[5]) << 8) |
                     (static_cast<uint32_t>(file[6]) << 16) | (static_cast<uint32_t>(file[7]) << 24);
  // The body: everything after the 8-byte header. The declared length is
  // only a size hint: the tag walk decides where the movie ends, and the
  // length is written anew.
  ByteView body;
  if (m.Compression == CompressionFormat::Zlib) {
    // The declared length includes the 8-byte header; values below 8 become 0 instead of wrapping
    // around.
    size_t want = m.DeclaredLength >= 8 ? m.DeclaredLength - 8 : 0;
    // The tags will point into data_, and moving a Movie keeps them valid because a moved vector
    // hands over its buffer.
    m.data_ = Inflate(file.subspan(8), std::min(want, MaxMovieSize), MaxMovieSize);
    body = m.data_;
  } else {
    if (file.size() - 8 > MaxMovieSize) throw SwfError("SWF movie too long");
    body = file.subspan(8);
  }
  Reader r(body);
  size_t rectStart = r.Pos();
  r.SkipRect();
  m.FrameSize.assign(body.begin() + rectStart, body.begin() + r.Pos());
  m.FrameRate = r.U16();
  m.FrameCount = r.U16();
  ByteView trailer;
  m.Tags = ReadTags(body.subspan(r.Pos()), &trailer);
  m.Trailer.assign(trailer.begin(), trailer.end());
  return m;
}

ByteBuffer Movie::Serialize(bool compress) const {
  // The header, then the body written in place; a compressed movie deflates
  // the body afterwards.
  size_t total = 8 + FrameSize.size() + 4 + Trailer.size();
  // Six bytes is the longest tag header: a 2-byte head plus a 4-byte length.
  for (const Tag &t : Tags) total += t.Body().size() + 6;
  ByteBuffer out;
  out.reserve(total);
  out.push_back(compress ? 'C' : 'F');
  out.push_back('W');
  out.push_back('S');
  out.push_back(Version);
  encode::U32(out, 0);
  encode::Bytes(out, FrameSize);
  encode::U16(out, FrameRate);
  encode::U16(out, FrameCount);
  WriteTags(out, Tags);
  encode::Bytes(out, Trailer);
  if (out.size() > 0xFFFFFFFFu) throw SwfError("SWF movie too long");
  // Filled in before compression, since the field counts the uncompressed movie, header included,
  // in both forms.
  encode::PutU32(out.data() + 4, static_cast<uint32_t>(out.size()));
  if (!compress) return out;
  ByteBuffer packed = Deflate(ByteView(out).subspan(8), Z_DEFAULT_COMPRESSION);
  out.resize(8);
  encode::Bytes(out, packed);
  return out;
}

} // namespace tavrin::swf
