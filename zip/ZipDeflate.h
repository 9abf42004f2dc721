// The deflate adapter over zlib: compresses a block held in memory into the
// raw deflate data that a ZIP entry of method 8 stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ZipArchive.h"

namespace tavrin::zip {

// zlib level for a compression type: kNormal -1 (zlib's default, 6),
// kMaximum 9, kFast and kSuperFast 1, kNone 0 (stored blocks).
int ZipDeflateLevel(Compression type);

// Deflates Size bytes (zlib stream with window bits 15, memory level 8,
// default strategy; all input fed at once, then finished) and returns the
// stream without its 2-byte header and 4-byte Adler-32 trailer. Output is
// gathered through a 65536-byte buffer; Progress(consumed input bytes) runs
// each time that buffer fills while input is still being fed.
std::string ZipDeflate(const uint8_t *data, size_t size, Compression type,
                       const std::function<void(int64_t consumed)> &progress);

// Inflates raw deflate data (method 8) into exactly Size bytes. Raises
// ArchiveError when the data are broken, end early or hold more.
std::string ZipInflate(std::string_view data, size_t size);

} // namespace tavrin::zip
