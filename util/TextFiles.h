// Whole texts between memory and files or streams: 8-bit strings as raw
// bytes, wide strings in one of six character sets with an optional
// preamble (byte-order mark). Files are opened through files::FileStream,
// which retries while another process holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Streams.h"
#include "Errors.h"
#include "FileStream.h"

namespace tavrin::files {

// Character sets of text files; stored in one byte.
enum class TextEncoding : uint8_t {
  kAnsi = 0,           // the current ANSI code page, no preamble
  kUtf16 = 1,          // UTF-16 little-endian, preamble FF FE
  kUtf16BigEndian = 2, // UTF-16 big-endian, preamble FE FF
  kUtf8 = 3,           // UTF-8, preamble EF BB BF
  kOem = 4,            // the OEM code page, no preamble
  kAuto = 5,           // reading: by the preamble; writing: as kUtf16
};

// The member's name ("csAnsi", ...), as messages show it.
const char *TextEncodingName(TextEncoding CharSet);

// Sequential reading, sharing read; the file has to exist.
std::unique_ptr<FileStream> OpenForRead(const std::u16string &FileName, uint32_t Attempts, uint32_t Delay);
// Reading and writing, sharing read and write; created when missing.
std::unique_ptr<FileStream> OpenForWrite(const std::u16string &FileName, uint32_t Attempts, uint32_t Delay);

// Text = the stream's first bytes (all of them, or MaxSize when that is
// not 0 and smaller), read from its start wherever it stands.
void LoadStringFromStream(Stream *Stream, std::string &Text, uint32_t MaxSize = 0);
void LoadStringFromFile(const std::u16string &FileName, std::string &Text, uint32_t Attempts, uint32_t Delay,
                        uint32_t MaxSize = 0);
// Text = the rest of the stream decoded. A preamble there is always
// skipped; kAuto takes the char set it names (kAnsi without one).
void LoadWideStringFromStream(Stream *Stream, std::u16string &Text, TextEncoding CharSet);
void LoadWideStringFromFile(const std::u16string &FileName, std::u16string &Text, TextEncoding CharSet,
                            uint32_t Attempts, uint32_t Delay);

// The stream holds exactly Text afterwards.
void SaveStringToStream(const std::string &Text, Stream *Stream);
// The stream holds exactly the encoded text afterwards. A preamble is
// allowed with kUtf16, kUtf16BigEndian and kUtf8 only.
void SaveWideStringToStream(const std::u16string &Text, Stream *Stream, TextEncoding CharSet, bool WritePreamble);
// The file holds exactly the encoded text afterwards. The new text goes
// to a temporary file beside the target, is flushed to disk and then
// replaces the target, so a failed save leaves the old content whole.
// A file known under several names (or in a folder that takes no new
// file) is rewritten in place once room for the whole new text has been
// reserved, so a full disk fails the save before the old content is
// touched. A target that cannot be opened for writing is refused as
// OpenForWrite refuses it, and nothing changes.
void SaveWideStringToFile(const std::u16string &FileName, const std::u16string &Text, TextEncoding CharSet,
                          bool WritePreamble, uint32_t Attempts, uint32_t Delay);

// Reads a preamble at the stream's position and stays behind it; without
// one gives kAnsi and leaves the position unchanged.
TextEncoding DetectPreamble(Stream &Stream);

// UTF-8 as the files hold it. Encoding: standard UTF-8, a surrogate pair
// becomes one 4-byte sequence (a lone surrogate keeps its 3-byte form).
// Decoding: 1- to 4-byte sequences and surrogate pairs written as two
// 3-byte sequences; every malformed sequence becomes U+FFFD.
std::string EncodeUTF8(std::u16string_view Text);
std::u16string DecodeUTF8(std::string_view Bytes);

} // namespace tavrin::files
