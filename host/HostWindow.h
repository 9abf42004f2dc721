// The main window as the host core sees it: caption and application title,
// sizes, border and window state, closing, the message and error boxes, the
// open and save dialogs and the attributes dialog of the package export.
//
// The desktop program implements it with Qt; the console host and the tests
// implement it with their own. Every call comes on the window's thread; the
// dialogs and boxes are modal and return when the user has closed them.
//
// Texts are Unicode (UTF-16). Where the program narrows a text to the ANSI
// code page before showing it, the host has already done so: the window shows
// exactly what it gets. File names are the UTF-16 form of the UTF-8 paths the
// file system uses.
#pragma once

#include <vector>

#include "Errors.h"

namespace tavrin::exporter {
class AttributesEditor; // the attributes dialog of the package export (export/)
} // namespace tavrin::exporter

namespace tavrin::host {

// What a file dialog is to look like and allow. The host fills every field
// before each request; the window keeps nothing of it between requests, except
// that it may remember the chosen filter entry.
struct FileDialogOptions {
  std::u16string Title;
  // Preset file name shown in the name field (may be empty).
  std::u16string FileName;
  // Filter entries as "Description|patterns|Description|patterns...", the
  // patterns of one entry separated by ';', e.g. "Все файлы|*.*".
  std::u16string Filter;
  // Folder the dialog opens in (no trailing delimiter).
  std::u16string InitialDir;
  // Extension (without the dot) appended to a typed name that has none;
  // empty: nothing is appended.
  std::u16string DefaultExt;
  bool MultiSelect = false;     // more than one file may be chosen
  bool PathMustExist = false;   // the chosen name's folder must exist
  bool FileMustExist = false;   // the chosen file must exist
  bool ShowReadOnly = false;    // the "open read-only" check box is shown
  bool OverwritePrompt = false; // ask before an existing file is chosen for saving
  bool EnableSizing = true;     // the dialog can be resized
  bool NoChangeDir = false;     // the process's current folder is restored afterwards
};

class HostWindow {
public:
  virtual ~HostWindow() = default;

  // Title bar text of the main window.
  virtual void SetCaption(const std::u16string &caption) = 0;
  // The application title: caption of every message and error box and the
  // text of the taskbar button. Until set, the window's own: the desktop
  // program's name ("Tavrin"), host::DefaultApplicationTitle() elsewhere.
  virtual void SetApplicationTitle(const std::u16string &title) = 0;

  // Size of the client area (the part the player fills), in pixels.
  virtual void SetClientSize(int width, int height) = 0;
  virtual int GetClientWidth() const = 0;
  virtual int GetClientHeight() const = 0;
  // Size of the whole window, frame and title bar included, in pixels.
  virtual void SetWidth(int width) = 0;
  virtual void SetHeight(int height) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;

  // False: a single fixed border (no resizing by dragging) and no maximise
  // button; the other title bar buttons stay. True: the designed sizeable
  // frame with its maximise button.
  virtual void SetSizeable(bool sizeable) = 0;
  // Sets the window state to maximised (there is no way back but the user's).
  virtual void Maximize() = 0;
  // Closes the main window, which ends the program once the current command
  // has returned.
  virtual void Close() = 0;

  // The simple message box: modal, one OK button, no icon, the application
  // title as caption.
  virtual void ShowMessage(const std::u16string &text) = 0;
  // The error box: an exception's message with an error icon, one OK button,
  // the application title as caption.
  virtual void ShowError(const std::u16string &text) = 0;

  // The open dialog. True when the user confirmed; Files then holds the
  // chosen full file names in the order the dialog reports them (exactly one
  // unless MultiSelect). False when cancelled; Files is then empty.
  virtual bool ExecuteOpenDialog(const FileDialogOptions &settings, std::vector<std::u16string> &files) = 0;
  // The save dialog. True when the user confirmed; FileName then holds the
  // chosen full file name exactly as typed or picked. False when cancelled.
  virtual bool ExecuteSaveDialog(const FileDialogOptions &settings, std::u16string &fileName) = 0;

  // Shows the export's attributes dialog modally; true when the user
  // confirmed with OK, false for every other way of closing it.
  virtual bool ShowAttributesEditor(exporter::AttributesEditor &editor) = 0;

  // Progress of long work (writing a package): Text says what is being done,
  // Percent how much of it, 0 to 100; a negative Percent ends the display.
  // A window without a progress display ignores it.
  virtual void ShowProgress(const std::u16string &text, int percent) {
    (void)text;
    (void)percent;
  }
};

// The application title before anything sets it: the executable's file name
// (no folder) up to its first '.', with every letter after the first one in
// lower case. "/opt/app/TAVRIN.bin" gives "Tavrin".
std::u16string DefaultApplicationTitle(const std::string &exeFileName);

} // namespace tavrin::host
