// Whole texts between memory and files or streams: 8-bit strings as raw
// bytes, wide strings in one of six character sets with an optional
// preamble (byte-order mark). Files are opened through TRuvWinFileStream,
// which retries while another process holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "RuvClasses.h"
#include "RuvTypes.h"
#include "RuvWinFileStream.h"

// Character sets of text files; stored in one byte.
enum TRuvStreamCharSet : uint8_t {
  csAnsi = 0,            // the current ANSI code page, no preamble
  csUnicode = 1,         // UTF-16 little-endian, preamble FF FE
  csUnicodeSwapped = 2,  // UTF-16 big-endian, preamble FE FF
  csUTF8 = 3,            // UTF-8, preamble EF BB BF
  csOEM = 4,             // the OEM code page, no preamble
  csAuto = 5,            // reading: by the preamble; writing: as csUnicode
};

// The member's name ("csAnsi", ...), as messages show it.
const char *CharSetName(TRuvStreamCharSet CharSet);

class TRuvStrmUtil {
public:
  TRuvStrmUtil() = delete;
  static const char *ClassName() { return "TRuvStrmUtil"; }

  // Sequential reading, sharing read; the file has to exist.
  static std::unique_ptr<TRuvWinFileStream> OpenForRead(const WideString &FileName, uint32_t Attempts,
                                                        uint32_t Delay);
  // Reading and writing, sharing read and write; created when missing.
  static std::unique_ptr<TRuvWinFileStream> OpenForWrite(const WideString &FileName, uint32_t Attempts,
                                                         uint32_t Delay);

  // Text = the stream's first bytes (all of them, or MaxSize when that is
  // not 0 and smaller), read from its start wherever it stands.
  static void LoadStringFromStream(TStream *Stream, AnsiString &Text, uint32_t MaxSize = 0);
  static void LoadStringFromFile(const WideString &FileName, AnsiString &Text, uint32_t Attempts,
                                 uint32_t Delay, uint32_t MaxSize = 0);
  // Text = the rest of the stream decoded. A preamble there is always
  // skipped; csAuto takes the char set it names (csAnsi without one).
  static void LoadWideStringFromStream(TStream *Stream, WideString &Text, TRuvStreamCharSet CharSet);
  static void LoadWideStringFromFile(const WideString &FileName, WideString &Text, TRuvStreamCharSet CharSet,
                                     uint32_t Attempts, uint32_t Delay);

  // The stream holds exactly Text afterwards.
  static void SaveStringToStream(const AnsiString &Text, TStream *Stream);
  // The stream holds exactly the encoded text afterwards. A preamble is
  // allowed with csUnicode, csUnicodeSwapped and csUTF8 only.
  static void SaveWideStringToStream(const WideString &Text, TStream *Stream, TRuvStreamCharSet CharSet,
                                     bool WritePreamble);
  // The file holds exactly the encoded text afterwards. The new text goes
  // to a temporary file beside the target, is flushed to disk and then
  // replaces the target, so a failed save leaves the old content whole.
  // A file known under several names (or in a folder that takes no new
  // file) is rewritten in place once room for the whole new text has been
  // reserved, so a full disk fails the save before the old content is
  // touched. A target that cannot be opened for writing is refused as
  // OpenForWrite refuses it, and nothing changes.
  static void SaveWideStringToFile(const WideString &FileName, const WideString &Text, TRuvStreamCharSet CharSet,
                                   bool WritePreamble, uint32_t Attempts, uint32_t Delay);

  // Reads a preamble at the stream's position and stays behind it; without
  // one gives csAnsi and leaves the position unchanged.
  static TRuvStreamCharSet DetectPreamble(TStream &Stream);

  // UTF-8 as the files hold it. Encoding: standard UTF-8, a surrogate pair
  // becomes one 4-byte sequence (a lone surrogate keeps its 3-byte form).
  // Decoding: 1- to 4-byte sequences and surrogate pairs written as two
  // 3-byte sequences; every malformed sequence becomes U+FFFD.
  static AnsiString EncodeUTF8(std::u16string_view Text);
  static WideString DecodeUTF8(std::string_view Bytes);
};
