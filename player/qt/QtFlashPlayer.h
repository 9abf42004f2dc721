// The player control of the desktop program: a Qt WebEngine view running the
// web player on a page that the control serves itself, under its own URL
// scheme, together with the player's files, the fonts and the movie's bytes.
//
// Call player::QtFlashPlayer::InitializeProcess() first thing in main(), before
// the QApplication exists.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "PlayerControl.h"

class QWidget;

namespace tavrin::player {

class QtFlashPlayer : public PlayerControl {
public:
  // Registers the URL scheme and sets up Qt WebEngine's process environment
  // (no sandbox when running as root, media playback without a user
  // gesture). Must run before the QApplication is created.
  static void InitializeProcess();

  // Creates the view as a child of parent and starts loading the page.
  // Throws Exception when the player's files cannot be found.
  explicit QtFlashPlayer(QWidget *parent);
  ~QtFlashPlayer() override;
  QtFlashPlayer(const QtFlashPlayer &) = delete;
  QtFlashPlayer &operator=(const QtFlashPlayer &) = delete;

  // The view, to place in the window; it fills its parent by itself.
  QWidget *Widget() const;

  void SetMovie(const std::u16string &fileName) override;
  std::u16string GetMovie() const override;
  void SetMenu(bool value) override;
  bool GetMenu() const override;
  void Play() override;
  void SetVariable(const std::u16string &name, const std::u16string &value) override;

  // Turns the movie file's bytes into the bytes the player gets (the host's
  // hooks go in here). Unset: the file's bytes as they are.
  using MoviePreparer = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &swf)>;
  void SetMoviePreparer(MoviePreparer preparer) { prepareMovie_ = std::move(preparer); }
  // Receives what escapes the FSCommand handler (the event's boundary).
  // Unset: the error is written to the log.
  void SetEventErrorHandler(std::function<void(std::exception_ptr error)> handler) {
    onEventError_ = std::move(handler);
  }
  // Raised once each movie has been read by the player (its first frame is
  // about to run).
  void SetMovieLoadedHandler(std::function<void()> handler) { onMovieLoaded_ = std::move(handler); }
  // Problems of the page and the player, one line each.
  void SetLogHandler(std::function<void(const std::u16string &line)> handler) { onLog_ = std::move(handler); }

  // Folder the page and the player's files were found in.
  std::u16string WebDirectory() const;

  // Ends the page's process at once, for a program that is about to end
  // without taking the view down: the page stops taking the processor
  // (while starting, it compiles the web player on every core) from the
  // program's own end.
  void EndPageProcess();

  class Impl;

protected:
  void DefaultMessageHandler(WindowMessage &message) override;
  void ClientToScreen(int &x, int &y) const override;
  void FitToParent() override;

private:
  MoviePreparer prepareMovie_;
  std::function<void(std::exception_ptr error)> onEventError_;
  std::function<void()> onMovieLoaded_;
  std::function<void(const std::u16string &line)> onLog_;
  std::unique_ptr<Impl> impl_;
};

} // namespace tavrin::player
