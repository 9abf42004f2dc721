// The browser player's HTTP server: serves the player's page, its files and
// its calls on 127.0.0.1 only, on a free port, under a random token that is
// the first segment of every path (anything else gets 404 and nothing more).
// Boost.Beast on one thread of its own; calls are handed to the owner, which
// answers from any thread. The host talks back through events the page
// takes from a long poll.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tavrin::player {

// A file or generated text for a GET; Status 404 (no body) when there is
// nothing under that name.
struct PageFile {
  int Status = 404;
  std::string ContentType;
  std::string Body;
  bool Cacheable = false; // the browser may keep it (the web player's files)
};

// Where the page is served: the port and the token.
struct PageAddress {
  uint16_t Port = 0;
  std::string Token;
  bool operator==(const PageAddress &) const = default;
};

class PageServer {
public:
  class Handler {
  public:
    virtual ~Handler() = default;
    // A GET below the token (Path without the token, percent-decoded, no
    // leading '/'), on the server's thread.
    virtual PageFile ServeFile(const std::string &path) = 0;
    // A POST of a call (a JSON text), on the server's thread; Answer, called
    // once from any thread, sends the reply (a JSON text).
    virtual void Call(std::string body, std::function<void(std::string answer)> answer) = 0;
    // The page said it is going away (its window closed or reloaded).
    virtual void PageHidden() = 0;
  };

  // Binds 127.0.0.1 at Preferred where it is free (the last run's address:
  // the browser keeps what it compiled per address), else on a free port
  // under a new token, and starts serving. Raises Exception when no port can
  // be had.
  explicit PageServer(Handler &handler, const PageAddress &preferred = {});
  ~PageServer();
  PageServer(const PageServer &) = delete;
  PageServer &operator=(const PageServer &) = delete;

  uint16_t Port() const;
  const std::string &Token() const;
  PageAddress GetAddress() const { return {Port(), Token()}; }
  // "http://127.0.0.1:PORT/TOKEN/"
  std::string Url() const;

  // Queues an event (a JSON object's text) for the page; any thread. Events
  // go out in order on the page's next poll.
  void PushEvent(std::string event);
  // Drops the events not yet sent (a new page starts from nothing).
  void ClearEvents();
  // How long a poll waits for events before it is answered empty.
  void SetPollTimeout(std::chrono::milliseconds timeout);
  // Whether a page's poll is waiting now, and when the page was last heard
  // from (any request with the token).
  bool PollWaiting() const;
  std::chrono::steady_clock::time_point LastContact() const;

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

// Random text for the token: 128 bits from the system's random source, as
// 32 lower-case hex digits.
std::string NewPageToken();
// Whether Text is such a token.
bool IsPageToken(const std::string &text);
// '%XX' sequences to bytes; false for a malformed sequence or a NUL.
bool PercentDecode(const std::string &text, std::string &out);
// Every byte but unreserved ASCII as '%XX'.
std::string PercentEncode(const std::string &text);

} // namespace tavrin::player
