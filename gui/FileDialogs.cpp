/*
 * Turns the host's dialog settings into a Qt file dialog, runs it modally and hands the choice
 * back as UTF-16 paths with native separators. Both entry points share PrepareFileDialog for the
 * common settings, then set their own accept and file modes. After an accepted choice,
 * FollowChosenFolder may move the process's current folder.
 */
#include "FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tavrin::gui {

namespace {

QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

// "Description|p1;p2|Description|p3" as Qt's name filters "Description (p1 p2)".
QStringList NameFilters(const std::u16string &filter) {
  // "Cards|*.swf; *.xml|All|*" gives "Cards (*.swf *.xml)" and "All (*)". A last description
  // without patterns is dropped, and an empty filter splits into one empty part and so gives no
  // filters.
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : patterns) p = p.trimmed();
    result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

void PrepareFileDialog(QFileDialog &dialog, const host::FileDialogOptions &s) {
  // Qt's own dialog: the same on every desktop, and it follows every setting.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setWindowTitle(Q(s.Title));
  dialog.setDirectory(Q(s.InitialDir));
  const QStringList filters = NameFilters(s.Filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(Q(s.DefaultExt));
  // Qt's option is the negative of the setting, hence the inversion.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !s.OverwritePrompt);
  dialog.setSizeGripEnabled(s.EnableSizing);
  // Comes after setDirectory, so that a bare name is looked up in the initial folder.
  if (!s.FileName.empty()) dialog.selectFile(Q(s.FileName));
}

// Without NoChangeDir the chosen file's folder becomes the process's current
// folder, as the system dialogs do it.
void FollowChosenFolder(const host::FileDialogOptions &s, const QString &file) {
  // The current folder belongs to the whole process: relative paths used anywhere afterwards
  // resolve against the new one.
  if (!s.NoChangeDir && !file.isEmpty()) QDir::setCurrent(QFileInfo(file).absolutePath());
}

} // namespace

bool RunOpenDialog(QWidget *parent, const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  // Cleared before the dialog runs, so a cancelled dialog leaves an empty list and not the
  // caller's old one.
  files.clear();
  QFileDialog dialog(parent);
  PrepareFileDialog(dialog, settings);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // MultiSelect is tested first and accepts existing files only, whatever FileMustExist says.
  dialog.setFileMode(settings.MultiSelect     ? QFileDialog::ExistingFiles
                     : settings.FileMustExist ? QFileDialog::ExistingFile
                                              : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  for (const QString &f : chosen) files.push_back(QDir::toNativeSeparators(f).toStdU16String());
  if (!settings.MultiSelect && files.size() > 1) files.resize(1);
  // value(0) gives an empty string for an empty list, which FollowChosenFolder ignores.
  FollowChosenFolder(settings, chosen.value(0));
  return !files.empty();
}

bool RunSaveDialog(QWidget *parent, const host::FileDialogOptions &settings, std::u16string &fileName) {
  QFileDialog dialog(parent);
  PrepareFileDialog(dialog, settings);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // On cancel fileName keeps the caller's value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().first();
  fileName = QDir::toNativeSeparators(chosen).toStdU16String();
  FollowChosenFolder(settings, chosen);
  return true;
}

} // namespace tavrin::gui
