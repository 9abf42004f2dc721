// The records of a ZIP file, one type each: local file header, central
// directory header, data descriptor and end of central directory. All
// integers are little-endian in the file.
//
// Decode reads a record from the start of a byte range and refuses (gives
// nothing) when the range is shorter than the record or does not start
// with the record's signature; bytes after the record are not looked at.
// Encode appends the record to a byte vector, with the lengths of its name,
// extra field and comment taken from the strings it holds, so that no
// length can disagree with what follows it. A string longer than the
// format's 65535 bytes raises zip::RangeError, and nothing is appended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavrin::zip {

using ByteSpan = std::span<const uint8_t>;
using ByteVector = std::vector<uint8_t>;

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

// What a local file header and a central directory header both hold, in
// the order both store it.
struct EntryFields {
  uint16_t VersionNeeded = 0;
  uint16_t Flags = 0;
  uint16_t Method = 0;
  uint16_t ModTime = 0; // MS-DOS time word
  uint16_t ModDate = 0; // MS-DOS date word
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  std::string Name;
  std::string Extra;

  bool operator==(const EntryFields &) const = default;
};

// The header in front of each entry's data: fixed block, name, extra field.
struct LocalFileHeader {
  static constexpr uint32_t kSignature = 0x04034B50; // 50 4B 03 04
  static constexpr size_t kFixedSize = 30;

  EntryFields Fields;

  // The whole header: fixed block, name and extra field.
  size_t Size() const { return kFixedSize + Fields.Name.size() + Fields.Extra.size(); }
  // The size of the whole header starting at Bytes, from its fixed block;
  // nothing when Bytes are shorter than the fixed block or start otherwise.
  static std::optional<size_t> SizeAt(ByteSpan bytes);
  static std::optional<LocalFileHeader> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const LocalFileHeader &) const = default;
};

// One record of the central directory: fixed block, name, extra field and
// file comment.
struct CentralDirectoryHeader {
  static constexpr uint32_t kSignature = 0x02014B50; // 50 4B 01 02
  static constexpr size_t kFixedSize = 46;

  uint16_t VersionMadeBy = 0;
  EntryFields Fields;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalAttributes = 0;
  uint32_t ExternalAttributes = 0;
  uint32_t LocalHeaderOffset = 0;
  std::string Comment;

  size_t Size() const { return kFixedSize + Fields.Name.size() + Fields.Extra.size() + Comment.size(); }
  static std::optional<size_t> SizeAt(ByteSpan bytes);
  static std::optional<CentralDirectoryHeader> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const CentralDirectoryHeader &) const = default;
};

// The signed form of the record that follows the data of an entry whose
// header carries kFlagDataDescriptor.
struct DataDescriptor {
  static constexpr uint32_t kSignature = 0x08074B50; // 50 4B 07 08
  static constexpr size_t kSize = 16;

  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;

  static std::optional<DataDescriptor> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const DataDescriptor &) const = default;
};

// The record that closes the archive, then the archive comment.
struct EndOfCentralDirectory {
  static constexpr uint32_t kSignature = 0x06054B50; // 50 4B 05 06
  static constexpr size_t kFixedSize = 22;

  uint16_t DiskNumber = 0;
  uint16_t CentralDirectoryDisk = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t CentralDirectorySize = 0;
  uint32_t CentralDirectoryOffset = 0;
  std::string Comment;

  size_t Size() const { return kFixedSize + Comment.size(); }
  // The fixed block must be there whole. The comment is the last thing in
  // an archive: one cut off by the end of Bytes keeps what is there, so
  // that an archive whose comment runs past the end of the file still
  // opens.
  static std::optional<EndOfCentralDirectory> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const EndOfCentralDirectory &) const = default;
};

} // namespace tavrin::zip
