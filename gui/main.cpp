// Tavrin, the desktop program: one window that plays a card's movie and
// serves its fscommand calls. `tavrin [OPTIONS] [CARD]`; without a CARD the
// settings file beside the executable names the movie.
#include <fenv.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "BrowserProgram.h"
#include "CardHost.h"
#include "CardLocation.h"
#include "CommandLine.h"
#include "Executable.h"
#include "MainWindow.h"
#include "QtFlashPlayer.h"
#include "QtWindowDialogs.h"
#include "Translations.h"

using namespace tavrin;

namespace {

const char *const kUsage = "Usage: tavrin [OPTIONS] [CARD]\n"
                           "Plays a learning card: a Flash movie and the host commands it calls.\n"
                           "\n"
                           "CARD is a movie (.swf) or a settings file (.ini):\n"
                           "  tavrin lesson.swf         plays the movie; settings come from lesson.ini\n"
                           "                            beside it, else tavrin.ini in its folder, else\n"
                           "                            the defaults\n"
                           "  tavrin lesson/tavrin.ini  plays the movie that settings file names\n"
                           "  tavrin                    reads tavrin.ini beside the program\n"
                           "The card's folder is the folder its commands work in.\n"
                           "\n"
                           "Options:\n"
                           "  --browser[=PROGRAM|none]\n"
                           "             play the card in the system's browser (an app window of\n"
                           "             its own) instead of the program's window; PROGRAM is the\n"
                           "             browser to start (default: $TAVRIN_BROWSER, else the first\n"
                           "             of chromium, chromium-browser, google-chrome,\n"
                           "             microsoft-edge); none prints the page's address\n"
                           "             (http://127.0.0.1:PORT/TOKEN/) to open by hand\n"
                           "  --help     show this help and exit\n"
                           "  --version  show the version and exit\n";

// With no card at all: says how to open one and offers the open dialog.
// Empty when the user chose none.
std::string AskForCard() {
  const QString title = QStringLiteral("Tavrin");
  QMessageBox::information(nullptr, title,
                           QStringLiteral("Карточка не выбрана.\n\n"
                                          "Чтобы открыть карточку, запустите программу с именем её ролика: "
                                          "tavrin карточка.swf, или выберите ролик в следующем окне."));
  const QString file = QFileDialog::getOpenFileName(nullptr, QStringLiteral("Открыть карточку"), QDir::currentPath(),
                                                    QStringLiteral("Ролики Flash (*.swf);;Все файлы (*)"));
  return file.toStdString();
}

} // namespace

int main(int argc, char **argv) {
  const host::CommandLine line = host::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), 1, true);
  if (const std::optional<int> status = host::AnswerWithoutRunning(line, "tavrin", kUsage)) return *status;

  // Floating-point code, the player's included, gives infinities and NaNs
  // instead of raising.
  fedisableexcept(FE_INVALID | FE_DIVBYZERO);
  // In the browser the program needs no web engine of its own.
  if (!line.inBrowser) player::QtFlashPlayer::InitializeProcess();
  QApplication app(argc, argv);
  gui::InstallQtTranslations(app);

  // The icon of the desktop entry (packaging/tavrin.svg) on every window.
  app.setWindowIcon(QIcon(QStringLiteral(":/tavrin.svg")));
  QGuiApplication::setDesktopFileName(QStringLiteral("tavrin"));

  const std::string realExe = files::GetAppFileName();
  std::string card = line.operands.empty() ? std::string() : line.operands.front();
  if (card.empty() && !host::SettingsNameAMovie(realExe)) {
    card = AskForCard();
    if (card.empty()) return 0;
  }
  const host::CardLocation location = host::LocateCard(card, realExe);
  // The card's relative data paths land beside the card, as they did for a
  // program started from its own folder.
  if (!location.folder.empty()) QDir::setCurrent(QString::fromStdString(location.folder));

  if (line.inBrowser) {
    gui::QtWindowDialogs dialogs;
    return browser::RunInBrowser(line.browser, location, dialogs);
  }

  const std::u16string title = gui::MainWindow::kProgramName;
  try {
    gui::MainWindow window(title);
    host::CardHost cardHost(window, window.Player(), location.exeName);
    if (!location.movie.empty()) cardHost.SetMovieFile(location.movie);
    cardHost.SetMovieCheck(host::MovieProblem);
    window.Player().SetEventErrorHandler([&window](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const Exception &e) {
        window.ShowError(e.WideMessage());
      } catch (const std::exception &e) {
        window.ShowError(QString::fromLocal8Bit(e.what()).toStdU16String());
      } catch (...) {
        window.ShowError(u"Неизвестная ошибка");
      }
    });
    // The window is closed, and everything the card wrote is on disk: its
    // writes are synchronous. Taking the web engine down in order would
    // keep the process for another second or more, and while the engine is
    // still starting it can fail on the way (its heap corrupted); the
    // program ends here instead, the page's process first.
    const auto end = [&window](int status) {
      window.Player().EndPageProcess();
      std::fflush(nullptr);
      std::_Exit(status);
    };
    // Without a movie to play the user has been told why; no empty window
    // is left open.
    if (!cardHost.Start()) end(1);
    window.ShowFirstTime();
    end(app.exec());
  } catch (const std::exception &e) {
    // The window could not be made (the player's files are missing, say).
    QMessageBox box(QMessageBox::Critical, QString::fromStdU16String(title), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
    box.exec();
    return 1;
  }
}
