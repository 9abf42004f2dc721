// Writing the learning-resource package: a ZIP archive beside the card's
// data file holding the metadata document, the manifest, the movie and the
// card's data text.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AttributesEditor.h"
#include "Errors.h"
#include "ScormManifest.h"
#include "WebLauncher.h"
#include "ZipArchive.h"

namespace tavrin::exporter {

inline constexpr const char *MissingFileText = "Пакет сохранён без файла \"%s\"";
// The message of a package refused because the card's data file would take
// the place of one of the package's own entries: the data file's stored
// name, then the entry's.
inline constexpr const char *DataNameTakenText = "Пакет не сохранён: файл данных \"%s\" занял бы место \"%s\"";

// A card's data file named like one of the package's own entries.
TAVRIN_EXCEPTION_CLASS(PackageNameError, Exception)

// The archive's name: FileName with its extension, the part from the last
// '.' that no delimiter ('\', '/', ':') follows, replaced by ".zip", or
// ".zip" appended when it has none.
std::string ArchiveName(const std::string &fileName);

// Called while a long entry is compressed: its stored name and how much of
// it is done, 0 to 100.
using ProgressHandler = std::function<void(const std::string &entry, int percent)>;

struct PackageOptions {
  // Adds the launcher that plays the card in a browser (WebLauncher.h).
  bool WebPlayer = false;
  // The Scorm setting as written: "1.2" or "2004" make a package that
  // reports to a learning platform (ScormManifest.h), with the launcher
  // whatever WebPlayer says; empty keeps the IMS package; any other value is
  // reported in PackageResult::Problems and kept out.
  std::string Scorm;
  // The card's settings file, which the browser reads a copy of.
  std::string SettingsFile;
  ProgressHandler Progress;
};

struct PackageResult {
  // The stored names of the files that could not be added (the manifest,
  // the movie), in that order.
  std::vector<std::string> Missing;
  // What else the package lacks, one message each, in the ANSI code page.
  std::vector<std::string> Problems;
  // Everything the user should be told, one line each; empty for nothing.
  std::string Message() const;
};

// Writes the package of a confirmed attributes dialog. FileName and Data
// are the card's data file name and data text as the movie passed them;
// Movie is the raw Movie setting, resolved against AppFolder (the
// executable's folder) when relative. The manifest is looked up in the
// current folder, then in AppFolder. Entries in this order:
//   "LOM_resource.xml"  the editor's metadata text, bytes unchanged;
//   "imsmanifest.xml"   the manifest file;
//   Movie               the movie file;
//   FileName            FF FE and Data in UTF-16 little-endian;
// then, with the web player, the launcher: "index.html", its scripts
// (PageScriptNames), "tavrin-web/" (the card's description, the movie
// prepared for the browser, the settings file) and "player/" (the web
// player and its fonts); the manifest then launches index.html and lists
// every file. A SCORM package (Options.Scorm) has the launcher, with
// "tavrin-scorm.js" after the page's scripts, and a SCORM manifest; without
// a launcher it is the plain IMS package.
// A data file named like one of the package's own entries is refused as
// CheckDataFileName does, before any file is touched.
PackageResult WritePackage(const AttributesEditor &editor, const std::u16string &fileName, const std::u16string &data,
                           const std::string &movie, const std::string &appFolder, const PackageOptions &options = {});

// Raises PackageNameError when the card's data file FileName would be
// stored as "LOM_resource.xml", "imsmanifest.xml" or the movie (the raw
// Movie setting), letter case ignored, or in a folder stored under one of
// those names, or is stored under the name of one of the movie's folders:
// the archive keeps only the later of two entries of one name, and a file
// and a folder of one name cannot both be unpacked. The names count even
// when their file is missing: the data would pass for it.
void CheckDataFileName(const std::u16string &fileName, const std::string &movie);

// The launcher's entries, decided before anything is written, so that the
// manifest and the card's description can name every entry of the package.
// Two kinds: the card's own (its description, its movie prepared for the
// browser, its settings, the packed copy of its files), made for each
// package; and the prebuilt ones, the same in every package, copied as the
// launcher's archive (WebPlayerFiles::Archive) stores them: the page and its
// scripts before the card's entries, the web player and its fonts after
// them.
struct Launcher {
  std::shared_ptr<zip::Archive> Prebuilt; // the launcher's archive, open for reading
  std::vector<int> PageEntries;           // its entries before the card's: index.html, scripts, tables
  std::vector<int> PlayerEntries;         // its entries after the card's: the player, its fonts, their folders
  std::vector<WebFont> Fonts;             // the player's fonts, Path their entry names
  // The player's packed files: the name the player asks for, the entry of
  // the script that holds it.
  std::vector<std::pair<std::string, std::string>> Packed;
  std::string Movie; // the movie prepared for the browser
  bool Synchronous = false;
  std::string Settings;                     // the settings file to copy, or empty
  std::vector<std::string> Names;           // every entry name it adds, in order
  ScormVersion Scorm = ScormVersion::kNone; // a launcher that reports to a platform
  // Where the page loads the player from when the package does not carry
  // it (LeavePlayerOut); empty: the package's player/ folder.
  std::string PlayerUrl;
};

// The web player's part of a launcher: the launcher's archive open, its
// player entries (PlayerEntries, Packed, Fonts), no entry names. Nullopt
// with the reason in Problems (a message in the ANSI code page) when the
// archive is not found or is damaged.
std::optional<Launcher> PreparePlayer(std::vector<std::string> &problems);

// The launcher for a card whose movie holds Movie and whose first entries,
// in their stored form, are FirstNames; SettingsFile is the card's settings
// file (none when it is no file). Nullopt with the reason in Problems (a
// message in the ANSI code page) when the launcher's archive is not found
// or is damaged, or one of its names is taken by the card's entries.
std::optional<Launcher> PrepareLauncher(std::string movie, const std::vector<std::string> &firstNames,
                                        const std::string &settingsFile, std::vector<std::string> &problems,
                                        ScormVersion scorm = ScormVersion::kNone);

// Makes Launcher load the player from the copy hosted at Url (the files
// AddPlayer writes, in the same layout) in place of carrying it: the
// player's entries leave its Names, and the card's description names Url.
void LeavePlayerOut(Launcher &launcher, const std::string &url);

// What the launcher's description says of the card.
struct LauncherCard {
  std::string Identifier;
  std::string Title; // UTF-8
  int CodePage = 0;  // of the card's 8-bit texts
  // Every entry of the package, as PackageEntryNames gives them.
  std::vector<std::string> Entries;
  // The card's files (entry name, bytes) packed for a page opened from a
  // disk; the launcher adds its description, movie and settings.
  std::vector<std::pair<std::string, std::string>> Files;
};

// How the launcher's entries reach the package: a file under a stored
// name, a text, a script of packed files (PackedScript), an entry of the
// launcher's archive copied as stored (zip::EntryList::CopyEntry).
struct LauncherWriter {
  std::function<void(const std::string &path, const std::string &storedName)> AddFile;
  std::function<void(const std::string &storedName, const std::string &text)> AddText;
  std::function<void(const std::string &storedName, const std::vector<PackedFile> &packed)> AddPacked;
  std::function<void(zip::Archive &source, int index)> Copy;
};

// Adds the launcher's entries, in the order of Launcher.Names: the page's,
// then the player's (AddPlayer) unless it is hosted apart.
void AddLauncher(const Launcher &launcher, const LauncherCard &card, const LauncherWriter &writer);

// Adds the web player's entries, "player/...", copied from the launcher's
// archive: its script, chunks and licences, its WebAssembly builds and
// fonts packed in scripts.
void AddPlayer(const Launcher &launcher, const LauncherWriter &writer);

// One line "Пакет сохранён без файла "NAME"" per missing file, joined by
// line breaks; empty for none.
std::string MissingFilesMessage(const std::vector<std::string> &missing);

} // namespace tavrin::exporter
