#include "ZipArchive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

#include "ByteReader.h"
#include "Platform.h"
#include "Names.h"
#include "FileStream.h"
#include "ZipDeflate.h"

namespace tavrin::zip {

namespace {

constexpr int64_t MaxZipOffset = 0x7FFFFFFF; // new data, sizes and offsets stay below 2 GiB
constexpr int64_t MaxZipEntries = std::numeric_limits<int>::max();
constexpr uint32_t FolderAttributes = 0x10;
constexpr uint32_t StreamAttributes = 0x20;

constexpr int kLocalHeaderSize = static_cast<int>(LocalFileHeader::kFixedSize);
constexpr int kCentralHeaderSize = static_cast<int>(CentralDirectoryHeader::kFixedSize);
constexpr int kEndRecordSize = static_cast<int>(EndOfCentralDirectory::kFixedSize);
constexpr int kDataDescriptorSize = static_cast<int>(DataDescriptor::kSize);
constexpr int kZip64DataDescriptorSize = static_cast<int>(Zip64DataDescriptor::kSize);
constexpr int kZip64EndSize = static_cast<int>(Zip64EndOfCentralDirectory::kFixedSize);
constexpr int kZip64LocatorSize = static_cast<int>(Zip64EndLocator::kSize);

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
    if (written <= 0 && count > 0) RaiseWriteError(os::GetLastError());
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
      // Where the system will not replace a file held open, the archive as
      // it was is let go first, and taken up again if the replacing fails.
      if (!os::kReplacesHeldFiles) archive_.archiveStream_.reset();
      if (!replacement_->Commit()) {
        const uint32_t error = os::GetLastError();
        if (!archive_.archiveStream_) archive_.archiveStream_ = OpenForChange(archive_.archivePath_);
        os::SetLastError(error);
        RaiseOpenError(archive_.archivePath_, true);
      }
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

namespace {

// The 64-bit values of a ZIP64 block, in the order the block keeps them:
// only those whose 32-bit fields hold the marker are there.
struct Zip64Values {
  uint64_t *Value;
  bool Marked;
};

// Reads the values of Extra's ZIP64 block into the marked ones; a value the
// block lacks keeps its 32-bit field. Gives where each value lies in Extra
// (0: not there).
std::vector<size_t> ReadZip64Block(std::string_view extra, std::initializer_list<Zip64Values> values) {
  std::vector<size_t> at(values.size(), 0);
  const std::optional<ExtraBlock> block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return at;
  size_t pos = block->Offset;
  size_t i = 0;
  for (const Zip64Values &v : values) {
    if (v.Marked && pos + 8 <= block->Offset + block->Size) {
      bytes::Reader in(ByteSpan(reinterpret_cast<const uint8_t *>(extra.data()), extra.size()), pos);
      *v.Value = in.U64();
      at[i] = pos;
      pos += 8;
    }
    ++i;
  }
  return at;
}

// Writes Value as eight little-endian bytes at Pos of Extra.
void PutU64(std::string &extra, size_t pos, uint64_t value) {
  for (size_t k = 0; k < 8; ++k) extra[pos + k] = static_cast<char>(value >> (8 * k));
}

} // namespace

void SetCentralOffset(CentralDirectoryHeader &central, uint64_t offset) {
  const EntryFields &c = central.Fields;
  if (central.LocalHeaderOffset == kZip64Marker) {
    uint64_t ignored = 0;
    const std::vector<size_t> at = ReadZip64Block(c.Extra, {{&ignored, c.UncompressedSize == kZip64Marker},
                                                            {&ignored, c.CompressedSize == kZip64Marker},
                                                            {&ignored, true}});
    if (at[2] != 0) {
      PutU64(central.Fields.Extra, at[2], offset);
      return;
    }
  }
  if (offset >= kZip64Marker) throw RangeError("The archive would grow past 4 GiB");
  central.LocalHeaderOffset = static_cast<uint32_t>(offset);
}

void Entry::UpdateSummary() {
  const EntryFields &c = central_.Fields;
  compressedSize_ = c.CompressedSize;
  uncompressedSize_ = c.UncompressedSize;
  localOffset_ = central_.LocalHeaderOffset;
  ReadZip64Block(c.Extra, {{&uncompressedSize_, c.UncompressedSize == kZip64Marker},
                           {&compressedSize_, c.CompressedSize == kZip64Marker},
                           {&localOffset_, central_.LocalHeaderOffset == kZip64Marker}});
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

bool Entry::HasZip64Local() const {
  return local_ && (local_->Fields.CompressedSize == kZip64Marker || local_->Fields.UncompressedSize == kZip64Marker) &&
         FindExtraBlock(local_->Fields.Extra, kZip64ExtraId).has_value();
}

void Entry::SetLocalOffset(uint64_t offset) {
  SetCentralOffset(central_, offset);
  localOffset_ = offset;
}

uint64_t Entry::LocalEntrySize() const {
  const size_t strings = local_ ? local_->Fields.Name.size() + local_->Fields.Extra.size() : 0;
  const int descriptor = (central_.Fields.Flags & kFlagDataDescriptor) == 0 ? 0
                         : HasZip64Local()                                  ? kZip64DataDescriptorSize
                                                                            : kDataDescriptorSize;
  return kLocalHeaderSize + strings + compressedSize_ + static_cast<uint64_t>(descriptor);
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
        Archive &a = parent_;
        a.endRecordPosition_ = pos;
        a.endRecord_ = std::move(*end);
        a.commentPosition_ = pos + kEndRecordSize;
        a.commentLines_.clear();
        a.zip64EndRecord_ = FindZip64EndRecord(stream, pos);
        if (a.zip64EndRecord_) {
          // Values no file of this size can hold are refused by the
          // directory's read.
          const Zip64EndOfCentralDirectory &z = *a.zip64EndRecord_;
          const auto limit = static_cast<uint64_t>(size) + 1;
          a.centralCount_ = static_cast<int64_t>(std::min(z.EntriesOnDisk, limit));
          a.centralSize_ = static_cast<int64_t>(std::min(z.CentralDirectorySize, limit));
          a.centralOffset_ = static_cast<int64_t>(std::min(z.CentralDirectoryOffset, limit));
        } else {
          a.centralCount_ = a.endRecord_.EntriesOnDisk;
          a.centralSize_ = a.endRecord_.CentralDirectorySize;
          a.centralOffset_ = a.endRecord_.CentralDirectoryOffset;
        }
        return true;
      }
      const int step = rest[0] == 0x50 ? 4 : 1;
      pos -= step;
      budget -= step;
    }
  }
  return false;
}

// The ZIP64 end record of the archive whose end record lies at EndPosition:
// found through the locator in front of the end record, or right in front
// of the locator when the archive was moved (data put in front of it).
std::optional<Zip64EndOfCentralDirectory> EntryList::FindZip64EndRecord(files::Stream &stream, int64_t endPosition) {
  const int64_t locatorAt = endPosition - kZip64LocatorSize;
  if (locatorAt < 0) return std::nullopt;
  uint8_t locatorBytes[Zip64EndLocator::kSize];
  stream.Seek(locatorAt, files::SeekOrigin::kBeginning);
  if (stream.Read(locatorBytes, kZip64LocatorSize) != kZip64LocatorSize) return std::nullopt;
  const std::optional<Zip64EndLocator> locator = Zip64EndLocator::Decode(ByteSpan(locatorBytes));
  if (!locator) return std::nullopt;
  for (const uint64_t at : {locator->Zip64EndOffset, static_cast<uint64_t>(locatorAt - kZip64EndSize)}) {
    if (at > static_cast<uint64_t>(locatorAt - kZip64EndSize)) continue;
    uint8_t recordBytes[Zip64EndOfCentralDirectory::kFixedSize];
    stream.Seek(static_cast<int64_t>(at), files::SeekOrigin::kBeginning);
    if (stream.Read(recordBytes, kZip64EndSize) != kZip64EndSize) continue;
    if (auto record = Zip64EndOfCentralDirectory::Decode(ByteSpan(recordBytes))) return record;
  }
  return std::nullopt;
}

bool EntryList::ReadCentralDirectory(BlockReader &reader) {
  const Archive &a = parent_;
  const int64_t n = a.centralCount_;
  if (a.centralOffset_ > reader.Size() || n > MaxZipEntries || n > reader.Size() / kCentralHeaderSize) return false;
  // Some writers count more than 65535 entries in the end record's 16 bits
  // alone: the records that follow within the directory's size are taken
  // as long as the count they make ends in those 16 bits.
  const int64_t centralEnd = a.centralOffset_ + a.centralSize_;
  const bool countMayWrap = !a.zip64EndRecord_ && centralEnd <= reader.Size();
  try {
    int64_t pos = a.centralOffset_;
    ByteVector record;
    for (int64_t i = 0; i < n || (countMayWrap && pos < centralEnd && Count() < MaxZipEntries); ++i) {
      uint8_t signature[4];
      if (i >= n &&
          (reader.Read(pos, signature, 4) != 4 || SignatureOf(signature) != CentralDirectoryHeader::kSignature))
        break;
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
      if (parent_.onZipOpen_) parent_.onZipOpen_(parent_, i, std::max<int64_t>(n, Count()));
    }
  } catch (const Exception &) {
    return false;
  }
  if (Count() > n && Count() % 65536 != n % 65536 && n != kZip64CountMarker) {
    // Records past the count that do not make it up: the count stands.
    items_.resize(static_cast<size_t>(n));
  }
  if (Count() < n) return false;
  parent_.centralCount_ = Count();
  return true;
}

void EntryList::ReadLocalHeaders(BlockReader &reader) {
  parent_.hasBadEntries_ = false;
  const int n = Count();
  for (int i = 0; i < Count(); ++i) {
    if (parent_.onZipOpen_) parent_.onZipOpen_(parent_, i, n);
    Entry &entry = *items_[static_cast<size_t>(i)];
    try {
      entry.local_ = ReadLocalEntry(reader, entry, false).Header;
    } catch (const StreamError &) {
      entry.local_.reset(); // a header cut off by the end of the file
    }
    if (!entry.local_) parent_.hasBadEntries_ = true;
  }
}

EntryList::LocalEntry EntryList::ReadLocalEntry(BlockReader &reader, const Entry &entry, bool checkData) const {
  const uint64_t offset = entry.localOffset_;
  LocalEntry result;
  if (offset > static_cast<uint64_t>(reader.Size())) return result;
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
  // Sizes kept in a ZIP64 block: the central record's are the ones read.
  const bool zip64 = rec.CompressedSize == kZip64Marker || rec.UncompressedSize == kZip64Marker;
  uint64_t dataSize = zip64 ? entry.compressedSize_ : rec.CompressedSize;
  if (rec.Flags & kFlagDataDescriptor) {
    // The central record holds what the local header leaves to the
    // descriptor.
    rec.Crc32 = entry.central_.Fields.Crc32;
    dataSize = entry.compressedSize_;
    if (zip64) {
      // Both sizes stay in the block (where there is room for them).
      rec.CompressedSize = rec.UncompressedSize = kZip64Marker;
      if (const auto block = FindExtraBlock(rec.Extra, kZip64ExtraId); block && block->Size >= 16) {
        PutU64(rec.Extra, block->Offset, entry.uncompressedSize_);
        PutU64(rec.Extra, block->Offset + 8, entry.compressedSize_);
      }
    } else {
      rec.CompressedSize = entry.central_.Fields.CompressedSize;
      rec.UncompressedSize = entry.central_.Fields.UncompressedSize;
    }
  }
  if (checkData && dataSize > static_cast<uint64_t>(reader.Size() - pos))
    throw ArchiveError("The data of " + Quoted(rec.Name) + " at offset " + std::to_string(offset) +
                       " runs past the end of the archive");
  result.DataOffset = pos;
  result.DataSize = dataSize;
  result.Header = std::move(header);
  return result;
}

bool EntryList::ScanLocalHeaders(BlockReader &reader) {
  bool answer = false;
  Clear();
  int64_t pos = 0;
  int64_t cdOffset = 0;
  int64_t n = 0;
  int64_t centralSize = 0;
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
      centralSize += static_cast<int64_t>(c.Size());
      Add(std::unique_ptr<Entry>(new Entry(std::move(c), std::move(local))));
      pos = dataEnd;
      ++n;
    }
  } catch (const Exception &) {
    // A header cut off by the end of the file: the entries before it stand.
    cdOffset = pos;
  }
  // What an end record would say of the entries found.
  EndOfCentralDirectory &end = parent_.endRecord_;
  end = EndOfCentralDirectory{};
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(std::min<int64_t>(n, kZip64CountMarker));
  end.CentralDirectorySize = static_cast<uint32_t>(std::min<int64_t>(centralSize, kZip64Marker));
  end.CentralDirectoryOffset = static_cast<uint32_t>(cdOffset);
  parent_.zip64EndRecord_.reset();
  parent_.centralCount_ = n;
  parent_.centralSize_ = centralSize;
  parent_.centralOffset_ = cdOffset;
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
  // An entry copied as it is stored (CopyEntry): the central record its
  // fields are taken from, and where its stored bytes lie in the other
  // archive, copied from there when the entry is written.
  std::optional<CentralDirectoryHeader> Source;
  files::Stream *From = nullptr;
  int64_t FromOffset = 0;
  uint32_t FromSize = 0;

  // The bytes the entry's data take in the archive.
  uint32_t StoredSize() const { return From ? FromSize : static_cast<uint32_t>(Data.size()); }
  // Writes the stored bytes and lets go of those held.
  void Write(files::Stream &out) {
    if (From) {
      From->Seek(FromOffset, files::SeekOrigin::kBeginning);
      if (FromSize != 0) out.CopyFrom(*From, FromSize);
    } else {
      WriteString(out, Data);
      Data = std::string();
    }
  }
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
  f.CompressedSize = data.StoredSize();
  f.UncompressedSize = data.Size;
  f.Name = storedName;

  CentralDirectoryHeader central;
  central.VersionMadeBy = ascii ? 20 : (10 << 8) | 20;
  central.Fields = f;
  central.ExternalAttributes = attributes;
  central.LocalHeaderOffset = localOffset;

  if (data.Source) {
    const CentralDirectoryHeader &from = *data.Source;
    f.VersionNeeded = from.Fields.VersionNeeded;
    f.Flags = static_cast<uint16_t>(from.Fields.Flags & ~kFlagDataDescriptor);
    f.ModTime = from.Fields.ModTime;
    f.ModDate = from.Fields.ModDate;
    central.VersionMadeBy = from.VersionMadeBy;
    central.Fields = f;
    central.InternalAttributes = from.InternalAttributes;
    central.Comment = from.Comment;
  }

  std::unique_ptr<Entry> entry(new Entry);
  entry->central_ = std::move(central);
  entry->local_ = std::move(local);
  entry->date_ = data.Source ? ZipDosDateTimeToDateTime(f.ModTime, f.ModDate) : dateTime;
  entry->encrypted_ = false;
  entry->folder_ = (attributes & FolderAttributes) != 0;
  entry->compression_ = data.Method == 8 ? Compression::kNormal : Compression::kUnknown;
  if (data.Source) entry->UpdateSummary();
  entry->compressedSize_ = data.StoredSize();
  entry->uncompressedSize_ = data.Size;
  entry->localOffset_ = localOffset;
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
    throw OverflowError("An archive holds at most " + std::to_string(MaxZipEntries) + " entries");
  additions.push_back({stored, attributes, PrepareData(stream), dateTime});
  Change(same, additions, rebuild);
  return items_.empty() ? nullptr : items_.back().get();
}

Entry *EntryList::CopyEntry(Archive &source, int index, std::string_view storedName) {
  if (!parent_.archiveStream_) throw ArchiveError("No archive is open");
  files::Stream &from = source.ArchiveFile();
  if (index < 0 || index >= source.entries_.Count()) throw ArchiveError("Entry index out of range");
  const Entry &entry = source.entries_[index];
  if (entry.IsEncrypted()) throw ArchiveError("Entry " + Quoted(entry.Name()) + " is encrypted");
  const uint16_t method = entry.Central().Fields.Method;
  if (method != 0 && method != 8)
    throw ArchiveError("Entry " + Quoted(entry.Name()) + " uses compression method " + std::to_string(method));
  BlockReader reader(from);
  const LocalEntry local = source.entries_.ReadLocalEntry(reader, entry, true);
  if (!local.Header)
    throw ArchiveError("Local header for file " + Quoted(entry.Name()) + " was not found at offset " +
                       std::to_string(entry.LocalOffset()));
  if (entry.CompressedSize() > static_cast<uint64_t>(MaxZipOffset) ||
      entry.UncompressedSize() > static_cast<uint64_t>(MaxZipOffset))
    throw RangeError("Entry data must stay below 2 GiB");
  if (local.DataSize != entry.CompressedSize())
    throw ArchiveError("Entry " + Quoted(entry.Name()) + " does not match its sizes");
  const std::string stored = StoredNameFor(storedName.empty() ? std::string_view(entry.Name()) : storedName);
  const int same = IndexOfName(stored);
  if (Count() - (same >= 0 ? 1 : 0) + 1 > MaxZipEntries)
    throw OverflowError("An archive holds at most " + std::to_string(MaxZipEntries) + " entries");
  PreparedData data;
  data.Crc = entry.Central().Fields.Crc32;
  data.Size = static_cast<uint32_t>(entry.UncompressedSize());
  data.Method = method;
  data.Source = entry.Central();
  data.From = &from;
  data.FromOffset = local.DataOffset;
  data.FromSize = static_cast<uint32_t>(local.DataSize);
  if (!storedName.empty()) {
    uint16_t &flags = data.Source->Fields.Flags;
    flags = static_cast<uint16_t>(IsAscii(stored) ? flags & ~kFlagUtf8 : flags | kFlagUtf8);
  }
  std::vector<Addition> additions;
  additions.push_back({stored, entry.Central().ExternalAttributes, std::move(data), entry.Date()});
  Change(same, additions, parent_.saveMethod_ == SaveMode::kRebuildAll);
  if (parent_.onAddItem_) parent_.onAddItem_(parent_, stored);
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

namespace {

// Whether Entry's local bytes reach past Size bytes (sizes from the file
// may be anything).
bool RunsPast(const Entry &entry, int64_t size) {
  const auto limit = static_cast<uint64_t>(size);
  return entry.LocalOffset() > limit || entry.CompressedSize() > limit ||
         entry.LocalEntrySize() > limit - entry.LocalOffset();
}

} // namespace

void EntryList::CheckEntriesApart(int64_t archiveSize, int skip) const {
  std::vector<const Entry *> byOffset;
  byOffset.reserve(items_.size());
  for (size_t i = 0; i < items_.size(); ++i)
    if (static_cast<int>(i) != skip) byOffset.push_back(items_[i].get());
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [](const Entry *x, const Entry *y) { return x->LocalOffset() < y->LocalOffset(); });
  for (size_t i = 0; i < byOffset.size(); ++i) {
    const Entry &e = *byOffset[i];
    if (RunsPast(e, archiveSize)) throw ArchiveError("Entry " + Quoted(e.Name()) + " runs past the end of the archive");
    if (i + 1 < byOffset.size() && byOffset[i + 1]->LocalOffset() < e.LocalOffset() + e.LocalEntrySize())
      throw ArchiveError("Entry " + Quoted(byOffset[i + 1]->Name()) + " overlaps another entry");
  }
}

// Writes the archive without the entry at RemoveIndex (-1: none) and with
// the additions behind the other entries into one new content and commits
// it. kFast keeps the local entries' bytes as they lie (closing the gap
// of a removed one); Rebuild copies every entry anew, straight into the
// new content. Nothing of the archive changes when anything fails, the
// list included.
void EntryList::Change(int removeIndex, std::vector<Addition> &additions, bool rebuild) {
  Archive &a = parent_;
  files::Stream &file = a.ArchiveFile();
  const int64_t size = file.GetSize();
  // Without entries left there are no local entries to keep.
  if (removeIndex >= 0 && Count() == 1) rebuild = true;

  int64_t addedSize = 0; // the additions' local and central bytes
  for (const Addition &add : additions)
    addedSize += kLocalHeaderSize + kCentralHeaderSize + 2 * static_cast<int64_t>(add.Name.size()) +
                 static_cast<int64_t>(add.Data.StoredSize());
  const int64_t endSize = kZip64EndSize + kZip64LocatorSize + kEndRecordSize;

  int64_t removedAt = 0, removedSize = 0;
  if (rebuild) {
    // Every entry is copied: each must lie apart from the others, and all
    // of them must fit the new archive, before a byte is written.
    CheckEntriesApart(size, removeIndex);
    int64_t newSize = addedSize + endSize + static_cast<int64_t>(a.endRecord_.Comment.size());
    for (int i = 0; i < Count() && newSize <= MaxZipOffset; ++i) {
      if (i == removeIndex) continue;
      const Entry &e = *items_[static_cast<size_t>(i)];
      newSize += static_cast<int64_t>(e.LocalEntrySize() + e.CentralEntrySize()) + kDataDescriptorSize;
    }
    if (newSize > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
  } else if (removeIndex >= 0) {
    // Closing the gap moves every byte behind the entry; that is only sound
    // when the entry lies within the file and no other entry starts inside it.
    const Entry &removed = *items_[static_cast<size_t>(removeIndex)];
    if (RunsPast(removed, size))
      throw ArchiveError("Entry " + Quoted(removed.Name()) + " runs past the end of the archive");
    removedAt = static_cast<int64_t>(removed.LocalOffset());
    removedSize = static_cast<int64_t>(removed.LocalEntrySize());
    for (int i = 0; i < Count(); ++i) {
      const Entry &e = *items_[static_cast<size_t>(i)];
      const auto other = static_cast<int64_t>(e.LocalOffset());
      if (i == removeIndex) continue;
      if (RunsPast(e, size)) throw ArchiveError("Entry " + Quoted(e.Name()) + " runs past the end of the archive");
      if (other >= removedAt && other < removedAt + removedSize)
        throw ArchiveError("Entry " + Quoted(removed.Name()) + " overlaps another entry");
    }
  } else if (a.centralOffset_ > size) {
    throw ArchiveError("The central directory lies beyond the end of the archive");
  }
  const std::string comment = a.ReadStoredComment();

  // In place, the directory goes right behind the last local entry kept.
  int64_t localEnd = a.centralOffset_;
  if (!rebuild) {
    int64_t centralSize = 0;
    if (removeIndex >= 0) {
      localEnd = removedAt;
      for (int i = 0; i < Count(); ++i) {
        if (i == removeIndex) continue;
        const Entry &e = *items_[static_cast<size_t>(i)];
        auto offset = static_cast<int64_t>(e.LocalOffset());
        if (offset > removedAt) offset -= removedSize;
        localEnd = std::max<int64_t>(localEnd, offset + static_cast<int64_t>(e.LocalEntrySize()));
      }
    }
    for (int i = 0; i < Count(); ++i)
      if (i != removeIndex) centralSize += items_[static_cast<size_t>(i)]->CentralEntrySize();
    if (localEnd + centralSize + addedSize + endSize + static_cast<int64_t>(comment.size()) > MaxZipOffset)
      throw RangeError("The archive would grow past 2 GiB");
  }

  Archive::NewFile out(a);
  try {
    if (rebuild) {
      if (removeIndex >= 0) Delete(removeIndex);
      if (!a.useTempFiles_) a.ReportImageSizing();
      a.CopyLocalEntries(out);
      for (Addition &add : additions) {
        const int64_t offset = out.GetPosition();
        if (offset + kLocalHeaderSize + static_cast<int64_t>(add.Name.size() + add.Data.StoredSize()) > MaxZipOffset)
          throw RangeError("The archive would grow past 2 GiB");
        items_.push_back(MakeEntry(add.Name, add.Attributes, add.Data, add.Date, static_cast<uint32_t>(offset)));
        WriteBytes(out, Encoded(*items_.back()->local_));
        add.Data.Write(out);
        a.newLocalOffsets_.resize(static_cast<size_t>(Count()) + 1);
        a.newLocalOffsets_[static_cast<size_t>(Count() - 1)] = static_cast<uint64_t>(offset);
      }
      a.WriteCentralDirectory(out);
      a.WriteEndRecord(out);
      out.Commit();
      ReadArchive(a.ArchiveFile());
    } else {
      if (removeIndex >= 0) {
        Delete(removeIndex);
        for (const auto &e : items_)
          if (static_cast<int64_t>(e->LocalOffset()) > removedAt)
            e->SetLocalOffset(e->LocalOffset() - static_cast<uint64_t>(removedSize));
      }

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
        add.Data.Write(out);
      }
      const int64_t centralAt = out.GetPosition();
      ByteVector central;
      for (const auto &e : items_) e->central_.Encode(central);
      WriteBytes(out, central);
      central = ByteVector();
      const int64_t centralSize = out.GetPosition() - centralAt;
      EndOfCentralDirectory end = a.endRecord_;
      end.Comment = comment;
      std::optional<Zip64EndOfCentralDirectory> zip64;
      const int64_t endAt = Archive::WriteEndRecords(out, end, zip64, Count(), centralAt, centralSize);
      out.Commit();
      a.endRecord_ = std::move(end);
      a.zip64EndRecord_ = std::move(zip64);
      a.centralCount_ = Count();
      a.centralOffset_ = centralAt;
      a.centralSize_ = centralSize;
      a.endRecordPosition_ = endAt;
      a.commentPosition_ = endAt + kEndRecordSize;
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

void Archive::ReportImageSizing() {
  const int count = entries_.Count();
  if (onRemoveItems_)
    for (int i = 0; i < count; ++i) onRemoveItems_(*this, i, count - 1);
}

void Archive::BuildArchiveImage(files::Stream &dest) {
  entries_.CheckEntriesApart(ArchiveFile().GetSize());
  CopyLocalEntries(dest);
  WriteCentralDirectory(dest);
  WriteEndRecord(dest);
}

// Appends Count bytes of the archive from Offset to Dest: within the kernel
// into a new file, through a small buffer elsewhere.
void Archive::CopyArchiveBytes(files::Stream &dest, int64_t offset, uint64_t count) {
  if (auto *newFile = dynamic_cast<NewFile *>(&dest)) {
    newFile->Keep(offset, static_cast<int64_t>(count));
    return;
  }
  files::Stream &file = ArchiveFile();
  std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(count, 1 << 20)));
  while (count > 0) {
    const auto n = static_cast<int64_t>(std::min<uint64_t>(count, buffer.size()));
    file.Seek(offset, files::SeekOrigin::kBeginning);
    file.ReadBuffer(buffer.data(), n);
    dest.WriteBuffer(buffer.data(), n);
    offset += n;
    count -= static_cast<uint64_t>(n);
  }
}

std::string Archive::ReadStoredData(int index) {
  files::Stream &file = ArchiveFile();
  if (index < 0 || index >= entries_.Count()) throw ArchiveError("Entry index out of range");
  const Entry &entry = entries_[index];
  EntryList::BlockReader reader(file);
  const EntryList::LocalEntry local = entries_.ReadLocalEntry(reader, entry, true);
  if (!local.Header)
    throw ArchiveError("Local header for file " + Quoted(entry.Name()) + " was not found at offset " +
                       std::to_string(entry.LocalOffset()));
  if (local.DataSize > static_cast<uint64_t>(MaxZipOffset))
    throw RangeError("Entry " + Quoted(entry.Name()) + " is larger than 2 GiB");
  std::string data(static_cast<size_t>(local.DataSize), '\0');
  reader.ReadExact(local.DataOffset, data.data(), data.size());
  return data;
}

std::string Archive::ReadEntryData(int index, uint64_t maxSize) {
  if (index < 0 || index >= entries_.Count()) throw ArchiveError("Entry index out of range");
  const Entry &entry = entries_[index];
  if (entry.IsEncrypted()) throw ArchiveError("Entry " + Quoted(entry.Name()) + " is encrypted");
  if (entry.UncompressedSize() > maxSize) throw RangeError("Entry " + Quoted(entry.Name()) + " is too large");
  const uint16_t method = entry.Central().Fields.Method;
  if (method != 0 && method != 8)
    throw ArchiveError("Entry " + Quoted(entry.Name()) + " uses compression method " + std::to_string(method));
  std::string data = ReadStoredData(index);
  if (method == 8) data = ZipInflate(data, static_cast<size_t>(entry.UncompressedSize()));
  if (data.size() != entry.UncompressedSize() || CalculateCrc32(data) != entry.Central().Fields.Crc32)
    throw ArchiveError("The data of " + Quoted(entry.Name()) + " are damaged");
  return data;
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
    newLocalOffsets_[static_cast<size_t>(i)] = static_cast<uint64_t>(position);
    const EntryList::LocalEntry local = entries_.ReadLocalEntry(reader, entry, true);
    // An entry whose local header is missing has nothing to copy; writing
    // its empty header would leave a broken entry in the new archive.
    if (!local.Header)
      throw ArchiveError("Local header for file " + Quoted(entry.Name()) + " was not found at offset " +
                         std::to_string(entry.LocalOffset()));
    const EntryFields &f = local.Header->Fields;
    WriteBytes(dest, Encoded(*local.Header));
    if (local.DataSize != 0) CopyArchiveBytes(dest, local.DataOffset, local.DataSize);
    if (f.Flags & kFlagDataDescriptor) {
      if (f.CompressedSize == kZip64Marker && f.UncompressedSize == kZip64Marker) {
        // After a ZIP64 local header the descriptor holds 64-bit sizes.
        WriteBytes(dest, Encoded(Zip64DataDescriptor{f.Crc32, entry.CompressedSize(), entry.UncompressedSize()}));
      } else {
        WriteBytes(dest, Encoded(DataDescriptor{f.Crc32, f.CompressedSize, f.UncompressedSize}));
      }
    }
    if (onRebuildZip_) onRebuildZip_(*this, i, count - 1);
  }
}

void Archive::WriteCentralDirectory(files::Stream &dest) {
  const int count = entries_.Count();
  const int64_t start = dest.GetPosition();
  if (start > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
  ByteVector central;
  for (int i = 0; i < count; ++i) {
    CentralDirectoryHeader record = entries_[i].central_;
    SetCentralOffset(record, newLocalOffsets_.at(static_cast<size_t>(i)));
    record.Encode(central);
    if (onRebuildZip_) onRebuildZip_(*this, i, count - 1);
  }
  WriteBytes(dest, central);
  newCentralCount_ = count;
  newCentralOffset_ = start;
  newCentralSize_ = dest.GetPosition() - start;
}

void Archive::WriteEndRecord(files::Stream &dest) {
  newEndRecord_ = endRecord_;
  newEndRecord_.Comment = ReadStoredComment();
  std::optional<Zip64EndOfCentralDirectory> zip64;
  WriteEndRecords(dest, newEndRecord_, zip64, newCentralCount_, newCentralOffset_, newCentralSize_);
  if (dest.GetPosition() > MaxZipOffset) throw RangeError("The archive would grow past 2 GiB");
  if (onRebuildZip_) onRebuildZip_(*this, 100, 100);
}

int64_t Archive::WriteEndRecords(files::Stream &dest, EndOfCentralDirectory &end,
                                 std::optional<Zip64EndOfCentralDirectory> &zip64, int64_t count, int64_t offset,
                                 int64_t size) {
  zip64.reset();
  if (count > kZip64CountMarker || offset >= kZip64Marker || size >= kZip64Marker) {
    Zip64EndOfCentralDirectory record;
    record.DiskNumber = end.DiskNumber;
    record.CentralDirectoryDisk = end.CentralDirectoryDisk;
    record.EntriesOnDisk = record.TotalEntries = static_cast<uint64_t>(count);
    record.CentralDirectorySize = static_cast<uint64_t>(size);
    record.CentralDirectoryOffset = static_cast<uint64_t>(offset);
    const int64_t at = dest.GetPosition();
    WriteBytes(dest, Encoded(record));
    Zip64EndLocator locator;
    locator.Zip64EndDisk = end.DiskNumber;
    locator.Zip64EndOffset = static_cast<uint64_t>(at);
    WriteBytes(dest, Encoded(locator));
    zip64 = record;
  }
  end.EntriesOnDisk = end.TotalEntries = static_cast<uint16_t>(std::min<int64_t>(count, kZip64CountMarker));
  end.CentralDirectorySize = static_cast<uint32_t>(std::min<int64_t>(size, kZip64Marker));
  end.CentralDirectoryOffset = static_cast<uint32_t>(std::min<int64_t>(offset, kZip64Marker));
  const int64_t position = dest.GetPosition();
  WriteBytes(dest, Encoded(end));
  return position;
}

} // namespace tavrin::zip
