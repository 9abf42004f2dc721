/*
 * Answers the browser window's dialog requests with modal Qt boxes and the shared file dialog
 * functions. Each call blocks until the user has answered, and no state is kept between calls.
 */
#include "QtWindowDialogs.h"

#include <QMessageBox>

#include "FileDialogs.h"

namespace tavrin::gui {

namespace {

QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

} // namespace

void QtWindowDialogs::ShowMessage(const std::u16string &title, const std::u16string &text) {
  QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Ok);
  box.exec();
}

void QtWindowDialogs::ShowError(const std::u16string &title, const std::u16string &text) {
  QMessageBox box(QMessageBox::Critical, Q(title), Q(text), QMessageBox::Ok);
  box.exec();
}

bool QtWindowDialogs::Confirm(const std::u16string &title, const std::u16string &text) {
  QMessageBox box(QMessageBox::Question, Q(title), Q(text), QMessageBox::Ok | QMessageBox::Cancel);
  // Dismissing the box with Escape or its close button counts as Cancel and gives false.
  return box.exec() == QMessageBox::Ok;
}

bool QtWindowDialogs::ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  // The null parent leaves the dialog without an owner window.
  return RunOpenDialog(nullptr, settings, files);
}

bool QtWindowDialogs::ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) {
  return RunSaveDialog(nullptr, settings, fileName);
}

} // namespace tavrin::gui
