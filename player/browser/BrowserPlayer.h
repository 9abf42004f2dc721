// The player control in the system's browser: the Ruffle web player on the
// page the control serves itself over HTTP on 127.0.0.1 (PageServer), in a
// browser's app window that someone else starts on Url(). No toolkit: the
// page's calls are served on the thread that runs Run() (the program's main
// thread, where the host lives), one at a time, as the window's events would
// be.
//
// The page is player/web's, the same as the desktop window's, with its
// bridge on the HTTP transport: a synchronous POST per fscommand, answered
// with the variables the command set and the window actions it asked for;
// the host's own scripts (load, play, variables and window actions outside a
// command) go out as events on the page's long poll.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FlashPlayer.h"
#include "PageServer.h"

namespace tavrin::player {

// Where the page, the web player, the reply queue's script and the device
// fonts are.
struct BrowserWebFiles {
  std::string PageFolder;    // index.html, bridge.js, attributes-form.js, node_modules/@ruffle-rs/ruffle
  std::string RepliesScript; // tavrin-replies.js
  std::vector<std::pair<std::string, std::string>> Fonts; // served name -> path
  std::vector<std::string> FontFamilies;
};
// Finds them beside the executable, in the install prefix or in the source
// tree; raises Exception (the desktop window's message) when they are not
// there.
BrowserWebFiles FindBrowserWebFiles();

class BrowserPlayer : public FlashPlayer, private PageServer::Handler {
public:
  // Starts serving at once; raises Exception when the web player's files
  // are missing or no port can be had.
  BrowserPlayer();
  explicit BrowserPlayer(BrowserWebFiles files, const PageAddress &preferred = {});
  ~BrowserPlayer() override;
  BrowserPlayer(const BrowserPlayer &) = delete;
  BrowserPlayer &operator=(const BrowserPlayer &) = delete;

  // The page's address: "http://127.0.0.1:PORT/TOKEN/".
  std::string Url() const;
  PageServer &Server() { return *server_; }

  void SetMovie(const std::u16string &fileName) override;
  std::u16string GetMovie() const override;
  void SetMenu(bool value) override;
  bool GetMenu() const override;
  void Play() override;
  void SetVariable(const std::u16string &name, const std::u16string &value) override;

  // As the desktop window's control: the movie's bytes as the player gets
  // them (by default the host's hooks go in), what escapes the FSCommand
  // handler, the movie read by the player, problems of the page.
  using MoviePreparer = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &swf)>;
  void SetMoviePreparer(MoviePreparer preparer) { prepareMovie_ = std::move(preparer); }
  void SetEventErrorHandler(std::function<void(std::exception_ptr error)> handler) {
    onEventError_ = std::move(handler);
  }
  void SetMovieLoadedHandler(std::function<void()> handler) { onMovieLoaded_ = std::move(handler); }
  void SetLogHandler(std::function<void(const std::u16string &line)> handler) { onLog_ = std::move(handler); }

  // ---- The browser window, as the page reports and moves it ----
  struct Geometry {
    int InnerWidth = 0, InnerHeight = 0, OuterWidth = 0, OuterHeight = 0;
    bool Known = false; // the page has reported it
    int Serial = 0;     // counts the reports
  };
  Geometry PageGeometry() const { return geometry_; }
  // A window action ({"caption": text}, {"clientSize": [w, h]}, {"width": w},
  // {"height": h}, {"maximize": true}, {"close": true}): with the answer of
  // the call being served, else as an event. The caption comes again for
  // every new page.
  void SendWindowAction(nlohmann::json action);
  // Any other event for the page (a JSON object with "t").
  void SendEvent(const nlohmann::json &event);
  // The answer to the page's {"t": "form", "action": ...} calls.
  void SetFormHandler(std::function<nlohmann::json(const nlohmann::json &action)> handler) {
    onForm_ = std::move(handler);
  }

  // ---- The thread the page's calls are served on ----
  enum class End { kQuit, kPageGone, kStopped };
  // Serves the page's calls on this thread until Quit(), the page goes
  // away, or Stop (asked every quarter of a second) answers true.
  End Run(const std::function<bool()> &stop = {});
  // Serves calls, as Run does, while Until answers false: a dialog that
  // waits for the page. False when the page went away or Quit() came first.
  bool RunUntil(const std::function<bool()> &until);
  // Serves what is waiting, waiting up to Timeout for the first; true when
  // anything was served.
  bool ProcessPending(std::chrono::milliseconds timeout);
  // Ends Run (from this thread or any other).
  void Quit();
  // How long the page may stay silent (no poll waiting, no call) before it
  // counts as gone; and how long after its going-away note a new page may
  // take over (a reload).
  void SetPageTimeouts(std::chrono::milliseconds silence, std::chrono::milliseconds reload);
  // Whether a page has ever called, and whether it has gone since.
  bool PageConnected() const { return connected_; }
  bool PageGone() const;
  // After Quit(): serves what is left and waits up to Timeout for the page
  // to say it has gone (its window closing) or Gone (asked every 50 ms) to
  // answer true, so that the answer that closed it reaches it before the
  // server ends.
  void WaitForPageToLeave(std::chrono::milliseconds timeout, const std::function<bool()> &gone = {});

private:
  PageFile ServeFile(const std::string &path) override;
  void Call(std::string body, std::function<void(std::string answer)> answer) override;
  void PageHidden() override;

  std::string Serve(const std::string &body);
  void Log(const std::string &line);
  nlohmann::json PlayerConfig() const;
  void Post(std::function<void()> task);

  BrowserWebFiles files_;
  std::unique_ptr<PageServer> server_;

  // Tasks for the serving thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  std::chrono::steady_clock::time_point hiddenAt_{}; // the page's going-away note, if any since its start
  bool hidden_ = false;
  // What the server's thread reads of the movie.
  int generation_ = 0;
  std::string movieName_;
  std::string movieDir_;
  std::string movieBytes_;

  // Serving thread only.
  bool connected_ = false;
  int callsInProgress_ = 0;
  std::chrono::milliseconds silence_{60000};
  std::chrono::milliseconds reload_{3000};
  std::u16string movie_;
  bool menu_ = true;
  std::vector<nlohmann::json> movieEvents_; // what brings the movie back on a new page
  nlohmann::json caption_;                  // the last caption action, or null
  std::string background_;                  // "#RRGGBB" of the movie's stage, or empty
  Geometry geometry_;
  nlohmann::json *replySets_ = nullptr;
  nlohmann::json *replyWindow_ = nullptr;

  MoviePreparer prepareMovie_;
  std::function<void(std::exception_ptr error)> onEventError_;
  std::function<void()> onMovieLoaded_;
  std::function<void(const std::u16string &line)> onLog_;
  std::function<nlohmann::json(const nlohmann::json &action)> onForm_;
};

} // namespace tavrin::player
