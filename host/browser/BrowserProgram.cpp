#include "BrowserProgram.h"

#include <chrono>
#include <cstdio>

#include "BrowserLauncher.h"
#include "CardHost.h"
#include "Platform.h"

namespace tavrin::browser {

namespace {

// How long a browser that ended by itself leaves for its page to call: it
// may have handed the window to a browser of the same profile already
// running.
constexpr auto kHandOver = std::chrono::seconds(30);

std::u16string FromUtf8(const char *text) { return os::MultiByteToWide(os::CP_UTF8, text); }

} // namespace

int RunInBrowser(const std::string &browserChoice, const host::CardLocation &location, WindowDialogs &dialogs) {
  const std::u16string title = u"Tavrin";
  try {
    std::string program;
    const bool none = browserChoice == "none";
    if (!none) {
      program = player::FindBrowser(browserChoice);
      if (program.empty())
        throw Exception("Не найден браузер для проигрывателя: укажите его в параметре --browser=ПРОГРАММА "
                        "или в переменной окружения TAVRIN_BROWSER.");
    }

    // The page comes back at the address of the last run where it can, so
    // that the browser finds the web player it compiled then in its cache.
    const std::string profile = player::BrowserProfileFolder();
    player::BrowserPlayer player(player::FindBrowserWebFiles(), player::LoadPageAddress(profile));
    player::SavePageAddress(profile, player.Server().GetAddress());
    player.SetPageTimeouts(std::chrono::seconds(45), std::chrono::milliseconds(1500));
    BrowserWindow window(player, dialogs, title);
    host::CardHost cardHost(window, player, location.exeName);
    if (!location.movie.empty()) cardHost.SetMovieFile(location.movie);
    cardHost.SetMovieCheck(host::MovieProblem);
    player.SetEventErrorHandler([&window](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const Exception &e) {
        window.ShowError(e.WideMessage());
      } catch (const std::exception &e) {
        window.ShowError(FromUtf8(e.what()));
      } catch (...) {
        window.ShowError(u"Неизвестная ошибка");
      }
    });
    if (!cardHost.Start()) return 1;

    os::WatchTerminationRequests();
    player::BrowserProcess process;
    if (none) {
      std::printf("%s\n", player.Url().c_str());
      std::fflush(stdout);
    } else {
      process.Start(program, player.Url(), profile, window.GetWidth(), window.GetHeight());
    }
    std::chrono::steady_clock::time_point browserEnded{};
    const player::BrowserPlayer::End end = player.Run([&] {
      if (os::TerminationRequested()) return true;
      if (none || !process.Ended()) return false;
      // The browser has ended: its page with it, unless it handed the
      // window over to another.
      const auto now = std::chrono::steady_clock::now();
      if (browserEnded == std::chrono::steady_clock::time_point{}) browserEnded = now;
      if (!player.PageConnected()) return now - browserEnded >= kHandOver;
      return !player.Server().PollWaiting() || now - player.Server().LastContact() >= std::chrono::seconds(25);
    });
    // The answer that closed the window goes out, and the browser ends with
    // its last window.
    if (end == player::BrowserPlayer::End::kQuit)
      player.WaitForPageToLeave(std::chrono::seconds(3), [&] { return !none && process.Ended(); });
    process.End(3000);
    return 0;
  } catch (const std::exception &e) {
    // The program could not start (the web player's files or the browser
    // are missing, say).
    dialogs.ShowError(title, FromUtf8(e.what()));
    return 1;
  }
}

} // namespace tavrin::browser
