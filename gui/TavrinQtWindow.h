// The desktop program's main window: a top-level widget whose client area
// is filled by the player, serving the host's window interface.
#pragma once

#include <QWidget>

#include "TavrinWindow.h"

class TQtShockwaveFlash;

class TTavrinQtWindow : public QWidget, public ITavrinWindow {
public:
  // Designed client size.
  static constexpr int DesignWidth = 680;
  static constexpr int DesignHeight = 412;

  explicit TTavrinQtWindow(const WideString &applicationTitle);
  ~TTavrinQtWindow() override;

  TQtShockwaveFlash &FlashPlayer() { return *FFlashPlayer; }
  // Shows the window centred on the screen (maximised when asked for).
  void ShowFirstTime();

  void SetCaption(const WideString &caption) override;
  void SetApplicationTitle(const WideString &title) override;
  const WideString &ApplicationTitle() const { return FApplicationTitle; }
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
  void ShowMessage(const WideString &text) override;
  void ShowError(const WideString &text) override;
  bool ExecuteOpenDialog(const TFileDialogSettings &settings, std::vector<WideString> &files) override;
  bool ExecuteSaveDialog(const TFileDialogSettings &settings, WideString &fileName) override;
  bool ShowAttributesEditor(TFormAttributesEditor &editor) override;

private:
  // Sizes the client area; a fixed-size window stays fixed at the new size.
  void ApplyClientSize(int width, int height);
  // Extra width and height of the frame and title bar.
  QSize FrameExtent() const;

  QWidget *FPanel = nullptr;  // fills the client area; holds the player
  TQtShockwaveFlash *FFlashPlayer = nullptr;
  WideString FApplicationTitle;
  bool FSizeable = true;
};
