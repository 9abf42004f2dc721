// The main window of a program whose player runs in the system's browser:
// the host's window interface on the browser's app window. The caption,
// the sizes, maximising and closing become window actions for the page
// (player::BrowserPlayer::SendWindowAction); the sizes it reports are the
// ones the host reads. The message and error boxes and the file dialogs
// come from the program (WindowDialogs: Qt's on Linux, the system's on
// Windows); the export's attributes dialog is a form in the page itself
// (AttributesForm), served while the page stays live.
//
// Plain C++ without a toolkit; every call comes on the thread that runs the
// player's calls.
#pragma once

#include "BrowserPlayer.h"
#include "HostWindow.h"

namespace tavrin::browser {

// The dialogs the page cannot show itself. Each is modal and returns when
// the user has closed it. Title: the application title.
class WindowDialogs {
public:
  virtual ~WindowDialogs() = default;
  virtual void ShowMessage(const std::u16string &title, const std::u16string &text) = 0;
  virtual void ShowError(const std::u16string &title, const std::u16string &text) = 0;
  // OK and Cancel with a question icon: true for OK.
  virtual bool Confirm(const std::u16string &title, const std::u16string &text) = 0;
  virtual bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) = 0;
  virtual bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) = 0;
};

class BrowserWindow : public host::HostWindow {
public:
  // Designed client size, as the desktop window's.
  static constexpr int DesignWidth = 680;
  static constexpr int DesignHeight = 412;

  BrowserWindow(player::BrowserPlayer &player, WindowDialogs &dialogs, std::u16string applicationTitle);

  void SetCaption(const std::u16string &caption) override;
  void SetApplicationTitle(const std::u16string &title) override { applicationTitle_ = title; }
  const std::u16string &ApplicationTitle() const { return applicationTitle_; }
  void SetClientSize(int width, int height) override;
  int GetClientWidth() const override;
  int GetClientHeight() const override;
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  int GetWidth() const override;
  int GetHeight() const override;
  // A browser's window cannot be kept from resizing: the setting is only
  // kept.
  void SetSizeable(bool sizeable) override { sizeable_ = sizeable; }
  bool Sizeable() const { return sizeable_; }
  void Maximize() override;
  void Close() override;
  void ShowMessage(const std::u16string &text) override;
  void ShowError(const std::u16string &text) override;
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override;
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override;
  bool ShowAttributesEditor(exporter::AttributesEditor &editor) override;

  // Whether the host closed the window; whether it asked for it maximised.
  bool Closed() const { return closed_; }
  bool Maximized() const { return maximized_; }

private:
  // Takes the sizes the page reported since the window last set them.
  void Follow() const;

  player::BrowserPlayer &player_;
  WindowDialogs &dialogs_;
  std::u16string applicationTitle_;
  mutable int clientWidth_ = DesignWidth;
  mutable int clientHeight_ = DesignHeight;
  mutable int frameWidth_ = 0; // the window's frame and title bar around the page
  mutable int frameHeight_ = 0;
  mutable int seenReport_ = 0;
  bool sizeable_ = true;
  bool maximized_ = false;
  bool closed_ = false;
};

} // namespace tavrin::browser
