/*
 * Forwards the browser window's dialog requests to the platform layer: texts go to the system's
 * message box, and file settings are copied into the platform's request structure for the system's
 * file dialog. Opening and saving share one conversion and differ by a flag. Nothing is kept
 * between calls.
 */
#include "SystemDialogs.h"

#include <cstdio>

#include "Platform.h"

namespace tavrin::gui {

namespace {

os::FileDialogRequest Request(const host::FileDialogOptions &settings, bool save) {
  os::FileDialogRequest request;
  request.Save = save;
  request.Title = settings.Title;
  request.FileName = settings.FileName;
  request.Filter = settings.Filter;
  request.InitialDir = settings.InitialDir;
  request.DefaultExt = settings.DefaultExt;
  // Saving yields one name, so a multiple selection asked for in the settings is ignored there:
  // MultiSelect true with save true gives false.
  request.MultiSelect = settings.MultiSelect && !save;
  request.PathMustExist = settings.PathMustExist;
  request.FileMustExist = settings.FileMustExist;
  request.ShowReadOnly = settings.ShowReadOnly;
  request.OverwritePrompt = settings.OverwritePrompt;
  request.EnableSizing = settings.EnableSizing;
  request.NoChangeDir = settings.NoChangeDir;
  return request;
}

// Where no box can be shown (no desktop: a service, a remote shell), the
// text goes to the standard error instead of being lost.
void ShowBox(const std::u16string &title, const std::u16string &text, os::MessageBoxKind kind) {
  if (os::ShowMessageBox(title, text, kind)) return;
  // Converted to UTF-8 because %s takes bytes. The temporary strings live until the call ends, so
  // their c_str() pointers stay valid for it.
  std::fprintf(stderr, "%s: %s\n", os::WideToMultiByte(os::CP_UTF8, title).c_str(),
               os::WideToMultiByte(os::CP_UTF8, text).c_str());
  std::fflush(stderr);
}

} // namespace

void SystemDialogs::ShowMessage(const std::u16string &title, const std::u16string &text) {
  ShowBox(title, text, os::MessageBoxKind::kPlain);
}

void SystemDialogs::ShowError(const std::u16string &title, const std::u16string &text) {
  ShowBox(title, text, os::MessageBoxKind::kError);
}

bool SystemDialogs::Confirm(const std::u16string &title, const std::u16string &text) {
  // Goes round ShowBox() because here false is an answer, not a reason to print the text. Any
  // false result is taken as a refusal.
  return os::ShowMessageBox(title, text, os::MessageBoxKind::kQuestion);
}

bool SystemDialogs::ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  return os::ShowFileDialog(Request(settings, false), files);
}

bool SystemDialogs::ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) {
  std::vector<std::u16string> files;
  // An empty list is treated like a cancelled dialog. In both cases fileName keeps the value the
  // caller gave it.
  if (!os::ShowFileDialog(Request(settings, true), files) || files.empty()) return false;
  fileName = files.front();
  return true;
}

} // namespace tavrin::gui
