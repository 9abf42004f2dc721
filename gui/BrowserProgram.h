// `tavrin --browser`: the card played in the system's browser (the player's
// page served by the program, the host's window on the browser's app
// window), with Qt's message boxes and file dialogs as the program's own
// dialogs. The QApplication exists; no Qt window does.
#pragma once

#include <string>

#include "CardLocation.h"

namespace tavrin::gui {

// Browser: the program to start, "none" (print the page's address and wait
// for a browser started by hand) or empty (the usual choice). Returns the
// program's exit status.
int RunInBrowser(const std::string &browser, const host::CardLocation &location);

} // namespace tavrin::gui
