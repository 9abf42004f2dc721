// Decodes arbitrary bytes as each ZIP record. A record that decodes must
// encode back to exactly the bytes it was read from, and its size from
// SizeAt must agree; nothing may read past the input.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "ZipRecords.h"

using namespace tavrin::zip;

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename Record> void RoundTrip(ByteSpan input, std::optional<size_t> sizeAt) {
  const std::optional<Record> record = Record::Decode(input);
  if (!record) return;
  ByteVector out;
  record->Encode(out);
  Require(out.size() <= input.size());
  Require(std::equal(out.begin(), out.end(), input.begin()));
  if (sizeAt) Require(*sizeAt == out.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const ByteSpan input(data, size);
  RoundTrip<LocalFileHeader>(input, LocalFileHeader::SizeAt(input));
  RoundTrip<CentralDirectoryHeader>(input, CentralDirectoryHeader::SizeAt(input));
  RoundTrip<DataDescriptor>(input, std::nullopt);
  RoundTrip<Zip64DataDescriptor>(input, std::nullopt);
  RoundTrip<Zip64EndLocator>(input, std::nullopt);
  // The ZIP64 end record is written without extensible data.
  if (const auto end64 = Zip64EndOfCentralDirectory::Decode(input); end64 && end64->RecordSize == 44)
    RoundTrip<Zip64EndOfCentralDirectory>(input, std::nullopt);
  // The end record keeps a comment cut off by the end of the input, so its
  // encoding is the input only when the comment is whole; either way it
  // starts the same and never grows past the input.
  if (const auto end = EndOfCentralDirectory::Decode(input)) {
    ByteVector out;
    end->Encode(out);
    Require(out.size() <= size);
    Require(std::equal(out.begin(), out.begin() + 20, input.begin()));
    Require(std::equal(out.begin() + 22, out.end(), input.begin() + 22));
  }
  return 0;
}
