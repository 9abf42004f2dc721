// Tavrin on Windows: the card played in the system's browser (Edge or
// Chrome, in an app window of its own), the system's message boxes and file
// dialogs. `tavrin [OPTIONS] [CARD]` as on Linux; copied into a card folder
// under another name, it reads that name's settings file, as the program it
// stands in for did.
#include <cstdio>
#include <string>
#include <vector>

#include "BrowserProgram.h"
#include "CardHost.h"
#include "CardLocation.h"
#include "CommandLine.h"
#include "Executable.h"
#include "Platform.h"
#include "SystemDialogs.h"

using namespace tavrin;

namespace {

const char *const kUsage = "Usage: tavrin [OPTIONS] [CARD]\n"
                           "Plays a learning card: a Flash movie and the host commands it calls,\n"
                           "in the system's browser (Edge or Chrome, in a window of its own).\n"
                           "\n"
                           "CARD is a movie (.swf) or a settings file (.ini):\n"
                           "  tavrin lesson.swf         plays the movie; settings come from lesson.ini\n"
                           "                            beside it, else tavrin.ini in its folder, else\n"
                           "                            the defaults\n"
                           "  tavrin lesson\\tavrin.ini  plays the movie that settings file names\n"
                           "  tavrin                    reads the settings file beside the program:\n"
                           "                            its own name with .ini\n"
                           "The card's folder is the folder its commands work in.\n"
                           "\n"
                           "Options:\n"
                           "  --browser[=PROGRAM|none]\n"
                           "             the browser to start (default: %TAVRIN_BROWSER%, else\n"
                           "             Edge, else Chrome); none prints the page's address\n"
                           "             (http://127.0.0.1:PORT/TOKEN/) to open by hand\n"
                           "  --help     show this help and exit\n"
                           "  --version  show the version and exit\n";

// With no card at all: says how to open one and offers the open dialog.
// Empty when the user chose none.
std::string AskForCard(gui::SystemDialogs &dialogs) {
  dialogs.ShowMessage(u"Tavrin", u"Карточка не выбрана.\n\n"
                                 u"Чтобы открыть карточку, запустите программу с именем её ролика: "
                                 u"tavrin карточка.swf, или выберите ролик в следующем окне.");
  host::FileDialogOptions options;
  options.Title = u"Открыть карточку";
  options.Filter = u"Ролики Flash|*.swf|Все файлы|*.*";
  options.FileMustExist = true;
  std::vector<std::u16string> files;
  if (!dialogs.ExecuteOpenDialog(options, files) || files.empty()) return {};
  return os::WideToMultiByte(os::CP_UTF8, files.front());
}

} // namespace

int main(int argc, char **argv) {
  const std::vector<std::string> args = os::GetCommandLineArguments(argc, argv);
  const host::CommandLine line =
      host::ParseCommandLine(std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end()), 1, true);
  if (const std::optional<int> status = host::AnswerWithoutRunning(line, "tavrin", kUsage)) return *status;

  gui::SystemDialogs dialogs;
  const std::string realExe = files::GetAppFileName();
  std::string card = line.operands.empty() ? std::string() : line.operands.front();
  if (card.empty() && !host::SettingsNameAMovie(realExe)) {
    card = AskForCard(dialogs);
    if (card.empty()) return 0;
  }
  const host::CardLocation location = host::LocateCard(card, realExe);
  // The card's relative data paths land beside the card, as they did for a
  // program started from its own folder.
  if (!location.folder.empty()) os::SetCurrentDirectory(location.folder);
  return browser::RunInBrowser(line.browser, location, dialogs);
}
