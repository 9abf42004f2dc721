#include "PackageExport.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

#include "Platform.h"
#include "Streams.h"
#include "FileOps.h"
#include "Names.h"
#include "ScormManifest.h"
#include "TextFiles.h"
#include "FileStream.h"
#include "WebLauncher.h"
#include "ZipArchive.h"
#include "swf/SwfRewriter.h"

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

namespace {

// An entry name without the '/' that ends a folder's.
std::string Bare(const std::string &entry) { return entry.ends_with('/') ? entry.substr(0, entry.size() - 1) : entry; }

// "%s" of a message in UTF-8 replaced by Reason, in the ANSI code page.
std::string Problem(const char *format, const std::string &reason) {
  std::string text = format;
  const size_t at = text.find("%s");
  return Ansi(text.substr(0, at) + reason + text.substr(at + 2));
}

// The launcher of the card whose movie is at MoviePath (empty: none).
std::optional<Launcher> PrepareCardLauncher(const std::string &moviePath, const std::vector<std::string> &firstNames,
                                            const PackageOptions &options, ScormVersion scorm,
                                            std::vector<std::string> &problems) {
  if (moviePath.empty()) {
    problems.push_back(Problem(NoLauncherText, "нет ролика"));
    return std::nullopt;
  }
  std::string movie;
  if (FindWebPlayerFiles() && !os::ReadWholeFile(moviePath, movie, swf::Movie::MaxFileSize)) {
    problems.push_back(Problem(NoLauncherText, "не удаётся прочитать ролик"));
    return std::nullopt;
  }
  return PrepareLauncher(std::move(movie), firstNames, options.SettingsFile, problems, scorm);
}

} // namespace

std::optional<Launcher> PreparePlayer(std::vector<std::string> &problems) {
  std::string searched;
  std::optional<WebPlayerFiles> files = FindWebPlayerFiles(&searched);
  if (!files) {
    problems.push_back(Problem(NoLauncherText, "не найден проигрыватель (искали в: " + searched + ")"));
    return std::nullopt;
  }
  Launcher launcher;
  launcher.Prebuilt = std::make_shared<zip::Archive>();
  zip::Archive &prebuilt = *launcher.Prebuilt;
  const std::string damaged = Problem(NoLauncherText, "проигрыватель повреждён (" + files->Archive + ")");
  try {
    prebuilt.OpenArchive(files->Archive, true);
  } catch (const Exception &) {
    problems.push_back(damaged);
    return std::nullopt;
  }
  if (!prebuilt.IsZipFile() || prebuilt.HasBadEntries() ||
      prebuilt.Entries().IndexOfName(std::string(PlayerFolderName) + "ruffle.js") < 0) {
    problems.push_back(damaged);
    return std::nullopt;
  }
  for (int i = 0; i < prebuilt.Entries().Count(); ++i) {
    const zip::Entry &entry = prebuilt.Entries()[i];
    if (!entry.Name().starts_with(PlayerFolderName)) continue;
    launcher.PlayerEntries.push_back(i);
    if (entry.IsFolder()) continue;
    // A packed file's script: the player reads the file from it.
    const std::string &name = entry.Name();
    const std::string file = name.substr(0, name.size() - std::string_view(PackedScriptSuffix).size());
    if (!name.ends_with(PackedScriptSuffix) || !IsPackedPlayerFile(file)) continue;
    launcher.Packed.emplace_back(file, name);
    if (file.starts_with(FontFolderName)) {
      const std::string family = WebFontFamily(files::ExtractFileName(file, true));
      if (!family.empty()) launcher.Fonts.push_back({file, family});
    }
  }
  return launcher;
}

std::optional<Launcher> PrepareLauncher(std::string movie, const std::vector<std::string> &firstNames,
                                        const std::string &settingsFile, std::vector<std::string> &problems,
                                        ScormVersion scorm) {
  std::optional<Launcher> player = PreparePlayer(problems);
  if (!player) return std::nullopt;
  Launcher launcher = std::move(*player);
  zip::Archive &prebuilt = *launcher.Prebuilt;
  std::vector<std::string> pageNames{LaunchPageName};
  pageNames.insert(pageNames.end(), std::begin(PageScriptNames), std::end(PageScriptNames));
  if (scorm != ScormVersion::kNone) pageNames.push_back(ScormScriptName);
  pageNames.push_back(TextTablesName);
  for (const std::string &name : pageNames) {
    const int index = prebuilt.Entries().IndexOfName(name);
    if (index < 0) {
      problems.push_back(Problem(NoLauncherText, "проигрыватель повреждён (" + prebuilt.FileName() + ")"));
      return std::nullopt;
    }
    launcher.PageEntries.push_back(index);
  }
  launcher.Scorm = scorm;
  // The movie answers on the line after each fscommand when it can be
  // rewritten; otherwise the page answers a frame later.
  swf::RewriteResult rewritten =
      swf::Rewrite(swf::ByteView(reinterpret_cast<const uint8_t *>(movie.data()), movie.size()));
  launcher.Synchronous = rewritten.FSCommandsRewritten;
  launcher.Movie = rewritten.Changed ? std::string(rewritten.Data.begin(), rewritten.Data.end()) : std::move(movie);

  launcher.Names = pageNames;
  launcher.Names.insert(launcher.Names.end(), {CardDescriptionName, WebMovieName});
  if (IsFile(settingsFile)) {
    launcher.Settings = settingsFile;
    launcher.Names.push_back(WebSettingsName);
  }
  launcher.Names.push_back(CardFilesScriptName);
  for (int index : launcher.PlayerEntries)
    if (!prebuilt.Entries()[index].IsFolder()) launcher.Names.push_back(prebuilt.Entries()[index].Name());

  // A card file under a launcher's name would be replaced by it, and a
  // file and a folder of one name cannot both be unpacked.
  const std::vector<std::string> cardNames = PackageEntryNames(firstNames);
  for (const std::string &name : PackageEntryNames(launcher.Names)) {
    for (const std::string &cardName : cardNames) {
      if (text::SameNameUtf8(Bare(name), Bare(cardName))) {
        problems.push_back(Problem(NoLauncherText, "имя \"" + Bare(name) + "\" занято файлами карты"));
        return std::nullopt;
      }
    }
  }
  return launcher;
}

void LeavePlayerOut(Launcher &launcher, const std::string &url) {
  launcher.PlayerUrl = url;
  std::erase_if(launcher.Names, [](const std::string &name) { return name.starts_with(PlayerFolderName); });
}

void AddLauncher(const Launcher &launcher, const LauncherCard &card, const LauncherWriter &writer) {
  // The page, its scripts and the tables, as built.
  for (int index : launcher.PageEntries) writer.Copy(*launcher.Prebuilt, index);

  // The card's own entries, and the packed copy of its files.
  std::vector<std::pair<std::string, std::string>> cardFiles = card.Files;
  CardDescription description;
  description.Identifier = card.Identifier;
  description.Title = card.Title;
  description.Synchronous = launcher.Synchronous;
  description.HasSettings = !launcher.Settings.empty();
  description.CodePage = card.CodePage;
  description.Scorm = ScormVersionName(launcher.Scorm);
  description.Player = launcher.PlayerUrl;
  description.Files = card.Entries;
  description.Fonts = launcher.Fonts;
  description.Packed = launcher.Packed;
  const std::string json = CardDescriptionJson(description);
  writer.AddText(CardDescriptionName, json);
  cardFiles.emplace_back(CardDescriptionName, json);
  writer.AddText(WebMovieName, launcher.Movie);
  cardFiles.emplace_back(WebMovieName, launcher.Movie);
  if (!launcher.Settings.empty()) {
    writer.AddFile(launcher.Settings, WebSettingsName);
    std::string bytes;
    if (os::ReadWholeFile(launcher.Settings, bytes, swf::Movie::MaxFileSize))
      cardFiles.emplace_back(WebSettingsName, std::move(bytes));
  }
  {
    std::vector<PackedFile> packed;
    for (const auto &[storedName, bytes] : cardFiles) packed.push_back({storedName, bytes});
    writer.AddPacked(CardFilesScriptName, packed);
  }
  if (launcher.PlayerUrl.empty()) AddPlayer(launcher, writer);
}

void AddPlayer(const Launcher &launcher, const LauncherWriter &writer) {
  // The web player and its fonts, as built.
  for (int index : launcher.PlayerEntries) writer.Copy(*launcher.Prebuilt, index);
}

namespace {

// Reports the compression of entries of at least this size.
constexpr int64_t kLongEntry = 1 << 20;

} // namespace

void CheckDataFileName(const std::u16string &fileName, const std::string &movie) {
  // The names as the package stores them (WritePackage): the data file's
  // and the movie setting's as UTF-8, with the folder entries before them.
  std::vector<std::string> ownNames{ResourceFileName, ManifestFileName};
  if (!movie.empty()) ownNames.push_back(Utf8FromAnsi(movie));
  const std::vector<std::string> dataEntries = PackageEntryNames({os::WideToMultiByte(os::CP_UTF8, fileName)});
  for (const std::string &own : PackageEntryNames(ownNames)) {
    for (const std::string &entry : dataEntries) {
      // A folder the data shares with the movie is no clash.
      const bool bothFolders = own.ends_with('/') && entry.ends_with('/');
      if (!bothFolders && !own.empty() && text::SameNameUtf8(Bare(own), Bare(entry)))
        throw PackageNameError(Format(Ansi(DataNameTakenText), {Ansi(dataEntries.back()), Ansi(own)}));
    }
  }
}

std::string PackageResult::Message() const {
  std::string message = MissingFilesMessage(Missing);
  for (const std::string &problem : Problems) message += (message.empty() ? "" : "\n") + problem;
  return message;
}

PackageResult WritePackage(const AttributesEditor &editor, const std::u16string &fileName, const std::u16string &data,
                           const std::string &movie, const std::string &appFolder, const PackageOptions &options) {
  // The archive file is a path and the stored name an archive name: both
  // UTF-8, whatever the ANSI code page.
  const std::string archiveName = ArchiveName(os::WideToMultiByte(os::CP_UTF8, fileName));
  const std::string storedDataName = os::WideToMultiByte(os::CP_UTF8, fileName);
  CheckDataFileName(fileName, movie);
  PackageResult result;

  // The metadata first: a missing template fails the export before any file
  // is touched.
  const std::string identifier = AttributesEditor::NewResourceGuid();
  const std::string resourceXml = editor.BuildResourceXml(identifier);

  const std::string manifest = FindSupportFile(ManifestFileName, appFolder);
  const bool haveManifest = IsFile(manifest);
  // The movie is found where the player was given it: a relative setting
  // lies beside the executable. It is stored under the setting (8-bit text
  // of the settings file) as UTF-8, like every name of the archive.
  const std::string movieName = Utf8FromAnsi(movie);
  std::string moviePath = movieName;
  if (!files::IsAbsolutePath(moviePath)) moviePath = files::CombinePath(appFolder, moviePath);
  const bool haveMovie = !movie.empty() && files::FileExists(moviePath);

  std::vector<std::string> names{ResourceFileName};
  if (haveManifest) names.push_back(ManifestFileName);
  if (haveMovie) names.push_back(movieName);
  names.push_back(storedDataName);
  std::optional<ScormVersion> scorm = ParseScormVersion(options.Scorm);
  if (!scorm) {
    result.Problems.push_back(Problem(UnknownScormText, Utf8FromAnsi(options.Scorm)));
    scorm = ScormVersion::kNone;
  }
  std::optional<Launcher> launcher;
  if (options.WebPlayer || *scorm != ScormVersion::kNone)
    launcher = PrepareCardLauncher(haveMovie ? moviePath : std::string(), names, options, *scorm, result.Problems);
  if (launcher) names.insert(names.end(), launcher->Names.begin(), launcher->Names.end());
  const std::vector<std::string> entries = PackageEntryNames(names);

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
  std::string current;
  int shown = -1;
  int first = 0; // the archive's compression of the current entry reports from here to 100
  if (options.Progress) {
    zip.SetOnCompressFile([&](zip::Archive &, int64_t done, int64_t total) {
      if (total < kLongEntry) return;
      const int percent = first + static_cast<int>(done * (100 - first) / total);
      if (percent != shown) options.Progress(current, shown = percent);
    });
  }
  files::MemoryStream stream;
  auto addText = [&](const std::string &storedName, const std::string &text) {
    stream.Clear();
    files::SaveStringToStream(text, &stream);
    stream.Seek(0, files::SeekOrigin::kBeginning);
    zip.AddStreamEntry(storedName, stream);
  };
  // The card's files as stored, under their entry names, for their packed
  // copy (CardFilesScriptName).
  std::vector<std::pair<std::string, std::string>> cardFiles;
  auto keep = [&](const std::string &storedName, std::string bytes) {
    if (launcher) cardFiles.emplace_back(zip::NormalizeZipName(storedName), std::move(bytes));
  };
  auto keepFile = [&](const std::string &path, const std::string &storedName) {
    std::string bytes;
    if (launcher && os::ReadWholeFile(path, bytes, swf::Movie::MaxFileSize)) keep(storedName, std::move(bytes));
  };
  // A script of packed files: reported as one long entry, packing then
  // storing it.
  auto addPacked = [&](const std::string &storedName, const std::vector<PackedFile> &packed) {
    current = storedName;
    shown = -1;
    const std::string script = PackedScript(packed, [&](int64_t done, int64_t total) {
      if (!options.Progress || total < kLongEntry) return;
      const int percent = static_cast<int>(done * 90 / total);
      if (percent != shown) options.Progress(current, shown = percent);
    });
    const int packedShown = shown;
    first = std::max(shown, 0);
    addText(storedName, script);
    first = 0;
    if ((packedShown >= 0 || shown >= 0) && shown < 100) options.Progress(current, 100);
  };
  auto addFile = [&](const std::string &path, const std::string &storedName) {
    current = storedName;
    shown = -1;
    zip.AddFileEntry(path, storedName);
    if (shown >= 0 && shown < 100) options.Progress(current, 100);
  };
  // An entry copied as stored takes no time to compress: a long one is
  // reported done.
  auto copy = [&](zip::Archive &source, int index) {
    const zip::Entry *entry = zip.Entries().CopyEntry(source, index);
    if (options.Progress && entry && static_cast<int64_t>(entry->UncompressedSize()) >= kLongEntry)
      options.Progress(entry->Name(), 100);
  };

  addText(ResourceFileName, resourceXml);
  keep(ResourceFileName, resourceXml);

  if (!haveManifest) {
    result.Missing.push_back(ManifestFileName);
  } else if (!launcher) {
    addFile(manifest, ManifestFileName);
  } else {
    std::string text;
    files::LoadStringFromFile(os::MultiByteToWide(os::CP_UTF8, manifest), text, 5, 500);
    try {
      text = ScormManifest(LaunchingManifest(text, entries), *scorm);
    } catch (const ManifestError &e) {
      result.Problems.push_back(Problem(ManifestNotLaunchingText, e.Message()));
    }
    addText(ManifestFileName, text);
    keep(ManifestFileName, text);
  }

  if (haveMovie) {
    addFile(moviePath, movieName);
    keepFile(moviePath, movieName);
  } else {
    result.Missing.push_back(movie);
  }

  stream.Clear();
  files::SaveWideStringToStream(data, &stream, files::TextEncoding::kUtf16, true);
  stream.Seek(0, files::SeekOrigin::kBeginning);
  zip.AddStreamEntry(storedDataName, stream);
  keep(storedDataName, std::string(stream.Data().begin(), stream.Data().end()));

  if (launcher) {
    LauncherCard card;
    card.Identifier = identifier;
    card.Title = Utf8FromAnsi(editor.Title());
    card.CodePage = os::GetACP();
    card.Entries = entries;
    card.Files = std::move(cardFiles);
    AddLauncher(*launcher, card, {addFile, addText, addPacked, copy});
  }
  zip.CloseArchive();
  if (existing && os::LinkCount(existing->Handle()) > 1) {
    CopyOver(file.Handle(), *existing);
    return result;
  }
  // Where the system will not replace a file held open, the old package is
  // let go first.
  if (!os::kReplacesHeldFiles) existing.reset();
  if (!file.Commit()) {
    const uint32_t code = os::GetLastError();
    throw FileCreateError(files::FileOpenErrorText(true, archiveName, os::SysErrorMessage(code), code));
  }
  return result;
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
