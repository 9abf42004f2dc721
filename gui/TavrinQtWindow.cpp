/*
 * Hosts the player in a plain top-level widget and carries out the host's window commands on it.
 * Sizes reach the widget through one function that respects whether the window may be resized;
 * whole-window sizes are first reduced by the frame. Maximising before the first showing is only
 * recorded and takes effect in ShowFirstTime(). Message boxes and file dialogs run modally over
 * the window, and the attributes editor is handed to the export dialogs.
 */
#include "TavrinQtWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "FrmAttributesEditor.h"
#include "QtExportDialogs.h"
#include "QtShockwaveFlash.h"

namespace {

QString Q(const WideString &s) { return QString::fromStdU16String(s); }

// "Description|p1;p2|Description|p3" as Qt's name filters "Description (p1 p2)".
QStringList NameFilters(const WideString &filter) {
  // The pieces alternate between description and patterns, so they are taken in pairs:
  // "Movies|*.swf;*.flv|All|*.*" gives "Movies (*.swf *.flv)" and "All (*.*)". A last piece
  // without a partner is dropped, and an empty filter gives an empty list.
  const QStringList parts = Q(filter).split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString &p : patterns) p = p.trimmed();
    result << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

// The setup common to opening and saving; the callers add the accept mode and the file mode.
void PrepareFileDialog(QFileDialog &dialog, const TFileDialogSettings &s) {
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
  // Follows setDirectory() because a name with a full path moves the dialog to its own folder, and
  // setting the initial folder later would undo that.
  if (!s.FileName.empty()) dialog.selectFile(Q(s.FileName));
}

// Without NoChangeDir the chosen file's folder becomes the process's current
// folder, as the system dialogs do it.
void FollowChosenFolder(const TFileDialogSettings &s, const QString &file) {
  // The current folder belongs to the whole process, so this changes how later relative paths
  // resolve. An empty name is skipped, having no folder to follow.
  if (!s.NoChangeDir && !file.isEmpty()) QDir::setCurrent(QFileInfo(file).absolutePath());
}

}  // namespace

TTavrinQtWindow::TTavrinQtWindow(const WideString &applicationTitle) : FApplicationTitle(applicationTitle) {
  // Closing must only hide the window, because its owner still holds it and destroys it later.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *layout = new QVBoxLayout(this);
  // Zero margins here and on the panel make the player exactly as large as the client area, so
  // client sizes are also player sizes.
  layout->setContentsMargins(0, 0, 0, 0);
  FPanel = new QWidget(this);
  layout->addWidget(FPanel);
  auto *panelLayout = new QVBoxLayout(FPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  FFlashPlayer = new TQtShockwaveFlash(FPanel);
  panelLayout->addWidget(FFlashPlayer->Widget());
  // The window closes only by itself or the movie's Quit; the error of a
  // command is shown and the program goes on.
  resize(DesignWidth, DesignHeight);
}

// Runs before QWidget's destructor deletes the child widgets, so the panel the player was built on
// still exists at this point.
TTavrinQtWindow::~TTavrinQtWindow() { delete FFlashPlayer; }

void TTavrinQtWindow::ShowFirstTime() {
  if (QScreen *screen = this->screen()) {
    // The available area leaves out task bars and panels. With an area of 1920 by 1040 at the
    // origin, a 680 by 412 window lands at 620, 314.
    const QRect area = screen->availableGeometry();
    QRect frame = geometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
  // The state may have been set by Maximize() while the window was hidden; a plain show() is for
  // the ordinary case.
  if (windowState() & Qt::WindowMaximized)
    showMaximized();
  else
    show();
  // Gives the player the keyboard from the start, without a click.
  FFlashPlayer->Widget()->setFocus();
}

void TTavrinQtWindow::SetCaption(const WideString &caption) { setWindowTitle(Q(caption)); }

void TTavrinQtWindow::SetApplicationTitle(const WideString &title) { FApplicationTitle = title; }

void TTavrinQtWindow::ApplyClientSize(int width, int height) {
  // Subtracting the frame can make a requested size negative, so it is held at zero.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (FSizeable)
    resize(width, height);
  else
    setFixedSize(width, height);
}

void TTavrinQtWindow::SetClientSize(int width, int height) { ApplyClientSize(width, height); }
int TTavrinQtWindow::GetClientWidth() const { return width(); }
int TTavrinQtWindow::GetClientHeight() const { return height(); }

QSize TTavrinQtWindow::FrameExtent() const {
  // Qt's width() and height() leave the frame out, while frameGeometry() includes it. The
  // difference is zero as long as the window has no frame yet.
  const QRect frame = frameGeometry();
  return QSize(frame.width() - width(), frame.height() - height());
}

// With a frame 16 wider than the client area, a width of 696 gives a client width of 680. The
// height is passed through unchanged.
void TTavrinQtWindow::SetWidth(int value) { ApplyClientSize(value - FrameExtent().width(), height()); }
void TTavrinQtWindow::SetHeight(int value) { ApplyClientSize(width(), value - FrameExtent().height()); }
int TTavrinQtWindow::GetWidth() const { return frameGeometry().width(); }
int TTavrinQtWindow::GetHeight() const { return frameGeometry().height(); }

void TTavrinQtWindow::SetSizeable(bool sizeable) {
  FSizeable = sizeable;
  Qt::WindowFlags flags = windowFlags();
  if (sizeable) {
    // Lifts the limits that setFixedSize() left behind; otherwise the window would stay at its
    // fixed size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    flags |= Qt::WindowMaximizeButtonHint;
  } else {
    setFixedSize(size());
    // CustomizeWindowHint turns off the default set of title bar parts, so those that should
    // remain are listed one by one.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
  }
  // Read before the flags change, because setWindowFlags() hides a visible window and it has to be
  // shown again.
  const bool visible = isVisible();
  setWindowFlags(flags);
  if (visible) show();
}

void TTavrinQtWindow::Maximize() {
  // A fixed window still fills the screen when maximised; it only cannot be
  // dragged to another size.
  if (!FSizeable) {
    // The limits of a fixed window would hold it at its old size even when maximised. FSizeable
    // stays false, so the next size command fixes the window again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  // showMaximized() would also make a hidden window appear, so before the first showing only the
  // state is set.
  if (isVisible())
    showMaximized();
  else
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TTavrinQtWindow::Close() {
  // Closing ends the message loop; the window itself lives until main()
  // returns, so a command that closes it may still finish.
  close();
  QApplication::quit();
}

void TTavrinQtWindow::ShowMessage(const WideString &text) {
  QMessageBox box(QMessageBox::NoIcon, Q(FApplicationTitle), Q(text), QMessageBox::Ok, this);
  box.exec();
}

void TTavrinQtWindow::ShowError(const WideString &text) {
  QMessageBox box(QMessageBox::Critical, Q(FApplicationTitle), Q(text), QMessageBox::Ok, this);
  box.exec();
}

bool TTavrinQtWindow::ExecuteOpenDialog(const TFileDialogSettings &settings, std::vector<WideString> &files) {
  // Emptied first, so a cancelled dialog leaves no names from an earlier call.
  files.clear();
  QFileDialog dialog(this);
  PrepareFileDialog(dialog, settings);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // MultiSelect is tested first; its mode accepts only existing files, so FileMustExist matters
  // only for a single choice.
  dialog.setFileMode(settings.MultiSelect ? QFileDialog::ExistingFiles
                     : settings.FileMustExist ? QFileDialog::ExistingFile
                                              : QFileDialog::AnyFile);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  // Qt uses forward slashes on every platform; the host gets the system's own separators.
  for (const QString &f : chosen) files.push_back(QDir::toNativeSeparators(f).toStdU16String());
  if (!settings.MultiSelect && files.size() > 1) files.resize(1);
  // value(0) gives an empty string for an empty list, which the function ignores. With several
  // files, the first one's folder counts.
  FollowChosenFolder(settings, chosen.value(0));
  return !files.empty();
}

bool TTavrinQtWindow::ExecuteSaveDialog(const TFileDialogSettings &settings, WideString &fileName) {
  QFileDialog dialog(this);
  PrepareFileDialog(dialog, settings);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Returning here leaves fileName as the caller passed it.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  const QString chosen = dialog.selectedFiles().first();
  fileName = QDir::toNativeSeparators(chosen).toStdU16String();
  FollowChosenFolder(settings, chosen);
  return true;
}

bool TTavrinQtWindow::ShowAttributesEditor(TFormAttributesEditor &editor) {
  // Made afresh for each call, so its boxes carry the title set most recently, and needed only
  // while the modal dialog runs.
  TQtExportDialogs dialogs(this, FApplicationTitle);
  return dialogs.ShowAttributesEditor(editor);
}
