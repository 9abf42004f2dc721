// The system's own message boxes and open and save dialogs as the dialogs of
// a card played in the browser, for the program without a window toolkit
// (the Windows program).
#pragma once

#include "BrowserWindow.h"

namespace tavrin::gui {

class SystemDialogs : public browser::WindowDialogs {
public:
  void ShowMessage(const std::u16string &title, const std::u16string &text) override;
  void ShowError(const std::u16string &title, const std::u16string &text) override;
  bool Confirm(const std::u16string &title, const std::u16string &text) override;
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override;
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override;
};

} // namespace tavrin::gui
