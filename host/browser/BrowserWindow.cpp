/*
 * Keeps a local copy of the page's size and turns the host's requests into window actions. Setters
 * change the copy at once, so a getter called right after returns the requested size without
 * waiting for the page. Getters and setters first call Follow, which takes over a newer report
 * from the page if there is one. Message boxes and file dialogs are passed on to WindowDialogs.
 */
#include "BrowserWindow.h"

#include <algorithm>

#include "AttributesForm.h"
#include "TextFiles.h"

namespace tavrin::browser {

using nlohmann::json;

BrowserWindow::BrowserWindow(player::BrowserPlayer &player, WindowDialogs &dialogs, std::u16string applicationTitle)
    : player_(player), dialogs_(dialogs), applicationTitle_(std::move(applicationTitle)) {}

void BrowserWindow::Follow() const {
  const player::BrowserPlayer::Geometry g = player_.PageGeometry();
  // A report is applied once: repeating it would overwrite a size set since then.
  if (!g.Known || g.Serial == seenReport_) return;
  seenReport_ = g.Serial;
  clientWidth_ = g.InnerWidth;
  clientHeight_ = g.InnerHeight;
  // The frame is outer minus inner size, held at zero should a report give a smaller outer size.
  frameWidth_ = std::max(0, g.OuterWidth - g.InnerWidth);
  frameHeight_ = std::max(0, g.OuterHeight - g.InnerHeight);
}

void BrowserWindow::SetCaption(const std::u16string &caption) {
  player_.SendWindowAction({{"caption", files::EncodeUTF8(caption)}});
}

void BrowserWindow::SetClientSize(int width, int height) {
  // Takes a waiting report first, so that it cannot later replace the size set here.
  Follow();
  clientWidth_ = std::max(width, 0);
  clientHeight_ = std::max(height, 0);
  player_.SendWindowAction({{"clientSize", {clientWidth_, clientHeight_}}});
}

int BrowserWindow::GetClientWidth() const {
  Follow();
  return clientWidth_;
}

int BrowserWindow::GetClientHeight() const {
  Follow();
  return clientHeight_;
}

void BrowserWindow::SetWidth(int width) {
  Follow();
  // Width includes the frame: with a frame of 16, 700 gives a client width of 684, while 10 gives
  // 0 and sends 16.
  clientWidth_ = std::max(width - frameWidth_, 0);
  player_.SendWindowAction({{"width", clientWidth_ + frameWidth_}});
}

void BrowserWindow::SetHeight(int height) {
  Follow();
  clientHeight_ = std::max(height - frameHeight_, 0);
  player_.SendWindowAction({{"height", clientHeight_ + frameHeight_}});
}

int BrowserWindow::GetWidth() const {
  Follow();
  return clientWidth_ + frameWidth_;
}

int BrowserWindow::GetHeight() const {
  Follow();
  return clientHeight_ + frameHeight_;
}

void BrowserWindow::Maximize() {
  maximized_ = true;
  player_.SendWindowAction({{"maximize", true}});
}

void BrowserWindow::Close() {
  // The page closes its window on the answer; the program ends once the
  // current command has returned.
  closed_ = true;
  player_.SendWindowAction({{"close", true}});
  player_.Quit();
}

void BrowserWindow::ShowMessage(const std::u16string &text) { dialogs_.ShowMessage(applicationTitle_, text); }

void BrowserWindow::ShowError(const std::u16string &text) { dialogs_.ShowError(applicationTitle_, text); }

bool BrowserWindow::ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) {
  files.clear();
  return dialogs_.ExecuteOpenDialog(settings, files);
}

bool BrowserWindow::ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) {
  return dialogs_.ExecuteSaveDialog(settings, fileName);
}

bool BrowserWindow::ShowAttributesEditor(exporter::AttributesEditor &editor) {
  AttributesForm form(editor, dialogs_, applicationTitle_);
  // Installed before the form opens, so that the first action finds its handler.
  player_.SetFormHandler([&form](const json &action) { return form.Act(action); });
  player_.SendEvent(form.OpenEvent());
  const bool answered = player_.RunUntil([&form] { return form.Done(); });
  // The handler refers to the local form and must be gone before this method returns.
  player_.SetFormHandler(nullptr);
  // If the wait ends without the form being done, the result counts as not accepted.
  return answered && form.Accepted();
}

} // namespace tavrin::browser
