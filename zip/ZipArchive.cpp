#include "ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "Platform.h"
#include "RuvNames.h"
#include "RuvWinFileStream.h"
#include "ZipDeflate.h"

namespace {

constexpr int64_t MaxZipOffset = 0x7FFFFFFF;  // data, sizes and offsets stay below 2 GiB
constexpr int MaxZipEntries = 65535;
constexpr uint32_t FolderAttributes = 0x10;
constexpr uint32_t StreamAttributes = 0x20;

uint32_t Get32(const uint8_t *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

AnsiString Quoted(std::string_view s) { return "\"" + AnsiString(s) + "\""; }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    if (extra == 4 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equality of two normalised stored names, ignoring case. Plain ASCII names
// (nearly all) are compared directly; others as UTF-8 text by the program's
// rule for names (SameNameUtf8). Names that are not valid UTF-8 (written by
// other programs in a DOS code page) compare byte for byte, ASCII letters
// without case.
bool SameZipName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const bool ascii = IsAscii(a) && IsAscii(b);
  if (ascii || !IsValidUtf8(a) || !IsValidUtf8(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
  }
  return SameNameUtf8(a, b);
}

// The file layer's message for a file that cannot be opened or created.
[[noreturn]] void RaiseOpenError(std::string_view fileName, bool create) {
  const uint32_t code = os::GetLastError();
  const AnsiString text = FileOpenErrorText(create, AnsiString(fileName), os::SysErrorMessage(code), code);
  if (create) throw EFCreateError(text);
  throw EFOpenError(text);
}

// Archive and source files are opened once (no waiting on other holders),
// shared for reading and writing with other programs.
std::unique_ptr<TStream> OpenFileStream(std::string_view fileName, uint32_t access, uint32_t disposition) {
  return std::make_unique<TRuvWinFileStream>(os::MultiByteToWide(os::CP_UTF8, fileName), access,
                                             os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, disposition, 0, nullptr, 0,
                                             1, 0);
}

// A write of a change that failed, with the system's reason (a full disk).
[[noreturn]] void RaiseWriteError(uint32_t code) {
  throw EWriteError("Stream write error: " + os::SysErrorMessage(code));
}

// An archive opened for changes: shared for reading only, so that a second
// writer is refused while this one holds it. A change puts a new file in
// the archive's place; an open that reached the old file just before
// another writer's change was committed finds the name leading elsewhere
// and opens again, so that it never builds on the replaced content.
std::unique_ptr<TStream> OpenForChange(std::string_view fileName) {
  for (int tries = 0; tries < 100; ++tries) {
    auto stream = std::make_unique<TRuvWinFileStream>(os::MultiByteToWide(os::CP_UTF8, fileName),
                                                      os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                                      os::OPEN_EXISTING, 0, nullptr, 0, 1, 0);
    if (os::SameFile(stream->Handle(), fileName)) return stream;
  }
  os::SetLastError(os::ERROR_SHARING_VIOLATION);
  RaiseOpenError(fileName, false);
}

// The key names are looked up under in a TNameIndex: a UTF-8 name case
// folded, any other name with its ASCII letters lowered, so two names that
// SameZipName takes as one have the same key. Only an empty name (a stored
// name that normalises to nothing) has no key; it is compared one by one.
// Change it together with SameZipName.
AnsiString ZipNameKey(std::string_view name) {
  if (!IsAscii(name) && IsValidUtf8(name))
    return os::WideToMultiByte(os::CP_UTF8, os::FoldCase(os::MultiByteToWide(os::CP_UTF8, name)));
  AnsiString key(name);
  std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
  return key;
}

void WriteString(TStream &stream, std::string_view bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Lines of a comment text: a line ends at CR, LF or CR LF.
std::vector<AnsiString> SplitLines(std::string_view text) {
  std::vector<AnsiString> lines;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    lines.emplace_back(text.substr(i, j - i));
    if (j < text.size()) j += (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ? 2 : 1;
    i = j;
  }
  return lines;
}

AnsiString JoinLines(const std::vector<AnsiString> &lines) {
  AnsiString text;
  for (const auto &line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// ---- Random-access reads for the parse ----

// Serves the many small reads of a parse (fixed headers, names) from one
// block of the file at a time; large reads go straight to the stream.
class TZipEntries::TBlockReader {
public:
  explicit TBlockReader(TStream &stream) : FStream(stream), FSize(stream.GetSize()) {}
  TStream &Stream() const { return FStream; }
  int64_t Size() const { return FSize; }

  // Up to Count bytes at Pos; returns how many could be read.
  size_t Read(int64_t pos, void *dest, size_t count) {
    if (pos < 0 || pos >= FSize || count == 0) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), FSize - pos));
    if (count > BlockSize / 2) {
      FStream.Seek(pos, soBeginning);
      FStream.ReadBuffer(dest, static_cast<int64_t>(count));
      return count;
    }
    if (FStart < 0 || pos < FStart || pos + static_cast<int64_t>(count) > FStart + static_cast<int64_t>(FBlock.size())) {
      FStart = pos;
      FBlock.resize(static_cast<size_t>(std::min<int64_t>(BlockSize, FSize - pos)));
      FStream.Seek(pos, soBeginning);
      FStream.ReadBuffer(FBlock.data(), static_cast<int64_t>(FBlock.size()));
    }
    std::memcpy(dest, FBlock.data() + (pos - FStart), count);
    return count;
  }
  void ReadExact(int64_t pos, void *dest, size_t count) {
    if (Read(pos, dest, count) != count) throw EReadError("Stream read error");
  }
  std::string ReadString(int64_t pos, size_t count) {
    std::string s(count, '\0');
    if (count != 0) ReadExact(pos, s.data(), count);
    return s;
  }

private:
  static constexpr int64_t BlockSize = 65536;
  TStream &FStream;
  int64_t FSize;
  int64_t FStart = -1;
  std::vector<uint8_t> FBlock;
};

// Finds names among the entries as IndexOfName compares them: by key
// where ZipNameKey gives one, the entries without a key one by one.
class TZipEntries::TNameIndex {
public:
  explicit TNameIndex(const TZipEntries &entries) {
    for (const auto &e : entries.FItems) {
      AnsiString name = NormalizeZipName(e->CentralRecord.FileName);
      AnsiString key = ZipNameKey(name);
      if (key.empty())
        FUnkeyed.push_back(std::move(name));
      else
        FKeyed.emplace(std::move(key), std::move(name));
    }
  }
  // Whether an entry has the normalised Name.
  bool Contains(const AnsiString &name) const {
    const AnsiString key = ZipNameKey(name);
    if (key.empty()) {
      for (const auto &[k, other] : FKeyed)
        if (SameZipName(name, other)) return true;
    } else {
      for (auto [at, end] = FKeyed.equal_range(key); at != end; ++at)
        if (SameZipName(name, at->second)) return true;
    }
    return std::any_of(FUnkeyed.begin(), FUnkeyed.end(),
                       [&](const AnsiString &other) { return SameZipName(name, other); });
  }

private:
  std::unordered_multimap<AnsiString, AnsiString> FKeyed;  // key -> normalised name
  std::vector<AnsiString> FUnkeyed;
};

// The new content of the archive while a change is written. Positions are
// those of the new archive. Normally it is a new file beside the archive
// that takes its place on Commit. An archive opened on a stream, or a file
// known under several names, keeps its identity: the content from the
// first changed byte on is held in memory and written over the old on
// Commit, once the disk space for it is reserved (a kill during that write
// can still cut the archive).
class TZipArchive::TNewFile : public TStream {
public:
  explicit TNewFile(TZipArchive &archive) : FArchive(archive), FSource(archive.Archive()) {
    if (archive.FReadOnly) throw EZipArchiveError("The archive " + Quoted(archive.FArchivePath) + " is read-only");
    auto *source = dynamic_cast<THandleStream *>(&FSource);
    if (source) FSourceHandle = source->Handle();
    if (archive.FArchivePath.empty() || !source || os::LinkCount(FSourceHandle) > 1) return;
    FReplacement = std::make_unique<os::ReplacementFile>(archive.FArchivePath, os::FILE_SHARE_READ);
    if (!FReplacement->IsOpen()) RaiseOpenError(archive.FArchivePath, true);
    FFile = std::make_unique<THandleStream>(FReplacement->Handle());
  }

  int64_t Read(void *buffer, int64_t count) override {
    return FFile ? FFile->Read(buffer, count) : FTail.Read(buffer, count);
  }
  int64_t Write(const void *buffer, int64_t count) override {
    if (!FFile) return FTail.Write(buffer, count);
    const int64_t written = FFile->Write(buffer, count);
    if (written <= 0 && count > 0) RaiseWriteError(os::ErrnoToError(errno));
    return written;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (FFile) return FFile->Seek(offset, origin);
    return FTail.Seek(origin == soBeginning ? offset - FKept : offset, origin) + FKept;
  }
  void SetSize(int64_t newSize) override {
    if (FFile)
      FFile->SetSize(newSize);
    else
      FTail.SetSize(newSize - FKept);
  }
  int64_t GetSize() override { return FFile ? FFile->GetSize() : FKept + FTail.GetSize(); }

  // Appends Count bytes of the archive as it is, from Offset: copied within
  // the kernel into a new file; left where they are when they start the
  // content written in place.
  void Keep(int64_t offset, int64_t count) {
    if (count <= 0) return;
    if (FFile) {
      const int64_t at = FFile->GetPosition();
      if (!os::CopyFileRange(FSourceHandle, offset, FFile->Handle(), at, count)) RaiseWriteError(os::GetLastError());
      FFile->Seek(at + count, soBeginning);
    } else if (FTail.GetSize() == 0 && offset == FKept) {
      FKept += count;
    } else {
      FSource.Seek(offset, soBeginning);
      FTail.CopyFrom(FSource, count);
    }
  }

  // Makes the new content the archive's, and the new file the open archive.
  void Commit() {
    if (FFile) {
      if (!FReplacement->Commit()) RaiseOpenError(FArchive.FArchivePath, true);
      FFile.reset();
      FArchive.FArchiveStream = std::make_unique<THandleStream>(FReplacement->ReleaseHandle(), true);
      return;
    }
    const int64_t size = FKept + FTail.GetSize();
    if (FSourceHandle >= 0) {
      // Room beyond the old end is reserved before a byte is overwritten.
      if (!os::ReserveFileSpace(FSourceHandle, size)) RaiseWriteError(os::GetLastError());
    }
    FSource.Seek(FKept, soBeginning);
    if (FTail.GetSize() != 0) FSource.WriteBuffer(FTail.Memory(), FTail.GetSize());
    FSource.SetSize(size);
    if (FSourceHandle >= 0 && !FArchive.FArchivePath.empty() && !os::FlushFileBuffers(FSourceHandle))
      RaiseWriteError(os::GetLastError());
  }

private:
  TZipArchive &FArchive;
  TStream &FSource;  // the archive as it is
  int FSourceHandle = -1;
  std::unique_ptr<os::ReplacementFile> FReplacement;
  std::unique_ptr<THandleStream> FFile;  // on FReplacement's descriptor
  TMemoryStream FTail;                   // written in place: the bytes from FKept on
  int64_t FKept = 0;
};

// ---- TZipEntry ----

void TZipEntry::UpdateSummary() {
  const auto &c = CentralRecord;
  Date = ZipDosDateTimeToDateTime(c.LastModFileTime, c.LastModFileDate);
  IsEncrypted = (c.GeneralPurposeBitFlag & ZipFlagEncrypted) != 0;
  IsFolder = (c.ExternalFileAttributes & FolderAttributes) != 0;
  if (c.CompressionMethod == 8 || c.CompressionMethod == 9) {
    static const TZipCompressionType byFlags[] = {ctNormal, ctMaximum, ctFast, ctSuperFast};
    CompressionType = byFlags[(c.GeneralPurposeBitFlag & 6) >> 1];
  } else {
    CompressionType = ctUnknown;
  }
}

uint32_t TZipEntry::LocalEntrySize() const {
  return ZipLocalHeaderSize + LocalRecord.FilenameLength + LocalRecord.ExtraFieldLength +
         CentralRecord.CompressedSize +
         ((CentralRecord.GeneralPurposeBitFlag & ZipFlagDataDescriptor) ? ZipDataDescriptorSize : 0);
}

uint32_t TZipEntry::CentralEntrySize() const {
  return ZipCentralHeaderSize + CentralRecord.FilenameLength + CentralRecord.ExtraFieldLength +
         CentralRecord.FileCommentLength;
}

// ---- TZipEntries: the list ----

TZipEntry &TZipEntries::Add() {
  FItems.push_back(std::make_unique<TZipEntry>());
  return *FItems.back();
}

void TZipEntries::Delete(int index) { FItems.erase(FItems.begin() + index); }

int TZipEntries::IndexOfName(std::string_view name) const {
  const AnsiString target = NormalizeZipName(name);
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameZipName(target, NormalizeZipName(FItems[i]->CentralRecord.FileName))) return static_cast<int>(i);
  return -1;
}

TZipEntry *TZipEntries::FindByLocalOffset(uint32_t offset) const {
  for (const auto &e : FItems)
    if (e->CentralRecord.RelativeOffsetOfLocalHeader == offset) return e.get();
  return nullptr;
}

// ---- TZipEntries: reading ----

void TZipEntries::ReadArchive(TStream &stream) {
  FIsZipFile = false;
  Clear();
  FParent.FHasBadEntries = false;
  TBlockReader reader(stream);
  FReader = &reader;
  struct Reset {
    TBlockReader *&r;
    ~Reset() { r = nullptr; }
  } reset{FReader};

  if (FindEndRecord(stream)) {
    if (ReadCentralDirectory(stream)) {
      FIsZipFile = true;
      ReadLocalHeaders(stream);
    }
  } else if (ScanLocalHeaders(stream)) {
    FIsZipFile = Count() > 0;
    if (FIsZipFile) FParent.FHasBadEntries = true;
  }
}

bool TZipEntries::FindEndRecord(TStream &stream) {
  const int64_t size = stream.GetSize();
  if (size < ZipEndRecordSize) return false;

  // Three passes backwards from the end, each with a budget of positions;
  // the tail they can reach is read once.
  const int64_t tailStart = std::max<int64_t>(0, size - 1046 - 65536 - 4);
  std::vector<uint8_t> tail(static_cast<size_t>(size - tailStart));
  stream.Seek(tailStart, soBeginning);
  stream.ReadBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  auto at = [&](int64_t pos) { return tail.data() + (pos - tailStart); };

  const struct {
    int64_t start, budget;
  } passes[3] = {{size - 22, size < 256 ? size : 256}, {size - 278, 1024}, {size - 1046, 65536}};
  for (int pass = 0; pass < 3; ++pass) {
    if ((pass == 1 && size < 1024) || (pass == 2 && size < 65536)) break;
    int64_t pos = passes[pass].start;
    int64_t budget = passes[pass].budget;
    while (budget >= 0 && pos >= 0) {
      const uint8_t *p = at(pos);
      if (Get32(p) == ZipEndSignature) {
        FParent.FEndRecordPosition = pos;
        FParent.FEndRecord.DecodeFixed(p);
        FParent.FCommentPosition = pos + ZipEndRecordSize;
        FParent.FCommentLines.clear();
        return true;
      }
      const int step = p[0] == 0x50 ? 4 : 1;
      pos -= step;
      budget -= step;
    }
  }
  return false;
}

bool TZipEntries::ReadCentralDirectory(TStream &stream) {
  std::optional<TBlockReader> own;
  TBlockReader &reader = FReader ? *FReader : own.emplace(stream);
  const TZipEndRecord &end = FParent.FEndRecord;
  const int n = end.TotalEntriesOnThisDisk;
  if (end.OffsetOfStartOfCentralDirectory > reader.Size()) return false;
  try {
    int64_t pos = end.OffsetOfStartOfCentralDirectory;
    for (int i = 0; i < n; ++i) {
      uint8_t fixed[ZipCentralHeaderSize];
      reader.ReadExact(pos, fixed, sizeof fixed);
      TCentralDirectoryFile rec;
      rec.DecodeFixed(fixed);
      // A record without its signature means the directory is not where the
      // end record says: not an archive we can read.
      if (rec.CentralFileHeaderSignature != ZipCentralSignature) return false;
      pos += ZipCentralHeaderSize;
      TZipEntry &entry = Add();
      rec.FileName = reader.ReadString(pos, rec.FilenameLength);
      pos += rec.FilenameLength;
      rec.ExtraField = reader.ReadString(pos, rec.ExtraFieldLength);
      pos += rec.ExtraFieldLength;
      rec.FileComment = reader.ReadString(pos, rec.FileCommentLength);
      pos += rec.FileCommentLength;
      entry.CentralRecord = std::move(rec);
      entry.UpdateSummary();
      if (FParent.OnZipOpen) FParent.OnZipOpen(FParent, i, n);
    }
  } catch (const Exception &) {
    return false;
  }
  return Count() == n;
}

bool TZipEntries::ReadLocalHeaders(TStream &stream) {
  std::optional<TBlockReader> own;
  TBlockReader &reader = FReader ? *FReader : own.emplace(stream);
  FParent.FHasBadEntries = false;
  const int n = FParent.FEndRecord.TotalEntriesOnThisDisk;
  for (int i = 0; i < Count(); ++i) {
    if (FParent.OnZipOpen) FParent.OnZipOpen(FParent, i, n);
    TZipEntry &entry = *FItems[static_cast<size_t>(i)];
    try {
      entry.LocalRecord = ReadLocalEntry(reader, entry.CentralRecord.RelativeOffsetOfLocalHeader, true);
    } catch (const EStreamError &) {
      entry.LocalRecord = TLocalFile{};  // a header cut off by the end of the file
    }
    if (entry.LocalRecord.LocalFileHeaderSignature != ZipLocalSignature) FParent.FHasBadEntries = true;
  }
  return true;
}

TLocalFile TZipEntries::ReadLocalEntry(TStream &stream, uint32_t offset, bool headerOnly) {
  if (FReader && &FReader->Stream() == &stream) return ReadLocalEntry(*FReader, offset, headerOnly);
  TBlockReader reader(stream);
  return ReadLocalEntry(reader, offset, headerOnly);
}

TLocalFile TZipEntries::ReadLocalEntry(TBlockReader &reader, uint32_t offset, bool headerOnly) {
  TLocalFile rec;
  uint8_t fixed[ZipLocalHeaderSize];
  if (reader.Read(offset, fixed, 4) != 4 || Get32(fixed) != ZipLocalSignature) return rec;
  reader.ReadExact(offset, fixed, sizeof fixed);
  rec.DecodeFixed(fixed);
  int64_t pos = static_cast<int64_t>(offset) + ZipLocalHeaderSize;
  rec.FileName = reader.ReadString(pos, rec.FilenameLength);
  pos += rec.FilenameLength;
  rec.ExtraField = reader.ReadString(pos, rec.ExtraFieldLength);
  pos += rec.ExtraFieldLength;
  if (rec.GeneralPurposeBitFlag & ZipFlagDataDescriptor) {
    const TZipEntry *entry = FindByLocalOffset(offset);
    if (!entry)
      throw EZipArchiveError("Local header for file " + Quoted(rec.FileName) +
                             " does not contain all necessary information (data descriptor is used), "
                             "but central directory record for this file was not found by offset " +
                             std::to_string(offset));
    rec.Crc32 = entry->CentralRecord.Crc32;
    rec.CompressedSize = entry->CentralRecord.CompressedSize;
    rec.UncompressedSize = entry->CentralRecord.UncompressedSize;
  }
  if (!headerOnly && rec.CompressedSize != 0) {
    if (pos + rec.CompressedSize > reader.Size())
      throw EZipArchiveError("The data of " + Quoted(rec.FileName) + " at offset " + std::to_string(offset) +
                             " runs past the end of the archive");
    rec.CompressedData = reader.ReadString(pos, rec.CompressedSize);
  }
  return rec;
}

bool TZipEntries::ScanLocalHeaders(TStream &stream) {
  std::optional<TBlockReader> own;
  TBlockReader &reader = FReader ? *FReader : own.emplace(stream);
  bool answer = false;
  Clear();
  int64_t pos = 0;
  int64_t cdOffset = 0;
  uint16_t n = 0;
  uint32_t centralSize = 0;
  try {
    for (;;) {
      uint8_t fixed[ZipLocalHeaderSize];
      const size_t got = reader.Read(pos, fixed, 4);
      if (got < 4 || Get32(fixed) != ZipLocalSignature || n == MaxZipEntries) {
        cdOffset = pos + static_cast<int64_t>(got);
        break;
      }
      answer = true;
      TLocalFile local;
      reader.ReadExact(pos, fixed, sizeof fixed);
      local.DecodeFixed(fixed);
      local.FileName = reader.ReadString(pos + ZipLocalHeaderSize, local.FilenameLength);
      local.ExtraField =
          reader.ReadString(pos + ZipLocalHeaderSize + local.FilenameLength, local.ExtraFieldLength);
      // Without the central directory nothing tells where such data ends.
      if (local.GeneralPurposeBitFlag & ZipFlagDataDescriptor) return false;
      const int64_t dataEnd = pos + ZipLocalHeaderSize + local.FilenameLength + local.ExtraFieldLength +
                              local.CompressedSize;
      // An entry cut off inside its data is not taken; later additions
      // write over it.
      if (dataEnd > reader.Size() || dataEnd > MaxZipOffset) {
        cdOffset = pos;
        break;
      }
      TCentralDirectoryFile c;
      c.CentralFileHeaderSignature = ZipCentralSignature;
      c.VersionMadeBy = 20;
      c.VersionNeededToExtract = local.VersionNeededToExtract;
      c.GeneralPurposeBitFlag = local.GeneralPurposeBitFlag;
      c.CompressionMethod = local.CompressionMethod;
      c.LastModFileTime = local.LastModFileTime;
      c.LastModFileDate = local.LastModFileDate;
      c.Crc32 = local.Crc32;
      c.CompressedSize = local.CompressedSize;
      c.UncompressedSize = local.UncompressedSize;
      c.FilenameLength = local.FilenameLength;
      c.ExtraFieldLength = local.ExtraFieldLength;
      c.ExternalFileAttributes =
          !local.FileName.empty() && local.FileName.back() == '/' ? FolderAttributes : StreamAttributes;
      c.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(pos);
      c.FileName = local.FileName;
      c.ExtraField = local.ExtraField;
      TZipEntry &entry = Add();
      entry.CentralRecord = std::move(c);
      entry.LocalRecord = std::move(local);
      entry.UpdateSummary();
      pos = dataEnd;
      ++n;
      centralSize += ZipCentralHeaderSize + entry.CentralRecord.FilenameLength + entry.CentralRecord.ExtraFieldLength;
    }
  } catch (const Exception &) {
    // A header cut off by the end of the file: the entries before it stand.
    cdOffset = pos;
  }
  TZipEndRecord &end = FParent.FEndRecord;
  end = TZipEndRecord{};
  end.EndOfCentralDirSignature = ZipEndSignature;
  end.TotalEntriesOnThisDisk = end.TotalEntries = n;
  end.SizeOfTheCentralDirectory = centralSize;
  end.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(cdOffset);
  FParent.FEndRecordPosition = cdOffset;
  FParent.FCommentPosition = cdOffset + ZipEndRecordSize;
  FParent.FCommentLines.clear();
  return answer;
}

// ---- TZipEntries: writing ----

struct TZipEntries::TPreparedData {
  uint32_t Crc = 0;
  uint32_t Size = 0;
  uint16_t Method = 0;
  std::string Data;  // raw deflate data, or nothing
};

AnsiString TZipEntries::StoredNameFor(std::string_view name) const {
  AnsiString s(name);
  if (!FParent.StoreRelativePath) {
    // On this system '/' separates folders as well.
    if (auto p = s.find_last_of("\\:/"); p != AnsiString::npos) s.erase(0, p + 1);
  }
  s = NormalizeZipName(s);
  if (s.empty()) throw EZipArchiveError("Invalid stored name " + Quoted(name));
  if (s.size() > 65535) throw EZipRangeError("Stored name is longer than 65535 bytes");
  return s;
}

TZipEntries::TPreparedData TZipEntries::PrepareData(TStream &stream) {
  const int64_t n = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
  if (n > MaxZipOffset) throw EZipRangeError("Entry data must stay below 2 GiB");
  TPreparedData result;
  std::string data(static_cast<size_t>(n), '\0');
  if (n != 0) stream.ReadBuffer(data.data(), n);
  result.Crc = CalculateCrc32(data);
  result.Size = static_cast<uint32_t>(n);
  FParent.FCurrentEntrySize = n;
  if (n > 0) {
    result.Method = 8;
    TZipArchive &archive = FParent;
    result.Data = ZipDeflate(reinterpret_cast<const uint8_t *>(data.data()), data.size(), archive.FCompressionType,
                             [&archive, n](int64_t consumed) {
                               if (archive.OnCompressFile) archive.OnCompressFile(archive, consumed, n);
                             });
    if (static_cast<int64_t>(result.Data.size()) > MaxZipOffset)
      throw EZipRangeError("Compressed data must stay below 2 GiB");
  }
  return result;
}

std::unique_ptr<TZipEntry> TZipEntries::MakeEntry(const AnsiString &storedName, uint32_t attributes,
                                                  const TPreparedData &data, const TZipDateTime &dateTime,
                                                  uint32_t localOffset) const {
  auto entry = std::make_unique<TZipEntry>();
  uint16_t dosTime = 0, dosDate = 0;
  DateTimeToZipDosDateTime(dateTime, dosTime, dosDate);
  // Names that are not plain ASCII are UTF-8: flag them so, and mark the
  // entry as made on a host whose names readers take as they stand.
  const bool ascii = IsAscii(storedName);
  const uint16_t flags = ascii ? 0 : ZipFlagUtf8;

  TLocalFile &l = entry->LocalRecord;
  l.LocalFileHeaderSignature = ZipLocalSignature;
  l.VersionNeededToExtract = 20;
  l.GeneralPurposeBitFlag = flags;
  l.CompressionMethod = data.Method;
  l.LastModFileTime = dosTime;
  l.LastModFileDate = dosDate;
  l.Crc32 = data.Crc;
  l.CompressedSize = static_cast<uint32_t>(data.Data.size());
  l.UncompressedSize = data.Size;
  l.FilenameLength = static_cast<uint16_t>(storedName.size());
  l.FileName = storedName;

  TCentralDirectoryFile &c = entry->CentralRecord;
  c.CentralFileHeaderSignature = ZipCentralSignature;
  c.VersionMadeBy = ascii ? 20 : (10 << 8) | 20;
  c.VersionNeededToExtract = 20;
  c.GeneralPurposeBitFlag = flags;
  c.CompressionMethod = l.CompressionMethod;
  c.LastModFileTime = dosTime;
  c.LastModFileDate = dosDate;
  c.Crc32 = l.Crc32;
  c.CompressedSize = l.CompressedSize;
  c.UncompressedSize = l.UncompressedSize;
  c.FilenameLength = l.FilenameLength;
  c.ExternalFileAttributes = attributes;
  c.RelativeOffsetOfLocalHeader = localOffset;
  c.FileName = storedName;

  entry->Date = dateTime;
  entry->IsEncrypted = false;
  entry->IsFolder = (attributes & FolderAttributes) != 0;
  entry->CompressionType = data.Method == 8 ? ctNormal : ctUnknown;
  return entry;
}

namespace {

std::string LocalHeaderBytes(const TLocalFile &l) {
  std::string out(ZipLocalHeaderSize, '\0');
  l.EncodeFixed(reinterpret_cast<uint8_t *>(out.data()));
  out += l.FileName;
  if (l.ExtraFieldLength != 0) out += l.ExtraField;
  return out;
}

std::string EndRecordBytes(const TZipEndRecord &end) {
  std::string out(ZipEndRecordSize, '\0');
  end.EncodeFixed(reinterpret_cast<uint8_t *>(out.data()));
  return out;
}

}  // namespace

TZipEntry *TZipEntries::AddStreamEntry(std::string_view storedName, TStream &stream) {
  return AddEntry(storedName, StreamAttributes, stream, TZipDateTime::Now());
}

TZipEntry *TZipEntries::AddFileEntry(std::string_view fileName, std::string_view storedName) {
  os::FindData found;
  if (!os::FindFirstFile(fileName, found)) return nullptr;
  if (found.Attributes > 0xFFFF) throw EZipRangeError("File attributes of " + Quoted(fileName) + " out of range");
  if (found.Attributes & os::FILE_ATTRIBUTE_DIRECTORY) {
    os::SetLastError(os::ERROR_ACCESS_DENIED);
    RaiseOpenError(fileName, false);
  }
  auto source = OpenFileStream(fileName, os::GENERIC_READ, os::OPEN_EXISTING);
  return AddEntry(storedName, found.Attributes, *source, TZipDateTime::FromUnixTime(found.WriteTime));
}

TZipEntry *TZipEntries::AddEntry(std::string_view storedName, uint32_t attributes, TStream &stream,
                                 const TZipDateTime &dateTime) {
  if (!FParent.FArchiveStream) throw EZipArchiveError("No archive is open");
  TZipEntry *entry = Append(storedName, attributes, stream, dateTime,
                            FParent.StoreFolders && FParent.StoreRelativePath, FParent.SaveMethod == RebuildAll);
  if (FParent.OnAddItem) FParent.OnAddItem(FParent, AnsiString(storedName));
  return entry;
}

struct TZipEntries::TAddition {
  AnsiString Name;  // stored form
  uint32_t Attributes = 0;
  TPreparedData Data;
  TZipDateTime Date;
};

std::vector<TZipEntries::TAddition> TZipEntries::MissingFolders(std::string_view name) const {
  std::vector<TAddition> folders;
  AnsiString n = NormalizeZipName(name);
  std::replace(n.begin(), n.end(), '/', '\\');
  const size_t last = n.find_last_of("\\:");
  if (last == AnsiString::npos) return folders;
  const TZipDateTime now = TZipDateTime::Now();
  // One index for all the folders: a name of thousands of levels is looked
  // up level by level without going through every entry each time.
  const TNameIndex present(*this);
  for (size_t i = 0; i <= last; ++i) {
    if (n[i] != '\\') continue;
    const AnsiString stored = StoredNameFor(std::string_view(n).substr(0, i + 1));
    if (!present.Contains(stored)) folders.push_back({stored, FolderAttributes, {}, now});
  }
  return folders;
}

void TZipEntries::AddFolderEntries(std::string_view name) {
  std::vector<TAddition> folders = MissingFolders(name);
  if (!folders.empty()) Change(-1, folders, FParent.SaveMethod == RebuildAll);
}

TZipEntry *TZipEntries::AppendEntryInPlace(std::string_view name, uint32_t attributes, TStream &stream,
                                           const TZipDateTime &dateTime) {
  return Append(name, attributes, stream, dateTime, false, false);
}

TZipEntry *TZipEntries::AppendEntryByRebuild(std::string_view name, uint32_t attributes, TStream &stream,
                                             const TZipDateTime &dateTime) {
  return Append(name, attributes, stream, dateTime, false, true);
}

// The entry, the folder entries it lacks (WithFolders) and the removal of
// an entry of the same name are one change: one new file.
TZipEntry *TZipEntries::Append(std::string_view name, uint32_t attributes, TStream &stream,
                               const TZipDateTime &dateTime, bool withFolders, bool rebuild) {
  if (!FParent.FArchiveStream) throw EZipArchiveError("No archive is open");
  const AnsiString stored = StoredNameFor(name);
  std::vector<TAddition> additions;
  if (withFolders) {
    additions = MissingFolders(name);
    // A folder name given as the entry is added once, as the entry.
    std::erase_if(additions, [&](const TAddition &a) { return SameZipName(a.Name, stored); });
  }
  const int same = IndexOfName(stored);
  if (Count() - (same >= 0 ? 1 : 0) + static_cast<int64_t>(additions.size()) + 1 > MaxZipEntries)
    throw EZipOverflowError("An archive holds at most 65535 entries");
  additions.push_back({stored, attributes, PrepareData(stream), dateTime});
  Change(same, additions, rebuild);
  return FItems.empty() ? nullptr : FItems.back().get();
}

void TZipEntries::RemoveEntry(int index) {
  TZipArchive &a = FParent;
  a.Archive();
  if (index < 0 || index >= Count()) throw EZipArchiveError("Entry index out of range");
  std::vector<TAddition> none;
  Change(index, none, a.SaveMethod != FastSave);
  a.FIsDirty = true;
  if (!a.FBatchMode) a.NotifyChange(TZipArchive::zcRemoved);
}

// Writes the archive without the entry at RemoveIndex (-1: none) and with
// the additions behind the other entries into one new content and commits
// it. FastSave keeps the local entries' bytes as they lie (closing the gap
// of a removed one); Rebuild copies every entry anew. Nothing of the
// archive changes when anything fails, the list included.
void TZipEntries::Change(int removeIndex, std::vector<TAddition> &additions, bool rebuild) {
  TZipArchive &a = FParent;
  TStream &file = a.Archive();
  const int64_t size = file.GetSize();
  // Without entries left there are no local entries to keep.
  if (removeIndex >= 0 && Count() == 1) rebuild = true;

  int64_t removedAt = 0, removedSize = 0;
  if (!rebuild && removeIndex >= 0) {
    // Closing the gap moves every byte behind the entry; that is only sound
    // when the entry lies within the file and no other entry starts inside it.
    const TZipEntry &removed = *FItems[static_cast<size_t>(removeIndex)];
    removedAt = removed.CentralRecord.RelativeOffsetOfLocalHeader;
    removedSize = removed.LocalEntrySize();
    if (removedAt + removedSize > size)
      throw EZipArchiveError("Entry " + Quoted(removed.CentralRecord.FileName) + " runs past the end of the archive");
    for (int i = 0; i < Count(); ++i) {
      const TZipEntry &e = *FItems[static_cast<size_t>(i)];
      const int64_t other = e.CentralRecord.RelativeOffsetOfLocalHeader;
      if (i == removeIndex) continue;
      if (other >= removedAt && other < removedAt + removedSize)
        throw EZipArchiveError("Entry " + Quoted(removed.CentralRecord.FileName) + " overlaps another entry");
      if (other + e.LocalEntrySize() > size)
        throw EZipArchiveError("Entry " + Quoted(e.CentralRecord.FileName) + " runs past the end of the archive");
    }
  } else if (!rebuild && a.FEndRecord.OffsetOfStartOfCentralDirectory > size) {
    throw EZipArchiveError("The central directory lies beyond the end of the archive");
  }
  const std::string comment = a.ReadStoredComment();

  TZipArchive::TNewFile out(a);
  try {
    if (rebuild) {
      if (removeIndex >= 0) Delete(removeIndex);
      std::unique_ptr<TMemoryStream> image;
      if (!a.UseTempFiles) image = a.MakeImage();
      TStream &dest = image ? static_cast<TStream &>(*image) : out;
      a.CopyLocalEntries(dest);
      for (TAddition &add : additions) {
        const int64_t offset = dest.GetPosition();
        if (offset + ZipLocalHeaderSize + static_cast<int64_t>(add.Name.size() + add.Data.Data.size()) > MaxZipOffset)
          throw EZipRangeError("The archive would grow past 2 GiB");
        FItems.push_back(MakeEntry(add.Name, add.Attributes, add.Data, add.Date, static_cast<uint32_t>(offset)));
        WriteString(dest, LocalHeaderBytes(FItems.back()->LocalRecord));
        WriteString(dest, add.Data.Data);
        add.Data.Data = std::string();
        a.FNewLocalOffsets.resize(static_cast<size_t>(Count()) + 1);
        a.FNewLocalOffsets[static_cast<size_t>(Count() - 1)] = static_cast<uint32_t>(offset);
      }
      a.WriteCentralDirectory(dest);
      a.WriteEndRecord(dest);
      if (image) {
        const int64_t length = image->GetPosition();
        image->SetSize(length);
        if (length != 0) out.WriteBuffer(image->Memory(), length);
      }
      out.Commit();
      ReadArchive(a.Archive());
    } else {
      TZipEndRecord &end = a.FEndRecord;
      int64_t localEnd = end.OffsetOfStartOfCentralDirectory;
      if (removeIndex >= 0) {
        Delete(removeIndex);
        // The directory goes right behind the last local entry.
        localEnd = removedAt;
        for (const auto &e : FItems) {
          uint32_t &offset = e->CentralRecord.RelativeOffsetOfLocalHeader;
          if (offset > removedAt) offset = static_cast<uint32_t>(offset - removedSize);
          localEnd = std::max<int64_t>(localEnd, static_cast<int64_t>(offset) + e->LocalEntrySize());
        }
        if (end.TotalEntriesOnThisDisk > 0) --end.TotalEntriesOnThisDisk;
        if (end.TotalEntries > 0) --end.TotalEntries;
      }
      int64_t newSize = localEnd + ZipEndRecordSize + static_cast<int64_t>(comment.size());
      for (const auto &e : FItems) newSize += e->CentralEntrySize();
      for (const TAddition &add : additions)
        newSize += ZipLocalHeaderSize + ZipCentralHeaderSize + 2 * static_cast<int64_t>(add.Name.size()) +
                   static_cast<int64_t>(add.Data.Data.size());
      if (newSize > MaxZipOffset) throw EZipRangeError("The archive would grow past 2 GiB");

      if (removeIndex >= 0) {
        out.Keep(0, removedAt);
        out.Keep(removedAt + removedSize, localEnd - removedAt);
      } else {
        out.Keep(0, localEnd);
      }
      for (TAddition &add : additions) {
        FItems.push_back(MakeEntry(add.Name, add.Attributes, add.Data, add.Date, static_cast<uint32_t>(out.GetPosition())));
        WriteString(out, LocalHeaderBytes(FItems.back()->LocalRecord));
        WriteString(out, add.Data.Data);
        add.Data.Data = std::string();
        ++end.TotalEntriesOnThisDisk;
        ++end.TotalEntries;
      }
      end.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(out.GetPosition());
      std::string central;
      for (const auto &e : FItems) e->CentralRecord.AppendTo(central);
      WriteString(out, central);
      central = std::string();
      a.FEndRecordPosition = out.GetPosition();
      end.SizeOfTheCentralDirectory = static_cast<uint32_t>(a.FEndRecordPosition - end.OffsetOfStartOfCentralDirectory);
      WriteString(out, EndRecordBytes(end));
      a.FCommentPosition = out.GetPosition();
      WriteString(out, comment);
      out.Commit();
    }
  } catch (...) {
    // The archive is as it was: so becomes the list, read from it again.
    try {
      ReadArchive(a.Archive());
    } catch (const Exception &) {
    }
    throw;
  }
  a.FIsDirty = true;
  if (!a.FBatchMode)
    for (size_t i = 0; i < additions.size(); ++i) a.NotifyChange(TZipArchive::zcAdded);
}

// ---- TZipArchive ----

TZipArchive::TZipArchive() = default;

TZipArchive::~TZipArchive() = default;

void TZipArchive::NotifyChange(int changeType) {
  if (OnZipChange) OnZipChange(*this, changeType);
}

TStream &TZipArchive::Archive() {
  if (!FArchiveStream) throw EZipArchiveError("No archive is open");
  return *FArchiveStream;
}

void TZipArchive::SetActive(bool value) {
  if (FFileName.empty()) return;
  if (value)
    OpenArchive(FFileName);
  else
    CloseArchive();
}

void TZipArchive::WriteEmptyArchive(TStream &stream) {
  TZipEndRecord end;
  end.EndOfCentralDirSignature = ZipEndSignature;
  WriteString(stream, EndRecordBytes(end));
}

void TZipArchive::CreateArchive(std::string_view fileName) {
  auto stream = OpenFileStream(fileName, os::GENERIC_READ | os::GENERIC_WRITE, os::CREATE_ALWAYS);
  WriteEmptyArchive(*stream);
}

void TZipArchive::OpenArchive(std::string_view fileName, bool forReading) {
  CloseArchive();
  OpenArchiveFile(fileName, forReading);
  FFileName = fileName;
}

void TZipArchive::OpenArchiveFile(std::string_view fileName, bool forReading) {
  const uint32_t attributes = os::GetFileAttributes(fileName);
  if (attributes == os::INVALID_FILE_ATTRIBUTES)
    throw EZipArchiveError("File " + Quoted(fileName) + " not found!");
  const bool readOnly = forReading || (attributes & os::FILE_ATTRIBUTE_READONLY) != 0;
  auto stream = readOnly ? OpenFileStream(fileName, os::GENERIC_READ, os::OPEN_EXISTING) : OpenForChange(fileName);
  FReadOnly = readOnly;
  OpenArchiveStream(std::move(stream));
  if (FArchiveStream) FArchivePath = fileName;
}

void TZipArchive::OpenArchiveStream(std::unique_ptr<TStream> stream) {
  FArchivePath.clear();
  FArchiveStream = std::move(stream);
  try {
    FEntries.ReadArchive(*FArchiveStream);
  } catch (...) {
    CloseArchive();
    throw;
  }
  FIsZipFile = FEntries.IsZipFile();
  if (!FIsZipFile) CloseArchive();
  FIsDirty = true;
  NotifyChange(zcOpened);
}

void TZipArchive::CloseArchive() {
  FEntries.Clear();
  FArchiveStream.reset();
  FArchivePath.clear();
  FIsZipFile = false;
  FIsDirty = true;
  FReadOnly = false;
  NotifyChange(zcClosed);
}

std::string TZipArchive::ReadStoredComment() {
  TStream &file = Archive();
  std::string comment(FEndRecord.ZipFileCommentLength, '\0');
  file.Seek(FCommentPosition, soBeginning);
  int64_t got = 0;
  while (got < static_cast<int64_t>(comment.size())) {
    const int64_t n = file.Read(comment.data() + got, static_cast<int64_t>(comment.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  // A comment cut off by the end of the file keeps what is there, and the
  // end record says so from now on.
  comment.resize(static_cast<size_t>(got));
  FEndRecord.ZipFileCommentLength = static_cast<uint16_t>(got);
  return comment;
}

const std::vector<AnsiString> &TZipArchive::Comment() {
  FCommentLines.clear();
  if (FIsZipFile && FEndRecord.ZipFileCommentLength != 0) FCommentLines = SplitLines(ReadStoredComment());
  return FCommentLines;
}

void TZipArchive::SetComment(const std::vector<AnsiString> &value) {
  if (JoinLines(FCommentLines) == JoinLines(value)) return;
  FCommentLines.clear();
  if (!FIsZipFile) return;
  FCommentLines = value;
  const AnsiString text = JoinLines(value);
  if (text.size() > 65535) throw EZipRangeError("The archive comment is longer than 65535 bytes");
  TZipEndRecord end = FEndRecord;
  end.ZipFileCommentLength = static_cast<uint16_t>(text.size());
  TNewFile out(*this);
  out.Keep(0, FEndRecordPosition);
  WriteString(out, EndRecordBytes(end));
  const int64_t commentPosition = out.GetPosition();
  WriteString(out, text);
  out.Commit();
  FEndRecord = end;
  FCommentPosition = commentPosition;
}

const std::vector<AnsiString> &TZipArchive::FileNames() {
  if (FIsDirty) {
    FFileNameList.clear();
    for (int i = 0; i < FEntries.Count(); ++i) {
      AnsiString s = FEntries[i].CentralRecord.FileName;
      for (size_t p; (p = s.find("//")) != AnsiString::npos;) s.replace(p, 2, "\\");
      std::replace(s.begin(), s.end(), '/', '\\');
      if (auto p = s.find(":\\"); p != AnsiString::npos) s.erase(0, p + 2);
      FFileNameList.push_back(s);
    }
    FIsDirty = false;
  }
  return FFileNameList;
}

// An image of the archive in memory, sized for its entries.
std::unique_ptr<TMemoryStream> TZipArchive::MakeImage() {
  auto memory = std::make_unique<TMemoryStream>();
  const int count = FEntries.Count();
  int64_t sum = ZipEndRecordSize + FEndRecord.ZipFileCommentLength;
  for (int i = 0; i < count; ++i) {
    sum += FEntries[i].LocalEntrySize() + FEntries[i].CentralEntrySize();
    if (OnRemoveItems) OnRemoveItems(*this, i, count - 1);
  }
  // Sizes come from the file and may lie: never reserve more than a sound
  // archive of this file's size can need.
  const int64_t bound = Archive().GetSize() + int64_t{ZipDataDescriptorSize} * count + ZipEndRecordSize;
  memory->SetSize(std::min(sum, bound));
  memory->SetPosition(0);
  return memory;
}

void TZipArchive::BuildArchiveImage(TStream &dest) {
  CopyLocalEntries(dest);
  WriteCentralDirectory(dest);
  WriteEndRecord(dest);
}

void TZipArchive::CopyLocalEntries(TStream &dest) {
  const int count = FEntries.Count();
  FNewLocalOffsets.assign(static_cast<size_t>(count) + 1, 0);
  TStream &file = Archive();
  TZipEntries::TBlockReader reader(file);
  for (int i = 0; i < count; ++i) {
    const TZipEntry &entry = FEntries[i];
    const int64_t position = dest.GetPosition();
    if (position > MaxZipOffset) throw EZipRangeError("The archive would grow past 2 GiB");
    FNewLocalOffsets[static_cast<size_t>(i)] = static_cast<uint32_t>(position);
    const uint32_t offset = entry.CentralRecord.RelativeOffsetOfLocalHeader;
    const TLocalFile local = FEntries.ReadLocalEntry(reader, offset, false);
    // An entry whose local header is missing has nothing to copy; writing
    // its empty header would leave a broken entry in the new archive.
    if (local.LocalFileHeaderSignature != ZipLocalSignature)
      throw EZipArchiveError("Local header for file " + Quoted(entry.CentralRecord.FileName) +
                             " was not found at offset " + std::to_string(offset));
    WriteString(dest, LocalHeaderBytes(local));
    if (local.CompressedSize != 0) WriteString(dest, local.CompressedData);
    if (local.GeneralPurposeBitFlag & ZipFlagDataDescriptor) {
      uint8_t dd[ZipDataDescriptorSize];
      const uint32_t words[4] = {ZipDescriptorSignature, local.Crc32, local.CompressedSize, local.UncompressedSize};
      for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) dd[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
      dest.WriteBuffer(dd, sizeof dd);
    }
    if (OnRebuildZip) OnRebuildZip(*this, i, count - 1);
  }
}

void TZipArchive::WriteCentralDirectory(TStream &dest) {
  const int count = FEntries.Count();
  FNewEndRecord = FEndRecord;
  FNewEndRecord.TotalEntriesOnThisDisk = FNewEndRecord.TotalEntries = static_cast<uint16_t>(count);
  const int64_t start = dest.GetPosition();
  if (start > MaxZipOffset) throw EZipRangeError("The archive would grow past 2 GiB");
  FNewEndRecord.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(start);
  std::string central;
  for (int i = 0; i < count; ++i) {
    TCentralDirectoryFile record = FEntries[i].CentralRecord;
    record.RelativeOffsetOfLocalHeader = FNewLocalOffsets.at(static_cast<size_t>(i));
    record.AppendTo(central);
    if (OnRebuildZip) OnRebuildZip(*this, i, count - 1);
  }
  WriteString(dest, central);
  FNewEndRecord.SizeOfTheCentralDirectory = static_cast<uint32_t>(dest.GetPosition() - start);
}

void TZipArchive::WriteEndRecord(TStream &dest) {
  const std::string comment = ReadStoredComment();
  FNewEndRecord.ZipFileCommentLength = static_cast<uint16_t>(comment.size());
  WriteString(dest, EndRecordBytes(FNewEndRecord));
  WriteString(dest, comment);
  if (dest.GetPosition() > MaxZipOffset) throw EZipRangeError("The archive would grow past 2 GiB");
  if (OnRebuildZip) OnRebuildZip(*this, 100, 100);
}
