// SWF container: the file header (plain "FWS", zlib "CWS"; LZMA "ZWS" is
// recognised but not opened), the tag walk with short and long tag headers,
// and writing a movie back with every tag and file length recomputed.
//
// Reading never trusts a length: every read is bounds-checked and raises
// swf::SwfError when the data runs out, so truncated or lying input ends in an
// exception, never in a read past the buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "Errors.h"

namespace tavrin::swf {

TAVRIN_EXCEPTION_CLASS(SwfError, Exception)

using ByteBuffer = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// Tag codes the player code looks at.
enum TagCode : uint16_t {
  swfEnd = 0,
  swfShowFrame = 1,
  swfDefineButton = 7,
  swfSetBackgroundColor = 9,
  swfDoAction = 12,
  swfProtect = 24,
  swfPlaceObject2 = 26,
  swfDefineButton2 = 34,
  swfDefineSprite = 39,
  swfProductInfo = 41,
  swfEnableDebugger = 58,
  swfImportAssets = 57,
  swfDoInitAction = 59,
  swfDebugID = 63,
  swfEnableDebugger2 = 64,
  swfScriptLimits = 65,
  swfFileAttributes = 69,
  swfPlaceObject3 = 70,
  swfImportAssets2 = 71,
  swfMetadata = 77,
  swfEnableTelemetry = 93,
};

// FileAttributes flag of movies that run ActionScript 3.
constexpr uint8_t swfAttrActionScript3 = 0x08;

enum class CompressionFormat { None, Zlib, Lzma };

// Bounds-checked little-endian reader over a byte range: bytes::Reader
// with the SWF bit fields on top, raising swf::SwfError on an overrun.
class Reader {
public:
  explicit Reader(ByteView data, size_t pos = 0) : in_(data, pos) {}

  size_t Pos() const { return in_.Pos(); }
  size_t Size() const { return in_.Size(); }
  size_t Left() const { return in_.Left(); }
  bool AtEnd() const { return in_.AtEnd(); }
  ByteView Data() const { return in_.Data(); }

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // A NUL-terminated string; the NUL is consumed but not returned.
  std::string String();
  ByteView Bytes(size_t count);
  void Skip(size_t count);
  void Seek(size_t pos);

  // Bit fields (most significant bit first), as RECT, MATRIX and CXFORM use.
  uint32_t UBits(unsigned count);
  void AlignBits() { bitCount_ = 0; }
  void SkipRect();
  void SkipMatrix();
  void SkipColorTransform(bool withAlpha);

private:
  [[noreturn]] void Overrun() const;
  // Raises the overrun the last read of in_ ran into, if it did.
  void Check() const {
    if (in_.Failed()) Overrun();
  }
  // The value of a read of in_, checked.
  template <typename T> T Checked(T value) const {
    Check();
    return value;
  }
  bytes::Reader in_;
  uint8_t bitBuffer_ = 0;
  unsigned bitCount_ = 0;
};

// Little-endian appenders; String writes the SWF form, NUL-terminated.
namespace encode {
inline void U8(ByteBuffer &out, uint8_t v) { bytes::AppendU8(out, v); }
inline void U16(ByteBuffer &out, uint16_t v) { bytes::AppendU16(out, v); }
inline void U32(ByteBuffer &out, uint32_t v) { bytes::AppendU32(out, v); }
inline void String(ByteBuffer &out, std::string_view s) {
  bytes::AppendString(out, s);
  out.push_back(0);
}
inline void Bytes(ByteBuffer &out, ByteView data) { bytes::AppendBytes(out, data); }
inline void PutU16(uint8_t *at, uint16_t v) { bytes::StoreU16(at, v); }
inline void PutU32(uint8_t *at, uint32_t v) { bytes::StoreU32(at, v); }
} // namespace encode

// One tag. Its body is either a view into the bytes of the movie it was read
// from (which must outlive it) or bytes of its own after a change.
struct Tag {
  uint16_t Code = 0;
  bool LongHeader = false;

  ByteView Body() const { return ownsBody_ ? ByteView(owned_) : view_; }
  void SetBody(ByteBuffer body) {
    owned_ = std::move(body);
    ownsBody_ = true;
  }
  void SetView(ByteView view) {
    view_ = view;
    ownsBody_ = false;
    owned_.clear();
  }
  bool Changed() const { return ownsBody_; }

private:
  ByteView view_;
  ByteBuffer owned_;
  bool ownsBody_ = false;
};

// Tag lists: reading up to and including the End tag, and writing them back.
// Reads tags from Data until an End tag or the end of Data. Bytes after
// the End tag are returned in Trailer. A tag header or body that runs past
// the end raises swf::SwfError.
std::vector<Tag> ReadTags(ByteView data, ByteView *trailer = nullptr);
// Appends one tag with its header; the long header is used when the tag
// asked for it or its body needs it.
void WriteTag(ByteBuffer &out, uint16_t code, ByteView body, bool longHeader);
void WriteTags(ByteBuffer &out, const std::vector<Tag> &tags);
// The stage colour the first SetBackgroundColor tag before the end of the
// first frame sets, as 0xRRGGBB; none when the movie sets none there.
std::optional<uint32_t> BackgroundColor(const std::vector<Tag> &tags);

class Movie {
public:
  Movie() = default;
  Movie(const Movie &) = delete;
  Movie &operator=(const Movie &) = delete;
  Movie(Movie &&) = default;
  Movie &operator=(Movie &&) = default;

  // Reads a whole file. The tags of a plain movie point into File, which
  // must outlive the movie; a compressed movie is inflated into the movie's
  // own buffer. LZMA movies raise swf::UnsupportedSwf; anything that is
  // not a SWF file or ends early raises swf::SwfError.
  static Movie Parse(ByteView file);
  // Writes the movie back: "CWS" when Compress is set, else "FWS", with the
  // file length of the header recomputed.
  ByteBuffer Serialize(bool compress) const;

  // Recognises the signature without reading further.
  static bool IsSwf(ByteView file, CompressionFormat *compression = nullptr);
  // Inflates a zlib stream, stopping at Limit bytes of output.
  static ByteBuffer Inflate(ByteView data, size_t sizeHint, size_t limit);
  static ByteBuffer Deflate(ByteView data, int level);

  CompressionFormat Compression = CompressionFormat::None;
  uint8_t Version = 0;
  uint32_t DeclaredLength = 0;
  uint16_t FrameRate = 0; // 8.8 fixed point
  uint16_t FrameCount = 0;
  // The frame-size RECT as stored.
  ByteBuffer FrameSize;
  std::vector<Tag> Tags;
  ByteBuffer Trailer;

  // The header: signature ("FWS", "CWS", "ZWS"), version, file length.
  static constexpr size_t HeaderSize = 8;
  // Largest movie (uncompressed) the reader accepts.
  static constexpr size_t MaxMovieSize = 256u << 20;
  // The longest plain movie file the reader accepts: how much a load takes
  // from a movie file of unknown size.
  static constexpr size_t MaxFileSize = HeaderSize + MaxMovieSize;

private:
  ByteBuffer data_;
};

TAVRIN_EXCEPTION_CLASS(UnsupportedSwf, SwfError)

} // namespace tavrin::swf
