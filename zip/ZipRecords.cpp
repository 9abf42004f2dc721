// Record layouts, CRC-32, MS-DOS dates and stored-name normalisation.
#include <array>
#include <ctime>

#include "ZipArchive.h"

namespace tavrin::zip {

namespace {

void Put16(uint8_t *&p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p += 2;
}
void Put32(uint8_t *&p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  p += 4;
}
uint16_t Get16(const uint8_t *&p) {
  const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  p += 2;
  return v;
}
uint32_t Get32(const uint8_t *&p) {
  const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  p += 4;
  return v;
}

}  // namespace

void LocalFileHeader::EncodeFixed(uint8_t *out) const {
  uint8_t *p = out;
  Put32(p, LocalFileHeaderSignature);
  Put16(p, VersionNeededToExtract);
  Put16(p, GeneralPurposeBitFlag);
  Put16(p, CompressionMethod);
  Put16(p, LastModFileTime);
  Put16(p, LastModFileDate);
  Put32(p, Crc32);
  Put32(p, CompressedSize);
  Put32(p, UncompressedSize);
  Put16(p, FilenameLength);
  Put16(p, ExtraFieldLength);
}

void LocalFileHeader::DecodeFixed(const uint8_t *in) {
  const uint8_t *p = in;
  LocalFileHeaderSignature = Get32(p);
  VersionNeededToExtract = Get16(p);
  GeneralPurposeBitFlag = Get16(p);
  CompressionMethod = Get16(p);
  LastModFileTime = Get16(p);
  LastModFileDate = Get16(p);
  Crc32 = Get32(p);
  CompressedSize = Get32(p);
  UncompressedSize = Get32(p);
  FilenameLength = Get16(p);
  ExtraFieldLength = Get16(p);
}

void CentralDirectoryHeader::EncodeFixed(uint8_t *out) const {
  uint8_t *p = out;
  Put32(p, CentralFileHeaderSignature);
  Put16(p, VersionMadeBy);
  Put16(p, VersionNeededToExtract);
  Put16(p, GeneralPurposeBitFlag);
  Put16(p, CompressionMethod);
  Put16(p, LastModFileTime);
  Put16(p, LastModFileDate);
  Put32(p, Crc32);
  Put32(p, CompressedSize);
  Put32(p, UncompressedSize);
  Put16(p, FilenameLength);
  Put16(p, ExtraFieldLength);
  Put16(p, FileCommentLength);
  Put16(p, DiskNumberStart);
  Put16(p, InternalFileAttributes);
  Put32(p, ExternalFileAttributes);
  Put32(p, RelativeOffsetOfLocalHeader);
}

void CentralDirectoryHeader::DecodeFixed(const uint8_t *in) {
  const uint8_t *p = in;
  CentralFileHeaderSignature = Get32(p);
  VersionMadeBy = Get16(p);
  VersionNeededToExtract = Get16(p);
  GeneralPurposeBitFlag = Get16(p);
  CompressionMethod = Get16(p);
  LastModFileTime = Get16(p);
  LastModFileDate = Get16(p);
  Crc32 = Get32(p);
  CompressedSize = Get32(p);
  UncompressedSize = Get32(p);
  FilenameLength = Get16(p);
  ExtraFieldLength = Get16(p);
  FileCommentLength = Get16(p);
  DiskNumberStart = Get16(p);
  InternalFileAttributes = Get16(p);
  ExternalFileAttributes = Get32(p);
  RelativeOffsetOfLocalHeader = Get32(p);
}

void CentralDirectoryHeader::AppendTo(std::string &out) const {
  uint8_t fixed[ZipCentralHeaderSize];
  EncodeFixed(fixed);
  out.append(reinterpret_cast<const char *>(fixed), sizeof fixed);
  if (FilenameLength != 0) out.append(FileName);
  if (ExtraFieldLength != 0) out.append(ExtraField);
  if (FileCommentLength != 0) out.append(FileComment);
}

void EndOfCentralDirectory::EncodeFixed(uint8_t *out) const {
  uint8_t *p = out;
  Put32(p, EndOfCentralDirSignature);
  Put16(p, NumberOfThisDisk);
  Put16(p, NumberOfTheDiskWithTheStart);
  Put16(p, TotalEntriesOnThisDisk);
  Put16(p, TotalEntries);
  Put32(p, SizeOfTheCentralDirectory);
  Put32(p, OffsetOfStartOfCentralDirectory);
  Put16(p, ZipFileCommentLength);
}

void EndOfCentralDirectory::DecodeFixed(const uint8_t *in) {
  const uint8_t *p = in;
  EndOfCentralDirSignature = Get32(p);
  NumberOfThisDisk = Get16(p);
  NumberOfTheDiskWithTheStart = Get16(p);
  TotalEntriesOnThisDisk = Get16(p);
  TotalEntries = Get16(p);
  SizeOfTheCentralDirectory = Get32(p);
  OffsetOfStartOfCentralDirectory = Get32(p);
  ZipFileCommentLength = Get16(p);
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
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      T[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
      for (size_t t = 1; t < 8; ++t) T[t][n] = (T[t - 1][n] >> 8) ^ T[0][T[t - 1][n] & 0xFF];
  }
};

const CrcTableSet &CrcTables() {
  static const CrcTableSet tables;
  return tables;
}

}  // namespace

uint32_t CalculateCrc32(const void *data, size_t size, uint32_t crc) {
  const auto &T = CrcTables().T;
  const auto *p = static_cast<const uint8_t *>(data);
  uint32_t c = ~crc;
  while (size >= 8) {
    const uint32_t lo = c ^ (p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    c = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
        T[3][p[4]] ^ T[2][p[5]] ^ T[1][p[6]] ^ T[0][p[7]];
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
  if (!localtime_r(&t, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void DateTimeToZipDosDateTime(const DateTime &value, uint16_t &dosTime, uint16_t &dosDate) {
  DateTime v = value;
  if (v.Year < 1980) v = {1980, 1, 1, 0, 0, 0};
  else if (v.Year > 2107) v = {2107, 12, 31, 23, 59, 58};
  dosTime = static_cast<uint16_t>(v.Hour * 2048 + v.Minute * 32 + v.Second / 2);
  dosDate = static_cast<uint16_t>((v.Year - 1980) * 512 + v.Month * 32 + v.Day);
}

DateTime ZipDosDateTimeToDateTime(uint16_t dosTime, uint16_t dosDate) {
  DateTime v{1980 + dosDate / 512, dosDate / 32 % 16, dosDate % 32,
                 dosTime / 2048,       dosTime / 32 % 64, 2 * (dosTime % 32)};
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (v.Month < 1 || v.Month > 12 || v.Day < 1 || v.Hour > 23 || v.Minute > 59 || v.Second > 59)
    return {};
  const bool leap = (v.Year % 4 == 0 && v.Year % 100 != 0) || v.Year % 400 == 0;
  const int monthDays = days[v.Month - 1] + (v.Month == 2 && leap ? 1 : 0);
  if (v.Day > monthDays) return {};
  return v;
}

// ---- Names ----

std::string NormalizeZipName(std::string_view name) {
  std::string s(name);
  for (char &c : s)
    if (c == '\\') c = '/';
  // A drive: everything up to the first ":/".
  if (auto p = s.find(":/"); p != std::string::npos) s.erase(0, p + 2);
  // A network path: up to "//", then the server and the share.
  if (auto p = s.find("//"); p != std::string::npos) {
    s.erase(0, p + 2);
    for (int part = 0; part < 2; ++part)
      if (auto q = s.find('/'); q != std::string::npos) s.erase(0, q + 1);
  }
  // No absolute names and no way out of the folder the archive is unpacked
  // into: leading '/' and every '.' and '..' segment go.
  const bool folder = !s.empty() && s.back() == '/';
  std::string result;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string::npos) end = s.size();
    const std::string_view segment(s.data() + start, end - start);
    const bool leadingEmpty = segment.empty() && result.empty();
    if (!leadingEmpty && segment != "." && segment != ".." && end != s.size()) {
      result.append(segment);
      result.push_back('/');
    } else if (!leadingEmpty && segment != "." && segment != ".." && !segment.empty()) {
      result.append(segment);
    }
    start = end + 1;
  }
  if (!folder && !result.empty() && result.back() == '/') result.pop_back();
  return result;
}

}  // namespace tavrin::zip
