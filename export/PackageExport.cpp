#include "PackageExport.h"

#include <cstdio>
#include <memory>

#include "Platform.h"
#include "Streams.h"
#include "FileOps.h"
#include "TextFiles.h"
#include "FileStream.h"
#include "ZipArchive.h"

namespace tavrin::exporter {

namespace {

// A package known under several names keeps them: the complete new
// package is copied over it once its space is reserved (a kill during the
// copy can still cut it).
void CopyOver(int package, files::FileStream &target) {
  files::HandleStream source(package);
  const int64_t size = source.GetSize();
  if (!os::ReserveFileSpace(target.Handle(), size))
    throw WriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
  if (!os::CopyFileRange(package, 0, target.Handle(), 0, size))
    throw WriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
  target.SetSize(size);
  if (!os::FlushFileBuffers(target.Handle()))
    throw WriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
}

} // namespace

std::string ArchiveName(const std::string &fileName) {
  size_t dot = fileName.find_last_of(".\\/:");
  if (dot != std::string::npos && fileName[dot] == '.') return fileName.substr(0, dot) + ".zip";
  return fileName + ".zip";
}

std::vector<std::string> WritePackage(const AttributesEditor &editor, const std::u16string &fileName,
                                      const std::u16string &data, const std::string &movie,
                                      const std::string &appFolder) {
  // The archive file is a path and the stored name an archive name: both
  // UTF-8, whatever the ANSI code page.
  const std::string archiveName = ArchiveName(os::WideToMultiByte(os::CP_UTF8, fileName));
  const std::string storedDataName = os::WideToMultiByte(os::CP_UTF8, fileName);
  std::vector<std::string> missing;

  // The package is built whole in a new file beside the old one, which it
  // replaces only once complete: a failure leaves the old package as it was.
  // An existing package is opened first, so that one that is read-only or
  // held by another program is refused as before.
  std::unique_ptr<files::FileStream> existing;
  if (files::FileExists(archiveName))
    existing = std::make_unique<files::FileStream>(os::MultiByteToWide(os::CP_UTF8, archiveName),
                                                   os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                                   os::OPEN_EXISTING, 0, nullptr, 0, 1, 0);
  os::ReplacementFile file(archiveName, os::FILE_SHARE_READ);
  if (!file.IsOpen())
    throw FileCreateError(files::FileOpenErrorText(true, archiveName, os::SysErrorMessage(file.Error()), file.Error()));
  zip::Archive zip;
  {
    auto archive = std::make_unique<files::HandleStream>(file.Handle());
    zip::Archive::WriteEmptyArchive(*archive);
    zip.OpenArchiveStream(std::move(archive));
  }
  files::MemoryStream stream;

  files::SaveStringToStream(editor.BuildResourceXml(), &stream);
  stream.Seek(0, files::SeekOrigin::kBeginning);
  zip.AddStreamEntry(ResourceFileName, stream);

  std::string manifest = FindSupportFile(ManifestFileName, appFolder);
  if (IsFile(manifest))
    zip.AddFileEntry(manifest, ManifestFileName);
  else
    missing.push_back(ManifestFileName);

  // The movie is found where the player was given it: a relative setting
  // lies beside the executable. It is stored under the setting (8-bit text
  // of the settings file) as UTF-8, like every name of the archive.
  const std::string movieName = Utf8FromAnsi(movie);
  std::string moviePath = movieName;
  if (!files::IsAbsolutePath(moviePath)) moviePath = files::CombinePath(appFolder, moviePath);
  if (!movie.empty() && files::FileExists(moviePath))
    zip.AddFileEntry(moviePath, movieName);
  else
    missing.push_back(movie);

  stream.Clear();
  files::SaveWideStringToStream(data, &stream, files::TextEncoding::kUtf16, true);
  stream.Seek(0, files::SeekOrigin::kBeginning);
  zip.AddStreamEntry(storedDataName, stream);
  zip.CloseArchive();
  if (existing && os::LinkCount(existing->Handle()) > 1)
    CopyOver(file.Handle(), *existing);
  else if (!file.Commit()) {
    const uint32_t code = os::GetLastError();
    throw FileCreateError(files::FileOpenErrorText(true, archiveName, os::SysErrorMessage(code), code));
  }
  return missing;
}

std::string MissingFilesMessage(const std::vector<std::string> &missing) {
  const std::string format = Ansi(MissingFileText);
  const size_t at = format.find("%s");
  std::string message;
  for (const std::string &name : missing) {
    if (!message.empty()) message += '\n';
    message += format.substr(0, at) + name + format.substr(at + 2);
  }
  return message;
}

} // namespace tavrin::exporter
