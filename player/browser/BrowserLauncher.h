// Starting the system's browser on the player's page, in an app window of
// its own (no tabs, no address bar) with a profile of the program's own,
// so that the browser process ends when that window closes.
#pragma once

#include <string>
#include <vector>

#include "PageServer.h"
#include "Platform.h"

namespace tavrin::player {

// The browser to start: Requested when given (a path, or a name on PATH),
// else the program named by the environment variable TAVRIN_BROWSER, else
// the first of chromium, chromium-browser, google-chrome, microsoft-edge
// found on PATH, else the system's usual places (none on POSIX; on Windows
// Edge or Chrome under Program Files belong here). Empty when there is none.
std::string FindBrowser(const std::string &requested);

// The profile folder: <local application data>/tavrin/browser (on Linux
// $XDG_CACHE_HOME/tavrin/browser or ~/.cache/tavrin/browser). Empty when the
// user has no such folder.
std::string BrowserProfileFolder();

// The page's address of the last run, kept in the profile folder (a private
// one: the token opens the page's calls), so that the browser finds the web
// player it compiled then in its cache; none (port 0) when there is none.
PageAddress LoadPageAddress(const std::string &profileFolder);
void SavePageAddress(const std::string &profileFolder, const PageAddress &address);
// Creates Folder (and those above it) where missing and makes it its
// owner's alone; false when it cannot be had.
bool MakePrivateFolder(const std::string &folder);

// The arguments (the program's name first) that open Url in an app window
// of Width x Height pixels (the whole window) with the profile in
// ProfileFolder (none when empty). Each word of the environment variable
// TAVRIN_BROWSER_FLAGS (separated by spaces) follows.
std::vector<std::string> BrowserArguments(const std::string &program, const std::string &url,
                                          const std::string &profileFolder, int width, int height);

// A browser started on the page; ended (asked to, then waited for) when it
// goes out of scope, unless it has ended by itself.
class BrowserProcess {
public:
  BrowserProcess() = default;
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess &) = delete;
  BrowserProcess &operator=(const BrowserProcess &) = delete;

  // Creates the profile folder (none: the browser's own profile) and starts
  // the browser; raises Exception (Russian, for the user) when it cannot be
  // started.
  void Start(const std::string &program, const std::string &url, const std::string &profileFolder, int width,
             int height);
  // True once the browser process has ended (it is then collected).
  bool Ended();
  // Asks the browser to end and waits up to Milliseconds for it.
  void End(int milliseconds);

private:
  os::ProcessId process_ = 0;
  bool ended_ = false;
};

} // namespace tavrin::player
