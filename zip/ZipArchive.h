// The ZIP archive component: keeps one archive file open and extends it
// entry by entry, writing every change through to the file at once.
//
// zip::Archive owns the open file and a zip::EntryList list (central-directory
// order). Entries are added from memory or from files, deflated through
// zlib; an addition under a name that is already present replaces that
// entry. Two save methods: kFast keeps the local entries as they lie and
// writes only the new tail (new local entries, whole central directory, end
// record, comment); kRebuildAll builds a complete new image (in memory, or
// straight into the new file with UseTempFiles). No extraction, encryption,
// split archives or ZIP64.
//
// Every change is written whole into a new file beside the archive, which
// then takes the archive's place in one step (os::ReplacementFile): a full
// disk, an I/O error or a kill leaves the old archive or the new one, never
// a mix. An archive known under several names (hard links) keeps its
// identity instead: the new content is built completely, its space
// reserved, and then written over the old. So is an archive opened on a
// stream (OpenArchiveStream). An archive opened for changes is held against
// other writers, who are refused with the file layer's sharing violation;
// readers (opened with ForReading) share it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Streams.h"
#include "Errors.h"

namespace tavrin::zip {

TAVRIN_EXCEPTION_CLASS(ArchiveError, Exception)
// A name, a size or an offset out of the format's range.
TAVRIN_EXCEPTION_CLASS(RangeError, ArchiveError)
// More entries than the format can count.
TAVRIN_EXCEPTION_CLASS(OverflowError, ArchiveError)
// zlib failed; the message is zlib's own text.
TAVRIN_EXCEPTION_CLASS(DeflateError, ArchiveError)

enum class SaveMode { kFast = 0, kRebuildAll = 1 };

enum class Compression { kNormal = 0, kMaximum = 1, kFast = 2, kSuperFast = 3, kNone = 4, kUnknown = 5 };

// ---- Record layouts (all integers little-endian in the file) ----

constexpr uint32_t ZipLocalSignature = 0x04034B50;    // 50 4B 03 04
constexpr uint32_t ZipCentralSignature = 0x02014B50;  // 50 4B 01 02
constexpr uint32_t ZipEndSignature = 0x06054B50;      // 50 4B 05 06
constexpr uint32_t ZipDescriptorSignature = 0x08074B50;  // 50 4B 07 08

constexpr int ZipLocalHeaderSize = 30;
constexpr int ZipCentralHeaderSize = 46;
constexpr int ZipEndRecordSize = 22;
constexpr int ZipDataDescriptorSize = 16;

// General-purpose flag bits.
constexpr uint16_t ZipFlagEncrypted = 0x0001;
constexpr uint16_t ZipFlagDataDescriptor = 0x0008;
constexpr uint16_t ZipFlagUtf8 = 0x0800;

// Local file header, then name, extra field and (when read with data) the
// entry's compressed data.
struct LocalFileHeader {
  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModFileTime = 0;
  uint16_t LastModFileDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  std::string FileName;
  std::string ExtraField;
  std::string CompressedData;

  void EncodeFixed(uint8_t *out) const;  // 30 bytes
  void DecodeFixed(const uint8_t *in);
};

// Central directory header, then name, extra field and file comment.
struct CentralDirectoryHeader {
  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint16_t LastModFileTime = 0;
  uint16_t LastModFileDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FilenameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;
  std::string FileName;
  std::string ExtraField;
  std::string FileComment;

  void EncodeFixed(uint8_t *out) const;  // 46 bytes
  void DecodeFixed(const uint8_t *in);
  // The whole record: 46 bytes, name, extra field, comment.
  void AppendTo(std::string &out) const;
};

// End-of-central-directory record (the archive comment follows it).
struct EndOfCentralDirectory {
  uint32_t EndOfCentralDirSignature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t NumberOfTheDiskWithTheStart = 0;
  uint16_t TotalEntriesOnThisDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t SizeOfTheCentralDirectory = 0;
  uint32_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipFileCommentLength = 0;

  void EncodeFixed(uint8_t *out) const;  // 22 bytes
  void DecodeFixed(const uint8_t *in);
};

// ---- Helpers of the format ----

// A broken-down local date and time. All zero is the empty date.
struct DateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool IsEmpty() const { return Year == 0; }
  bool operator==(const DateTime &) const = default;
  static DateTime Now();
  // Seconds since 1970-01-01 UTC, as local time.
  static DateTime FromUnixTime(int64_t seconds);
};

// The MS-DOS time and date words. Dates before 1980 are written as
// 1980-01-01 00:00:00, dates after 2107 as 2107-12-31 23:59:58; seconds are
// halved and rounded down.
void DateTimeToZipDosDateTime(const DateTime &value, uint16_t &dosTime, uint16_t &dosDate);
// The reverse; an invalid word pair (month 0, day 31 of April, hour 25, ...)
// gives the empty date.
DateTime ZipDosDateTimeToDateTime(uint16_t dosTime, uint16_t dosDate);

// CRC-32 of the ZIP format (reflected polynomial EDB88320); 0 for no data.
uint32_t CalculateCrc32(const void *data, size_t size, uint32_t crc = 0);
inline uint32_t CalculateCrc32(std::string_view data) { return CalculateCrc32(data.data(), data.size()); }

// The stored form of a name: '/' between folders, no drive, no server and
// share, no leading '/', no '.' or '..' segments. A trailing '/' stays.
std::string NormalizeZipName(std::string_view name);

class Archive;

class Entry {
public:
  CentralDirectoryHeader CentralRecord;
  LocalFileHeader LocalRecord;  // header, name and extra field; no data
  DateTime Date;
  bool IsEncrypted = false;
  bool IsFolder = false;
  Compression CompressionType = Compression::kUnknown;

  // Sets the four summary values from CentralRecord.
  void UpdateSummary();
  uint32_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;
};

class EntryList {
public:
  explicit EntryList(Archive &parent) : parent_(parent) {}
  EntryList(const EntryList &) = delete;
  EntryList &operator=(const EntryList &) = delete;

  Archive &Parent() const { return parent_; }
  bool IsZipFile() const { return isZipFile_; }
  int Count() const { return static_cast<int>(items_.size()); }
  Entry &operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }
  Entry &Add();
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Index of the first entry whose stored name equals Name after
  // normalisation, ignoring letter case (text::SameNameUtf8); -1 if none.
  int IndexOfName(std::string_view name) const;
  // The first entry whose central record points at Offset, or null.
  Entry *FindByLocalOffset(uint32_t offset) const;

  // Reading (the open).
  void ReadArchive(files::Stream &stream);
  bool FindEndRecord(files::Stream &stream);
  bool ReadCentralDirectory(files::Stream &stream);
  bool ReadLocalHeaders(files::Stream &stream);
  bool ScanLocalHeaders(files::Stream &stream);
  LocalFileHeader ReadLocalEntry(files::Stream &stream, uint32_t offset, bool headerOnly);

  // Writing.
  Entry *AddStreamEntry(std::string_view storedName, files::Stream &stream);
  Entry *AddFileEntry(std::string_view fileName, std::string_view storedName);
  Entry *AddEntry(std::string_view storedName, uint32_t attributes, files::Stream &stream,
                      const DateTime &dateTime);
  // Adds the folder entries missing for Name's folders, in one change.
  void AddFolderEntries(std::string_view name);
  Entry *AppendEntryInPlace(std::string_view name, uint32_t attributes, files::Stream &stream,
                                const DateTime &dateTime);
  Entry *AppendEntryByRebuild(std::string_view name, uint32_t attributes, files::Stream &stream,
                                  const DateTime &dateTime);
  void RemoveEntry(int index);

private:
  friend class Archive;
  class BlockReader;
  class NameIndex;
  struct PreparedData;
  struct Addition;
  std::string StoredNameFor(std::string_view name) const;
  std::vector<Addition> MissingFolders(std::string_view name) const;
  Entry *Append(std::string_view name, uint32_t attributes, files::Stream &stream, const DateTime &dateTime,
                    bool withFolders, bool rebuild);
  void Change(int removeIndex, std::vector<Addition> &additions, bool rebuild);
  PreparedData PrepareData(files::Stream &stream);
  std::unique_ptr<Entry> MakeEntry(const std::string &storedName, uint32_t attributes,
                                       const PreparedData &data, const DateTime &dateTime,
                                       uint32_t localOffset) const;
  LocalFileHeader ReadLocalEntry(BlockReader &reader, uint32_t offset, bool headerOnly);

  BlockReader *reader_ = nullptr;  // set while an archive is parsed

  Archive &parent_;
  std::vector<std::unique_ptr<Entry>> items_;
  bool isZipFile_ = false;
};

class Archive {
public:
  using CompressFileHandler = std::function<void(Archive &Sender, int64_t Current, int64_t Total)>;
  using ChangeHandler = std::function<void(Archive &Sender, int ChangeType)>;
  using OpenHandler = std::function<void(Archive &Sender, int64_t Current, int64_t Total)>;
  using AddItemHandler = std::function<void(Archive &Sender, const std::string &ItemName)>;
  using RebuildHandler = std::function<void(Archive &Sender, int64_t Current, int64_t Total)>;
  using RemoveItemsHandler = std::function<void(Archive &Sender, int64_t Current, int64_t Total)>;

  // Change types of OnZipChange.
  static constexpr int zcClosed = 0, zcOpened = 1, zcAdded = 2, zcRemoved = 3;

  Archive();
  virtual ~Archive();
  Archive(const Archive &) = delete;
  Archive &operator=(const Archive &) = delete;

  // ---- Properties ----
  const std::string &FileName() const { return fileName_; }
  void SetFileName(std::string_view value) { fileName_ = value; }
  bool IsZipFile() const { return isZipFile_; }
  bool Active() const { return isZipFile_; }
  void SetActive(bool value);
  SaveMode SaveMethod = SaveMode::kFast;
  bool StoreRelativePath = true;
  bool StoreFolders = true;
  Compression CompressionType() const { return compressionType_; }
  void SetCompressionType(Compression value) {
    compressionType_ = value == Compression::kUnknown ? Compression::kNormal : value;
  }
  // The archive comment as lines (read from the file on every call).
  const std::vector<std::string> &Comment();
  void SetComment(const std::vector<std::string> &value);
  // Entry names in backslash form.
  const std::vector<std::string> &FileNames();
  bool UseTempFiles = false;
  static const char *ComponentVersion() { return "2.0"; }
  bool ReadOnly() const { return readOnly_; }
  bool HasBadEntries() const { return hasBadEntries_; }

  EntryList &Entries() { return entries_; }
  const EndOfCentralDirectory &EndRecord() const { return endRecord_; }
  int64_t EndRecordPosition() const { return endRecordPosition_; }
  int64_t CommentPosition() const { return commentPosition_; }

  // ---- Events ----
  CompressFileHandler OnCompressFile;
  ChangeHandler OnZipChange;
  OpenHandler OnZipOpen;
  AddItemHandler OnAddItem;
  RebuildHandler OnRebuildZip;
  RemoveItemsHandler OnRemoveItems;

  // ---- Operations ----
  // Creates (or empties) FileName and writes an empty archive into it; the
  // component's own state does not change.
  void CreateArchive(std::string_view fileName);
  static void WriteEmptyArchive(files::Stream &stream);
  // ForReading opens the archive for reading only, shared with a writer;
  // otherwise it is opened for changes (unless the file is read-only) and
  // held against other writers until it is closed.
  void OpenArchive(std::string_view fileName, bool forReading = false);
  void OpenArchiveFile(std::string_view fileName, bool forReading = false);
  // Takes ownership of Stream. Changes are written into the stream itself.
  void OpenArchiveStream(std::unique_ptr<files::Stream> stream);
  void CloseArchive();
  Entry *AddStreamEntry(std::string_view storedName, files::Stream &stream) {
    return entries_.AddStreamEntry(storedName, stream);
  }
  Entry *AddFileEntry(std::string_view fileName, std::string_view storedName) {
    return entries_.AddFileEntry(fileName, storedName);
  }
  virtual void NotifyChange(int changeType);

  // Parts of a new archive image.
  void BuildArchiveImage(files::Stream &dest);
  void CopyLocalEntries(files::Stream &dest);
  void WriteCentralDirectory(files::Stream &dest);
  void WriteEndRecord(files::Stream &dest);

private:
  friend class EntryList;

  class NewFile;
  files::Stream &ArchiveFile();
  std::string ReadStoredComment();
  std::unique_ptr<files::MemoryStream> MakeImage();

  std::string fileName_;
  std::string archivePath_;  // the file the open archive was opened from; empty for a stream
  bool isZipFile_ = false;
  Compression compressionType_ = Compression::kMaximum;
  bool readOnly_ = false;
  bool hasBadEntries_ = false;
  bool isDirty_ = true;
  bool batchMode_ = false;
  int64_t currentEntrySize_ = 0;
  EntryList entries_{*this};
  std::unique_ptr<files::Stream> archiveStream_;
  EndOfCentralDirectory endRecord_;
  int64_t endRecordPosition_ = 0;
  int64_t commentPosition_ = 0;
  std::vector<std::string> commentLines_;
  std::vector<std::string> fileNameList_;
  std::vector<uint32_t> newLocalOffsets_;
  EndOfCentralDirectory newEndRecord_;
};

}  // namespace tavrin::zip
