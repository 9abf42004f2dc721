// The main window's logic: start-up from the settings file, the movie, and
// the movie's fscommand calls (data, file, dialog, settings and window
// commands and the package export). It reaches the screen only through the
// window interface and the player control, so it runs without a display.
#pragma once

#include <vector>

#include "RuvTypes.h"
#include "ShockwaveFlash.h"
#include "TavrinWindow.h"

class TTavrinMain {
public:
  // ExeName is the full path of the running executable; empty: the real one.
  // Binds the player's FSCommand event to this window.
  TTavrinMain(ITavrinWindow &window, TShockwaveFlash &flashPlayer, const AnsiString &exeName = AnsiString());
  ~TTavrinMain();
  TTavrinMain(const TTavrinMain &) = delete;
  TTavrinMain &operator=(const TTavrinMain &) = delete;

  // The window and the components it owns for the whole run.
  ITavrinWindow &Window;
  TShockwaveFlash &FlashPlayer;
  TFileDialogSettings OpenDialog;
  TFileDialogSettings SaveDialog;

  // Full path of the settings file; FormCreate fills it when empty.
  AnsiString FIniFileName;
  // The Movie setting exactly as read (no path resolution).
  AnsiString FMovie;

  // Reads the settings file, shapes the window, loads and starts the movie.
  void FormCreate();
  // Resolves FMovie against the executable's folder and plays it, or says
  // why it cannot.
  void LoadMovie();

  // The player's FSCommand event as the window framework delivers it: runs
  // the command and shows any error it raises in the error box, then
  // returns so that the program goes on.
  void FlashPlayerFSCommandEvent(const WideString &command, const WideString &args);
  // Picks the command by name (any letter case) and serves it. Errors
  // propagate to the caller.
  void FlashPlayerFSCommand(const WideString &command, const WideString &args);

  // Formats Format, replacing each %s by the next argument ("%%" is a
  // percent sign), and shows it in the simple message box.
  void ShowWideMessage(std::u16string_view format, std::initializer_list<TFormatArg> arguments);
  // The malformed-argument message for CommandName with the whole Args.
  void ShowBadArgument(const WideString &commandName, const WideString &args);

  // Commands, each with the whole argument text.
  void SaveData(const WideString &args);
  // The package export with the first two fields of its argument.
  void SaveDLR(const WideString &fileName, const WideString &data);
  void OpenFileDialog(const WideString &args);
  void SaveFileDialog(const WideString &args);
  void GetDirectoryContent(const WideString &args);
  void CreateDirectory(const WideString &args);
  void DeleteFile(const WideString &args);
  void CopyFile(const WideString &args);
  void CopyFileOrFolder(const WideString &source, const WideString &target, bool overwrite);
  void GetIniValue(const WideString &args);

  // Full path of the executable, and its folder with a trailing delimiter.
  const AnsiString &ExeName() const { return FExeName; }
  AnsiString AppPath() const;

private:
  // Commands served inside the dispatcher.
  void LoadData(const WideString &args);
  void Quit(const WideString &args);
  void Maximize(const WideString &args);
  void SetHeight(const WideString &args);
  void SetWidth(const WideString &args);
  void SetWindowCaption(const WideString &args);
  void GetAppDirectory(const WideString &args);
  void DispatchSaveDLR(const WideString &command, const WideString &args);

  AnsiString FExeName;
};
