// Qt's own texts in the user's language: the labels and buttons of the file
// dialogs, the buttons of the message boxes, the overwrite question of the
// save dialog and the editing menus of the text fields.
#pragma once

class QCoreApplication;

namespace tavrin::gui {

// Installs Qt's Russian translations into App when the system language is
// Russian; otherwise, or when the translation files are not installed, Qt
// keeps its English texts. Called once, right after the application object
// is made and before any window is.
void InstallQtTranslations(QCoreApplication &app);

} // namespace tavrin::gui
