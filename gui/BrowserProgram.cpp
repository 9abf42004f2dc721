/*
 * Runs a card with a browser as its display, from finding the browser to the exit status.
 * RunInBrowser builds the player, a window on top of it and the card host on top of both, and
 * starts the browser only once the host has started. Control then stays in the player's Run, whose
 * exit test watches the signal flag, the browser process and the page's contact. Exceptions that
 * reach the outer handler are shown in a box and give status 1.
 */
#include "BrowserProgram.h"

#include <signal.h>

#include <QMessageBox>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "BrowserLauncher.h"
#include "BrowserWindow.h"
#include "CardHost.h"
#include "FileDialogs.h"

namespace tavrin::gui {

namespace {

QString Q(const std::u16string &s) { return QString::fromStdU16String(s); }

// Qt's boxes and Qt's own file dialogs, with no window to sit over.
class QtWindowDialogs : public browser::WindowDialogs {
public:
  void ShowMessage(const std::u16string &title, const std::u16string &text) override {
    QMessageBox box(QMessageBox::NoIcon, Q(title), Q(text), QMessageBox::Ok);
    box.exec();
  }
  void ShowError(const std::u16string &title, const std::u16string &text) override {
    QMessageBox box(QMessageBox::Critical, Q(title), Q(text), QMessageBox::Ok);
    box.exec();
  }
  bool Confirm(const std::u16string &title, const std::u16string &text) override {
    QMessageBox box(QMessageBox::Question, Q(title), Q(text), QMessageBox::Ok | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
  }
  bool ExecuteOpenDialog(const host::FileDialogOptions &settings, std::vector<std::u16string> &files) override {
    return RunOpenDialog(nullptr, settings, files);
  }
  bool ExecuteSaveDialog(const host::FileDialogOptions &settings, std::u16string &fileName) override {
    return RunSaveDialog(nullptr, settings, fileName);
  }
};

std::atomic<bool> terminated{false};

// Runs in signal context, where opening a dialog or taking a lock could deadlock the interrupted
// code. It only sets the flag, which the exit test given to Run reads.
void OnTerminate(int) { terminated = true; }

// How long a browser that ended by itself leaves for its page to call: it
// may have handed the window to a browser of the same profile already
// running.
constexpr auto kHandOver = std::chrono::seconds(30);

} // namespace

int RunInBrowser(const std::string &browserChoice, const host::CardLocation &location) {
  const std::u16string title = u"Tavrin";
  QtWindowDialogs dialogs;
  try {
    std::string program;
    const bool none = browserChoice == "none";
    if (!none) {
      program = player::FindBrowser(browserChoice);
      // An empty path means that no browser was found; the exception goes to the handler at the
      // end, which shows its text.
      if (program.empty())
        throw Exception("Не найден браузер для проигрывателя: укажите его в параметре --browser=ПРОГРАММА "
                        "или в переменной окружения TAVRIN_BROWSER.");
    }

    // The window and the card host are both handed this player, so it is declared before them and
    // destroyed after them.
    player::BrowserPlayer player;
    player.SetPageTimeouts(std::chrono::seconds(45), std::chrono::milliseconds(1500));
    browser::BrowserWindow window(player, dialogs, title);
    host::CardHost cardHost(window, player, location.exeName);
    if (!location.movie.empty()) cardHost.SetMovieFile(location.movie);
    cardHost.SetMovieCheck(host::MovieProblem);
    // Rethrowing is the way to learn the type behind an exception_ptr. Handlers are tried in
    // order, so Exception, with its wide message, stands before the general std::exception.
    player.SetEventErrorHandler([&window](std::exception_ptr error) {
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
    if (!cardHost.Start()) return 1;

    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    player::BrowserProcess process;
    if (none) {
      std::printf("%s\n", player.Url().c_str());
      // Output to a pipe is buffered in blocks; without the flush a script waiting for the address
      // would not see it while the player runs.
      std::fflush(stdout);
    } else {
      process.Start(program, player.Url(), window.GetWidth(), window.GetHeight());
    }
    std::chrono::steady_clock::time_point browserEnded{};
    // Returning true ends the run. With "none" there is no process to watch, so this test ends it
    // only on a signal.
    const player::BrowserPlayer::End end = player.Run([&] {
      if (terminated) return true;
      if (none || !process.Ended()) return false;
      // The browser has ended: its page with it, unless it handed the
      // window over to another.
      const auto now = std::chrono::steady_clock::now();
      // A zero time point means that the end has not been noticed yet. Only the first sighting is
      // stored; storing it on each call would keep the hand-over wait from running out.
      if (browserEnded == std::chrono::steady_clock::time_point{}) browserEnded = now;
      // If the end was noticed at second 100 and no page is connected, the run goes on until
      // second 130.
      if (!player.PageConnected()) return now - browserEnded >= kHandOver;
      // A connected page keeps the run going only while a poll is waiting and the last contact is
      // less than 25 seconds old.
      return !player.Server().PollWaiting() || now - player.Server().LastContact() >= std::chrono::seconds(25);
    });
    // The answer that closed the window goes out, and the browser ends with
    // its last window.
    if (end == player::BrowserPlayer::End::kQuit)
      player.WaitForPageToLeave(std::chrono::seconds(3), [&] { return !none && process.Ended(); });
    // Reached also with "none", where process was never started.
    process.End(3000);
    return 0;
  } catch (const std::exception &e) {
    QMessageBox box(QMessageBox::Critical, Q(title), QString::fromUtf8(e.what()), QMessageBox::Ok);
    box.exec();
    return 1;
  }
}

} // namespace tavrin::gui
