#include "ZipArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "ByteReader.h"
#include "Platform.h"
#include "Names.h"
#include "FileStream.h"
#include "ZipDeflate.h"

namespace tavrin::zip {

namespace {

constexpr int64_t MaxZipOffset = 0x7FFFFFFF; // data, sizes and offsets stay below 2 GiB
constexpr int MaxZipEntries = 65535;
constexpr uint32_t FolderAttributes = 0x10;
constexpr uint32_t StreamAttributes = 0x20;

constexpr int kLocalHeaderSize = static_cast<int>(LocalFileHeader::kFixedSize);
constexpr int kCentralHeaderSize = static_cast<int>(CentralDirectoryHeader::kFixedSize);
constexpr int kEndRecordSize = static_cast<int>(EndOfCentralDirectory::kFixedSize);
constexpr int kDataDescriptorSize = static_cast<int>(DataDescriptor::kSize);

// The signature word at the start of four bytes.
uint32_t SignatureOf(const uint8_t (&word)[4]) { return bytes::Reader(ByteSpan(word)).U32(); }

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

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
// rule for names (text::SameNameUtf8). Names that are not valid UTF-8 (written by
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
  return text::SameNameUtf8(a, b);
}

// The file layer's message for a file that cannot be opened or created.
[[noreturn]] void RaiseOpenError(std::string_view fileName, bool create) {
  const uint32_t code = os::GetLastError();
  const std::string text = files::FileOpenErrorText(create, std::string(fileName), os::SysErrorMessage(code), code);
  if (create) throw FileCreateError(text);
  throw FileOpenError(text);
}

// Archive and source files are opened once (no waiting on other holders),
// shared for reading and writing with other programs.
std::unique_ptr<files::Stream> OpenFileStream(std::string_view fileName, uint32_t access, uint32_t disposition) {
  return std::make_unique<files::FileStream>(os::MultiByteToWide(os::CP_UTF8, fileName), access,
                                             os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, disposition, 0, nullptr, 0, 1,
                                             0);
}

// A write of a change that failed, with the system's reason (a full disk).
[[noreturn]] void RaiseWriteError(uint32_t code) {
  throw WriteError("Stream write error: " + os::SysErrorMessage(code));
}

// An archive opened for changes: shared for reading only, so that a second
// writer is refused while this one holds it. A change puts a new file in
// the archive's place; an open that reached the old file just before
// another writer's change was committed finds the name leading elsewhere
// and opens again, so that it never builds on the replaced content.
std::unique_ptr<files::Stream> OpenForChange(std::string_view fileName) {
  for (int tries = 0; tries < 100; ++tries) {
    auto stream = std::make_unique<files::FileStream>(os::MultiByteToWide(os::CP_UTF8, fileName),
                                                      os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                                      os::OPEN_EXISTING, 0, nullptr, 0, 1, 0);
    if (os::SameFile(stream->Handle(), fileName)) return stream;
  }
  os::SetLastError(os::ERROR_SHARING_VIOLATION);
  RaiseOpenError(fileName, false);
}

// The key names are looked up under in a NameIndex: a UTF-8 name case
// folded, any other name with its ASCII letters lowered, so two names that
// SameZipName takes as one have the same key. Only an empty name (a stored
// name that normalises to nothing) has no key; it is compared one by one.
// Change it together with SameZipName.
std::string ZipNameKey(std::string_view name) {
  if (!IsAscii(name) && IsValidUtf8(name))
    return os::WideToMultiByte(os::CP_UTF8, os::FoldCase(os::MultiByteToWide(os::CP_UTF8, name)));
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), AsciiLower);
  return key;
}

void WriteString(files::Stream &stream, std::string_view bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void WriteBytes(files::Stream &stream, const ByteVector &bytes) {
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// A record as bytes, ready to be written.
template <typename Record> ByteVector Encoded(const Record &record) {
  ByteVector out;
  record.Encode(out);
  return out;
}

// Lines of a comment text: a line ends at CR, LF or CR LF.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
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

std::string JoinLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const auto &line : lines) text += line + "\r\n";
  return text;
}

} // namespace

// ---- Random-access reads for the parse ----

// Serves the many small reads of a parse (fixed headers, names) from one
// block of the file at a time; large reads go straight to the stream.
class EntryList::BlockReader {
public:
  explicit BlockReader(files::Stream &stream) : stream_(stream), size_(stream.GetSize()) {}
  files::Stream &Stream() const { return stream_; }
  int64_t Size() const { return size_; }

  // Up to Count bytes at Pos; returns how many could be read.
  size_t Read(int64_t pos, void *dest, size_t count) {
    if (pos < 0 || pos >= size_ || count == 0) return 0;
    count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - pos));
    if (count > BlockSize / 2) {
      stream_.Seek(pos, files::SeekOrigin::kBeginning);
      stream_.ReadBuffer(dest, static_cast<int64_t>(count));
      return count;
    }
    if (start_ < 0 || pos < start_ ||
        pos + static_cast<int64_t>(count) > start_ + static_cast<int64_t>(block_.size())) {
      start_ = pos;
      block_.resize(static_cast<size_t>(std::min<int64_t>(BlockSize, size_ - pos)));
      stream_.Seek(pos, files::SeekOrigin::kBeginning);
      stream_.ReadBuffer(block_.data(), static_cast<int64_t>(block_.size()));
    }
    std::memcpy(dest, block_.data() + (pos - start_), count);
    return count;
  }
  void ReadExact(int64_t pos, void *dest, size_t count) {
    if (Read(pos, dest, count) != count) throw ReadError("Stream read error");
  }
  // Count bytes at Pos into Dest, which takes their size.
  void ReadExact(int64_t pos, ByteVector &dest, size_t count) {
    dest.resize(count);
    if (count != 0) ReadExact(pos, dest.data(), count);
  }
  std::string ReadString(int64_t pos, size_t count) {
    std::string s(count, '\0');
    if (count != 0) ReadExact(pos, s.data(), count);
    return s;
  }

private:
  static constexpr int64_t BlockSize = 65536;
  files::Stream &stream_;
  int64_t size_;
  int64_t start_ = -1;
  std::vector<uint8_t> block_;
};

// Finds names among the entries as IndexOfName compares them: by key
// where ZipNameKey gives one, the entries without a key one by one.
class EntryList::NameIndex {
public:
  explicit NameIndex(const EntryList &entries) {
    for (const auto &e : entries.items_) {
      std::string name = NormalizeZipName(e->Name());
      std::string key = ZipNameKey(name);
      if (key.empty())
        unkeyed_.push_back(std::move(name));
      else
        keyed_.emplace(std::move(key), std::move(name));
    }
  }
  // Whether an entry has the normalised Name.
  bool Contains(const std::string &name) const {
    const std::string key = ZipNameKey(name);
    if (key.empty()) {
      for (const auto &[k, other] : keyed_)
        if (SameZipName(name, other)) return true;
    } else {
      for (auto [at, end] = keyed_.equal_range(key); at != end; ++at)
        if (SameZipName(name, at->second)) return true;
    }
    return std::any_of(unkeyed_.begin(), unkeyed_.end(),
                       [&](const std::string &other) { return SameZipName(name, other); });
  }

private:
  std::unordered_multimap<std::string, std::string> keyed_; // key -> normalised name
  std::vector<std::string> unkeyed_;
};

// The new content of the archive while a change is written. Positions are
// those of the new archive. Normally it is a new file beside the archive
// that takes its place on Commit. An archive opened on a stream, or a file
// known under several names, keeps its identity: the content from the
// first changed byte on is held in memory and written over the old on
// Commit, once the disk space for it is reserved (a kill during that write
// can still cut the archive).
class Archive::NewFile : public files::Stream {
public:
  explicit NewFile(Archive &archive) : archive_(archive), source_(archive.ArchiveFile()) {
    if (archive.readOnly_) throw ArchiveError("The archive " + Quoted(archive.archivePath_) + " is read-only");
    auto *source = dynamic_cast<files::HandleStream *>(&source_);
    if (source) sourceHandle_ = source->Handle();
    if (archive.archivePath_.empty() || !source || os::LinkCount(sourceHandle_) > 1) return;
    replacement_ = std::make_unique<os::ReplacementFile>(archive.archivePath_, os::FILE_SHARE_READ);
    if (!replacement_->IsOpen()) RaiseOpenError(archive.archivePath_, true);
    file_ = std::make_unique<files::HandleStream>(replacement_->Handle());
  }

  int64_t Read(void *buffer, int64_t count) override {
    return file_ ? file_->Read(buffer, count) : tail_.Read(buffer, count);
  }
  int64_t Write(const void *buffer, int64_t count) override {
    if (!file_) return tail_.Write(buffer, count);
    const int64_t written = file_->Write(buffer, count);
    if (written <= 0 && count > 0) RaiseWriteError(os::ErrnoToError(errno));
    return written;
  }
  int64_t Seek(int64_t offset, files::SeekOrigin origin) override {
    if (file_) return file_->Seek(offset, origin);
    return tail_.Seek(origin == files::SeekOrigin::kBeginning ? offset - kept_ : offset, origin) + kept_;
  }
  void SetSize(int64_t newSize) override {
    if (file_)
      file_->SetSize(newSize);
    else
      tail_.SetSize(newSize - kept_);
  }
  int64_t GetSize() override { return file_ ? file_->GetSize() : kept_ + tail_.GetSize(); }

  // Appends Count bytes of the archive as it is, from Offset: copied within
  // the kernel into a new file; left where they are when they start the
  // content written in place.
  void Keep(int64_t offset, int64_t count) {
    if (count <= 0) return;
    if (file_) {
      const int64_t at = file_->GetPosition();
      if (!os::CopyFileRange(sourceHandle_, offset, file_->Handle(), at, count)) RaiseWriteError(os::GetLastError());
      file_->Seek(at + count, files::SeekOrigin::kBeginning);
    } else if (tail_.GetSize() == 0 && offset == kept_) {
      kept_ += count;
    } else {
      source_.Seek(offset, files::SeekOrigin::kBeginning);
      tail_.CopyFrom(source_, count);
    }
  }

  // Makes the new content the archive's, and the new file the open archive.
  void Commit() {
    if (file_) {
      if (!replacement_->Commit()) RaiseOpenError(archive_.archivePath_, true);
      file_.reset();
      archive_.archiveStream_ = std::make_unique<files::HandleStream>(replacement_->ReleaseHandle(), true);
      return;
    }
    const int64_t size = kept_ + tail_.GetSize();
    if (sourceHandle_ >= 0) {
      // Room beyond the old end is reserved before a byte is overwritten.
      if (!os::ReserveFileSpace(sourceHandle_, size)) RaiseWriteError(os::GetLastError());
    }
    source_.Seek(kept_, files::SeekOrigin::kBeginning);
    if (tail_.GetSize() != 0) source_.WriteBuffer(tail_.Memory(), tail_.GetSize());
    source_.SetSize(size);
    if (sourceHandle_ >= 0 && !archive_.archivePath_.empty() && !os::FlushFileBuffers(sourceHandle_))
      RaiseWriteError(os::GetLastError());
  }

private:
  Archive &archive_;
  files::Stream &source_; // the archive as it is
  int sourceHandle_ = -1;
  std::unique_ptr<os::ReplacementFile> replacement_;
  std::unique_ptr<files::HandleStream> file_; // on replacement_'s descriptor
  files::MemoryStream tail_;                  // written in place: the bytes from kept_ on
  int64_t kept_ = 0;
};

// ---- zip::Entry ----

Entry::Entry(CentralDirectoryHeader central, std::optional<LocalFileHeader> local)
    : central_(std::move(central)), local_(std::move(local)) {
  UpdateSummary();
}

void Entry::UpdateSummary() {
  const EntryFields &c = central_.Fields;
  date_ = ZipDosDateTimeToDateTime(c.ModTime, c.ModDate);
  encrypted_ = (c.Flags & kFlagEncrypted) != 0;
  folder_ = (central_.ExternalAttributes & FolderAttributes) != 0;
  if (c.Method == 8 || c.Method == 9) {
    static const Compression byFlags[] = {Compression::kNormal, Compression::kMaximum, Compression::kFast,
                                          Compression::kSuperFast};
    compression_ = byFlags[(c.Flags & 6) >> 1];
  } else {
    compression_ = Compression::kUnknown;
  }
}

uint32_t Entry::LocalEntrySize() const {
  const size_t strings = local_ ? local_->Fields.Name.size() + local_->Fields.Extra.size() : 0;
  return static_cast<uint32_t>(kLocalHeaderSize + strings + central_.Fields.CompressedSize +
                               ((central_.Fields.Flags & kFlagDataDescriptor) ? kDataDescriptorSize : 0));
}

uint32_t Entry::CentralEntrySize() const { return static_cast<uint32_t>(central_.Size()); }

// ---- zip::EntryList: the list ----

void EntryList::Delete(int index) { items_.erase(items_.begin() + index); }

int EntryList::IndexOfName(std::string_view name) const {
  const std::string target = NormalizeZipName(name);
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameZipName(target, NormalizeZipName(items_[i]->Name()))) return static_cast<int>(i);
  return -1;
}

const Entry *EntryList::FindByLocalOffset(uint32_t offset) const {
  for (const auto &e : items_)
    if (e->central_.LocalHeaderOffset == offset) return e.get();
  return nullptr;
}

// ---- zip::EntryList: reading ----

void EntryList::ReadArchive(files::Stream &stream) {
  isZipFile_ = false;
  Clear();
  parent_.hasBadEntries_ = false;
  BlockReader reader(stream);

  if (FindEndRecord(stream)) {
    if (ReadCentralDirectory(reader)) {
      isZipFile_ = true;
      ReadLocalHeaders(reader);
    }
  } else if (ScanLocalHeaders(reader)) {
    isZipFile_ = Count() > 0;
    if (isZipFile_) parent_.hasBadEntries_ = true;
  }
}

bool EntryList::FindEndRecord(files::Stream &stream) {
  const int64_t size = stream.GetSize();
  if (size < kEndRecordSize) return false;

  // Three passes backwards from the end, each with a budget of positions;
  // the tail they can reach is read once.
  const int64_t tailStart = std::max<int64_t>(0, size - 1046 - 65536 - 4);
  std::vector<uint8_t> tail(static_cast<size_t>(size - tailStart));
  stream.Seek(tailStart, files::SeekOrigin::kBeginning);
  stream.ReadBuffer(tail.data(), static_cast<int64_t>(tail.size()));
  // The bytes from Pos to the end of the file.
  auto from = [&](int64_t pos) { return ByteSpan(tail).subspan(static_cast<size_t>(pos - tailStart)); };

  const struct {
    int64_t start, budget;
  } passes[3] = {{size - 22, size < 256 ? size : 256}, {size - 278, 1024}, {size - 1046, 65536}};
  for (int pass = 0; pass < 3; ++pass) {
    if ((pass == 1 && size < 1024) || (pass == 2 && size < 65536)) break;
    int64_t pos = passes[pass].start;
    int64_t budget = passes[pass].budget;
    while (budget >= 0 && pos >= 0) {
      const ByteSpan rest = from(pos);
      if (auto end = EndOfCentralDirectory::Decode(rest)) {
        parent_.endRecordPosition_ = pos;
        parent_.endRecord_ = std::move(*end);
        parent_.commentPosition_ = pos + kEndRecordSize;
        parent_.commentLines_.clear();
        return true;
      }
      const int step = rest[0] == 0x50 ? 4 : 1;
      pos -= step;
      budget -= step;
    }
  }
  return false;
}

bool EntryList::ReadCentralDirectory(BlockReader &reader) {
  const EndOfCentralDirectory &end = parent_.endRecord_;
  const int n = end.EntriesOnDisk;
  if (end.CentralDirectoryOffset > reader.Size()) return false;
  try {
    int64_t pos = end.CentralDirectoryOffset;
    ByteVector record;
    for (int i = 0; i < n; ++i) {
      reader.ReadExact(pos, record, CentralDirectoryHeader::kFixedSize);
      // A record without its signature means the directory is not where the
      // end record says: not an archive we can read.
      const std::optional<size_t> size = CentralDirectoryHeader::SizeAt(record);
      if (!size) return false;
      reader.ReadExact(pos, record, *size);
      std::optional<CentralDirectoryHeader> central = CentralDirectoryHeader::Decode(record);
      if (!central) return false;
      pos += static_cast<int64_t>(*size);
      Add(std::unique_ptr<Entry>(new Entry(std::move(*central))));
      if (parent_.onZipOpen_) parent_.onZipOpen_(parent_, i, n);
    }
  } catch (const Exception &) {
    return false;
  }
  return Count() == n;
}

void EntryList::ReadLocalHeaders(BlockReader &reader) {
  parent_.hasBadEntries_ = false;
  const int n = parent_.endRecord_.EntriesOnDisk;
  for (int i = 0; i < Count(); ++i) {
    if (parent_.onZipOpen_) parent_.onZipOpen_(parent_, i, n);
    Entry &entry = *items_[static_cast<size_t>(i)];
    try {
      entry.local_ = ReadLocalEntry(reader, entry.central_.LocalHeaderOffset, true).Header;
    } catch (const StreamError &) {
      entry.local_.reset(); // a header cut off by the end of the file
    }
    if (!entry.local_) parent_.hasBadEntries_ = true;
  }
}

EntryList::LocalEntry EntryList::ReadLocalEntry(BlockReader &reader, uint32_t offset, bool headerOnly) const {
  LocalEntry result;
  uint8_t signature[4];
  if (reader.Read(offset, signature, 4) != 4 || SignatureOf(signature) != LocalFileHeader::kSignature) return result;
  ByteVector record;
  reader.ReadExact(offset, record, LocalFileHeader::kFixedSize);
  const std::optional<size_t> size = LocalFileHeader::SizeAt(record);
  if (!size) return result;
  reader.ReadExact(offset, record, *size);
  std::optional<LocalFileHeader> header = LocalFileHeader::Decode(record);
  if (!header) return result;
  EntryFields &rec = header->Fields;
  const int64_t pos = static_cast<int64_t>(offset) + static_cast<int64_t>(*size);
  if (rec.Flags & kFlagDataDescriptor) {
    const Entry *entry = FindByLocalOffset(offset);
    if (!entry)
      throw ArchiveError("Local header for file " + Quoted(rec.Name) +
                         " does not contain all necessary information (data descriptor is used), "
                         "but central directory record for this file was not found by offset " +
                         std::to_string(offset));
    rec.Crc32 = entry->central_.Fields.Crc32;
    rec.CompressedSize = entry->central_.Fields.CompressedSize;
    rec.UncompressedSize = entry->central_.Fields.UncompressedSize;
  }
  if (!headerOnly && rec.CompressedSize != 0) {
    if (pos + rec.CompressedSize > reader.Size())
      throw ArchiveError("The data of " + Quoted(rec.Name) + " at offset " + std::to_string(offset) +
                         " runs past the end of the archive");
    result.Data = reader.ReadString(pos, rec.CompressedSize);
  }
  result.Header = std::move(header);
  return result;
}

bool EntryList::ScanLocalHeaders(BlockReader &reader) {
  bool answer = false;
  Clear();
  int64_t pos = 0;
  int64_t cdOffset = 0;
  uint16_t n = 0;
  uint32_t centralSize = 0;
  try {
    ByteVector record;
    for (;;) {
      uint8_t signature[4];
      const size_t got = reader.Read(pos, signature, 4);
      if (got < 4 || SignatureOf(signature) != LocalFileHeader::kSignature || n == MaxZipEntries) {
        cdOffset = pos + static_cast<int64_t>(got);
        break;
      }
      answer = true;
      reader.ReadExact(pos, record, LocalFileHeader::kFixedSize);
      const std::optional<size_t> size = LocalFileHeader::SizeAt(record);
      if (!size) break;
      reader.ReadExact(pos, record, *size);
      std::optional<LocalFileHeader> local = LocalFileHeader::Decode(record);
      if (!local) break;
      // Without the central directory nothing tells where such data ends.
      if (local->Fields.Flags & kFlagDataDescriptor) return false;
      const int64_t dataEnd = pos + static_cast<int64_t>(*size) + local->Fields.CompressedSize;
      // An entry cut off inside its data is not taken; later additions
      // write over it.
      if (dataEnd > reader.Size() || dataEnd > MaxZipOffset) {
        cdOffset = pos;
        break;
      }
      CentralDirectoryHeader c;
      c.VersionMadeBy = 20;
      c.Fields = local->Fields;
      const std::string &name = c.Fields.Name;
      c.ExternalAttributes = !name.empty() && name.back() == '/' ? FolderAttributes : StreamAttributes;
      c.LocalHeaderOffset = static_cast<uint32_t>(pos);
      centralSize += static_cast<uint32_t>(c.Size());
      Add(std::unique_ptr<Entry>(new Entry(std::move(c), std::move(local))));
      pos = dataEnd;
      ++n;
    }
  } catch (const Exception &) {
    // A header cut off by the end of the file: the entries before it stand.
    cdOffset = pos;
  }
  EndOfCentralDirectory &end = parent_.endRecord_;
  end = EndOfCentralDirectory{};
  end.EntriesOnDisk = end.TotalEntries = n;
  end.CentralDirectorySize = centralSize;
  end.CentralDirectoryOffset = static_cast<uint32_t>(cdOffset);
  parent_.endRecordPosition_ = cdOffset;
  parent_.commentPosition_ = cdOffset + kEndRecordSize;
  parent_.commentLines_.clear();
  return answer;
}

// ---- zip::EntryList: writing ----

struct EntryList::PreparedData {
  uint32_t Crc = 0;
  uint32_t Size = 0;
  uint16_t Method = 0;
  std::string Data; // raw deflate data, or nothing
};

std::string EntryList::StoredNameFor(std::string_view name) const {
  std::string s(name);
  if (!parent_.storeRelativePath_) {
    // On this system '/' separates folders as well.
    if (auto p = s.find_last_of("\\:/"); p != std::string::npos) s.erase(0, p + 1);
  }
  s = NormalizeZipName(s);
  if (s.empty()) throw ArchiveError("Invalid stored name " + Quoted(name));
  if (s.size() > 65535) throw RangeError("Stored name is longer than 65535 bytes");
  return s;
}

EntryList::PreparedData EntryList::PrepareData(files::Stream &stream) {
  const int64_t n = std::max<int64_t>(0, stream.GetSize() - stream.GetPosition());
  if (n > MaxZipOffset) throw RangeError("Entry data must stay below 2 GiB");
  PreparedData result;
  std::string data(static_cast<size_t>(n), '\0');
  if (n != 0) stream.ReadBuffer(data.data(), n);
  result.Crc = CalculateCrc32(data);
  result.Size = static_cast<uint32_t>(n);
  parent_.currentEntrySize_ = n;
  if (n > 0) {
    result.Method = 8;
    Archive &archive = parent_;
    result.Data = ZipDeflate(reinterpret_cast<const uint8_t *>(data.data()), data.size(), archive.compressionType_,
                             [&archive, n](int64_t consumed) {
                               if (archive.onCompressFile_) archive.onCompressFile_(archive, consumed, n);
                             });
    if (static_cast<int64_t>(result.Data.size()) > MaxZipOffset)
      throw RangeError("Compressed data must stay below 2 GiB");
  }
  return result;
}

std::unique_ptr<Entry> EntryList::MakeEntry(const std::string &storedName, uint32_t attributes,
                                            const PreparedData &data, const DateTime &dateTime,
                                            uint32_t localOffset) const {
  uint16_t dosTime = 0, dosDate = 0;
  DateTimeToZipDosDateTime(dateTime, dosTime, dosDate);
  // Names that are not plain ASCII are UTF-8: flag them so, and mark the
  // entry as made on a host whose names readers take as they stand.
  const bool ascii = IsAscii(storedName);

  LocalFileHeader local;
  EntryFields &f = local.Fields;
  f.VersionNeeded = 20;
  f.Flags = ascii ? 0 : kFlagUtf8;
  f.Method = data.Method;
  f.ModTime = dosTime;
  f.ModDate = dosDate;
  f.Crc32 = data.Crc;
  f.CompressedSize = static_cast<uint32_t>(data.Data.size());
  f.UncompressedSize = data.Size;
  f.Name = storedName;

  CentralDirectoryHeader central;
  central.VersionMadeBy = ascii ? 20 : (10 << 8) | 20;
  central.Fields = f;
  central.ExternalAttributes = attributes;
  central.LocalHeaderOffset = localOffset;

  std::unique_ptr<Entry> entry(new Entry);
  entry->central_ = std::move(central);
  entry->local_ = std::move(local);
  entry->date_ = dateTime;
  entry->encrypted_ = false;
  entry->folder_ = (attributes & FolderAttributes) != 0;
  entry->compression_ = data.Method == 8 ? Compression::kNormal : Compression::kUnknown;
  return entry;
}

Entry *EntryList::AddStreamEntry(std::string_view storedName, files::Stream &stream) {
  return AddEntry(storedName, StreamAttributes, stream, DateTime::Now());
}

Entry *EntryList::AddFileEntry(std::string_view fileName, std::string_view storedName) {
  os::FindData found;
  if (!os::FindFirstFile(fileName, found)) return nullptr;
  if (found.Attributes > 0xFFFF) throw RangeError("File attributes of " + Quoted(fileName) + " out of range");
  if (found.Attributes & os::FILE_ATTRIBUTE_DIRECTORY) {
    os::SetLastError(os::ERROR_ACCESS_DENIED);
    RaiseOpenError(fileName, false);
  }
  auto source = OpenFileStream(fileName, os::GENERIC_READ, os::OPEN_EXISTING);
  return AddEntry(storedName, found.Attributes, *source, DateTime::FromUnixTime(found.WriteTime));
}

Entry *EntryList::AddEntry(std::string_view storedName, uint32_t attributes, files::Stream &stream,
                           const DateTime &dateTime) {
  if (!parent_.archiveStream_) throw ArchiveError("No archive is open");
  Entry *entry = Append(storedName, attributes, stream, dateTime, parent_.storeFolders_ && parent_.storeRelativePath_,
                        parent_.saveMethod_ == SaveMode::kRebuildAll);
  if (parent_.onAddItem_) parent_.onAddItem_(parent_, std::string(storedName));
  return entry;
}

struct EntryList::Addition {
  std::string Name; // stored form
  uint32_t Attributes = 0;
  PreparedData Data;
  DateTime Date;
};

std::vector<EntryList::Addition> EntryList::MissingFolders(std::string_view name) const {
  std::vector<Addition> folders;
  std::string n = NormalizeZipName(name);
  std::replace(n.begin(), n.end(), '/', '\\');
  const size_t last = n.find_last_of("\\:");
  if (last == std::string::npos) return folders;
  const DateTime now = DateTime::Now();
  // One index for all the folders: a name of thousands of levels is looked
  // up level by level without going through every entry each time.
  const NameIndex present(*this);
  for (size_t i = 0; i <= last; ++i) {
    if (n[i] != '\\') continue;
    const std::string stored = StoredNameFor(std::string_view(n).substr(0, i + 1));
    if (!present.Contains(stored)) folders.push_back({stored, FolderAttributes, {}, now});
  }
  return folders;
}

void EntryList::AddFolderEntries(std::string_view name) {
  std::vector<Addition> folders = MissingFolders(name);
  if (!folders.empty()) Change(-1, folders, parent_.saveMethod_ == SaveMode::kRebuildAll);
}

Entry *EntryList::AppendEntryInPlace(std::string_view name, uint32_t attributes, files::Stream &stream,
                                     const DateTime &dateTime) {
  return Append(name, attributes, stream, dateTime, false, false);
}

Entry *EntryList::AppendEntryByRebuild(std::string_view name, uint32_t attributes, files::Stream &stream,
                                       const DateTime &dateTime) {
  return Append(name, attributes, stream, dateTime, false, true);
}

// The entry, the folder entries it lacks (WithFolders) and the removal of
// an entry of the same name are one change: one new file.
Entry *EntryList::Append(std::string_view name, uint32_t attributes, files::Stream &stream, const DateTime &dateTime,
                         bool withFolders, bool rebuild) {
  if (!parent_.archiveStream_) throw ArchiveError("No archive is open");
  const std::string stored = StoredNameFor(name);
  std::vector<Addition> additions;
  if (withFolders) {
    additions = MissingFolders(name);
    // A folder name given as the entry is added once, as the entry.
    std::erase_if(additions, [&](const Addition &a) { return SameZipName(a.Name, stored); });
  }
  const int same = IndexOfName(stored);
  if (Count() - (same >= 0 ? 1 : 0) + static_cast<int64_t>(additions.size()) + 1 > MaxZipEntries)
    throw OverflowError("An archive holds at most 65535 entries");
  additions.push_back({stored, attributes, PrepareData(stream), dateTime});
  Change(same, additions, rebuild);
  return items_.empty() ? nullptr : items_.back().get();
}

void EntryList::RemoveEntry(int index) {
  Archive &a = parent_;
  a.ArchiveFile();
  if (index < 0 || index >= Count()) throw ArchiveError("Entry index out of range");
  std::vector<Addition> none;
  Change(index, none, a.saveMethod_ != SaveMode::kFast);
  a.isDirty_ = true;
  if (!a.batchMode_) a.NotifyChange(Archive::zcRemoved);
}

// Writes the archive without the entry at RemoveIndex (-1: none) and with
// the additions behind the other entries into one new content and commits
// it. kFast keeps the local entries' bytes as they lie (closing the gap
// of a removed one); Rebuild copies every entry anew. Nothing of the
// archive changes when anything fails, the list included.
void EntryList::Change(int removeIndex, std::vector<Addition> &additions, bool rebuild) {
  Archive &a = parent_;
  files::Stream &file = a.ArchiveFile();
  const int64_t size = file.GetSize();
  // Without entries left there are no local entries to keep.
  if (removeIndex >= 0 && Count() == 1) rebuild = true;

  int64_t removedAt = 0, removedSize = 0;
  if (!rebuild && removeIndex >= 0) {
    // Closing the gap moves every byte behind the entry; that is only sound
    // when the entry lies within the file and no other entry starts inside it.
    const Entry &removed = *items_[static_cast<size_t>(removeIndex)];
    removedAt = removed.central_.LocalHeaderOffset;
    removedSize = removed.LocalEntrySize();
    if (removedAt + removedSize > size)
      throw ArchiveError("Entry " + Quoted(removed.Name()) + " runs past the end of the archive");
    for (int i = 0; i < Count(); ++i) {
      const Entry &e = *items_[static_cast<size_t>(i)];
      const int64_t other = e.central_.LocalHeaderOffset;
      if (i == removeIndex) continue;
      if (other >= removedAt && other < removedAt + removedSize)
        throw ArchiveError("Entry " + Quoted(removed.Name()) + " overlaps another entry");
      if (other + e.LocalEntrySize() > size)
        throw ArchiveError("Entry " + Quoted(e.Name()) + " runs past the end of the archive");
    }
  } else if (!rebuild && a.endRecord_.CentralDirectoryOffset > size) {
    throw ArchiveError("The central directory lies beyond the end of the archive");
  }
  const std::string comment = a.ReadStoredComment();

  Archive::NewFile out(a);
  try {
    if (rebuild) {
      if (removeIndex >= 0) Delete(removeIndex);
      std::unique_ptr<files::MemoryStream> image;
      if (!a.useTempFiles_) image = a.MakeImage();
      files::Stream &dest = image ? static_cast<files::Stream &>(*image) : out;
      a.CopyLocalEntries(dest);
      for (Addition &add : additions) {
        const int64_t offset = dest.GetPosition();
        if (offset + kLocalHeaderSize + static_cast<int64_t>(add.Name.size() + add.Data.Data.size()) > MaxZipOffset)
          throw RangeError("The archive would grow past 2 GiB");
        items_.push_back(MakeEntry(add.Name, add.Attributes, add.Data, add.Date, static_cast<uint32_t>(offset)));
        WriteBytes(dest, Encoded(*items_.back()->local_));
        WriteString(dest, add.Data.Data);
        add.Data.Data = std::string();
        a.newLocalOffsets_.resize(static_cast<size_t>(Count()) + 1);
        a.newLocalOffsets_[static_cast<size_t>(Count() - 1)] = static_cast<uint32_t>(offset);
      }
      a.WriteCentralDirectory(dest);
      a.WriteEndRecord(dest);
      if (image) {
        const int64_t length = image->GetPosition();
        image->SetSize(length);
        if (length != 0) out.WriteBuffer(image->Memory(), length);
      }
      out.Commit();
      ReadArchive(a.ArchiveFile());
    } else {
      EndOfCentralDirectory &end = a.endRecord_;
      int64_t localEnd = end.CentralDirectoryOffset;
      if (removeIndex >= 0) {
        Delete(removeIndex);
        // The directory goes right behind the last local entry.
        localEnd = removedAt;
        for (const auto &e : items_) {
          uint32_t &offset = e->central_.LocalHeaderOffset;
          if (offset > removedAt) offset = static_cast<uint32_t>(offset - removedSize);
          localEnd = std::max<int64_t>(localEnd, static_cast<int64_t>(offset) + e->LocalEntrySize());
        }
        if (end.EntriesOnDisk > 0) --end.EntriesOnDisk;
        if (end.TotalEntries > 0) --end.TotalEntries;
      }
      int64_t newSize = localEnd + kEndRecordSize + static_cast<int64_t>(comment.size());
      for (const auto &e : items_) newSize += e->CentralEntrySize();
      for (const Addition &add : additions)
        newSize += kLocalHeaderSize + kCentralHeaderSize + 2 * static_cast<int64_t>(add.Name.size()) +
                   static_cast<int64_t>(add.Data.Data.size());
      if (newSize > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");

      if (removeIndex >= 0) {
        out.Keep(0, removedAt);
        out.Keep(removedAt + removedSize, localEnd - removedAt);
      } else {
        out.Keep(0, localEnd);
      }
      for (Addition &add : additions) {
        items_.push_back(
            MakeEntry(add.Name, add.Attributes, add.Data, add.Date, static_cast<uint32_t>(out.GetPosition())));
        WriteBytes(out, Encoded(*items_.back()->local_));
        WriteString(out, add.Data.Data);
        add.Data.Data = std::string();
        ++end.EntriesOnDisk;
        ++end.TotalEntries;
      }
      end.CentralDirectoryOffset = static_cast<uint32_t>(out.GetPosition());
      ByteVector central;
      for (const auto &e : items_) e->central_.Encode(central);
      WriteBytes(out, central);
      central = ByteVector();
      a.endRecordPosition_ = out.GetPosition();
      end.CentralDirectorySize = static_cast<uint32_t>(a.endRecordPosition_ - end.CentralDirectoryOffset);
      end.Comment = comment;
      WriteBytes(out, Encoded(end));
      a.commentPosition_ = a.endRecordPosition_ + kEndRecordSize;
      out.Commit();
    }
  } catch (...) {
    // The archive is as it was: so becomes the list, read from it again.
    try {
      ReadArchive(a.ArchiveFile());
    } catch (const Exception &) {}
    throw;
  }
  a.isDirty_ = true;
  if (!a.batchMode_)
    for (size_t i = 0; i < additions.size(); ++i) a.NotifyChange(Archive::zcAdded);
}

// ---- zip::Archive ----

Archive::Archive() = default;

Archive::~Archive() = default;

void Archive::NotifyChange(int changeType) {
  if (onZipChange_) onZipChange_(*this, changeType);
}

files::Stream &Archive::ArchiveFile() {
  if (!archiveStream_) throw ArchiveError("No archive is open");
  return *archiveStream_;
}

void Archive::SetActive(bool value) {
  if (fileName_.empty()) return;
  if (value)
    OpenArchive(fileName_);
  else
    CloseArchive();
}

void Archive::WriteEmptyArchive(files::Stream &stream) { WriteBytes(stream, Encoded(EndOfCentralDirectory{})); }

void Archive::CreateArchive(std::string_view fileName) {
  auto stream = OpenFileStream(fileName, os::GENERIC_READ | os::GENERIC_WRITE, os::CREATE_ALWAYS);
  WriteEmptyArchive(*stream);
}

void Archive::OpenArchive(std::string_view fileName, bool forReading) {
  CloseArchive();
  OpenArchiveFile(fileName, forReading);
  fileName_ = fileName;
}

void Archive::OpenArchiveFile(std::string_view fileName, bool forReading) {
  const uint32_t attributes = os::GetFileAttributes(fileName);
  if (attributes == os::INVALID_FILE_ATTRIBUTES) throw ArchiveError("File " + Quoted(fileName) + " not found!");
  const bool readOnly = forReading || (attributes & os::FILE_ATTRIBUTE_READONLY) != 0;
  auto stream = readOnly ? OpenFileStream(fileName, os::GENERIC_READ, os::OPEN_EXISTING) : OpenForChange(fileName);
  readOnly_ = readOnly;
  OpenArchiveStream(std::move(stream));
  if (archiveStream_) archivePath_ = fileName;
}

void Archive::OpenArchiveStream(std::unique_ptr<files::Stream> stream) {
  archivePath_.clear();
  archiveStream_ = std::move(stream);
  try {
    entries_.ReadArchive(*archiveStream_);
  } catch (...) {
    CloseArchive();
    throw;
  }
  isZipFile_ = entries_.IsZipFile();
  if (!isZipFile_) CloseArchive();
  isDirty_ = true;
  NotifyChange(zcOpened);
}

void Archive::CloseArchive() {
  entries_.Clear();
  archiveStream_.reset();
  archivePath_.clear();
  isZipFile_ = false;
  isDirty_ = true;
  readOnly_ = false;
  NotifyChange(zcClosed);
}

std::string Archive::ReadStoredComment() {
  files::Stream &file = ArchiveFile();
  std::string comment(endRecord_.Comment.size(), '\0');
  file.Seek(commentPosition_, files::SeekOrigin::kBeginning);
  int64_t got = 0;
  while (got < static_cast<int64_t>(comment.size())) {
    const int64_t n = file.Read(comment.data() + got, static_cast<int64_t>(comment.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  // A comment cut off by the end of the file keeps what is there, and the
  // end record says so from now on.
  comment.resize(static_cast<size_t>(got));
  endRecord_.Comment = comment;
  return comment;
}

const std::vector<std::string> &Archive::Comment() {
  commentLines_.clear();
  if (isZipFile_ && !endRecord_.Comment.empty()) commentLines_ = SplitLines(ReadStoredComment());
  return commentLines_;
}

void Archive::SetComment(const std::vector<std::string> &value) {
  if (JoinLines(commentLines_) == JoinLines(value)) return;
  commentLines_.clear();
  if (!isZipFile_) return;
  commentLines_ = value;
  const std::string text = JoinLines(value);
  if (text.size() > 65535) throw RangeError("The archive comment is longer than 65535 bytes");
  EndOfCentralDirectory end = endRecord_;
  end.Comment = text;
  NewFile out(*this);
  out.Keep(0, endRecordPosition_);
  const int64_t commentPosition = out.GetPosition() + kEndRecordSize;
  WriteBytes(out, Encoded(end));
  out.Commit();
  endRecord_ = end;
  commentPosition_ = commentPosition;
}

const std::vector<std::string> &Archive::FileNames() {
  if (isDirty_) {
    fileNameList_.clear();
    for (int i = 0; i < entries_.Count(); ++i) {
      std::string s = entries_[i].Name();
      for (size_t p; (p = s.find("//")) != std::string::npos;) s.replace(p, 2, "\\");
      std::replace(s.begin(), s.end(), '/', '\\');
      if (auto p = s.find(":\\"); p != std::string::npos) s.erase(0, p + 2);
      fileNameList_.push_back(s);
    }
    isDirty_ = false;
  }
  return fileNameList_;
}

// An image of the archive in memory, sized for its entries.
std::unique_ptr<files::MemoryStream> Archive::MakeImage() {
  auto memory = std::make_unique<files::MemoryStream>();
  const int count = entries_.Count();
  int64_t sum = kEndRecordSize + static_cast<int64_t>(endRecord_.Comment.size());
  for (int i = 0; i < count; ++i) {
    sum += entries_[i].LocalEntrySize() + entries_[i].CentralEntrySize();
    if (onRemoveItems_) onRemoveItems_(*this, i, count - 1);
  }
  // Sizes come from the file and may lie: never reserve more than a sound
  // archive of this file's size can need.
  const int64_t bound = ArchiveFile().GetSize() + int64_t{kDataDescriptorSize} * count + kEndRecordSize;
  memory->SetSize(std::min(sum, bound));
  memory->SetPosition(0);
  return memory;
}

void Archive::BuildArchiveImage(files::Stream &dest) {
  CopyLocalEntries(dest);
  WriteCentralDirectory(dest);
  WriteEndRecord(dest);
}

void Archive::CopyLocalEntries(files::Stream &dest) {
  const int count = entries_.Count();
  newLocalOffsets_.assign(static_cast<size_t>(count) + 1, 0);
  files::Stream &file = ArchiveFile();
  EntryList::BlockReader reader(file);
  for (int i = 0; i < count; ++i) {
    const Entry &entry = entries_[i];
    const int64_t position = dest.GetPosition();
    if (position > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
    newLocalOffsets_[static_cast<size_t>(i)] = static_cast<uint32_t>(position);
    const uint32_t offset = entry.central_.LocalHeaderOffset;
    const EntryList::LocalEntry local = entries_.ReadLocalEntry(reader, offset, false);
    // An entry whose local header is missing has nothing to copy; writing
    // its empty header would leave a broken entry in the new archive.
    if (!local.Header)
      throw ArchiveError("Local header for file " + Quoted(entry.Name()) + " was not found at offset " +
                         std::to_string(offset));
    const EntryFields &f = local.Header->Fields;
    WriteBytes(dest, Encoded(*local.Header));
    if (f.CompressedSize != 0) WriteString(dest, local.Data);
    if (f.Flags & kFlagDataDescriptor)
      WriteBytes(dest, Encoded(DataDescriptor{f.Crc32, f.CompressedSize, f.UncompressedSize}));
    if (onRebuildZip_) onRebuildZip_(*this, i, count - 1);
  }
}

void Archive::WriteCentralDirectory(files::Stream &dest) {
  const int count = entries_.Count();
  newEndRecord_ = endRecord_;
  newEndRecord_.EntriesOnDisk = newEndRecord_.TotalEntries = static_cast<uint16_t>(count);
  const int64_t start = dest.GetPosition();
  if (start > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
  newEndRecord_.CentralDirectoryOffset = static_cast<uint32_t>(start);
  ByteVector central;
  for (int i = 0; i < count; ++i) {
    CentralDirectoryHeader record = entries_[i].central_;
    record.LocalHeaderOffset = newLocalOffsets_.at(static_cast<size_t>(i));
    record.Encode(central);
    if (onRebuildZip_) onRebuildZip_(*this, i, count - 1);
  }
  WriteBytes(dest, central);
  newEndRecord_.CentralDirectorySize = static_cast<uint32_t>(dest.GetPosition() - start);
}

void Archive::WriteEndRecord(files::Stream &dest) {
  newEndRecord_.Comment = ReadStoredComment();
  WriteBytes(dest, Encoded(newEndRecord_));
  if (dest.GetPosition() > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
  if (onRebuildZip_) onRebuildZip_(*this, 100, 100);
}

} // namespace tavrin::zip
