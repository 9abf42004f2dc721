// The ZIP archive component: keeps one archive file open and extends it
// entry by entry, writing every change through to the file at once.
//
// zip::Archive owns the open file and a zip::EntryList list (central-directory
// order). Entries are added from memory or from files, deflated through
// zlib; an addition under a name that is already present replaces that
// entry. Two save methods: kFast keeps the local entries as they lie and
// writes only the new tail (new local entries, whole central directory, end
// record, comment); kRebuildAll copies every entry into a complete new
// image, written straight into the new file (an entry's data are copied,
// never held in memory whole). No extraction, encryption
// or split archives. ZIP64 archives are read whole (entry counts past
// 65535, sizes and offsets in ZIP64 records); a change writes the ZIP64 end
// records when the entry count needs them. New data, sizes and offsets stay
// below 2 GiB: a change that would need more is refused before anything is
// written.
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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Streams.h"
#include "Errors.h"
#include "ZipErrors.h"
#include "ZipRecords.h"

namespace tavrin::zip {

enum class SaveMode { kFast = 0, kRebuildAll = 1 };

enum class Compression { kNormal = 0, kMaximum = 1, kFast = 2, kSuperFast = 3, kNone = 4, kUnknown = 5 };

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

// Points a central record at the local header at Offset: in its ZIP64
// block where the record keeps its offset there, else in its 32-bit field
// (RangeError when it does not fit).
void SetCentralOffset(CentralDirectoryHeader &central, uint64_t offset);

// One entry of the archive: its central directory record, its local header
// as found where that record points, and what the program reads from them.
class Entry {
public:
  const CentralDirectoryHeader &Central() const { return central_; }
  // The local header (name and extra field, no data); empty when none was
  // found where the central record points.
  const std::optional<LocalFileHeader> &Local() const { return local_; }
  // The stored name, as the central record holds it.
  const std::string &Name() const { return central_.Fields.Name; }
  const DateTime &Date() const { return date_; }
  bool IsEncrypted() const { return encrypted_; }
  bool IsFolder() const { return folder_; }
  Compression CompressionType() const { return compression_; }

  // Sizes and the local header's offset, taken from the ZIP64 block of the
  // central record's extra field where its 32-bit fields say so.
  uint64_t CompressedSize() const { return compressedSize_; }
  uint64_t UncompressedSize() const { return uncompressedSize_; }
  uint64_t LocalOffset() const { return localOffset_; }

  // The bytes the entry takes in the file: local header, data and data
  // descriptor; and its record in the central directory.
  uint64_t LocalEntrySize() const;
  uint32_t CentralEntrySize() const;

private:
  friend class EntryList;
  friend class Archive;
  Entry() = default;
  explicit Entry(CentralDirectoryHeader central, std::optional<LocalFileHeader> local = std::nullopt);
  // Sets the summary values from the central record.
  void UpdateSummary();
  // Whether the local header keeps its sizes in a ZIP64 block (its data
  // descriptor then holds 64-bit sizes).
  bool HasZip64Local() const;
  // Points the central record at Offset, in the ZIP64 block where the
  // record keeps its offset there.
  void SetLocalOffset(uint64_t offset);

  CentralDirectoryHeader central_;
  std::optional<LocalFileHeader> local_;
  DateTime date_;
  bool encrypted_ = false;
  bool folder_ = false;
  Compression compression_ = Compression::kUnknown;
  uint64_t compressedSize_ = 0;
  uint64_t uncompressedSize_ = 0;
  uint64_t localOffset_ = 0;
};

class EntryList {
public:
  explicit EntryList(Archive &parent) : parent_(parent) {}
  EntryList(const EntryList &) = delete;
  EntryList &operator=(const EntryList &) = delete;

  Archive &Parent() const { return parent_; }
  bool IsZipFile() const { return isZipFile_; }
  int Count() const { return static_cast<int>(items_.size()); }
  const Entry &operator[](int index) const { return *items_.at(static_cast<size_t>(index)); }

  // Index of the first entry whose stored name equals Name after
  // normalisation, ignoring letter case (text::SameNameUtf8); -1 if none.
  int IndexOfName(std::string_view name) const;

  // Writing.
  Entry *AddStreamEntry(std::string_view storedName, files::Stream &stream);
  Entry *AddFileEntry(std::string_view fileName, std::string_view storedName);
  Entry *AddEntry(std::string_view storedName, uint32_t attributes, files::Stream &stream, const DateTime &dateTime);
  // Adds the folder entries missing for Name's folders, in one change.
  void AddFolderEntries(std::string_view name);
  Entry *AppendEntryInPlace(std::string_view name, uint32_t attributes, files::Stream &stream,
                            const DateTime &dateTime);
  Entry *AppendEntryByRebuild(std::string_view name, uint32_t attributes, files::Stream &stream,
                              const DateTime &dateTime);
  void RemoveEntry(int index);
  // Adds the entry at Index of the archive Source as it is stored there:
  // its compressed bytes copied from Source's file as they lie, never
  // inflated, with the flags, method, CRC, sizes, date, attributes and
  // comment of its central record, under its name as AddEntry stores names;
  // alone, without the folder entries the name may lack. Its extra
  // fields are left behind and no data descriptor is written: the local
  // header holds the CRC and sizes, whether Source's kept them in a
  // descriptor or in ZIP64 blocks. Raises ArchiveError for an encrypted
  // entry, a method other than stored or deflated, a missing local header
  // and data that run past the end of Source's file; RangeError past
  // 2 GiB. A StoredName other than empty takes the place of the name,
  // flagged as UTF-8 when it is not plain ASCII.
  Entry *CopyEntry(Archive &source, int index, std::string_view storedName = {});

private:
  friend class Archive;
  class BlockReader;
  class NameIndex;
  struct PreparedData;
  struct Addition;
  // A local header and where the entry's compressed data lie behind it.
  struct LocalEntry {
    std::optional<LocalFileHeader> Header; // empty: no local header at the offset
    int64_t DataOffset = 0;
    uint64_t DataSize = 0;
  };

  void Add(std::unique_ptr<Entry> entry) { items_.push_back(std::move(entry)); }
  void Delete(int index);
  void Clear() { items_.clear(); }

  // Reading (the open).
  void ReadArchive(files::Stream &stream);
  bool FindEndRecord(files::Stream &stream);
  static std::optional<Zip64EndOfCentralDirectory> FindZip64EndRecord(files::Stream &stream, int64_t endPosition);
  bool ReadCentralDirectory(BlockReader &reader);
  void ReadLocalHeaders(BlockReader &reader);
  bool ScanLocalHeaders(BlockReader &reader);
  // The local header where Entry's central record points, with the CRC and
  // sizes of the central record where the header leaves them to a data
  // descriptor; with CheckData, also that the data lie within the file.
  LocalEntry ReadLocalEntry(BlockReader &reader, const Entry &entry, bool checkData) const;
  // Raises ArchiveError, before anything is written, when an entry's bytes
  // (but Skip's) run past the end of the archive or into another entry's:
  // copying such entries would copy the same bytes many times over.
  void CheckEntriesApart(int64_t archiveSize, int skip = -1) const;

  std::string StoredNameFor(std::string_view name) const;
  std::vector<Addition> MissingFolders(std::string_view name) const;
  Entry *Append(std::string_view name, uint32_t attributes, files::Stream &stream, const DateTime &dateTime,
                bool withFolders, bool rebuild);
  void Change(int removeIndex, std::vector<Addition> &additions, bool rebuild);
  PreparedData PrepareData(files::Stream &stream);
  std::unique_ptr<Entry> MakeEntry(const std::string &storedName, uint32_t attributes, const PreparedData &data,
                                   const DateTime &dateTime, uint32_t localOffset) const;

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

  // Change types the change handler (SetOnZipChange) is given.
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
  SaveMode SaveMethod() const { return saveMethod_; }
  void SetSaveMethod(SaveMode value) { saveMethod_ = value; }
  // Whether stored names keep the folders of the names given (otherwise
  // the last name in the path is stored).
  bool StoreRelativePath() const { return storeRelativePath_; }
  void SetStoreRelativePath(bool value) { storeRelativePath_ = value; }
  // Whether an entry in folders brings the folder entries it lacks.
  bool StoreFolders() const { return storeFolders_; }
  void SetStoreFolders(bool value) { storeFolders_ = value; }
  Compression CompressionType() const { return compressionType_; }
  void SetCompressionType(Compression value) {
    compressionType_ = value == Compression::kUnknown ? Compression::kNormal : value;
  }
  // The archive comment as lines (read from the file on every call).
  const std::vector<std::string> &Comment();
  void SetComment(const std::vector<std::string> &value);
  // Entry names in backslash form.
  const std::vector<std::string> &FileNames();
  // Kept for callers that set it: a rebuild is always written straight into
  // the new file; without it the events of sizing an image in memory
  // (SetOnRemoveItems) are still raised.
  bool UseTempFiles() const { return useTempFiles_; }
  void SetUseTempFiles(bool value) { useTempFiles_ = value; }
  static const char *ComponentVersion() { return "2.0"; }
  bool ReadOnly() const { return readOnly_; }
  bool HasBadEntries() const { return hasBadEntries_; }

  EntryList &Entries() { return entries_; }
  // The end record as last read or written; its comment is the archive
  // comment as last read from the file.
  const EndOfCentralDirectory &EndRecord() const { return endRecord_; }
  // The ZIP64 end record, when the archive has one.
  const std::optional<Zip64EndOfCentralDirectory> &Zip64EndRecord() const { return zip64EndRecord_; }
  // The entry count, the size and the offset of the central directory, from
  // the ZIP64 end record where there is one.
  int64_t CentralDirectoryCount() const { return centralCount_; }
  int64_t CentralDirectorySize() const { return centralSize_; }
  int64_t CentralDirectoryOffset() const { return centralOffset_; }
  int64_t EndRecordPosition() const { return endRecordPosition_; }
  int64_t CommentPosition() const { return commentPosition_; }

  // ---- Events ----
  void SetOnCompressFile(CompressFileHandler handler) { onCompressFile_ = std::move(handler); }
  void SetOnZipChange(ChangeHandler handler) { onZipChange_ = std::move(handler); }
  void SetOnZipOpen(OpenHandler handler) { onZipOpen_ = std::move(handler); }
  void SetOnAddItem(AddItemHandler handler) { onAddItem_ = std::move(handler); }
  void SetOnRebuildZip(RebuildHandler handler) { onRebuildZip_ = std::move(handler); }
  void SetOnRemoveItems(RemoveItemsHandler handler) { onRemoveItems_ = std::move(handler); }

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

  // The stored (compressed) bytes of the entry at Index; its data
  // uncompressed (stored or deflated), the CRC checked, refused past
  // MaxSize bytes. Both raise ArchiveError for a local header that is
  // missing, data that run past the end of the file, an encrypted entry
  // or another method, and data that do not match their CRC and sizes.
  std::string ReadStoredData(int index);
  std::string ReadEntryData(int index, uint64_t maxSize);

  // A complete new image of the archive: local entries, central directory,
  // end record and comment.
  void BuildArchiveImage(files::Stream &dest);

private:
  friend class EntryList;

  class NewFile;
  files::Stream &ArchiveFile();
  std::string ReadStoredComment();
  // The events of sizing an image in memory, for those who listen to them:
  // images are written straight into the new file.
  void ReportImageSizing();
  // The pieces of a new archive image, in order.
  void CopyLocalEntries(files::Stream &dest);
  void WriteCentralDirectory(files::Stream &dest);
  void WriteEndRecord(files::Stream &dest);
  // Appends Count bytes of the archive from Offset to Dest.
  void CopyArchiveBytes(files::Stream &dest, int64_t offset, uint64_t count);
  // The ZIP64 end record and its locator (also given in Zip64) where the
  // count, size or offset of the central directory need them, then End
  // (with its comment) with those values as far as they fit. Returns the
  // end record's position.
  static int64_t WriteEndRecords(files::Stream &dest, EndOfCentralDirectory &end,
                                 std::optional<Zip64EndOfCentralDirectory> &zip64, int64_t count, int64_t offset,
                                 int64_t size);

  std::string fileName_;
  SaveMode saveMethod_ = SaveMode::kFast;
  bool storeRelativePath_ = true;
  bool storeFolders_ = true;
  bool useTempFiles_ = false;
  CompressFileHandler onCompressFile_;
  ChangeHandler onZipChange_;
  OpenHandler onZipOpen_;
  AddItemHandler onAddItem_;
  RebuildHandler onRebuildZip_;
  RemoveItemsHandler onRemoveItems_;
  std::string archivePath_; // the file the open archive was opened from; empty for a stream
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
  std::optional<Zip64EndOfCentralDirectory> zip64EndRecord_;
  int64_t centralCount_ = 0;
  int64_t centralSize_ = 0;
  int64_t centralOffset_ = 0;
  int64_t endRecordPosition_ = 0;
  int64_t commentPosition_ = 0;
  std::vector<std::string> commentLines_;
  std::vector<std::string> fileNameList_;
  std::vector<uint64_t> newLocalOffsets_;
  EndOfCentralDirectory newEndRecord_;
  int64_t newCentralCount_ = 0;
  int64_t newCentralOffset_ = 0;
  int64_t newCentralSize_ = 0;
};

} // namespace tavrin::zip
