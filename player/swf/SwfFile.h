// SWF container: the file header (plain "FWS", zlib "CWS"; LZMA "ZWS" is
// recognised but not opened), the tag walk with short and long tag headers,
// and writing a movie back with every tag and file length recomputed.
//
// Reading never trusts a length: every read is bounds-checked and raises
// ESwfError when the data runs out, so truncated or lying input ends in an
// exception, never in a read past the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "RuvTypes.h"

TAVRIN_EXCEPTION_CLASS(ESwfError, Exception)

using TSwfBytes = std::vector<uint8_t>;
using TSwfView = std::span<const uint8_t>;

// Tag codes the player code looks at.
enum TSwfTagCode : uint16_t {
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

enum class TSwfCompression { None, Zlib, Lzma };

// Bounds-checked little-endian reader over a byte range.
class TSwfReader {
public:
  explicit TSwfReader(TSwfView data, size_t pos = 0) : FData(data), FPos(pos) {}

  size_t Pos() const { return FPos; }
  size_t Size() const { return FData.size(); }
  size_t Left() const { return FPos <= FData.size() ? FData.size() - FPos : 0; }
  bool AtEnd() const { return FPos >= FData.size(); }
  TSwfView Data() const { return FData; }

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // A NUL-terminated string; the NUL is consumed but not returned.
  std::string String();
  TSwfView Bytes(size_t count);
  void Skip(size_t count);
  void Seek(size_t pos);

  // Bit fields (most significant bit first), as RECT, MATRIX and CXFORM use.
  uint32_t UBits(unsigned count);
  void AlignBits() { FBitCount = 0; }
  void SkipRect();
  void SkipMatrix();
  void SkipColorTransform(bool withAlpha);

private:
  [[noreturn]] void Overrun() const;
  TSwfView FData;
  size_t FPos;
  uint8_t FBitBuffer = 0;
  unsigned FBitCount = 0;
};

// Little-endian appenders.
struct TSwfWrite {
  static void U8(TSwfBytes &out, uint8_t v) { out.push_back(v); }
  static void U16(TSwfBytes &out, uint16_t v);
  static void U32(TSwfBytes &out, uint32_t v);
  static void String(TSwfBytes &out, std::string_view s);
  static void Bytes(TSwfBytes &out, TSwfView data) { out.insert(out.end(), data.begin(), data.end()); }
  static void PutU16(uint8_t *at, uint16_t v);
  static void PutU32(uint8_t *at, uint32_t v);
};

// One tag. Its body is either a view into the bytes of the movie it was read
// from (which must outlive it) or bytes of its own after a change.
struct TSwfTag {
  uint16_t Code = 0;
  bool LongHeader = false;

  TSwfView Body() const { return FOwnsBody ? TSwfView(FOwned) : FView; }
  void SetBody(TSwfBytes body) { FOwned = std::move(body); FOwnsBody = true; }
  void SetView(TSwfView view) { FView = view; FOwnsBody = false; FOwned.clear(); }
  bool Changed() const { return FOwnsBody; }

private:
  TSwfView FView;
  TSwfBytes FOwned;
  bool FOwnsBody = false;
};

// Tag lists: reading up to and including the End tag, and writing them back.
struct TSwfTags {
  // Reads tags from Data until an End tag or the end of Data. Bytes after
  // the End tag are returned in Trailer. A tag header or body that runs past
  // the end raises ESwfError.
  static std::vector<TSwfTag> Read(TSwfView data, TSwfView *trailer = nullptr);
  // Appends one tag with its header; the long header is used when the tag
  // asked for it or its body needs it.
  static void WriteTag(TSwfBytes &out, uint16_t code, TSwfView body, bool longHeader);
  static void Write(TSwfBytes &out, const std::vector<TSwfTag> &tags);
};

class TSwfMovie {
public:
  TSwfMovie() = default;
  TSwfMovie(const TSwfMovie &) = delete;
  TSwfMovie &operator=(const TSwfMovie &) = delete;
  TSwfMovie(TSwfMovie &&) = default;
  TSwfMovie &operator=(TSwfMovie &&) = default;

  // Reads a whole file. The tags of a plain movie point into File, which
  // must outlive the movie; a compressed movie is inflated into the movie's
  // own buffer. LZMA movies raise ESwfUnsupported; anything that is
  // not a SWF file or ends early raises ESwfError.
  static TSwfMovie Parse(TSwfView file);
  // Writes the movie back: "CWS" when Compress is set, else "FWS", with the
  // file length of the header recomputed.
  TSwfBytes Serialize(bool compress) const;

  // Recognises the signature without reading further.
  static bool IsSwf(TSwfView file, TSwfCompression *compression = nullptr);
  // Inflates a zlib stream, stopping at Limit bytes of output.
  static TSwfBytes Inflate(TSwfView data, size_t sizeHint, size_t limit);
  static TSwfBytes Deflate(TSwfView data, int level);

  TSwfCompression Compression = TSwfCompression::None;
  uint8_t Version = 0;
  uint32_t DeclaredLength = 0;
  uint16_t FrameRate = 0;  // 8.8 fixed point
  uint16_t FrameCount = 0;
  // The frame-size RECT as stored.
  TSwfBytes FrameSize;
  std::vector<TSwfTag> Tags;
  TSwfBytes Trailer;

  // Largest movie (uncompressed) the reader accepts.
  static constexpr size_t MaxMovieSize = 256u << 20;

private:
  TSwfBytes FData;
};

TAVRIN_EXCEPTION_CLASS(ESwfUnsupported, ESwfError)
