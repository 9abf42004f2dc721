#include "PackageExport.h"

#include <cstdio>
#include <memory>

#include "Platform.h"
#include "RuvClasses.h"
#include "RuvFileUtil.h"
#include "RuvStrmUtil.h"
#include "RuvWinFileStream.h"
#include "ZipArchive.h"

namespace {

// A package known under several names keeps them: the complete new
// package is copied over it once its space is reserved (a kill during the
// copy can still cut it).
void CopyOver(int package, TRuvWinFileStream &target) {
  THandleStream source(package);
  const int64_t size = source.GetSize();
  if (!os::ReserveFileSpace(target.Handle(), size))
    throw EWriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
  if (!os::CopyFileRange(package, 0, target.Handle(), 0, size))
    throw EWriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
  target.SetSize(size);
  if (!os::FlushFileBuffers(target.Handle()))
    throw EWriteError("Stream write error: " + os::SysErrorMessage(os::GetLastError()));
}

}  // namespace

AnsiString TPackageExport::ArchiveName(const AnsiString &fileName) {
  size_t dot = fileName.find_last_of(".\\/:");
  if (dot != AnsiString::npos && fileName[dot] == '.')
    return fileName.substr(0, dot) + ".zip";
  return fileName + ".zip";
}

std::vector<AnsiString> TPackageExport::WritePackage(const TFormAttributesEditor &editor,
                                                     const WideString &fileName, const WideString &data,
                                                     const AnsiString &movie, const AnsiString &appFolder) {
  // The archive file is a path (UTF-8 on this system); the stored name is
  // the text in the ANSI code page, as archive names are.
  const AnsiString archiveName = ArchiveName(os::WideToMultiByte(os::CP_UTF8, fileName));
  const AnsiString storedDataName = os::WideToMultiByte(os::GetACP(), fileName);
  std::vector<AnsiString> missing;

  // The package is built whole in a new file beside the old one, which it
  // replaces only once complete: a failure leaves the old package as it was.
  // An existing package is opened first, so that one that is read-only or
  // held by another program is refused as before.
  std::unique_ptr<TRuvWinFileStream> existing;
  if (TRuvFileUtil::FileExists(archiveName))
    existing = std::make_unique<TRuvWinFileStream>(os::MultiByteToWide(os::CP_UTF8, archiveName),
                                                   os::GENERIC_READ | os::GENERIC_WRITE, os::FILE_SHARE_READ,
                                                   os::OPEN_EXISTING, 0, nullptr, 0, 1, 0);
  os::ReplacementFile file(archiveName, os::FILE_SHARE_READ);
  if (!file.IsOpen())
    throw EFCreateError(FileOpenErrorText(true, archiveName, os::SysErrorMessage(file.Error()), file.Error()));
  TZipArchive zip;
  {
    auto archive = std::make_unique<THandleStream>(file.Handle());
    TZipArchive::WriteEmptyArchive(*archive);
    zip.OpenArchiveStream(std::move(archive));
  }
  TMemoryStream stream;

  TRuvStrmUtil::SaveStringToStream(editor.BuildResourceXml(), &stream);
  stream.Seek(0, soBeginning);
  zip.AddStreamEntry(TExportSupport::ResourceFileName, stream);

  AnsiString manifest = TExportSupport::FindSupportFile(TExportSupport::ManifestFileName, appFolder);
  if (TExportSupport::IsFile(manifest))
    zip.AddFileEntry(manifest, TExportSupport::ManifestFileName);
  else
    missing.push_back(TExportSupport::ManifestFileName);

  // The movie is found where the player was given it: a relative setting
  // lies beside the executable. It is stored under the raw setting.
  AnsiString moviePath = movie;
  if (!TRuvFileUtil::IsAbsolutePath(moviePath))
    moviePath = TRuvFileUtil::CombinePath(appFolder, moviePath);
  if (!movie.empty() && TRuvFileUtil::FileExists(moviePath))
    zip.AddFileEntry(moviePath, movie);
  else
    missing.push_back(movie);

  stream.Clear();
  TRuvStrmUtil::SaveWideStringToStream(data, &stream, csUnicode, true);
  stream.Seek(0, soBeginning);
  zip.AddStreamEntry(storedDataName, stream);
  zip.CloseArchive();
  if (existing && os::LinkCount(existing->Handle()) > 1)
    CopyOver(file.Handle(), *existing);
  else if (!file.Commit()) {
    const uint32_t code = os::GetLastError();
    throw EFCreateError(FileOpenErrorText(true, archiveName, os::SysErrorMessage(code), code));
  }
  return missing;
}

AnsiString TPackageExport::MissingFilesMessage(const std::vector<AnsiString> &missing) {
  const AnsiString format = TExportSupport::Ansi(MissingFileText);
  const size_t at = format.find("%s");
  AnsiString message;
  for (const AnsiString &name : missing) {
    if (!message.empty())
      message += '\n';
    message += format.substr(0, at) + name + format.substr(at + 2);
  }
  return message;
}
