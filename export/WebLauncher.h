// What a package needs to play in a browser: the launch page and the
// browser's side of the card's commands, the web player's files and fonts,
// a description of the card for the page, and the manifest that launches
// the page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Errors.h"

namespace tavrin::exporter {

// A manifest that cannot be made to launch the page.
TAVRIN_EXCEPTION_CLASS(ManifestError, Exception)

// Names of the launcher's entries in the package.
inline constexpr const char *LaunchPageName = "index.html";
inline constexpr const char *BrowserHostName = "tavrin-web.js";
// The page's scripts, in the order index.html loads them: the text rules,
// the parts of the browser's host, then the host itself (BrowserHostName).
inline constexpr const char *PageScriptNames[] = {"tavrin-unicode.js", "tavrin-text.js",     "tavrin-settings.js",
                                                  "tavrin-storage.js", "tavrin-commands.js", "tavrin-replies.js",
                                                  "tavrin-packed.js",  "tavrin-web.js"};
// The code pages and case folding of the text rules, written by the build;
// index.html loads it first.
inline constexpr const char *TextTablesName = "tavrin-tables.js";
// The script that plays the Flash movies of other authors' HTML pages with
// the web player (tavrin-pack's page packages); in the launcher's archive,
// never in a card's package.
inline constexpr const char *FlashPageScriptName = "tavrin-flash.js";
inline constexpr const char *CardDescriptionName = "tavrin-web/card.json";
inline constexpr const char *WebMovieName = "tavrin-web/card.swf";
inline constexpr const char *WebSettingsName = "tavrin-web/settings.ini";
inline constexpr const char *PlayerFolderName = "player/";
inline constexpr const char *FontFolderName = "player/fonts/";
// The card's files once more, packed (PackedScript), for a page opened from
// a disk, which cannot fetch them.
inline constexpr const char *CardFilesScriptName = "tavrin-web/files.js";
// A packed file of the player (its WebAssembly builds, its fonts) is stored
// only as a script of its own: its entry name with this added.
inline constexpr const char *PackedScriptSuffix = ".js";
// The archive the build makes of the launcher's entries that are the same
// in every package (WriteLauncherArchive), installed with the web player.
inline constexpr const char *LauncherArchiveName = "tavrin-launcher.zip";

// The message of a package written without its launcher, or with a
// launcher its manifest does not name; %s says why.
inline constexpr const char *NoLauncherText = "Пакет сохранён без запуска в браузере: %s";
inline constexpr const char *ManifestNotLaunchingText =
    "Пакет сохранён, но \"imsmanifest.xml\" не запускает index.html: %s";

struct WebFont {
  std::string Path;   // the font file
  std::string Family; // the family the player knows it by
};

// The launcher's files where the program keeps them: the archive the
// packages' launcher is copied from, and the files the build makes it of.
struct WebPlayerFiles {
  std::string Archive;      // LauncherArchiveName
  std::string PageFolder;   // index.html and the page's scripts
  std::string TablesFolder; // tavrin-tables.js: the page folder when installed, else the build's
  std::string PlayerFolder; // the web player: ruffle.js, its chunks and WebAssembly
  std::vector<WebFont> Fonts;
  std::string FontLicence; // the fonts' copyright file, empty when not found
};

// Looks for the launcher's archive beside the program (web/), in its
// installed share/tavrin/web, then where this build keeps it (the build
// tree's export/web); the files it is made of in the same places (the
// source tree's pages, the build tree's tavrin-tables.js), left empty
// where not found. Nullopt when the archive is in none of them; Searched
// then lists the folders looked in.
std::optional<WebPlayerFiles> FindWebPlayerFiles(std::string *searched = nullptr);

// The device fonts the player gets, each from the first of Folders (each
// ending in '/') that has its file.
std::vector<WebFont> FindWebFonts(const std::vector<std::string> &folders);
// The family of the device font in the file FileName; empty when it is
// none of them.
std::string WebFontFamily(std::string_view fileName);

// Writes the archive of the launcher's entries that are the same in every
// package, made of Files (Archive aside), as a package stores them, in
// this order: index.html, the page's scripts (PageScriptNames), the SCORM
// runtime (ScormScriptName), the Flash pages' script (FlashPageScriptName),
// tavrin-tables.js, the player's files that are
// not packed (PlayerFileNames), the fonts' licence (player/fonts/LICENSE),
// then the scripts of the player's packed files and of the fonts
// (IsPackedPlayerFile, PackedScriptSuffix); deflated at the best level.
// The file at Path is replaced once the archive is whole. Raises the
// archive's and the file layer's errors.
void WriteLauncherArchive(const WebPlayerFiles &files, const std::string &path);

// The web player's own files in PlayerFolder, in name order: its script,
// chunks, WebAssembly builds and licences (no source maps, no npm files).
std::vector<std::string> PlayerFileNames(const std::string &playerFolder);

// The names of a ZIP package whose files are added in this order: each
// name in its stored form, the folder entries the archive adds before it,
// and a name added twice only where it was added last (the archive
// replaces an entry of the same name).
std::vector<std::string> PackageEntryNames(const std::vector<std::string> &addedNames);

// The supplied manifest made to launch the page: the first resource's href
// becomes index.html and each file entry of Entries (not the folders)
// that has no file element gets one, after the resource's last file
// element. A file element whose href Stale takes for an earlier
// launcher's file and that Entries does not hold is taken out, with the
// white space before it. Everything else stays as written. Raises
// ManifestError when the text is not XML or has no resource.
std::string LaunchingManifest(std::string_view manifest, const std::vector<std::string> &entries,
                              const std::function<bool(const std::string &href)> &stale = {});

// Whether a file of the player is stored packed, in a script of its own
// (PackedScriptSuffix), in place of the file: its WebAssembly builds and
// fonts, the bulk of the package, which the page reads from a disk too.
bool IsPackedPlayerFile(std::string_view name);

// A file of the package and its bytes, for PackedScript.
struct PackedFile {
  std::string Entry;
  std::string_view Bytes;
};

// Called while a script is packed: how many bytes of all its files are done.
using PackingProgress = std::function<void(int64_t done, int64_t total)>;

// A classic script that hands Files to the launch page (tavrin-packed.js):
// a comment line, then a line per file,
//   tavrinPacked("entry", size, "<base64 of the raw deflate data>");
// with the entry as a JSON string and its size in bytes before deflating.
std::string PackedScript(const std::vector<PackedFile> &files, const PackingProgress &progress = {});

// What the page learns of the card, as a JSON document (UTF-8).
struct CardDescription {
  std::string Identifier; // the package's identifier; the browser keeps the card's saved files under it
  std::string Title;      // UTF-8
  bool Synchronous = false;
  bool HasSettings = false;
  int CodePage = 0;
  std::vector<std::string> Files; // every entry of the package, folders ending in '/'
  std::vector<WebFont> Fonts;     // Path is the font's entry name
  // The player's packed files: the name the player asks for, the script
  // that holds it ("packed" of card.json).
  std::vector<std::pair<std::string, std::string>> Packed;
  std::string Scorm; // "1.2" or "2004" for a package that reports to a platform, else empty
  // The address of the player's files (Fonts and Packed name them as
  // "player/..." below it) when the package does not carry them, else empty.
  std::string Player;
};
std::string CardDescriptionJson(const CardDescription &card);

} // namespace tavrin::exporter
