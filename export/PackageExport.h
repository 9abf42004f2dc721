// Writing the learning-resource package: a ZIP archive beside the card's
// data file holding the metadata document, the manifest, the movie and the
// card's data text.
#pragma once

#include <functional>
#include <vector>

#include "AttributesEditor.h"
#include "Errors.h"

namespace tavrin::exporter {

inline constexpr const char *MissingFileText = "Пакет сохранён без файла \"%s\"";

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
// then, with the web player, the launcher: "index.html", "tavrin-web.js",
// "tavrin-web/" (the card's description, the movie prepared for the
// browser, the settings file) and "player/" (the web player and its
// fonts); the manifest then launches index.html and lists every file.
PackageResult WritePackage(const AttributesEditor &editor, const std::u16string &fileName, const std::u16string &data,
                           const std::string &movie, const std::string &appFolder, const PackageOptions &options = {});

// One line "Пакет сохранён без файла "NAME"" per missing file, joined by
// line breaks; empty for none.
std::string MissingFilesMessage(const std::vector<std::string> &missing);

} // namespace tavrin::exporter
