// tavrin-pack's work: old packages and card folders made into packages
// that play in a browser. Each source gives one output, written whole
// beside its final name and renamed into place; sources are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ScormManifest.h"

namespace tavrin::pack {

enum class Status { kConverted, kUnchanged, kFailed };

// "converted", "unchanged", "failed".
const char *StatusName(Status status);

struct Options {
  std::string OutDir;
  // The code page of entry names stored without the UTF-8 flag, and of
  // the card's 8-bit texts in the browser.
  int CodePage = 1251;
  // Rebuilds outputs that are up to date.
  bool Force = false;
  // The title of card folders' packages; empty: the settings' Caption, else
  // the folder's name.
  std::string Title;
  // The program's version, kept in each output's comment: an output of
  // another version is made again.
  std::string Version;
  // Packages that report to learning platforms, as the desktop export
  // makes them with the Scorm setting.
  exporter::ScormVersion Scorm = exporter::ScormVersion::kNone;
  // Where the outputs' pages load the web player from (PlayerUrl), in
  // place of carrying it; empty: each output carries it. Kept in the
  // comment too.
  std::string PlayerUrl;
};

// What makes an output, its comment's first line: the program and its
// version, then each option that changes the output as NAME=VALUE
// ("tavrin-pack 1.0 scorm=1.2"). An output whose line differs is made again.
std::string MadeBy(const Options &options);

enum class Kind { kPackage, kCardFolder };

// One source as found: what it is, where it is and where its output goes.
struct Job {
  std::string Source; // as given or found (a path)
  std::string Output;
  Kind Type = Kind::kPackage;
};

struct Outcome {
  Status Result = Status::kFailed;
  std::string Detail; // plain words, UTF-8
};

// A source that could not be taken, for its line.
struct BadSource {
  std::string Source;
  std::string Reason;
};

// The jobs of the command line's sources, in the order given, a folder's
// in name order: a file named directly goes to OUTDIR/<its name>; a card
// folder (IsCardFolder) to OUTDIR/<its name>.zip; any other folder is
// searched recursively for packages (.zip, letter case ignored) and card
// folders, whose outputs keep their place below it.
std::vector<Job> FindJobs(const std::vector<std::string> &sources, const std::string &outDir,
                          std::vector<BadSource> &bad);

// The settings file of a card folder: tavrin.ini, else the first other
// .ini file, that names in [Params] Movie a movie present in the folder.
// Empty when there is none.
std::string CardSettingsFile(const std::string &folder);
inline bool IsCardFolder(const std::string &folder) { return !CardSettingsFile(folder).empty(); }

// Makes Job's output unless it is up to date (newer than the source and
// made by this version with these options: MadeBy) and Options.Force is
// off. Jobs of different outputs may run at once, each on its own thread.
Outcome Run(const Job &job, const Options &options);

// The output of a package: its entries as stored, in their order, old
// names (without the UTF-8 flag) in UTF-8 (the manifest edited to launch
// the page; a launcher of an earlier version left out, its files too from
// the manifest), then the launcher.
Outcome ConvertPackage(const std::string &source, const std::string &output, const Options &options);

// The package of a card folder: the metadata from the template, titled by
// Options.Title, else the settings' Caption, else the folder's name; the
// manifest, the movie, the
// folder's other files but programs and libraries, then the launcher.
Outcome PackCardFolder(const std::string &folder, const std::string &output, const Options &options);

// The address of a hosted web player as the outputs name it: Text, an
// absolute http or https address or a relative path (no scheme, not
// starting with "//"), with '/' added at its end; nullopt for anything
// else and for spaces, control characters, '\\', '"', '<', '>', a query
// or a fragment.
std::optional<std::string> PlayerUrl(const std::string &text);

// Writes the web player's files into Folder in the layout a package
// carries them under player/: the copy that outputs made with
// Options.PlayerUrl load. Empty when done, else what went wrong.
std::string WritePlayerFolder(const std::string &folder);

// A field of a CSV line: quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string &text);

} // namespace tavrin::pack
