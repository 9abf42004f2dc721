// Qt's message boxes and file dialogs as the dialogs of a card played in the
// system's browser (`tavrin --browser`): the QApplication exists, no Qt
// window does, so they sit over nothing.
#pragma once

#include "BrowserWindow.h"

namespace tavrin::gui {

class QtWindowDialogs : public browser::WindowDialogs {
public:
  void ShowMessage(const std::u16string &title, const std::u16string &text) override;
  void ShowError(const std::u16string &title, const std::u16string &text) override;
  bool Confirm(const std::u16string &title, const std::u16string &text) override;
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override;
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override;
};

} // namespace tavrin::gui
