// Opens arbitrary bytes as an archive; when they open, removes an entry and
// adds one, in place or by rebuild, as the first byte chooses. Archive
// errors are expected; crashes, hangs and sanitizer reports are not.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "ZipArchive.h"

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto stream = std::make_unique<files::MemoryStream>();
  stream->WriteBuffer(data, static_cast<int64_t>(size));
  stream->SetPosition(0);
  const uint8_t mode = size > 0 ? data[0] : 0;

  zip::Archive zip;
  try {
    zip.OpenArchiveStream(std::move(stream));
    if (!zip.IsZipFile()) return 0;
    zip.SetSaveMethod((mode & 1) ? zip::SaveMode::kRebuildAll : zip::SaveMode::kFast);
    zip.SetStoreFolders((mode & 2) != 0);
    zip.SetCompressionType((mode & 4) ? zip::Compression::kNone : zip::Compression::kFast);
    (void)zip.Comment();
    (void)zip.FileNames();
    if (zip.Entries().Count() > 0) zip.Entries().RemoveEntry(zip.Entries().Count() / 2);
    files::MemoryStream added;
    added.WriteBuffer("fuzz entry data", 15);
    added.SetPosition(0);
    zip.AddStreamEntry((mode & 8) ? "dir\\added.txt" : "added.txt", added);
    if (mode & 16) zip.SetComment({"one", "two"});
  } catch (const Exception &) {}
  return 0;
}
