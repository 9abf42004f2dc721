// The desktop program's main window: a top-level widget whose client area
// is filled by the player, serving the host's window interface.
#pragma once

#include <QPointer>
#include <QWidget>

#include "HostWindow.h"

class QProgressDialog;

namespace tavrin::player {
class QtFlashPlayer;
} // namespace tavrin::player

namespace tavrin::gui {

class MainWindow : public QWidget, public host::HostWindow {
public:
  // The application title until the movie sets one: the caption of the
  // message and error boxes.
  static constexpr const char16_t *kProgramName = u"Tavrin";
  // Designed client size.
  static constexpr int DesignWidth = 680;
  static constexpr int DesignHeight = 412;

  explicit MainWindow(const std::u16string &applicationTitle);
  ~MainWindow() override;

  player::QtFlashPlayer &Player() { return *flashPlayer_; }
  // Shows the window centred on the screen (maximised when asked for).
  void ShowFirstTime();

  void SetCaption(const std::u16string &caption) override;
  void SetApplicationTitle(const std::u16string &title) override;
  const std::u16string &ApplicationTitle() const { return applicationTitle_; }
  void SetClientSize(int width, int height) override;
  int GetClientWidth() const override;
  int GetClientHeight() const override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  int GetWidth() const override;
  int GetHeight() const override;
  void SetSizeable(bool sizeable) override;
  void Maximize() override;
  void Close() override;
  void ShowMessage(const std::u16string &text) override;
  void ShowError(const std::u16string &text) override;
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override;
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override;
  bool ShowAttributesEditor(exporter::AttributesEditor &editor) override;
  void ShowProgress(const std::u16string &text, int percent) override;

private:
  // Sizes the client area; a fixed-size window stays fixed at the new size.
  void ApplyClientSize(int width, int height);
  // Extra width and height of the frame and title bar.
  QSize FrameExtent() const;

  QWidget *panel_ = nullptr; // fills the client area; holds the player
  QPointer<QProgressDialog> progress_;
  player::QtFlashPlayer *flashPlayer_ = nullptr;
  std::u16string applicationTitle_;
  bool sizeable_ = true;
};

} // namespace tavrin::gui
