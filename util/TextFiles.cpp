#include "TextFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <bit>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "Platform.h"
#include "AppError.h"
#include "Strings.h"
#include "FileStream.h"

namespace tavrin::files {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

namespace {

// The owner named by the messages of failed argument checks.
constexpr const char *kOwnerName = "TRuvStrmUtil";

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint8_t kUtf8Preamble[3] = {0xEF, 0xBB, 0xBF};

// ---- UTF-8 decoding ----

// Texts move in slices of this many bytes or units, so that no second
// copy of a whole text is ever made.
constexpr size_t kSlice = 64 * 1024;
// The widest step of the decoder: a surrogate pair as two 3-byte forms.
constexpr ptrdiff_t kWidestStep = 6;

inline bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes from p on and returns where it stopped: at end when Final, else
// before the last few bytes, which may begin a sequence that the next slice
// completes. Out has room for one unit per byte; Written counts the units.
const uint8_t *DecodeUtf8(const uint8_t *p, const uint8_t *end, bool final, char16_t *out, size_t &written) {
  char16_t *const start = out;
  while (final ? p < end : end - p >= kWidestStep) {
    const uint8_t b = *p;
    if (b < 0x80) {
#ifdef __SSE2__
      // Runs of ASCII go sixteen bytes at a time.
      while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(bytes) != 0) break;
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        p += 16;
        out += 16;
      }
#endif
      while (p < end && *p < 0x80) *out++ = *p++;
      continue;
    }
    const ptrdiff_t left = end - p;
    if (b >= 0xC2 && b <= 0xDF) {
      if (left >= 2 && IsContinuation(p[1])) {
        *out++ = static_cast<char16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
      } else {
        *out++ = kReplacement;
        p += 1;
      }
      continue;
    }
    if (b >= 0xE0 && b <= 0xEF) {
      const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80;
      if (left < 2 || p[1] < lo || p[1] > 0xBF) {
        *out++ = kReplacement;
        p += 1;
        continue;
      }
      if (left < 3 || !IsContinuation(p[2])) {
        *out++ = kReplacement;
        p += 2;
        continue;
      }
      const char16_t u = static_cast<char16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
      if (u >= 0xD800 && u <= 0xDBFF) {
        // A surrogate pair written as two 3-byte sequences.
        if (left >= 6 && p[3] == 0xED && p[4] >= 0xB0 && p[4] <= 0xBF && IsContinuation(p[5])) {
          *out++ = u;
          *out++ = static_cast<char16_t>(0xDC00 | ((p[4] & 0x0F) << 6) | (p[5] & 0x3F));
          p += 6;
        } else {
          *out++ = kReplacement;
          p += 3;
        }
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        *out++ = kReplacement;
        p += 3;
      } else {
        *out++ = u;
        p += 3;
      }
      continue;
    }
    if (b >= 0xF0 && b <= 0xF4) {
      const uint8_t lo = b == 0xF0 ? 0x90 : 0x80;
      const uint8_t hi = b == 0xF4 ? 0x8F : 0xBF;
      ptrdiff_t valid = 1;
      if (left >= 2 && p[1] >= lo && p[1] <= hi) {
        valid = 2;
        if (left >= 3 && IsContinuation(p[2])) {
          valid = 3;
          if (left >= 4 && IsContinuation(p[3])) valid = 4;
        }
      }
      if (valid < 4) {
        *out++ = kReplacement;
        p += valid;
        continue;
      }
      const uint32_t cp = (uint32_t(b & 0x07) << 18) | (uint32_t(p[1] & 0x3F) << 12) | (uint32_t(p[2] & 0x3F) << 6) |
                          uint32_t(p[3] & 0x3F);
      *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      p += 4;
      continue;
    }
    // A stray continuation byte, an overlong lead (C0, C1) or a byte that
    // never appears in UTF-8 (F5..FF).
    *out++ = kReplacement;
    p += 1;
  }
  written = static_cast<size_t>(out - start);
  return p;
}

// Decodes a stream's next Count bytes slice by slice, appending to Text.
void DecodeUtf8Stream(Stream &stream, int64_t count, std::u16string &text) {
  std::vector<uint8_t> in(kSlice + kWidestStep);
  std::vector<char16_t> out(kSlice + kWidestStep);
  size_t carried = 0;
  while (count > 0 || carried > 0) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(kSlice)));
    if (n > 0) stream.ReadBuffer(in.data() + carried, static_cast<int64_t>(n));
    count -= static_cast<int64_t>(n);
    const uint8_t *end = in.data() + carried + n;
    size_t written = 0;
    const uint8_t *stop = DecodeUtf8(in.data(), end, count == 0, out.data(), written);
    text.append(out.data(), written);
    carried = static_cast<size_t>(end - stop);
    std::memmove(in.data(), stop, carried);
  }
}

// ---- UTF-8 encoding ----

inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Encodes from p on and returns where it stopped: at end, or earlier when
// fewer than 4 bytes of Out remain (so a slice never splits a pair). Out
// needs room for 3 bytes per unit.
const char16_t *EncodeUtf8(const char16_t *p, const char16_t *end, char *out, char *outEnd, size_t &written) {
  char *const start = out;
  while (p < end && outEnd - out >= 4) {
    const char16_t c = *p;
    if (c < 0x80) {
#ifdef __SSE2__
      // Runs of ASCII go eight units at a time.
      while (end - p >= 8 && outEnd - out >= 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                              _mm_setzero_si128())) != 0xFFFF)
          break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
        p += 8;
        out += 8;
      }
#endif
      while (p < end && *p < 0x80 && out < outEnd) *out++ = static_cast<char>(*p++);
      continue;
    }
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (IsHigh(c) && end - p >= 2 && IsLow(p[1])) {
      const uint32_t cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      ++p;
    } else {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    ++p;
  }
  written = static_cast<size_t>(out - start);
  return p;
}

// Writes Prefix and then Text encoded, slice by slice.
void EncodeUtf8Stream(std::u16string_view text, std::string_view prefix, Stream &stream) {
  std::vector<char> out(kSlice);
  if (!prefix.empty()) std::memcpy(out.data(), prefix.data(), prefix.size());
  size_t used = prefix.size();
  const char16_t *p = text.data();
  const char16_t *end = p + text.size();
  do {
    size_t written = 0;
    p = EncodeUtf8(p, end, out.data() + used, out.data() + out.size(), written);
    used += written;
    if (used > 0) stream.WriteBuffer(out.data(), static_cast<int64_t>(used));
    used = 0;
  } while (p < end);
}

// ---- UTF-16 ----

inline char16_t Swap(char16_t c) { return static_cast<char16_t>((c << 8) | (c >> 8)); }

// Exchanges the bytes of every unit up to the first zero unit.
void SwapUpToZero(char16_t *p, size_t n) {
  for (size_t i = 0; i < n && p[i] != 0; ++i) p[i] = Swap(p[i]);
}

// Converts between little-endian file order and the machine's order.
void LittleEndianOrder(char16_t *p, size_t n) {
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < n; ++i) p[i] = Swap(p[i]);
  (void)p;
  (void)n;
}

// ---- Files ----

// The write error of a failed operating-system call, with its reason.
[[noreturn]] void RaiseWriteError() {
  throw WriteError("Stream write error: " +
                   os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, os::LastErrorMessage())));
}

// Takes what is written and keeps only its size: measures an encoding
// before any byte of it reaches a file.
class SizeStream : public Stream {
public:
  int64_t Read(void *, int64_t) override { return 0; }
  int64_t Write(const void *, int64_t count) override {
    if (count <= 0) return 0;
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    position_ = std::max<int64_t>(0, (origin == SeekOrigin::kBeginning ? 0
                                      : origin == SeekOrigin::kCurrent ? position_
                                                                       : size_) +
                                         offset);
    return position_;
  }
  void SetSize(int64_t newSize) override {
    size_ = std::max<int64_t>(newSize, 0);
    position_ = std::min(position_, size_);
  }

private:
  int64_t position_ = 0;
  int64_t size_ = 0;
};

} // namespace

const char *TextEncodingName(TextEncoding CharSet) {
  switch (CharSet) {
  case TextEncoding::kAnsi: return "csAnsi";
  case TextEncoding::kUtf16: return "csUnicode";
  case TextEncoding::kUtf16BigEndian: return "csUnicodeSwapped";
  case TextEncoding::kUtf8: return "csUTF8";
  case TextEncoding::kOem: return "csOEM";
  case TextEncoding::kAuto: return "csAuto";
  }
  return "csAnsi";
}

std::string EncodeUTF8(std::u16string_view Text) {
  MemoryStream stream;
  EncodeUtf8Stream(Text, {}, stream);
  return std::string(reinterpret_cast<const char *>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
}

std::u16string DecodeUTF8(std::string_view Bytes) {
  std::u16string text;
  text.reserve(Bytes.size());
  const auto *p = reinterpret_cast<const uint8_t *>(Bytes.data());
  const uint8_t *end = p + Bytes.size();
  std::vector<char16_t> out(kSlice + kWidestStep);
  while (p < end) {
    const uint8_t *sliceEnd = end - p > static_cast<ptrdiff_t>(kSlice) ? p + kSlice : end;
    size_t written = 0;
    p = DecodeUtf8(p, sliceEnd, sliceEnd == end, out.data(), written);
    text.append(out.data(), written);
  }
  return text;
}

std::unique_ptr<FileStream> OpenForRead(const std::u16string &FileName, uint32_t Attempts, uint32_t Delay) {
  return std::make_unique<FileStream>(FileName, os::GENERIC_READ, os::FILE_SHARE_READ, os::OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr, -1, Attempts, Delay);
}

std::unique_ptr<FileStream> OpenForWrite(const std::u16string &FileName, uint32_t Attempts, uint32_t Delay) {
  return std::make_unique<FileStream>(FileName, os::GENERIC_READ | os::GENERIC_WRITE,
                                      os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_ALWAYS,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr, -1, Attempts, Delay);
}

void LoadStringFromStream(Stream *Stream, std::string &Text, uint32_t MaxSize) {
  Require(Stream != nullptr, "");
  int64_t size = Stream->GetSize();
  if (MaxSize != 0 && size > static_cast<int64_t>(MaxSize)) size = MaxSize;
  Text.assign(static_cast<size_t>(size), '\0');
  if (size > 0) {
    Stream->SetPosition(0);
    Stream->ReadBuffer(Text.data(), size);
  }
}

void LoadStringFromFile(const std::u16string &FileName, std::string &Text, uint32_t Attempts, uint32_t Delay,
                        uint32_t MaxSize) {
  auto stream = OpenForRead(FileName, Attempts, Delay);
  LoadStringFromStream(stream.get(), Text, MaxSize);
}

TextEncoding DetectPreamble(Stream &Stream) {
  const int64_t start = Stream.GetPosition();
  const int64_t left = Stream.GetSize() - start;
  uint8_t head[3] = {0, 0, 0};
  if (left >= 2) {
    Stream.ReadBuffer(head, 2);
    if (head[0] == 0xFF && head[1] == 0xFE) return TextEncoding::kUtf16;
    if (head[0] == 0xFE && head[1] == 0xFF) return TextEncoding::kUtf16BigEndian;
    Stream.SetPosition(start);
  }
  if (left >= 3) {
    Stream.ReadBuffer(head, 3);
    if (std::memcmp(head, kUtf8Preamble, 3) == 0) return TextEncoding::kUtf8;
    Stream.SetPosition(start);
  }
  return TextEncoding::kAnsi;
}

void LoadWideStringFromStream(Stream *Stream, std::u16string &Text, TextEncoding CharSet) {
  Require(Stream != nullptr, "");
  const TextEncoding detected = DetectPreamble(*Stream);
  if (CharSet == TextEncoding::kAuto) CharSet = detected;
  const int64_t rest = Stream->GetSize() - Stream->GetPosition();
  if (rest <= 0) {
    Text.clear();
    return;
  }
  if (CharSet == TextEncoding::kUtf16 || CharSet == TextEncoding::kUtf16BigEndian) {
    const size_t units = static_cast<size_t>(rest / 2);
    Text.assign(units, u'\0');
    Stream->ReadBuffer(Text.data(), static_cast<int64_t>(units * 2));
    if (rest % 2 != 0) {
      uint8_t odd;
      Stream->ReadBuffer(&odd, 1);
    }
    LittleEndianOrder(Text.data(), units);
    if (CharSet == TextEncoding::kUtf16BigEndian) SwapUpToZero(Text.data(), units);
    return;
  }
  if (CharSet == TextEncoding::kUtf8) {
    // At most one unit per byte: reserved once, filled slice by slice.
    Text.clear();
    Text.reserve(static_cast<size_t>(rest));
    DecodeUtf8Stream(*Stream, rest, Text);
    return;
  }
  if (CharSet == TextEncoding::kOem) {
    std::string bytes(static_cast<size_t>(rest), '\0');
    Stream->ReadBuffer(bytes.data(), rest);
    Text = os::MultiByteToWide(os::GetACP(), text::OemToChar(bytes));
    return;
  }
  // The ANSI page, slice by slice: never the whole text in both forms.
  Text.clear();
  Text.reserve(static_cast<size_t>(rest));
  os::MultiByteDecoder decoder(os::GetACP());
  std::vector<char> slice(kSlice);
  bool decodable = true;
  for (int64_t left = rest; left > 0;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(kSlice));
    Stream->ReadBuffer(slice.data(), n);
    left -= n;
    if (decodable) decodable = decoder.Decode(std::string_view(slice.data(), static_cast<size_t>(n)), left == 0, Text);
  }
  if (!decodable) Text.clear();
}

void LoadWideStringFromFile(const std::u16string &FileName, std::u16string &Text, TextEncoding CharSet,
                            uint32_t Attempts, uint32_t Delay) {
  auto stream = OpenForRead(FileName, Attempts, Delay);
  LoadWideStringFromStream(stream.get(), Text, CharSet);
}

void SaveStringToStream(const std::string &Text, Stream *Stream) {
  Require(Stream != nullptr, "");
  Stream->SetSize(static_cast<int64_t>(Text.size()));
  if (!Text.empty()) {
    Stream->SetPosition(0);
    Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
  }
}

void SaveWideStringToStream(const std::u16string &Text, Stream *Stream, TextEncoding CharSet, bool WritePreamble) {
  Require(Stream != nullptr, Format("%s.%s(): target stream is unassigned", {kOwnerName, "SaveToStream"}));
  Require(!WritePreamble || CharSet == TextEncoding::kUtf16 || CharSet == TextEncoding::kUtf16BigEndian ||
              CharSet == TextEncoding::kUtf8,
          Format("%s.%s(\"...\", %p, %s, %s): invalid parameters",
                 {kOwnerName, "SaveToStream", static_cast<const void *>(Stream), TextEncodingName(CharSet),
                  WritePreamble ? "True" : "False"}),
          ThrowerFor<InvalidArguments>());

  Stream->SetPosition(0);
  switch (CharSet) {
  case TextEncoding::kUtf16:
  case TextEncoding::kUtf16BigEndian:
  case TextEncoding::kAuto: {
    const bool swapped = CharSet == TextEncoding::kUtf16BigEndian;
    Stream->SetSize(static_cast<int64_t>((Text.size() + (WritePreamble ? 1 : 0)) * sizeof(char16_t)));
    Stream->SetPosition(0);
    char16_t preamble = swapped ? char16_t(0xFFFE) : char16_t(0xFEFF);
    LittleEndianOrder(&preamble, 1);
    if (WritePreamble) Stream->WriteBuffer(&preamble, sizeof preamble);
    if (!swapped && std::endian::native == std::endian::little) {
      Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size() * sizeof(char16_t)));
      break;
    }
    // Units in file order, slice by slice; swapping ends at the first
    // zero unit.
    std::vector<char16_t> slice(kSlice);
    bool swapping = swapped;
    for (size_t done = 0; done < Text.size();) {
      const size_t n = std::min(kSlice, Text.size() - done);
      std::memcpy(slice.data(), Text.data() + done, n * sizeof(char16_t));
      for (size_t i = 0; swapping && i < n; ++i) {
        if (slice[i] == 0)
          swapping = false;
        else
          slice[i] = Swap(slice[i]);
      }
      LittleEndianOrder(slice.data(), n);
      Stream->WriteBuffer(slice.data(), static_cast<int64_t>(n * sizeof(char16_t)));
      done += n;
    }
    break;
  }
  case TextEncoding::kUtf8:
    EncodeUtf8Stream(Text, std::string_view(reinterpret_cast<const char *>(kUtf8Preamble), WritePreamble ? 3 : 0),
                     *Stream);
    break;
  case TextEncoding::kOem:
  case TextEncoding::kAnsi: {
    const int cp = os::GetACP();
    const std::string data =
        CharSet == TextEncoding::kOem ? text::CharToOem(os::WideToMultiByte(cp, Text)) : os::WideToMultiByte(cp, Text);
    Stream->WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    break;
  }
  }
  Stream->SetSize(Stream->GetPosition());
}

void SaveWideStringToFile(const std::u16string &FileName, const std::u16string &Text, TextEncoding CharSet,
                          bool WritePreamble, uint32_t Attempts, uint32_t Delay) {
  // Opening the target first keeps every refusal (read-only, held by
  // another process, a folder on the way missing) as it always was, and
  // holds the file with our sharing while the new text is written.
  auto target = OpenForWrite(FileName, Attempts, Delay);
  const bool created = target->LastError() != os::ERROR_ALREADY_EXISTS;

  try {
    // A file known under several names is rewritten in place, so that all
    // of them keep showing the same content.
    if (os::LinkCount(target->Handle()) <= 1) {
      os::ReplacementFile replacement(os::WideToMultiByte(os::CP_UTF8, FileName));
      if (replacement.IsOpen()) {
        HandleStream stream(replacement.Handle());
        SaveWideStringToStream(Text, &stream, CharSet, WritePreamble);
        if (!os::kReplacesHeldFiles) target.reset();
        if (!replacement.Commit()) RaiseWriteError();
        return;
      }
      const uint32_t code = replacement.Error();
      if (code != os::ERROR_ACCESS_DENIED && code != os::ERROR_WRITE_PROTECT)
        throw FileCreateError(FileOpenErrorText(true, replacement.TargetPath(), os::SysErrorMessage(code), code));
    }
    // Rewriting in place (other names, or a folder that lets us write the
    // file but not add one beside it): the room for the whole new text is
    // reserved first, so that a full disk is found before the old content
    // is touched.
    SizeStream size;
    SaveWideStringToStream(Text, &size, CharSet, WritePreamble);
    if (!os::ReserveFileSpace(target->Handle(), size.GetSize())) RaiseWriteError();
    SaveWideStringToStream(Text, target.get(), CharSet, WritePreamble);
  } catch (...) {
    target.reset();
    if (created) os::DeleteFile(os::WideToMultiByte(os::CP_UTF8, FileName));
    throw;
  }
}

} // namespace tavrin::files
