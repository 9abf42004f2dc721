/*
 * Converts Flash card folders and ZIP packages into packages that carry a web launcher or player.
 * FindJobs turns the given paths into jobs; Run skips one whose output is up to date and otherwise
 * calls ConvertPackage or PackCardFolder. Both prepare the launcher and the manifest first, then
 * write through OutputPackage, whose Commit comes last and puts the result in place. A package
 * without a card's movie may go to ConvertPagePackage instead, which adds a script to its pages.
 * Failures travel as returned Outcomes or as exceptions that FailedOutcome turns into Outcomes.
 */
#include "Pack.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <pugixml.hpp>

#include "AttributesEditor.h"
#include "ExportSupport.h"
#include "FileOps.h"
#include "FileStream.h"
#include "FlashPages.h"
#include "IniSettings.h"
#include "Names.h"
#include "PackageExport.h"
#include "Platform.h"
#include "Streams.h"
#include "TextFiles.h"
#include "WebLauncher.h"
#include "ZipArchive.h"
#include "swf/SwfFile.h"

namespace tavrin::pack {

namespace {

// 1 GiB, the limit handed to ReadEntryData for package entries and for the web player's own.
constexpr uint64_t kMaxEntrySize = 1u << 30;
// In lower case, because names are lowered before they are compared with it.
constexpr const char *kSettingsName = "tavrin.ini";

// Thrown with a finished message where a step deep in the work can't go on; FailedOutcome turns it
// into the job's Outcome.
struct Failed {
  std::string Detail;
};

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// Changes A to Z only, so the bytes of UTF-8 names outside ASCII stay as they are.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// Only the text is lowered, so the suffix must be given in lower case.
bool EndsWithNoCase(const std::string &text, const std::string &suffix) { return Lower(text).ends_with(suffix); }

std::string Join(const std::string &folder, const std::string &name) {
  // An empty folder gives the bare name; a slash in front would turn a relative path into one from
  // the root.
  if (folder.empty()) return name;
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

// The names in Folder but '.' and '..', in name order, folders marked.
struct Found {
  std::string Name;
  bool Folder = false;
  int64_t Time = 0;
};
std::vector<Found> ListFolder(const std::string &folder) {
  std::vector<Found> found;
  os::FindData data;
  std::unique_ptr<os::DirSearch> search = os::FindFirstFile(Join(folder, "*"), data);
  // A folder that can't be searched gives an empty list, the same as an empty folder.
  if (!search) return found;
  do {
    if (data.Name == "." || data.Name == "..") continue;
    found.push_back({data.Name, (data.Attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0, data.WriteTime});
  } while (search->Next(data));
  return found;
}

// Text of the settings file: UTF-8 as it stands, else in CodePage.
std::string SettingsText(const std::string &value, int codePage) {
  // Text that comes back unchanged from UTF-8 to UTF-16 and back is taken as UTF-8. Bytes that are
  // no valid UTF-8, as Cyrillic text in code page 1251 usually is, come back different and are
  // decoded with the code page.
  if (os::WideToMultiByte(os::CP_UTF8, os::MultiByteToWide(os::CP_UTF8, value)) == value) return value;
  return os::WideToMultiByte(os::CP_UTF8, os::MultiByteToWide(codePage, value));
}

// Looks at the signature and the least length only; the content may still be damaged.
bool IsMovie(const std::string &bytes) {
  return bytes.size() >= 8 &&
         (bytes.compare(0, 3, "FWS") == 0 || bytes.compare(0, 3, "CWS") == 0 || bytes.compare(0, 3, "ZWS") == 0);
}

// The newest write time of a file or of the files below a folder.
int64_t NewestTime(const std::string &path) {
  os::FileStatus status;
  if (!os::GetFileStatus(path, status)) return 0;
  // A folder's own time counts as well as its files', since removing or renaming a file changes
  // the folder and not the files that remain.
  int64_t newest = status.WriteTime;
  if (status.Directory)
    for (const Found &f : ListFolder(path))
      newest = std::max(newest, f.Folder ? NewestTime(Join(path, f.Name)) : f.Time);
  return newest;
}

} // namespace

// Commit stores this line as the archive's comment and UpToDate compares it whole. A new version,
// another SCORM version or another player address therefore makes an existing output stale, and so
// does a change to the wording here.
std::string MadeBy(const Options &options) {
  std::string line = "tavrin-pack " + options.Version;
  if (options.Scorm != exporter::ScormVersion::kNone)
    line += std::string(" scorm=") + exporter::ScormVersionName(options.Scorm);
  if (!options.PlayerUrl.empty()) line += " player=" + options.PlayerUrl;
  return line;
}

namespace {

bool UpToDate(const Job &job, const Options &options) {
  os::FileStatus output;
  if (!os::GetFileStatus(job.Output, output) || !output.RegularFile) return false;
  // Equal times count as up to date; only a source newer than the output forces the work.
  if (output.WriteTime < NewestTime(job.Source)) return false;
  // An output that can't be opened as an archive is made again and not reported as a failure.
  try {
    zip::Archive archive;
    archive.OpenArchive(job.Output, true);
    const std::vector<std::string> &comment = archive.Comment();
    return archive.IsZipFile() && !comment.empty() && comment.front() == MadeBy(options);
  } catch (const Exception &) {
    return false;
  }
}

// The entries a launcher of any version adds.
bool IsLauncherEntry(const std::string &name) {
  // Lowered and normalized first, so entries match whatever their letter case. The last tests take
  // the launcher's two folders both by prefix and by bare name, for an entry that names the folder
  // itself.
  const std::string n = Lower(zip::NormalizeZipName(name));
  if (n == exporter::LaunchPageName || n == exporter::TextTablesName || n == exporter::ScormScriptName) return true;
  for (const char *script : exporter::PageScriptNames)
    if (n == script) return true;
  return n.starts_with("tavrin-web/") || n == "tavrin-web" || n.starts_with(exporter::PlayerFolderName) ||
         n == "player";
}

// Writes an archive into a new file beside Output, renamed over it once
// whole.
class OutputPackage {
public:
  // Throws Failed when the folder or the new file can't be made. The callers construct this only
  // after the launcher and the manifest are ready, so an error in those begins no output.
  explicit OutputPackage(const std::string &output) : output_(output) {
    const std::string folder = files::ExtractPath(output);
    if (!folder.empty() && !files::DirectoryExists(folder) && !files::ForceDirectories(folder))
      throw Failed{"cannot create the folder " + Quoted(folder) + ": " + os::LastErrorMessage()};
    file_ = std::make_unique<os::ReplacementFile>(output, os::FILE_SHARE_READ);
    if (!file_->IsOpen()) throw Failed{"cannot write " + Quoted(output) + ": " + os::SysErrorMessage(file_->Error())};
    auto stream = std::make_unique<files::HandleStream>(file_->Handle());
    // The stream must hold a valid archive before it is opened as one, so an empty one is written
    // first.
    zip::Archive::WriteEmptyArchive(*stream);
    zip_.OpenArchiveStream(std::move(stream));
  }
  zip::Archive &Zip() { return zip_; }

  void AddText(const std::string &storedName, const std::string &text) {
    files::MemoryStream stream;
    files::SaveStringToStream(text, &stream);
    // Saving leaves the position at the end of the text; the entry has to be read from its start.
    stream.Seek(0, files::SeekOrigin::kBeginning);
    zip_.AddStreamEntry(storedName, stream);
  }
  // The callbacks hold a pointer to this object, so the writer must not outlive it. A Failed
  // thrown in one passes through the launcher's code to the catch in the conversion.
  exporter::LauncherWriter Writer() {
    return {[this](const std::string &path, const std::string &storedName) {
              if (!zip_.AddFileEntry(path, storedName))
                throw Failed{"the launcher's file " + Quoted(path) + " is missing"};
            },
            [this](const std::string &storedName, const std::string &text) { AddText(storedName, text); },
            [this](const std::string &storedName, const std::vector<exporter::PackedFile> &packed) {
              AddText(storedName, exporter::PackedScript(packed));
            },
            [this](zip::Archive &source, int index) { zip_.Entries().CopyEntry(source, index); }};
  }
  // The order matters: the comment belongs to the archive, closing finishes the archive in the new
  // file, and only then may that file take the output's place.
  void Commit(const std::string &madeBy) {
    zip_.SetComment({madeBy});
    zip_.CloseArchive();
    if (!file_->Commit()) throw Failed{"cannot write " + Quoted(output_) + ": " + os::LastErrorMessage()};
  }

private:
  std::string output_;
  // Declared before zip_, so it is destroyed after it: the archive's stream works on this file's
  // handle.
  std::unique_ptr<os::ReplacementFile> file_;
  zip::Archive zip_;
};

// The first resource's href of a manifest, or nullopt when it has none.
std::optional<std::string> LaunchingHref(const std::string &manifest) {
  pugi::xml_document doc;
  // Text that is no XML is treated like a manifest without an href.
  if (!doc.load_buffer(manifest.data(), manifest.size())) return std::nullopt;
  // Resources without an href are passed over, so the result may come from a later one. The match
  // is by local name, whatever the namespace prefix.
  for (const pugi::xpath_node &found : doc.select_nodes("//*[local-name()='resource']"))
    if (pugi::xml_attribute href = found.node().attribute("href")) return std::string(href.value());
  return std::nullopt;
}

// The problems didn't stop the conversion; they are joined with "; " into the detail of a
// converted outcome.
Outcome Converted(const std::vector<std::string> &problems) {
  Outcome outcome{Status::kConverted, ""};
  for (const std::string &p : problems)
    outcome.Detail += (outcome.Detail.empty() ? "" : "; ") + exporter::Utf8FromAnsi(p);
  return outcome;
}

} // namespace

const char *StatusName(Status status) {
  // Without a default label a compiler that checks switches can point out a Status added later;
  // kFailed leaves the switch for the return below.
  switch (status) {
  case Status::kConverted: return "converted";
  case Status::kUnchanged: return "unchanged";
  case Status::kFailed: break;
  }
  return "failed";
}

std::optional<std::string> PlayerUrl(const std::string &text) {
  // An address that starts with two slashes names a host without a scheme and is refused. Relative
  // addresses and ones from the server's root with a single slash are accepted.
  if (text.empty() || text.starts_with("//")) return std::nullopt;
  // Refuses control characters, spaces, quotes, backslashes, angle brackets, and the query and
  // fragment marks. File names are added after the address, so a query or fragment would swallow
  // them.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || std::string_view("\\\"<>?#").find(c) != std::string::npos)
      return std::nullopt;
  const size_t colon = text.find(':');
  if (colon != std::string::npos && colon < text.find('/')) {
    const std::string lower = Lower(text);
    const size_t host = lower.starts_with("http://") ? 7 : lower.starts_with("https://") ? 8 : 0;
    if (host == 0 || host >= text.size() || text[host] == '/') return std::nullopt;
  }
  return text.ends_with('/') ? text : text + "/";
}

namespace {

// Writes Text as the file at Path, whole, its folder made first.
void WriteWholeFile(const std::string &path, const std::string &text) {
  const std::string folder = files::ExtractPath(path);
  if (!folder.empty() && !files::DirectoryExists(folder) && !files::ForceDirectories(folder))
    throw Failed{"cannot create the folder " + Quoted(folder) + ": " + os::LastErrorMessage()};
  os::ReplacementFile file(path, os::FILE_SHARE_READ);
  if (!file.IsOpen()) throw Failed{"cannot write " + Quoted(path) + ": " + os::SysErrorMessage(file.Error())};
  {
    // The inner block ends the stream before Commit puts the file in place.
    files::HandleStream stream(file.Handle());
    files::SaveStringToStream(text, &stream);
  }
  if (!file.Commit()) throw Failed{"cannot write " + Quoted(path) + ": " + os::LastErrorMessage()};
}

} // namespace

std::string CsvField(const std::string &text) {
  // Only a comma, a quote or a line break needs quoting. A field a,"b becomes "a,""b" with its
  // inner quote doubled.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string CardSettingsFile(const std::string &folder) {
  // The standard name comes first, then the other .ini files in listing order. The first one that
  // names a relative path to an existing movie wins, so a settings file without a usable movie
  // doesn't hide a later one.
  std::vector<std::string> candidates;
  std::vector<Found> found = ListFolder(folder);
  for (const Found &f : found)
    if (!f.Folder && Lower(f.Name) == kSettingsName) candidates.push_back(f.Name);
  for (const Found &f : found)
    if (!f.Folder && EndsWithNoCase(f.Name, ".ini") && Lower(f.Name) != kSettingsName) candidates.push_back(f.Name);
  for (const std::string &name : candidates) {
    host::IniSettings ini;
    ini.LoadFromFile(Join(folder, name));
    const std::string movie = ini.ReadString("Params", "Movie", "");
    if (!movie.empty() && !files::IsAbsolutePath(movie) && exporter::IsFile(Join(folder, movie)))
      return Join(folder, name);
  }
  return {};
}

namespace {

// Mirrors the tree: a package in source/a/b gets its output in outFolder/a/b. A card folder
// becomes one job and is not searched further, so ZIP files inside it don't become jobs of their
// own.
void Search(const std::string &folder, const std::string &outFolder, std::vector<Job> &jobs) {
  for (const Found &f : ListFolder(folder)) {
    const std::string path = Join(folder, f.Name);
    if (f.Folder) {
      if (IsCardFolder(path))
        jobs.push_back({path, Join(outFolder, f.Name) + ".zip", Kind::kCardFolder});
      else
        Search(path, Join(outFolder, f.Name), jobs);
    } else if (EndsWithNoCase(f.Name, ".zip")) {
      jobs.push_back({path, Join(outFolder, f.Name), Kind::kPackage});
    }
  }
}

} // namespace

std::vector<Job> FindJobs(const std::vector<std::string> &sources, const std::string &outDir,
                          std::vector<BadSource> &bad) {
  std::vector<Job> jobs;
  for (const std::string &source : sources) {
    os::FileStatus status;
    // A missing source is reported in bad, and the other sources still give their jobs.
    if (!os::GetFileStatus(source, status)) {
      bad.push_back({source, "not found"});
      continue;
    }
    // The trailing slash goes first, or "cards/" would have an empty name. A source that is a file
    // becomes a package job whatever its extension; ConvertPackage reports one that is no ZIP
    // archive.
    const std::string name = files::ExtractFileName(files::ExcludeTrailingDelimiter(source), true);
    if (!status.Directory)
      jobs.push_back({source, Join(outDir, name), Kind::kPackage});
    else if (IsCardFolder(source))
      jobs.push_back({source, Join(outDir, name) + ".zip", Kind::kCardFolder});
    else
      Search(source, outDir, jobs);
  }
  return jobs;
}

Outcome Run(const Job &job, const Options &options) {
  // Force skips the check altogether, so neither the output nor the source's times are looked at.
  if (!options.Force && UpToDate(job, options)) return {Status::kUnchanged, "up to date"};
  return job.Type == Kind::kPackage ? ConvertPackage(job.Source, job.Output, options)
                                    : PackCardFolder(job.Source, job.Output, options);
}

// The launcher written after the package's entries, and the output put
// in its place.
Outcome Finish(const exporter::Launcher &launcher, const exporter::LauncherCard &card, OutputPackage &out,
               const Options &options, const std::vector<std::string> &problems) {
  // The launcher's entries come last, and Commit only after them; an exception on the way leaves
  // Commit uncalled.
  exporter::AddLauncher(launcher, card, out.Writer());
  out.Commit(MadeBy(options));
  return Converted(problems);
}

// A source that could not be made into a package, with the reason.
Outcome FailedOutcome(std::exception_ptr error) {
  // Must be given a held exception, as the catch blocks do with current_exception. Failed is a
  // plain struct that no other handler here would take. A type not listed goes on to the caller.
  try {
    std::rethrow_exception(error);
  } catch (const Failed &f) {
    return {Status::kFailed, f.Detail};
  } catch (const Exception &e) {
    return {Status::kFailed, e.Message()};
  } catch (const std::exception &e) {
    return {Status::kFailed, e.what()};
  }
}

namespace {

// Where a page package's additions go: the pages' script and, unless it is
// hosted apart, the web player below it.
constexpr const char *kFlashFolder = "tavrin-flash/";
// Must stay below kFlashFolder: ConvertPagePackage recognizes an earlier conversion's entries by
// that prefix and drops them before it writes new ones.
constexpr const char *kFlashScript = "tavrin-flash/flash.js";
// How many of the files the manifest lists but the package lacks the line names.
constexpr size_t kMissingNamed = 10;

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The package's flash.js: where the player is and what it carries packed,
// then the launcher's tavrin-packed.js and tavrin-flash.js.
std::string FlashScript(const exporter::Launcher &player, const Options &options) {
  zip::Archive &prebuilt = *player.Prebuilt;
  // A script that isn't in the prebuilt archive throws Failed, so the package fails instead of
  // getting half a player.
  auto entry = [&](const char *name) {
    const int index = prebuilt.Entries().IndexOfName(name);
    if (index < 0) throw Failed{"the web player is damaged (" + prebuilt.FileName() + ": no " + name + ")"};
    return prebuilt.ReadEntryData(index, kMaxEntrySize);
  };
  std::string packed;
  for (const auto &[file, script] : player.Packed)
    packed += (packed.empty() ? "" : ",") + JsonString(file) + ":" + JsonString(script);
  std::string fonts;
  for (const exporter::WebFont &font : player.Fonts)
    fonts += std::string(fonts.empty() ? "" : ",") + "{\"url\":" + JsonString(font.Path) +
             ",\"family\":" + JsonString(font.Family) + "}";
  // The setup object is assigned first, since the scripts joined after it run in this order. With
  // no player address, player is null, and ConvertPagePackage puts the player into the package
  // itself.
  return "// The web player for this package's pages that embed Flash movies (tavrin-pack).\n"
         "window.TavrinFlashSetup = {\"player\":" +
         (options.PlayerUrl.empty() ? std::string("null") : JsonString(options.PlayerUrl)) + ",\"packed\":{" + packed +
         "},\"fonts\":[" + fonts + "]};\n" + entry("tavrin-packed.js") + "\n" + entry(exporter::FlashPageScriptName);
}

std::string Plural(size_t count, const std::string &one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// The output of a package that is no card: each of its HTML pages that
// embeds a Flash movie gets the player's script (WithPlayerScript), every
// other entry is copied as stored, the script and the player added below
// tavrin-flash/. Nullopt when no page embeds a movie.
std::optional<Outcome> ConvertPagePackage(zip::Archive &in, const std::vector<std::string> &names,
                                          const std::vector<const std::string *> &data, const std::string &manifest,
                                          const std::string &output, const Options &options) {
  const zip::EntryList &entries = in.Entries();
  // An earlier conversion's additions are made anew.
  auto added = [&](int i) {
    return Lower(zip::NormalizeZipName(names[static_cast<size_t>(i)])).starts_with(kFlashFolder);
  };
  // One place for each entry. A value is the page's new text; nullopt means the entry is copied as
  // stored.
  std::vector<std::optional<std::string>> changed(static_cast<size_t>(entries.Count()));
  size_t flashPages = 0, pagesChanged = 0;
  bool handlesFSCommand = false;
  size_t avm1 = 0, avm2 = 0, unreadable = 0;
  std::vector<std::string> present;
  for (int i = 0; i < entries.Count(); ++i) {
    const std::string *bytes = data[static_cast<size_t>(i)];
    // Folder entries have no data, and an earlier conversion's additions are neither counted as
    // movies nor listed as present.
    if (!bytes || added(i)) continue;
    const std::string name = zip::NormalizeZipName(names[static_cast<size_t>(i)]);
    present.push_back(name);
    if (EndsWithNoCase(name, ".swf")) {
      switch (ClassifyMovie(*bytes)) {
      case MovieKind::kAvm1: ++avm1; break;
      case MovieKind::kAvm2: ++avm2; break;
      case MovieKind::kUnreadable: ++unreadable; break;
      }
    }
    if (!EndsWithNoCase(name, ".htm") && !EndsWithNoCase(name, ".html")) continue;
    const std::string view = MarkupView(*bytes, DetectPageLayout(*bytes));
    if (!EmbedsFlash(view)) continue;
    ++flashPages;
    handlesFSCommand = handlesFSCommand || HandlesFSCommand(view);
    std::string src;
    // One step up for each folder in the page's path: "a/b/p.htm" gets
    // "../../tavrin-flash/flash.js".
    for (char c : name)
      if (c == '/') src += "../";
    std::string page = WithPlayerScript(*bytes, src + kFlashScript);
    // A page that already loads the script comes back the same. It still counts in flashPages, so
    // a package converted before is converted again with a new script and player.
    if (page != *bytes) {
      changed[static_cast<size_t>(i)] = std::move(page);
      ++pagesChanged;
    }
  }
  // Returned before any output is opened, so ConvertPackage can go on to say why the package is no
  // card either.
  if (flashPages == 0) return std::nullopt;

  // Files the manifest lists but the package lacks are only named in the outcome; neither they nor
  // an unreadable manifest stop the conversion.
  bool readable = true;
  std::vector<std::string> missing;
  for (const std::string &listed : ManifestFiles(manifest, readable))
    if (std::none_of(present.begin(), present.end(),
                     [&](const std::string &name) { return text::SameNameUtf8(name, listed); }))
      missing.push_back(listed);

  std::vector<std::string> problems;
  std::optional<exporter::Launcher> player = exporter::PreparePlayer(problems);
  if (!player)
    return Outcome{Status::kFailed, problems.empty() ? "no web player" : exporter::Utf8FromAnsi(problems.front())};
  // Built before the output is opened, because a missing script throws.
  const std::string script = FlashScript(*player, options);

  OutputPackage out(output);
  // The pages in their places, with no folder entries the package had not.
  out.Zip().SetStoreFolders(false);
  // Entries keep their order; only a changed page is written from text, under the same name.
  for (int i = 0; i < entries.Count(); ++i) {
    if (added(i)) continue;
    // Old names in UTF-8, flagged so, as the pages' addresses reach the server.
    const std::string &name = names[static_cast<size_t>(i)];
    if (changed[static_cast<size_t>(i)])
      out.AddText(name, *changed[static_cast<size_t>(i)]);
    else
      out.Zip().Entries().CopyEntry(in, i, name != entries[i].Name() ? name : std::string());
  }
  out.AddText(kFlashScript, script);
  // Without a player address the package carries the player itself: an entry "player/x" is stored
  // as "tavrin-flash/player/x".
  if (options.PlayerUrl.empty())
    for (int index : player->PlayerEntries)
      out.Zip().Entries().CopyEntry(*player->Prebuilt, index, kFlashFolder + player->Prebuilt->Entries()[index].Name());
  out.Commit(MadeBy(options));

  // Gives, for example, "2 pages changed, 3 movies (2 AVM1, 1 AVM2: may not play fully), missing:
  // a.swf". A kind with no movies is left out.
  std::string detail = Plural(pagesChanged, "page") + " changed, " + Plural(avm1 + avm2 + unreadable, "movie");
  std::vector<std::string> kinds;
  if (avm1) kinds.push_back(std::to_string(avm1) + " AVM1");
  if (avm2) kinds.push_back(std::to_string(avm2) + " AVM2: may not play fully");
  if (unreadable) kinds.push_back(std::to_string(unreadable) + " unreadable: may not play");
  for (size_t k = 0; k < kinds.size(); ++k) detail += (k == 0 ? " (" : ", ") + kinds[k];
  if (!kinds.empty()) detail += ")";
  if (handlesFSCommand) detail += ", DoFSCommand bridged";
  if (!readable) detail += ", the manifest is not XML: its files not checked";
  if (!missing.empty()) {
    detail += ", missing: ";
    // With 13 missing files, ten are named and "and 3 more" follows.
    for (size_t k = 0; k < missing.size() && k < kMissingNamed; ++k) detail += (k == 0 ? "" : ", ") + missing[k];
    if (missing.size() > kMissingNamed) detail += " and " + std::to_string(missing.size() - kMissingNamed) + " more";
  }
  return Outcome{Status::kConverted, detail};
}

} // namespace

// Reads the whole package before writing. The manifest's href leads to the movie; if there is none
// and no earlier launcher, the package is tried as a set of pages. Otherwise the launcher is
// prepared, the manifest rewritten to launch its page, and the entries copied with the launcher
// behind them. Source and output may be the same path only as far as OutputPackage writes beside
// the output.
Outcome ConvertPackage(const std::string &source, const std::string &output, const Options &options) {
  try {
    zip::Archive in;
    // Has its own try, so that a failure to open says the source is no ZIP archive.
    try {
      in.OpenArchive(source, true);
    } catch (const Exception &e) {
      return {Status::kFailed, std::string("not a ZIP archive: ") + e.Message()};
    }
    if (!in.IsZipFile()) return {Status::kFailed, "not a ZIP archive"};
    if (in.HasBadEntries()) return {Status::kFailed, "damaged archive"};
    const zip::EntryList &entries = in.Entries();

    // The names as the launcher lists them: Unicode, old ones decoded.
    std::vector<std::string> names;
    bool hasLauncher = false;
    for (int i = 0; i < entries.Count(); ++i) {
      const zip::Entry &e = entries[i];
      // An entry without the UTF-8 flag has its name in an old code page, taken from the options.
      // names runs parallel to the entries, so the same index serves both.
      const bool utf8 = (e.Central().Fields.Flags & zip::kFlagUtf8) != 0;
      names.push_back(utf8 ? e.Name()
                           : os::WideToMultiByte(os::CP_UTF8, os::MultiByteToWide(options.CodePage, e.Name())));
      // The card's description among the entries is the sign that an earlier conversion put a
      // launcher in.
      if (text::SameNameUtf8(zip::NormalizeZipName(names.back()), exporter::CardDescriptionName)) hasLauncher = true;
    }
    // Launcher names are dropped only when that sign was found; otherwise a package's own "player"
    // folder would be lost. kept holds entry indexes in their order.
    std::vector<int> kept;
    for (int i = 0; i < entries.Count(); ++i)
      if (!hasLauncher || !IsLauncherEntry(names[static_cast<size_t>(i)])) kept.push_back(i);

    const int manifestIndex = entries.IndexOfName(exporter::ManifestFileName);
    if (manifestIndex < 0) return {Status::kFailed, "no manifest (imsmanifest.xml)"};
    // Every entry read once: a damaged one fails the package, and the
    // card's files go into the launcher's packed copy.
    std::vector<std::pair<std::string, std::string>> cardFiles;
    std::string manifest;
    for (int i : kept) {
      const zip::Entry &e = entries[i];
      const std::string &name = names[static_cast<size_t>(i)];
      // Folder entries get no place in cardFiles, so it can be shorter than kept; the filling of
      // data below depends on this same test.
      if (e.IsFolder()) continue;
      std::string data;
      try {
        data = in.ReadEntryData(i, kMaxEntrySize);
      } catch (const Exception &) {
        return {Status::kFailed, "damaged entry " + Quoted(name)};
      }
      // The manifest is copied here because the next line moves data away.
      if (i == manifestIndex) manifest = data;
      cardFiles.emplace_back(zip::NormalizeZipName(name), std::move(data));
    }
    std::optional<std::string> href = LaunchingHref(manifest);
    // An href is a URL and an entry name is not, so its percent escapes are decoded first:
    // "my%20card.swf" finds "my card.swf".
    std::string launching = href ? zip::NormalizeZipName(PercentDecoded(*href)) : std::string();
    if (hasLauncher && text::SameNameUtf8(launching, exporter::LaunchPageName)) {
      // Launched by an earlier launcher: the movie is the card's first one.
      launching.clear();
      for (int i : kept)
        if (EndsWithNoCase(names[static_cast<size_t>(i)], ".swf")) {
          launching = zip::NormalizeZipName(names[static_cast<size_t>(i)]);
          break;
        }
    }
    // Points into cardFiles, which must not grow or be emptied while this is in use;
    // PrepareLauncher below is the last to read it.
    const std::string *movie = nullptr;
    for (const auto &[name, bytes] : cardFiles)
      if (href && text::SameNameUtf8(name, launching)) movie = &bytes;
    // A package with an earlier launcher is a card by definition and never tried as pages.
    if (!hasLauncher && (!movie || !IsMovie(*movie))) {
      // Not a card: a package of pages that embed movies, if it is one.
      std::vector<const std::string *> data(static_cast<size_t>(entries.Count()), nullptr);
      // cardFiles was filled from kept in this same order without the folders, so counting along
      // the non-folder entries pairs each with its bytes.
      size_t next = 0;
      for (int i : kept)
        if (!entries[i].IsFolder()) data[static_cast<size_t>(i)] = &cardFiles[next++].second;
      if (std::optional<Outcome> pages = ConvertPagePackage(in, names, data, manifest, output, options)) return *pages;
    }
    // The three checks go from the manifest to the file to its signature, so the detail names the
    // first thing that is wrong.
    if (!href) return {Status::kFailed, "the manifest names no launching resource"};
    if (!movie) return {Status::kFailed, "the launching resource " + Quoted(launching) + " is not in the package"};
    if (!IsMovie(*movie))
      return {Status::kFailed, "the launching resource " + Quoted(launching) + " is not a Flash movie"};

    std::vector<std::string> firstNames;
    for (int i : kept) firstNames.push_back(names[static_cast<size_t>(i)]);
    std::vector<std::string> problems;
    std::optional<exporter::Launcher> launcher =
        exporter::PrepareLauncher(*movie, firstNames, "", problems, options.Scorm);
    if (!launcher)
      return {Status::kFailed, problems.empty() ? "no launcher" : exporter::Utf8FromAnsi(problems.front())};
    // Comes before launcher->Names is read, so the manifest and the card list the names as they
    // stand after this change.
    if (!options.PlayerUrl.empty()) exporter::LeavePlayerOut(*launcher, options.PlayerUrl);
    std::vector<std::string> all = firstNames;
    all.insert(all.end(), launcher->Names.begin(), launcher->Names.end());
    const std::vector<std::string> packageNames = exporter::PackageEntryNames(all);
    // The manifest is finished before the output is opened, so a ManifestError ends the job with
    // nothing written.
    std::string launchingManifest;
    try {
      // The files of the launcher it had that this one does not add are
      // no longer in the package.
      launchingManifest = exporter::ScormManifest(
          exporter::LaunchingManifest(
              manifest, packageNames,
              hasLauncher ? [](const std::string &href) { return IsLauncherEntry(PercentDecoded(href)); }
                          : std::function<bool(const std::string &)>()),
          options.Scorm);
    } catch (const exporter::ManifestError &e) {
      return {Status::kFailed, std::string("the manifest cannot launch the page: ") + e.Message()};
    }
    // The launcher's packed copy must hold the same manifest as the package entry written below.
    for (auto &[name, bytes] : cardFiles)
      if (text::SameNameUtf8(name, exporter::ManifestFileName)) bytes = launchingManifest;

    OutputPackage out(output);
    // The manifest keeps its place among the entries, but with the new text.
    for (int i : kept) {
      if (i == manifestIndex)
        out.AddText(entries[i].Name(), launchingManifest);
      else
        // Under the name the launcher and the manifest know it by: an old
        // name in UTF-8, flagged so, which any unzipper writes as it is.
        out.Zip().Entries().CopyEntry(
            in, i, names[static_cast<size_t>(i)] != entries[i].Name() ? names[static_cast<size_t>(i)] : std::string());
    }
    exporter::LauncherCard card;
    card.Identifier = exporter::AttributesEditor::NewResourceGuid();
    card.Title = files::ExtractFileName(source, false);
    card.CodePage = options.CodePage;
    card.Entries = packageNames;
    card.Files = std::move(cardFiles);
    return Finish(*launcher, card, out, options, problems);
  } catch (...) {
    return FailedOutcome(std::current_exception());
  }
}

namespace {

// Whether the file at Path is a program or a library by its first bytes,
// whatever its name: an ELF or Mach-O binary, a script run by an
// interpreter ("#!"). Windows programs are known by their names.
bool IsProgramFile(const std::string &path) {
  // A file under four bytes, or one that can't be read, counts as no program.
  char head[4] = {};
  try {
    files::FileStream file(os::MultiByteToWide(os::CP_UTF8, path), os::GENERIC_READ,
                           os::FILE_SHARE_READ | os::FILE_SHARE_WRITE, os::OPEN_EXISTING, 0, nullptr, 0, 1, 0);
    if (file.GetSize() < 4) return false;
    file.ReadBuffer(head, 4);
  } catch (const Exception &) {
    return false; // left to the packing, which says why it cannot read it
  }
  // The first magic spells E as \x45 because a hexadecimal escape takes every hex digit that
  // follows, and E is one. A script needs only its first two bytes to match, a binary all four.
  const std::string_view h(head, 4);
  // "\x7f" "ELF", then Mach-O's four, 32 and 64 bits, either byte order.
  static constexpr std::string_view kMagic[] = {"\x7f\x45LF", "\xfe\xed\xfa\xce", "\xfe\xed\xfa\xcf",
                                                "\xce\xfa\xed\xfe", "\xcf\xfa\xed\xfe"};
  return h.starts_with("#!") ||
         std::any_of(std::begin(kMagic), std::end(kMagic), [&](std::string_view m) { return h == m; });
}

// The files of a card folder the card may read, relative, in name order:
// not programs or libraries (by their names or their first bytes), not the
// support files the package makes anew.
void CardFolderFiles(const std::string &folder, const std::string &relative, std::vector<std::string> &out) {
  // Compared with the end of the name only, so "libx.so.1" isn't caught here but by its first
  // bytes in IsProgramFile.
  static const char *const kLeftOut[] = {".exe", ".dll", ".so", ".com", ".ocx", ".sys", ".bat", ".cmd", ".msi"};
  for (const Found &f : ListFolder(Join(folder, relative))) {
    const std::string name = relative.empty() ? f.Name : relative + "/" + f.Name;
    // Subfolders are walked with their path as the new relative name; folders themselves aren't
    // listed, so an empty one leaves no trace.
    if (f.Folder) {
      CardFolderFiles(folder, name, out);
      continue;
    }
    bool leftOut = std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                               [&](const char *ext) { return EndsWithNoCase(f.Name, ext); });
    // The support files are left out only at the top of the folder; one of the same name in a
    // subfolder is the card's own and stays.
    if (relative.empty() && (text::SameNameUtf8(f.Name, exporter::ResourceFileName) ||
                             text::SameNameUtf8(f.Name, exporter::ManifestFileName) ||
                             text::SameNameUtf8(f.Name, exporter::RubricatorFileName)))
      leftOut = true;
    // Tested last, as it has to open the file; a file already left out by name isn't read.
    if (!leftOut && IsProgramFile(Join(folder, name))) leftOut = true;
    if (!leftOut) out.push_back(name);
  }
}

} // namespace

// Builds a package from a folder in the order its data depends on: settings, movie, resource
// description, manifest template, file list, launcher, then the final manifest. Everything that
// can fail for lack of a file comes before the output is opened.
Outcome PackCardFolder(const std::string &folder, const std::string &output, const Options &options) {
  try {
    const std::string settings = CardSettingsFile(folder);
    if (settings.empty()) return {Status::kFailed, "no settings file naming a movie"};
    host::IniSettings ini;
    ini.LoadFromFile(settings);
    // The settings file's own code page goes before the one in the options. It decodes the movie's
    // name and the caption, and the card gets it too.
    const int codePage = ini.ReadInteger("Params", "CodePage", options.CodePage);
    // One name serves as the path below the folder and as the entry's name in the package.
    const std::string movieName = zip::NormalizeZipName(SettingsText(ini.ReadString("Params", "Movie", ""), codePage));
    // Without a title or a Caption, the folder's name, as a package is
    // titled by its file's.
    std::string title =
        options.Title.empty() ? SettingsText(ini.ReadString("Params", "Caption", ""), codePage) : options.Title;
    if (title.empty()) title = files::ExtractFileName(files::ExcludeTrailingDelimiter(folder), true);
    std::string movie;
    // The size limit bounds what is held in memory, and the signature check refuses a file that
    // only has a movie's name.
    if (!os::ReadWholeFile(Join(folder, movieName), movie, swf::Movie::MaxFileSize) || !IsMovie(movie))
      return {Status::kFailed, "the movie " + Quoted(movieName) + " is not a Flash movie"};

    // The folder's own support files when it has them, else the program's.
    const std::string ownSupport = files::IncludeTrailingDelimiter(folder, '/');
    // The resource file and the manifest are looked for separately, so a folder that has just one
    // of them gets the other from the program's folder.
    const std::string support =
        exporter::IsFile(Join(folder, exporter::ResourceFileName)) ? ownSupport : exporter::ExecutableFolder();
    exporter::AttributesEditor editor(support);
    editor.SetTitle(exporter::Ansi(title));
    // The same identifier goes into the resource description and the launcher's card below; made
    // twice, they would differ.
    const std::string identifier = exporter::AttributesEditor::NewResourceGuid();
    const std::string resourceXml = editor.BuildResourceXml(identifier);
    const std::string manifestFile = exporter::FindSupportFile(
        exporter::ManifestFileName,
        exporter::IsFile(Join(folder, exporter::ManifestFileName)) ? ownSupport : exporter::ExecutableFolder());
    std::string manifest;
    // The template is limited to 1 << 24 bytes, 16 MiB.
    if (!os::ReadWholeFile(manifestFile, manifest, 1 << 24))
      return {Status::kFailed, "no manifest template (imsmanifest.xml)"};

    std::vector<std::string> others;
    CardFolderFiles(folder, "", others);
    // The folder listing contains the movie as well; without this it would be added to the package
    // twice.
    std::erase_if(others, [&](const std::string &name) { return text::SameNameUtf8(name, movieName); });
    // The fixed order is resource file, manifest, movie, then the rest, and the entries below are
    // written in it.
    std::vector<std::string> firstNames{exporter::ResourceFileName, exporter::ManifestFileName, movieName};
    firstNames.insert(firstNames.end(), others.begin(), others.end());
    std::vector<std::string> problems;
    std::optional<exporter::Launcher> launcher =
        exporter::PrepareLauncher(movie, firstNames, settings, problems, options.Scorm);
    if (!launcher)
      return {Status::kFailed, problems.empty() ? "no launcher" : exporter::Utf8FromAnsi(problems.front())};
    if (!options.PlayerUrl.empty()) exporter::LeavePlayerOut(*launcher, options.PlayerUrl);
    std::vector<std::string> all = firstNames;
    all.insert(all.end(), launcher->Names.begin(), launcher->Names.end());
    const std::vector<std::string> packageNames = exporter::PackageEntryNames(all);
    try {
      // Replaces the template's text, so both the entry and the launcher's copy made below get the
      // manifest that launches the page.
      manifest = exporter::ScormManifest(exporter::LaunchingManifest(manifest, packageNames), options.Scorm);
    } catch (const exporter::ManifestError &e) {
      return {Status::kFailed, std::string("the manifest cannot launch the page: ") + e.Message()};
    }

    // Holds the generated texts, not the folder's own files of those names, which CardFolderFiles
    // left out.
    std::vector<std::pair<std::string, std::string>> cardFiles{
        {exporter::ResourceFileName, resourceXml}, {exporter::ManifestFileName, manifest}, {movieName, movie}};
    OutputPackage out(output);
    out.AddText(exporter::ResourceFileName, resourceXml);
    out.AddText(exporter::ManifestFileName, manifest);
    out.Zip().AddFileEntry(Join(folder, movieName), movieName);
    for (const std::string &name : others) {
      out.Zip().AddFileEntry(Join(folder, name), name);
      std::string bytes;
      // A file that can't be read whole within the limit stays out of the launcher's packed copy.
      if (os::ReadWholeFile(Join(folder, name), bytes, swf::Movie::MaxFileSize)) cardFiles.emplace_back(name, bytes);
    }
    exporter::LauncherCard card;
    card.Identifier = identifier;
    card.Title = title;
    card.CodePage = codePage;
    card.Entries = packageNames;
    card.Files = std::move(cardFiles);
    return Finish(*launcher, card, out, options, problems);
  } catch (...) {
    return FailedOutcome(std::current_exception());
  }
}

// Returns an empty string on success, else the reason. Files written before a failure stay, as
// each is put in place on its own.
std::string WritePlayerFolder(const std::string &folder) {
  std::vector<std::string> problems;
  std::optional<exporter::Launcher> player = exporter::PreparePlayer(problems);
  if (!player) return problems.empty() ? "no web player" : exporter::Utf8FromAnsi(problems.front());
  // The entries "player/..." as files below Folder.
  auto target = [&](const std::string &storedName) {
    // Cuts the folder name off the front: "player/a/x.js" is written to a/x.js below Folder.
    return Join(folder, storedName.substr(std::string_view(exporter::PlayerFolderName).size()));
  };
  try {
    exporter::LauncherWriter writer;
    // Only Copy is set, so the player's entries reach the disk through it alone.
    writer.Copy = [&](zip::Archive &source, int index) {
      const zip::Entry &entry = source.Entries()[index];
      // Folder entries need no work, as WriteWholeFile makes the folders of the files it writes.
      if (entry.IsFolder()) return;
      WriteWholeFile(target(entry.Name()), source.ReadEntryData(index, kMaxEntrySize));
    };
    exporter::AddPlayer(*player, writer);
  } catch (...) {
    return FailedOutcome(std::current_exception()).Detail;
  }
  return {};
}

} // namespace tavrin::pack
