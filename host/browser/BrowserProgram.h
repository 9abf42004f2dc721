// A card played in the system's browser: the player's page served by the
// program on 127.0.0.1, the host's window on the browser's app window, the
// program's own message boxes and file dialogs. The Linux program runs it
// for `tavrin --browser` with Qt's dialogs, the Windows program always,
// with the system's.
#pragma once

#include <string>

#include "BrowserWindow.h"
#include "CardLocation.h"

namespace tavrin::browser {

// Browser: the program to start, "none" (print the page's address and wait
// for a browser started by hand) or empty (player::FindBrowser's choice).
// Returns the program's exit status.
int RunInBrowser(const std::string &browser, const host::CardLocation &location, WindowDialogs &dialogs);

} // namespace tavrin::browser
