// The ZIP archive component: keeps one archive file open and extends it
// entry by entry, writing every change through to the file at once.
//
// TZipArchive owns the open file and a TZipEntries list (central-directory
// order). Entries are added from memory or from files, deflated through
// zlib; an addition under a name that is already present replaces that
// entry. Two save methods: FastSave keeps the local entries as they lie and
// writes only the new tail (new local entries, whole central directory, end
// record, comment); RebuildAll builds a complete new image (in memory, or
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

#include "RuvClasses.h"
#include "RuvTypes.h"

TAVRIN_EXCEPTION_CLASS(EZipArchiveError, Exception)
// A name, a size or an offset out of the format's range.
TAVRIN_EXCEPTION_CLASS(EZipRangeError, EZipArchiveError)
// More entries than the format can count.
TAVRIN_EXCEPTION_CLASS(EZipOverflowError, EZipArchiveError)
// zlib failed; the message is zlib's own text.
TAVRIN_EXCEPTION_CLASS(EZipDeflateError, EZipArchiveError)

enum TZipSaveMethod { FastSave = 0, RebuildAll = 1 };

enum TZipCompressionType { ctNormal = 0, ctMaximum = 1, ctFast = 2, ctSuperFast = 3, ctNone = 4, ctUnknown = 5 };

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
struct TLocalFile {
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
  AnsiString FileName;
  std::string ExtraField;
  std::string CompressedData;

  void EncodeFixed(uint8_t *out) const;  // 30 bytes
  void DecodeFixed(const uint8_t *in);
};

// Central directory header, then name, extra field and file comment.
struct TCentralDirectoryFile {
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
  AnsiString FileName;
  std::string ExtraField;
  std::string FileComment;

  void EncodeFixed(uint8_t *out) const;  // 46 bytes
  void DecodeFixed(const uint8_t *in);
  // The whole record: 46 bytes, name, extra field, comment.
  void AppendTo(std::string &out) const;
};

// End-of-central-directory record (the archive comment follows it).
struct TZipEndRecord {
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
struct TZipDateTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
  bool IsEmpty() const { return Year == 0; }
  bool operator==(const TZipDateTime &) const = default;
  static TZipDateTime Now();
  // Seconds since 1970-01-01 UTC, as local time.
  static TZipDateTime FromUnixTime(int64_t seconds);
};

// The MS-DOS time and date words. Dates before 1980 are written as
// 1980-01-01 00:00:00, dates after 2107 as 2107-12-31 23:59:58; seconds are
// halved and rounded down.
void DateTimeToZipDosDateTime(const TZipDateTime &value, uint16_t &dosTime, uint16_t &dosDate);
// The reverse; an invalid word pair (month 0, day 31 of April, hour 25, ...)
// gives the empty date.
TZipDateTime ZipDosDateTimeToDateTime(uint16_t dosTime, uint16_t dosDate);

// CRC-32 of the ZIP format (reflected polynomial EDB88320); 0 for no data.
uint32_t CalculateCrc32(const void *data, size_t size, uint32_t crc = 0);
inline uint32_t CalculateCrc32(std::string_view data) { return CalculateCrc32(data.data(), data.size()); }

// The stored form of a name: '/' between folders, no drive, no server and
// share, no leading '/', no '.' or '..' segments. A trailing '/' stays.
AnsiString NormalizeZipName(std::string_view name);

class TZipArchive;

class TZipEntry {
public:
  TCentralDirectoryFile CentralRecord;
  TLocalFile LocalRecord;  // header, name and extra field; no data
  TZipDateTime Date;
  bool IsEncrypted = false;
  bool IsFolder = false;
  TZipCompressionType CompressionType = ctUnknown;

  // Sets the four summary values from CentralRecord.
  void UpdateSummary();
  uint32_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;
};

class TZipEntries {
public:
  explicit TZipEntries(TZipArchive &parent) : FParent(parent) {}
  TZipEntries(const TZipEntries &) = delete;
  TZipEntries &operator=(const TZipEntries &) = delete;

  TZipArchive &Parent() const { return FParent; }
  bool IsZipFile() const { return FIsZipFile; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TZipEntry &operator[](int index) const { return *FItems.at(static_cast<size_t>(index)); }
  TZipEntry &Add();
  void Delete(int index);
  void Clear() { FItems.clear(); }

  // Index of the first entry whose stored name equals Name after
  // normalisation, ignoring letter case (SameNameUtf8); -1 if none.
  int IndexOfName(std::string_view name) const;
  // The first entry whose central record points at Offset, or null.
  TZipEntry *FindByLocalOffset(uint32_t offset) const;

  // Reading (the open).
  void ReadArchive(TStream &stream);
  bool FindEndRecord(TStream &stream);
  bool ReadCentralDirectory(TStream &stream);
  bool ReadLocalHeaders(TStream &stream);
  bool ScanLocalHeaders(TStream &stream);
  TLocalFile ReadLocalEntry(TStream &stream, uint32_t offset, bool headerOnly);

  // Writing.
  TZipEntry *AddStreamEntry(std::string_view storedName, TStream &stream);
  TZipEntry *AddFileEntry(std::string_view fileName, std::string_view storedName);
  TZipEntry *AddEntry(std::string_view storedName, uint32_t attributes, TStream &stream,
                      const TZipDateTime &dateTime);
  // Adds the folder entries missing for Name's folders, in one change.
  void AddFolderEntries(std::string_view name);
  TZipEntry *AppendEntryInPlace(std::string_view name, uint32_t attributes, TStream &stream,
                                const TZipDateTime &dateTime);
  TZipEntry *AppendEntryByRebuild(std::string_view name, uint32_t attributes, TStream &stream,
                                  const TZipDateTime &dateTime);
  void RemoveEntry(int index);

private:
  friend class TZipArchive;
  class TBlockReader;
  class TNameIndex;
  struct TPreparedData;
  struct TAddition;
  AnsiString StoredNameFor(std::string_view name) const;
  std::vector<TAddition> MissingFolders(std::string_view name) const;
  TZipEntry *Append(std::string_view name, uint32_t attributes, TStream &stream, const TZipDateTime &dateTime,
                    bool withFolders, bool rebuild);
  void Change(int removeIndex, std::vector<TAddition> &additions, bool rebuild);
  TPreparedData PrepareData(TStream &stream);
  std::unique_ptr<TZipEntry> MakeEntry(const AnsiString &storedName, uint32_t attributes,
                                       const TPreparedData &data, const TZipDateTime &dateTime,
                                       uint32_t localOffset) const;
  TLocalFile ReadLocalEntry(TBlockReader &reader, uint32_t offset, bool headerOnly);

  TBlockReader *FReader = nullptr;  // set while an archive is parsed

  TZipArchive &FParent;
  std::vector<std::unique_ptr<TZipEntry>> FItems;
  bool FIsZipFile = false;
};

class TZipArchive {
public:
  using TOnCompressFile = std::function<void(TZipArchive &Sender, int64_t Current, int64_t Total)>;
  using TOnZipChange = std::function<void(TZipArchive &Sender, int ChangeType)>;
  using TOnZipOpen = std::function<void(TZipArchive &Sender, int64_t Current, int64_t Total)>;
  using TOnAddItem = std::function<void(TZipArchive &Sender, const AnsiString &ItemName)>;
  using TOnRebuildZip = std::function<void(TZipArchive &Sender, int64_t Current, int64_t Total)>;
  using TOnRemoveItems = std::function<void(TZipArchive &Sender, int64_t Current, int64_t Total)>;

  // Change types of OnZipChange.
  static constexpr int zcClosed = 0, zcOpened = 1, zcAdded = 2, zcRemoved = 3;

  TZipArchive();
  virtual ~TZipArchive();
  TZipArchive(const TZipArchive &) = delete;
  TZipArchive &operator=(const TZipArchive &) = delete;

  // ---- Properties ----
  const AnsiString &FileName() const { return FFileName; }
  void SetFileName(std::string_view value) { FFileName = value; }
  bool IsZipFile() const { return FIsZipFile; }
  bool Active() const { return FIsZipFile; }
  void SetActive(bool value);
  TZipSaveMethod SaveMethod = FastSave;
  bool StoreRelativePath = true;
  bool StoreFolders = true;
  TZipCompressionType CompressionType() const { return FCompressionType; }
  void SetCompressionType(TZipCompressionType value) {
    FCompressionType = value == ctUnknown ? ctNormal : value;
  }
  // The archive comment as lines (read from the file on every call).
  const std::vector<AnsiString> &Comment();
  void SetComment(const std::vector<AnsiString> &value);
  // Entry names in backslash form.
  const std::vector<AnsiString> &FileNames();
  bool UseTempFiles = false;
  static const char *ComponentVersion() { return "2.0"; }
  bool ReadOnly() const { return FReadOnly; }
  bool HasBadEntries() const { return FHasBadEntries; }

  TZipEntries &Entries() { return FEntries; }
  const TZipEndRecord &EndRecord() const { return FEndRecord; }
  int64_t EndRecordPosition() const { return FEndRecordPosition; }
  int64_t CommentPosition() const { return FCommentPosition; }

  // ---- Events ----
  TOnCompressFile OnCompressFile;
  TOnZipChange OnZipChange;
  TOnZipOpen OnZipOpen;
  TOnAddItem OnAddItem;
  TOnRebuildZip OnRebuildZip;
  TOnRemoveItems OnRemoveItems;

  // ---- Operations ----
  // Creates (or empties) FileName and writes an empty archive into it; the
  // component's own state does not change.
  void CreateArchive(std::string_view fileName);
  static void WriteEmptyArchive(TStream &stream);
  // ForReading opens the archive for reading only, shared with a writer;
  // otherwise it is opened for changes (unless the file is read-only) and
  // held against other writers until it is closed.
  void OpenArchive(std::string_view fileName, bool forReading = false);
  void OpenArchiveFile(std::string_view fileName, bool forReading = false);
  // Takes ownership of Stream. Changes are written into the stream itself.
  void OpenArchiveStream(std::unique_ptr<TStream> stream);
  void CloseArchive();
  TZipEntry *AddStreamEntry(std::string_view storedName, TStream &stream) {
    return FEntries.AddStreamEntry(storedName, stream);
  }
  TZipEntry *AddFileEntry(std::string_view fileName, std::string_view storedName) {
    return FEntries.AddFileEntry(fileName, storedName);
  }
  virtual void NotifyChange(int changeType);

  // Parts of a new archive image.
  void BuildArchiveImage(TStream &dest);
  void CopyLocalEntries(TStream &dest);
  void WriteCentralDirectory(TStream &dest);
  void WriteEndRecord(TStream &dest);

private:
  friend class TZipEntries;

  class TNewFile;
  TStream &Archive();
  std::string ReadStoredComment();
  std::unique_ptr<TMemoryStream> MakeImage();

  AnsiString FFileName;
  AnsiString FArchivePath;  // the file the open archive was opened from; empty for a stream
  bool FIsZipFile = false;
  TZipCompressionType FCompressionType = ctMaximum;
  bool FReadOnly = false;
  bool FHasBadEntries = false;
  bool FIsDirty = true;
  bool FBatchMode = false;
  int64_t FCurrentEntrySize = 0;
  TZipEntries FEntries{*this};
  std::unique_ptr<TStream> FArchiveStream;
  TZipEndRecord FEndRecord;
  int64_t FEndRecordPosition = 0;
  int64_t FCommentPosition = 0;
  std::vector<AnsiString> FCommentLines;
  std::vector<AnsiString> FFileNameList;
  std::vector<uint32_t> FNewLocalOffsets;
  TZipEndRecord FNewEndRecord;
};
