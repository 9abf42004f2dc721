// The open and save dialogs of the host's window interface on Qt's own file
// dialog: the desktop window's, and the program's with the player in a
// browser.
#pragma once

#include <QWidget>

#include "HostWindow.h"

namespace tavrin::gui {

// As host::HostWindow::ExecuteOpenDialog and ExecuteSaveDialog, modal over
// Parent (none: over the whole program).
bool RunOpenDialog(QWidget *parent, const host::FileDialogOptions &settings, std::vector<std::u16string> &files);
bool RunSaveDialog(QWidget *parent, const host::FileDialogOptions &settings, std::u16string &fileName);

} // namespace tavrin::gui
