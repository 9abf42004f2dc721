// Record coding, CRC-32, MS-DOS dates and stored-name normalisation.
#include <algorithm>
#include <array>
#include <ctime>

#include "ByteReader.h"
#include "ByteWriter.h"
#include "ZipArchive.h"
#include "ZipErrors.h"
#include "ZipRecords.h"

namespace tavrin::zip {

namespace {

// String's length as a length field holds it; RangeError when it does not fit.
uint16_t Length16(const std::string &s, const char *what) {
  // The limit is inclusive: 65535 bytes pass and 65536 raise. The caller's wording in What opens
  // the message.
  if (s.size() > 0xFFFF) throw RangeError(std::string(what) + " is longer than 65535 bytes");
  return static_cast<uint16_t>(s.size());
}

// The lengths of the strings behind a header's fixed block.
struct TailLengths {
  uint16_t Name = 0, Extra = 0, Comment = 0;
  // Widened before adding, because three full lengths make 196605, far beyond what 16 bits hold.
  size_t Sum() const { return size_t{Name} + Extra + Comment; }
};

// The fields both entry headers hold, up to the name and extra lengths.
void ReadFields(bytes::Reader &in, EntryFields &f, TailLengths &lengths) {
  // The reads follow the file order, so moving one shifts every field after it. No read is checked
  // here; the callers ask the reader once, after their own last field.
  f.VersionNeeded = in.U16();
  f.Flags = in.U16();
  f.Method = in.U16();
  f.ModTime = in.U16();
  f.ModDate = in.U16();
  f.Crc32 = in.U32();
  f.CompressedSize = in.U32();
  f.UncompressedSize = in.U32();
  lengths.Name = in.U16();
  lengths.Extra = in.U16();
}

// The fields both entry headers hold; the lengths are checked beforehand.
void WriteFields(ByteVector &out, const EntryFields &f) {
  bytes::AppendU16(out, f.VersionNeeded);
  bytes::AppendU16(out, f.Flags);
  bytes::AppendU16(out, f.Method);
  bytes::AppendU16(out, f.ModTime);
  bytes::AppendU16(out, f.ModDate);
  bytes::AppendU32(out, f.Crc32);
  bytes::AppendU32(out, f.CompressedSize);
  bytes::AppendU32(out, f.UncompressedSize);
  // The casts would silently cut a longer length, leaving a header that disagrees with its
  // strings. This is why both Encode methods call CheckLengths before coming here.
  bytes::AppendU16(out, static_cast<uint16_t>(f.Name.size()));
  bytes::AppendU16(out, static_cast<uint16_t>(f.Extra.size()));
}

// Raises RangeError, before anything is written, for a name or extra field
// the format cannot count.
void CheckLengths(const EntryFields &f) {
  // The results are dropped; the calls are made for their exception alone.
  Length16(f.Name, "A stored name");
  Length16(f.Extra, "An extra field");
}

// The fixed block of a local header at the start of In.
std::optional<TailLengths> ReadLocalFixed(bytes::Reader &in, LocalFileHeader &h) {
  if (in.U32() != LocalFileHeader::kSignature) return std::nullopt;
  TailLengths lengths;
  ReadFields(in, h.Fields, lengths);
  // One check covers the signature and all the fields, and whatever was read from a range that is
  // too short is discarded with H.
  if (in.Failed()) return std::nullopt;
  return lengths;
}

// The fixed block of a central header at the start of In.
std::optional<TailLengths> ReadCentralFixed(bytes::Reader &in, CentralDirectoryHeader &h) {
  if (in.U32() != CentralDirectoryHeader::kSignature) return std::nullopt;
  TailLengths lengths;
  h.VersionMadeBy = in.U16();
  ReadFields(in, h.Fields, lengths);
  // The comment's length stands here, straight after the name and extra lengths, although its text
  // comes last in the record.
  lengths.Comment = in.U16();
  h.DiskNumberStart = in.U16();
  h.InternalAttributes = in.U16();
  h.ExternalAttributes = in.U32();
  h.LocalHeaderOffset = in.U32();
  if (in.Failed()) return std::nullopt;
  return lengths;
}

} // namespace

// ---- Local file header ----

std::optional<size_t> LocalFileHeader::SizeAt(ByteSpan bytes) {
  bytes::Reader in(bytes);
  LocalFileHeader h;
  const auto lengths = ReadLocalFixed(in, h);
  if (!lengths) return std::nullopt;
  // The result can exceed the range given, since the name and extra field need not be there yet. A
  // caller can so learn how much to read: a name of 8 bytes and no extra field give 38.
  return kFixedSize + lengths->Sum();
}

std::optional<LocalFileHeader> LocalFileHeader::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  LocalFileHeader h;
  const auto lengths = ReadLocalFixed(in, h);
  if (!lengths) return std::nullopt;
  h.Fields.Name = in.String(lengths->Name);
  h.Fields.Extra = in.String(lengths->Extra);
  // The fixed block was whole, but the name or extra field may still run past the end; unlike
  // SizeAt, this refuses such a range.
  if (in.Failed()) return std::nullopt;
  return h;
}

void LocalFileHeader::Encode(ByteVector &out) const {
  // Must stay ahead of the first append, or an exception would leave half a header in Out.
  CheckLengths(Fields);
  bytes::AppendU32(out, kSignature);
  WriteFields(out, Fields);
  bytes::AppendString(out, Fields.Name);
  bytes::AppendString(out, Fields.Extra);
}

// ---- Central directory header ----

std::optional<size_t> CentralDirectoryHeader::SizeAt(ByteSpan bytes) {
  bytes::Reader in(bytes);
  CentralDirectoryHeader h;
  const auto lengths = ReadCentralFixed(in, h);
  if (!lengths) return std::nullopt;
  return kFixedSize + lengths->Sum();
}

std::optional<CentralDirectoryHeader> CentralDirectoryHeader::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  CentralDirectoryHeader h;
  const auto lengths = ReadCentralFixed(in, h);
  if (!lengths) return std::nullopt;
  h.Fields.Name = in.String(lengths->Name);
  h.Fields.Extra = in.String(lengths->Extra);
  h.Comment = in.String(lengths->Comment);
  if (in.Failed()) return std::nullopt;
  return h;
}

void CentralDirectoryHeader::Encode(ByteVector &out) const {
  CheckLengths(Fields);
  // CheckLengths does not cover the comment, so it is measured here, also before Out is touched.
  const uint16_t commentLength = Length16(Comment, "A file comment");
  bytes::AppendU32(out, kSignature);
  bytes::AppendU16(out, VersionMadeBy);
  WriteFields(out, Fields);
  bytes::AppendU16(out, commentLength);
  bytes::AppendU16(out, DiskNumberStart);
  bytes::AppendU16(out, InternalAttributes);
  bytes::AppendU32(out, ExternalAttributes);
  bytes::AppendU32(out, LocalHeaderOffset);
  bytes::AppendString(out, Fields.Name);
  bytes::AppendString(out, Fields.Extra);
  bytes::AppendString(out, Comment);
}

// ---- Data descriptor ----

std::optional<DataDescriptor> DataDescriptor::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  // The format also permits descriptors without a signature; those give nothing here.
  if (in.U32() != kSignature) return std::nullopt;
  DataDescriptor d;
  d.Crc32 = in.U32();
  d.CompressedSize = in.U32();
  d.UncompressedSize = in.U32();
  if (in.Failed()) return std::nullopt;
  return d;
}

void DataDescriptor::Encode(ByteVector &out) const {
  bytes::AppendU32(out, kSignature);
  bytes::AppendU32(out, Crc32);
  bytes::AppendU32(out, CompressedSize);
  bytes::AppendU32(out, UncompressedSize);
}

// The signature is the same as that of the 32-bit form, so the bytes alone do not tell the two
// apart and the caller has to know which to expect. DataDescriptor::Decode would accept this
// record too, taking the upper half of CompressedSize for UncompressedSize.
std::optional<Zip64DataDescriptor> Zip64DataDescriptor::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  if (in.U32() != kSignature) return std::nullopt;
  Zip64DataDescriptor d;
  d.Crc32 = in.U32();
  d.CompressedSize = in.U64();
  d.UncompressedSize = in.U64();
  if (in.Failed()) return std::nullopt;
  return d;
}

void Zip64DataDescriptor::Encode(ByteVector &out) const {
  bytes::AppendU32(out, kSignature);
  bytes::AppendU32(out, Crc32);
  bytes::AppendU64(out, CompressedSize);
  bytes::AppendU64(out, UncompressedSize);
}

// ---- End of central directory ----

std::optional<EndOfCentralDirectory> EndOfCentralDirectory::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  if (in.U32() != kSignature) return std::nullopt;
  EndOfCentralDirectory e;
  e.DiskNumber = in.U16();
  e.CentralDirectoryDisk = in.U16();
  e.EntriesOnDisk = in.U16();
  e.TotalEntries = in.U16();
  e.CentralDirectorySize = in.U32();
  e.CentralDirectoryOffset = in.U32();
  const uint16_t commentLength = in.U16();
  if (in.Failed()) return std::nullopt;
  // The fixed block is checked first, so a failure there is not mistaken for a short comment. A
  // stated length of 100 with 40 bytes left gives a comment of 40 bytes, and Encode would then
  // write 40 as its length.
  e.Comment = in.String(std::min<size_t>(commentLength, in.Left()));
  return e;
}

void EndOfCentralDirectory::Encode(ByteVector &out) const {
  const uint16_t commentLength = Length16(Comment, "The archive comment");
  bytes::AppendU32(out, kSignature);
  bytes::AppendU16(out, DiskNumber);
  bytes::AppendU16(out, CentralDirectoryDisk);
  bytes::AppendU16(out, EntriesOnDisk);
  bytes::AppendU16(out, TotalEntries);
  bytes::AppendU32(out, CentralDirectorySize);
  bytes::AppendU32(out, CentralDirectoryOffset);
  bytes::AppendU16(out, commentLength);
  bytes::AppendString(out, Comment);
}

// ---- ZIP64 records ----

std::optional<ExtraBlock> FindExtraBlock(std::string_view extra, uint16_t id) {
  bytes::Reader in(ByteSpan(reinterpret_cast<const uint8_t *>(extra.data()), extra.size()));
  // Fewer than four bytes cannot hold another id and size, so a short remainder ends the search
  // without a result.
  while (in.Left() >= 4) {
    const uint16_t blockId = in.U16();
    const uint16_t size = in.U16();
    // Tested before the id, so that even a matching block is refused when its data would run past
    // the end of Extra.
    if (size > in.Left()) return std::nullopt;
    // The reader now stands on the block's data, so the offset counts from the start of Extra.
    // With a block of 5 data bytes in front, the second block's data start at 4 + 5 + 4 = 13.
    if (blockId == id) return ExtraBlock{in.Pos(), size};
    in.Skip(size);
  }
  return std::nullopt;
}

std::optional<Zip64EndOfCentralDirectory> Zip64EndOfCentralDirectory::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  if (in.U32() != kSignature) return std::nullopt;
  Zip64EndOfCentralDirectory e;
  // Kept as read and not compared with kFixedSize; a larger value means extensible data, which are
  // left unread.
  e.RecordSize = in.U64();
  e.VersionMadeBy = in.U16();
  e.VersionNeeded = in.U16();
  e.DiskNumber = in.U32();
  e.CentralDirectoryDisk = in.U32();
  e.EntriesOnDisk = in.U64();
  e.TotalEntries = in.U64();
  e.CentralDirectorySize = in.U64();
  e.CentralDirectoryOffset = in.U64();
  if (in.Failed()) return std::nullopt;
  return e;
}

void Zip64EndOfCentralDirectory::Encode(ByteVector &out) const {
  bytes::AppendU32(out, kSignature);
  // The signature and this field take 12 of the 56 bytes, leaving 44. The RecordSize member is not
  // used: a larger value from a decoded record would announce extensible data that are not written
  // here.
  bytes::AppendU64(out, kFixedSize - 12);
  bytes::AppendU16(out, VersionMadeBy);
  bytes::AppendU16(out, VersionNeeded);
  bytes::AppendU32(out, DiskNumber);
  bytes::AppendU32(out, CentralDirectoryDisk);
  bytes::AppendU64(out, EntriesOnDisk);
  bytes::AppendU64(out, TotalEntries);
  bytes::AppendU64(out, CentralDirectorySize);
  bytes::AppendU64(out, CentralDirectoryOffset);
}

std::optional<Zip64EndLocator> Zip64EndLocator::Decode(ByteSpan bytes) {
  bytes::Reader in(bytes);
  if (in.U32() != kSignature) return std::nullopt;
  Zip64EndLocator l;
  l.Zip64EndDisk = in.U32();
  l.Zip64EndOffset = in.U64();
  l.TotalDisks = in.U32();
  if (in.Failed()) return std::nullopt;
  return l;
}

void Zip64EndLocator::Encode(ByteVector &out) const {
  bytes::AppendU32(out, kSignature);
  bytes::AppendU32(out, Zip64EndDisk);
  bytes::AppendU64(out, Zip64EndOffset);
  bytes::AppendU32(out, TotalDisks);
}

// ---- CRC-32 ----

namespace {

// Eight tables: table 0 is the classic byte-at-a-time table; tables 1..7
// let the loop below fold eight bytes per step with the same result.
struct CrcTableSet {
  std::array<std::array<uint32_t, 256>, 8> T{};
  CrcTableSet() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      // One step per bit, lowest bit first, with the CRC-32 polynomial in its bit-reversed form.
      // For n = 128 seven shifts bring c to 1, and the eighth step gives 0xEDB88320.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      T[0][n] = c;
    }
    // T[t][n] is the effect of byte n followed by t zero bytes, each table being the one before it
    // moved on by one zero byte. Table 0 has to be complete first, because any of its entries may
    // be looked up here.
    for (uint32_t n = 0; n < 256; ++n)
      for (size_t t = 1; t < 8; ++t) T[t][n] = (T[t - 1][n] >> 8) ^ T[0][T[t - 1][n] & 0xFF];
  }
};

const CrcTableSet &CrcTables() {
  // Built on the first call; the language makes that initialisation happen once even with several
  // threads, and the tables are constant afterwards.
  static const CrcTableSet tables;
  return tables;
}

} // namespace

// Crc is 0 for a fresh sum or the result for the preceding bytes, so data can be summed in pieces.
// The inversion on entry undoes the one on return, which makes that chaining work; a size of 0
// returns Crc unchanged. The nine bytes "123456789" take one pass of the eight-byte loop and one
// of the single-byte loop, giving 0xCBF43926.
uint32_t CalculateCrc32(const void *data, size_t size, uint32_t crc) {
  const auto &T = CrcTables().T;
  const auto *p = static_cast<const uint8_t *>(data);
  uint32_t c = ~crc;
  while (size >= 8) {
    // Put together by shifts, so neither the machine's byte order nor the alignment of the data
    // matters. The cast keeps the top byte from being shifted into the sign of an int.
    const uint32_t lo = c ^ (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    // Each byte uses the table numbered by how many bytes of the group follow it: seven for p[0],
    // none for p[7]. The running sum is 32 bits wide and therefore mixes only with the first four.
    c = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^ T[3][p[4]] ^ T[2][p[5]] ^
        T[1][p[6]] ^ T[0][p[7]];
    p += 8;
    size -= 8;
  }
  while (size-- > 0) c = T[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

// ---- Dates ----

DateTime DateTime::Now() { return FromUnixTime(static_cast<int64_t>(std::time(nullptr))); }

DateTime DateTime::FromUnixTime(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // A time the system cannot convert gives a default DateTime.
  if (!localtime_r(&t, &tm)) return {};
  // The tm structure counts years from 1900 and months from 0. The result is in the local time
  // zone, as MS-DOS dates in ZIP files customarily are.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Packs hour, minute and half-seconds into 5, 6 and 5 bits, and year, month and day into 7, 4 and
// 5. 2024-03-15 13:45:30 gives the time 13 * 2048 + 45 * 32 + 15 = 0x6DAF and the date 44 * 512 +
// 3 * 32 + 15 = 0x586F. An odd second is rounded down. Only the year is brought into range; any
// other field out of range would spill into its neighbour's bits.
void DateTimeToZipDosDateTime(const DateTime &value, uint16_t &dosTime, uint16_t &dosDate) {
  DateTime v = value;
  // Seven bits of year reach from 1980 to 1980 + 127 = 2107. Dates outside become the nearest one
  // that can be stored, hence 58 as the last even second.
  if (v.Year < 1980)
    v = {1980, 1, 1, 0, 0, 0};
  else if (v.Year > 2107)
    v = {2107, 12, 31, 23, 59, 58};
  dosTime = static_cast<uint16_t>(v.Hour * 2048 + v.Minute * 32 + v.Second / 2);
  dosDate = static_cast<uint16_t>((v.Year - 1980) * 512 + v.Month * 32 + v.Day);
}

DateTime ZipDosDateTimeToDateTime(uint16_t dosTime, uint16_t dosDate) {
  DateTime v{1980 + dosDate / 512, dosDate / 32 % 16, dosDate % 32,
             dosTime / 2048,       dosTime / 32 % 64, 2 * (dosTime % 32)};
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The bit fields can hold more than a date allows: month 0 or 15, hour 31, or second 62. The
  // month has to pass before it is used as an index into days.
  if (v.Month < 1 || v.Month > 12 || v.Day < 1 || v.Hour > 23 || v.Minute > 59 || v.Second > 59) return {};
  // Within the years the date word can hold, 2100 is the one that the century rule turns into a
  // common year, so 29 February 2100 is refused.
  const bool leap = (v.Year % 4 == 0 && v.Year % 100 != 0) || v.Year % 400 == 0;
  const int monthDays = days[v.Month - 1] + (v.Month == 2 && leap ? 1 : 0);
  if (v.Day > monthDays) return {};
  return v;
}

// ---- Names ----

std::string NormalizeZipName(std::string_view name) {
  // Backslashes are turned first, since the searches below look for '/' alone. "C:\a\b" becomes
  // "C:/a/b" and then "a/b"; "\\srv\share\dir\f" ends as "dir/f".
  std::string s(name);
  for (char &c : s)
    if (c == '\\') c = '/';
  // A drive: everything up to the first ":/".
  if (auto p = s.find(":/"); p != std::string::npos) s.erase(0, p + 2);
  // A network path: up to "//", then the server and the share.
  if (auto p = s.find("//"); p != std::string::npos) {
    // A part without a '/' behind it stays, so "//srv/file" keeps "file".
    s.erase(0, p + 2);
    for (int part = 0; part < 2; ++part)
      if (auto q = s.find('/'); q != std::string::npos) s.erase(0, q + 1);
  }
  // No absolute names and no way out of the folder the archive is unpacked
  // into: leading '/' and every '.' and '..' segment go.
  const bool folder = !s.empty() && s.back() == '/';
  // Dropping ".." does not take the folder before it along: "a/../b" becomes "a/b". The result is
  // empty when no segment is left, as for "/" or "..".
  std::string result;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string_view segment(s.data() + start, end - start);
    const bool leadingEmpty = segment.empty() && result.empty();
    // A segment with a '/' behind it keeps that slash, and the last one is added bare. Empty
    // segments are dropped only while the result is still empty.
    if (!leadingEmpty && segment != "." && segment != ".." && end != s.size()) {
      result.append(segment);
      result.push_back('/');
    } else if (!leadingEmpty && segment != "." && segment != ".." && !segment.empty()) {
      result.append(segment);
    }
    start = end + 1;
  }
  // Happens when the last segment was a dropped "." or "..": "a/.." has left "a/", which would
  // otherwise pass for a folder name.
  if (!folder && !result.empty() && result.back() == '/') result.pop_back();
  return result;
}

} // namespace tavrin::zip
