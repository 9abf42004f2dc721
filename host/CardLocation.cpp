/*
 * Works out the paths the host runs with from the card on the command line. LocateCard makes the
 * card a full path first, so the folder, the movie and the program path all derive from one
 * absolute name. No state is kept between calls.
 */
#include "CardLocation.h"

#include "FileOps.h"
#include "IniSettings.h"
#include "Names.h"
#include "Platform.h"

namespace tavrin::host {

namespace {

std::string WithoutExtension(const std::string &path) {
  const size_t slash = path.find_last_of(os::kPathSeparators);
  const size_t dot = path.find_last_of('.');
  // A dot counts only inside the last component, and not right after the slash: "a.b/card" and
  // "a/.card" stay whole, "a/card.swf" gives "a/card".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) return path.substr(0, dot);
  return path;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of(os::kPathSeparators);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Folder/Name with the system's own separator.
std::string Joined(const std::string &folder, const std::string &name) {
  const char separator = os::kPathSeparators.front();
  if (!folder.empty() && os::kPathSeparators.find(folder.back()) != std::string_view::npos) return folder + name;
  return folder + separator + name;
}

} // namespace

bool SettingsNameAMovie(const std::string &exeName) {
  IniSettings settings;
  settings.LoadFromFile(WithoutExtension(exeName) + ".ini");
  return !settings.ReadString("Params", "Movie", std::string()).empty();
}

bool IsSettingsFile(const std::string &path) {
  // The length must exceed four, so a bare ".ini" with nothing before it is not a settings file.
  return path.size() > 4 && text::SameNameUtf8(std::string_view(path).substr(path.size() - 4), ".ini");
}

CardLocation LocateCard(const std::string &card, const std::string &realExe) {
  CardLocation location;
  if (card.empty()) {
    location.exeName = realExe;
    return location;
  }
  const std::string full = os::GetFullPathName(card);
  location.folder = FolderOf(full);
  if (IsSettingsFile(full)) {
    location.exeName = WithoutExtension(full);
    return location;
  }
  location.movie = full;
  const std::string own = WithoutExtension(full);
  // For "/d/lesson.swf" this is "/d/lesson" when "/d/lesson.ini" exists, else "/d/tavrin", whose
  // settings file is not looked for here.
  location.exeName = files::FileExists(own + ".ini") ? own : Joined(location.folder, "tavrin");
  return location;
}

} // namespace tavrin::host
