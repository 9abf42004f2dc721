/*
 * The desktop window around the Flash player, with the host's sizes, messages and dialogs mapped
 * onto Qt. Sizes come in two kinds: client sizes, which Qt sets directly, and outer sizes, which
 * are converted through FrameExtent; both end in ApplyClientSize. The sizeable_ flag decides there
 * whether the size is also locked. Size, state and flags may be set while the window is hidden,
 * and ShowFirstTime then centres and shows it.
 */
#include "MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "AttributesEditor.h"
#include "FileDialogs.h"
#include "QtExportDialogs.h"
#include "QtFlashPlayer.h"

namespace tavrin::gui {

namespace {

QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

} // namespace

MainWindow::MainWindow(const std::u16string &applicationTitle) : applicationTitle_(applicationTitle) {
  // Closing only hides the window, so the object stays valid for a command that is still running.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  panel_ = new QWidget(this);
  layout->addWidget(panel_);
  auto *panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  flashPlayer_ = new player::QtFlashPlayer(panel_);
  panelLayout->addWidget(flashPlayer_->Widget());
  // The window closes only by itself or the movie's Quit; the error of a
  // command is shown and the program goes on.
  resize(DesignWidth, DesignHeight);
}

// Deleted here, while panel_, its parent widget, still exists; QWidget's own destructor removes
// the child widgets only afterwards.
MainWindow::~MainWindow() { delete flashPlayer_; }

void MainWindow::ShowFirstTime() {
  if (QScreen *screen = this->screen()) {
    const QRect area = screen->availableGeometry();
    QRect frame = geometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
  }
  // Maximize on a hidden window only sets this state bit, and it takes effect here.
  if (windowState() & Qt::WindowMaximized)
    showMaximized();
  else
    show();
  flashPlayer_->Widget()->setFocus();
}

void MainWindow::SetCaption(const std::u16string &caption) { setWindowTitle(Q(caption)); }

void MainWindow::SetApplicationTitle(const std::u16string &title) { applicationTitle_ = title; }

void MainWindow::ApplyClientSize(int width, int height) {
  // SetWidth and SetHeight subtract the frame and can arrive below zero: an outer width of 10 with
  // a frame of 16 gives -6, which becomes 0.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (sizeable_)
    resize(width, height);
  else
    setFixedSize(width, height);
}

void MainWindow::SetClientSize(int width, int height) { ApplyClientSize(width, height); }
int MainWindow::GetClientWidth() const { return width(); }
int MainWindow::GetClientHeight() const { return height(); }

// What the frame adds to the client area in each direction. It is zero while the window has no
// frame yet, as before it is first shown, and outer and client sizes are then the same.
QSize MainWindow::FrameExtent() const {
  const QRect frame = frameGeometry();
  return QSize(frame.width() - width(), frame.height() - height());
}

// With a frame 16 wider than the client area, an outer width of 816 gives a client width of 800.
void MainWindow::SetWidth(int value) { ApplyClientSize(value - FrameExtent().width(), height()); }
void MainWindow::SetHeight(int value) { ApplyClientSize(width(), value - FrameExtent().height()); }
int MainWindow::GetWidth() const { return frameGeometry().width(); }
int MainWindow::GetHeight() const { return frameGeometry().height(); }

void MainWindow::SetSizeable(bool sizeable) {
  sizeable_ = sizeable;
  Qt::WindowFlags flags = windowFlags();
  if (sizeable) {
    // Lifts the limits that setFixedSize left behind; without this the window would stay locked
    // despite its new flags.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    flags |= Qt::WindowMaximizeButtonHint;
  } else {
    setFixedSize(size());
    // CustomizeWindowHint turns off the default title bar hints, so each part that should remain
    // is named.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
             Qt::WindowCloseButtonHint;
    flags &= ~Qt::WindowMaximizeButtonHint;
  }
  // setWindowFlags hides the window, so its visibility is read beforehand and restored afterwards.
  const bool visible = isVisible();
  setWindowFlags(flags);
  if (visible) show();
}

void MainWindow::Maximize() {
  // A fixed window still fills the screen when maximised; it only cannot be
  // dragged to another size.
  if (!sizeable_) {
    // sizeable_ stays false, so the next ApplyClientSize or SetSizeable(false) locks the size
    // again.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (isVisible())
    showMaximized();
  else
    setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::Close() {
  // Closing ends the message loop; the window itself lives until main()
  // returns, so a command that closes it may still finish.
  close();
  QApplication::quit();
}

void MainWindow::ShowMessage(const std::u16string &text) {
  QMessageBox box(QMessageBox::NoIcon, Q(applicationTitle_), Q(text), QMessageBox::Ok, this);
  box.exec();
}

void MainWindow::ShowProgress(const std::u16string &text, int percent) {
  // A negative percentage ends the progress display. Deleting is harmless when no dialog is open,
  // and progress_ must read as null afterwards, as a QPointer does, so that the next call builds a
  // new dialog.
  if (percent < 0) {
    delete progress_.data();
    return;
  }
  if (!progress_) {
    // No cancel button: a package is written whole or not at all, and the
    // writing cannot stop halfway.
    progress_ = new QProgressDialog(this);
    progress_->setWindowTitle(Q(applicationTitle_));
    progress_->setCancelButton(nullptr);
    progress_->setRange(0, 100);
    // Work expected to finish within 300 milliseconds shows no dialog at all.
    progress_->setMinimumDuration(300);
    progress_->setWindowModality(Qt::WindowModal);
    // Without this and the next setting, reaching 100 would reset and hide the dialog, though
    // further steps may still report through it.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
  }
  progress_->setLabelText(Q(text));
  // With a modal progress dialog setValue also processes pending events, so other handlers can run
  // inside this call; the label is set first so that text and bar agree.
  progress_->setValue(percent);
}

void MainWindow::ShowError(const std::u16string &text) {
  QMessageBox box(QMessageBox::Critical, Q(applicationTitle_), Q(text), QMessageBox::Ok, this);
  box.exec();
}

bool MainWindow::ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  return RunOpenDialog(this, settings, files);
}

bool MainWindow::ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) {
  return RunSaveDialog(this, settings, fileName);
}

bool MainWindow::ShowAttributesEditor(exporter::AttributesEditor &editor) {
  QtExportDialogs dialogs(this, applicationTitle_);
  return dialogs.ShowAttributesEditor(editor);
}

} // namespace tavrin::gui
