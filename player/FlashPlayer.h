// The player control as the host sees it: load a movie, play it, switch its
// context menu, set a variable in it, and hear its fscommand calls.
// The desktop program implements it with Qt WebEngine and the Ruffle web
// player; the console host and the tests implement it with their own.
#pragma once

#include <functional>

#include "Errors.h"

namespace tavrin::player {

class FlashPlayer {
public:
  virtual ~FlashPlayer() = default;

  // Movie: full path of the movie file; setting it loads that movie.
  virtual void SetMovie(const std::u16string &fileName) = 0;
  virtual std::u16string GetMovie() const = 0;
  // Menu: on gives the player's full context menu, off its reduced one.
  virtual void SetMenu(bool value) = 0;
  virtual bool GetMenu() const = 0;
  // Starts the loaded movie.
  virtual void Play() = 0;
  // Sets the movie's variable Name to Value (the empty text means no result).
  virtual void SetVariable(const std::u16string &name, const std::u16string &value) = 0;

  // Called on the window's thread for each fscommand(command, args) of the
  // movie; the handler runs to its end before the movie goes on.
  using FSCommandHandler = std::function<void(const std::u16string &command, const std::u16string &args)>;
  void SetFSCommandHandler(FSCommandHandler handler) { onFSCommand_ = std::move(handler); }

protected:
  // Hands one fscommand of the movie to the handler, if there is one.
  void FireFSCommand(const std::u16string &command, const std::u16string &args) {
    if (onFSCommand_) onFSCommand_(command, args);
  }

private:
  FSCommandHandler onFSCommand_;
};

} // namespace tavrin::player
