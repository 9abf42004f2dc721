// Where a card given on the command line lives, and what the host makes of
// it: the settings file it reads, the folder that stands for the program's
// folder, and the movie that overrides the settings' Movie key.
#pragma once

#include <string>

namespace tavrin::host {

struct CardLocation {
  // The program path the host works with: its settings file is this path
  // with ".ini", its folder is the card's folder. For no card: the real
  // executable.
  std::string exeName;
  // The movie given on the command line (a full path), played in place of
  // the settings' Movie key; empty when the settings name the movie.
  std::string movie;
  // The card's folder, the current folder while the card runs; empty: keep
  // the current folder.
  std::string folder;
};

// CARD is a movie ("lesson.swf": settings from "lesson.ini" beside it, else
// "tavrin.ini" in its folder, else the defaults) or a settings file
// ("lesson/tavrin.ini": as a program copied beside it). Relative paths are
// taken from the current folder. An empty CARD gives the real executable.
CardLocation LocateCard(const std::string &card, const std::string &realExe);

// True when the settings file of the program ExeName (its path with ".ini"
// for its extension) names a movie.
bool SettingsNameAMovie(const std::string &exeName);

// True when Path names a settings file (".ini", any letter case).
bool IsSettingsFile(const std::string &path);

} // namespace tavrin::host
