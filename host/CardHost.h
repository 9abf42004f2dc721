// The main window's logic: start-up from the settings file, the movie, and
// the movie's fscommand calls (data, file, dialog, settings and window
// commands and the package export). It reaches the screen only through the
// window interface and the player control, so it runs without a display.
#pragma once

#include <functional>
#include <optional>
#include <span>

#include <vector>

#include "Errors.h"
#include "FlashPlayer.h"
#include "HostWindow.h"

namespace tavrin::host {

// Why the file at Path cannot be played, as a message with one %s for the
// file's name: unreadable, not a SWF movie, damaged or cut short. nullptr
// when the player can take it.
const char16_t *MovieProblem(const std::string &path);

class CardHost {
public:
  // ExeName is the full path of the running executable; empty: the real one.
  // Binds the player's FSCommand event to this window.
  CardHost(HostWindow &window, player::FlashPlayer &flashPlayer, const std::string &exeName = std::string());
  ~CardHost();
  CardHost(const CardHost &) = delete;
  CardHost &operator=(const CardHost &) = delete;

  // Full path of the settings file: chosen before Start, or filled by Start.
  const std::string &IniFileName() const { return iniFileName_; }
  void SetIniFileName(const std::string &fileName) { iniFileName_ = fileName; }
  // The Movie setting exactly as read (no path resolution).
  const std::string &Movie() const { return movie_; }
  // A movie file (a full path) played in place of the settings' Movie key,
  // for a card opened from the command line. Set before Start.
  void SetMovieFile(const std::string &path) { movieFile_ = path; }
  // The Scorm value ("1.2", "2004", or empty for none) used in place of the
  // settings' Scorm key, for a package version chosen on the command line.
  // Set before Start.
  void SetScorm(const std::string &version) { scormOverride_ = version; }
  // Looks at a movie file before it is played: why it cannot be (a message
  // with one %s for the file's name), or nullptr. Unset: every existing
  // file is handed to the player.
  using MovieCheck = std::function<const char16_t *(const std::string &path)>;
  void SetMovieCheck(MovieCheck check) { movieCheck_ = std::move(check); }

  // Reads the settings file, shapes the window, loads and starts the movie.
  // False when there is no movie to play (the user has been told why).
  bool Start();
  // Resolves the movie against the executable's folder and plays it, or
  // says why it cannot (missing, unreadable, not a movie, cut short) and
  // returns false.
  bool LoadMovie();

  // The player's FSCommand event as the window framework delivers it: runs
  // the command and shows any error it raises in the error box, then
  // returns so that the program goes on.
  void HandleFSCommand(const std::u16string &command, const std::u16string &args);
  // Picks the command by name (any letter case) and serves it. Errors
  // propagate to the caller.
  void DispatchFSCommand(const std::u16string &command, const std::u16string &args);
  // The names of the commands served, as the guide spells them.
  static std::vector<std::u16string> CommandNames();

  // Formats Format, replacing each %s by the next argument ("%%" is a
  // percent sign), and shows it in the simple message box.
  void ShowWideMessage(std::u16string_view format, std::initializer_list<FormatArg> arguments);
  // The malformed-argument message for CommandName with the whole Args.
  void ShowBadArgument(const std::u16string &commandName, const std::u16string &args);

  // Commands, each with the whole argument text.
  void SaveData(const std::u16string &args);
  // The package export with the first two fields of its argument.
  void ExportPackage(const std::u16string &fileName, const std::u16string &data);
  void OpenFileDialog(const std::u16string &args);
  void SaveFileDialog(const std::u16string &args);
  void GetDirectoryContent(const std::u16string &args);
  void CreateDirectory(const std::u16string &args);
  void DeleteFile(const std::u16string &args);
  void CopyFile(const std::u16string &args);
  void CopyFileOrFolder(const std::u16string &source, const std::u16string &target, bool overwrite);
  void GetIniValue(const std::u16string &args);

  // Full path of the executable, and its folder with a trailing delimiter.
  const std::string &ExeName() const { return exeName_; }
  std::string AppPath() const;

private:
  struct CommandEntry;
  static std::span<const CommandEntry> CommandTable();

  // Commands served inside the dispatcher.
  void LoadData(const std::u16string &args);
  void Quit(const std::u16string &args);
  void Maximize(const std::u16string &args);
  void SetHeight(const std::u16string &args);
  void SetWidth(const std::u16string &args);
  void SetWindowCaption(const std::u16string &args);
  void GetAppDirectory(const std::u16string &args);
  void ExportPackageCommand(const std::u16string &command, const std::u16string &args);

  // The window and the player it serves for the whole run.
  HostWindow &window_;
  player::FlashPlayer &player_;
  FileDialogOptions openDialog_;
  FileDialogOptions saveDialog_;
  std::string iniFileName_;
  std::string movie_;
  std::string movieFile_;
  bool webPlayer_ = false;
  std::string scorm_; // the Scorm setting as read (ANSI)
  std::optional<std::string> scormOverride_;
  MovieCheck movieCheck_;
  std::string exeName_;
};

} // namespace tavrin::host
