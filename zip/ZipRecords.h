// The records of a ZIP file, one type each: local file header, central
// directory header, data descriptor, end of central directory and the
// ZIP64 end record with its locator. All integers are little-endian in the
// file.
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
#include <string_view>
#include <string>
#include <vector>

namespace tavrin::zip {

using ByteSpan = std::span<const uint8_t>;
using ByteVector = std::vector<uint8_t>;

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

// A 32-bit size or offset (16-bit entry count) holding all ones says that
// the value itself is kept in a ZIP64 record: an entry's in the ZIP64 block
// of its extra field, the archive's in the ZIP64 end record.
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;
constexpr uint16_t kZip64CountMarker = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Where one block of an extra field lies: its data, after the four bytes of
// id and size.
struct ExtraBlock {
  size_t Offset = 0;
  size_t Size = 0;
};
// The first block with Id in an extra field; nothing when there is none, or
// when the blocks before it do not add up.
std::optional<ExtraBlock> FindExtraBlock(std::string_view extra, uint16_t id);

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

// The data descriptor behind the data of an entry whose local header keeps
// its sizes in a ZIP64 block: the same with 64-bit sizes.
struct Zip64DataDescriptor {
  static constexpr uint32_t kSignature = DataDescriptor::kSignature;
  static constexpr size_t kSize = 24;

  uint32_t Crc32 = 0;
  uint64_t CompressedSize = 0;
  uint64_t UncompressedSize = 0;

  static std::optional<Zip64DataDescriptor> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const Zip64DataDescriptor &) const = default;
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

// The record in front of the end record of an archive whose counts, size
// or offset do not fit the end record: 56 bytes, then extensible data that
// this program neither reads nor writes.
struct Zip64EndOfCentralDirectory {
  static constexpr uint32_t kSignature = 0x06064B50; // 50 4B 06 06
  static constexpr size_t kFixedSize = 56;

  uint64_t RecordSize = kFixedSize - 12; // the bytes after this field
  uint16_t VersionMadeBy = 45;
  uint16_t VersionNeeded = 45;
  uint32_t DiskNumber = 0;
  uint32_t CentralDirectoryDisk = 0;
  uint64_t EntriesOnDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t CentralDirectorySize = 0;
  uint64_t CentralDirectoryOffset = 0;

  static std::optional<Zip64EndOfCentralDirectory> Decode(ByteSpan bytes);
  // Writes the fixed record; RecordSize is written as 44.
  void Encode(ByteVector &out) const;

  bool operator==(const Zip64EndOfCentralDirectory &) const = default;
};

// Right in front of the end record: where the ZIP64 end record starts.
struct Zip64EndLocator {
  static constexpr uint32_t kSignature = 0x07064B50; // 50 4B 06 07
  static constexpr size_t kSize = 20;

  uint32_t Zip64EndDisk = 0;
  uint64_t Zip64EndOffset = 0;
  uint32_t TotalDisks = 1;

  static std::optional<Zip64EndLocator> Decode(ByteSpan bytes);
  void Encode(ByteVector &out) const;

  bool operator==(const Zip64EndLocator &) const = default;
};

} // namespace tavrin::zip
