// tavrin_player_smoke: opens a window with the player, plays a movie, prints its
// fscommand calls and answers them: "Hello" with the variable "reply",
// "Quit" by quitting. Without --movie it plays the smoke movie made at build
// time. With --expect TEXT it exits 0 once the movie calls
// fscommand("Reply", TEXT), and 1 on any other reply or none in time.
// --async keeps the movie's fscommand calls as they are (replies then arrive
// a frame later).
//
//   player-smoke [--movie FILE] [--expect TEXT] [--async] [--no-menu]
//                [--timeout MS] [--screenshot FILE.png]
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

#include "QtFlashPlayer.h"
#include "swf/SwfRewriter.h"

using namespace tavrin;

namespace {

// Milliseconds since the process started (from the kernel's start time).
double SinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return -1;
  size_t pos = close + 2;
  for (int field = 3; field < 22; ++field) pos = s.find(' ', pos) + 1;
  const double startTicks = std::stod(s.substr(pos));
  std::ifstream up("/proc/uptime");
  double uptime = 0;
  up >> uptime;
  return (uptime - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK))) * 1000.0;
}

std::string Utf8(const std::u16string &s) { return QString::fromStdU16String(s).toStdString(); }

} // namespace

int main(int argc, char **argv) {
  player::QtFlashPlayer::InitializeProcess();
  QApplication app(argc, argv);

  QString movie = QStringLiteral(TAVRIN_SMOKE_MOVIE), screenshot, expect;
  bool selftest = false, menu = true, async = false;
  int timeoutMs = 30000;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--movie") && i + 1 < args.size())
      movie = args[++i];
    else if (a == QLatin1String("--screenshot") && i + 1 < args.size())
      screenshot = args[++i];
    else if (a == QLatin1String("--timeout") && i + 1 < args.size())
      timeoutMs = args[++i].toInt();
    else if (a == QLatin1String("--expect") && i + 1 < args.size())
      expect = args[++i], selftest = true;
    else if (a == QLatin1String("--async"))
      async = true;
    else if (a == QLatin1String("--no-menu"))
      menu = false;
    else {
      std::fprintf(stderr, "usage: player-smoke [--movie FILE] [--expect TEXT] [--async] [--no-menu] "
                           "[--timeout MS] [--screenshot FILE]\n");
      return 2;
    }
  }

  QWidget window;
  window.setWindowTitle(QStringLiteral("player-smoke"));
  window.resize(680, 412);

  int exitCode = selftest ? 1 : 0;
  auto finish = [&](int code) {
    exitCode = code;
    auto quit = [&app] { app.quit(); };
    if (screenshot.isEmpty()) {
      QTimer::singleShot(0, &app, quit);
      return;
    }
    // Let the reply reach the screen before the picture is taken.
    QTimer::singleShot(400, &app, [&, quit] {
      window.grab().save(screenshot);
      std::printf("screenshot %s\n", qPrintable(screenshot));
      quit();
    });
  };

  player::QtFlashPlayer flash(&window);
  flash.SetLogHandler([](const std::u16string &line) { std::fprintf(stderr, "player: %s\n", Utf8(line).c_str()); });
  flash.SetMovieLoadedHandler([] {
    std::printf("%8.0f ms  movie loaded\n", SinceProcessStart());
    std::fflush(stdout);
  });
  flash.SetMouseDownHandler([](player::PlayerControl *, player::MouseButton, player::ShiftState, int x, int y) {
    std::printf("%8.0f ms  mouse down %d,%d\n", SinceProcessStart(), x, y);
    std::fflush(stdout);
  });
  flash.SetMouseUpHandler([](player::PlayerControl *, player::MouseButton, player::ShiftState, int x, int y) {
    std::printf("%8.0f ms  mouse up %d,%d\n", SinceProcessStart(), x, y);
    std::fflush(stdout);
  });
  flash.SetClickHandler([](player::PlayerControl *) {
    std::printf("%8.0f ms  click\n", SinceProcessStart());
    std::fflush(stdout);
  });
  bool first = true;
  flash.SetFSCommandHandler([&](const std::u16string &command, const std::u16string &arg) {
    std::printf("%8.0f ms  fscommand(\"%s\", \"%s\")%s\n", SinceProcessStart(), Utf8(command).c_str(),
                Utf8(arg).c_str(), first ? "  <- first" : "");
    std::fflush(stdout);
    first = false;
    const QString cmd = QString::fromStdU16String(command);
    if (cmd.compare(QLatin1String("Hello"), Qt::CaseInsensitive) == 0) {
      flash.SetVariable(u"reply", u"Ответ хоста: " + arg);
    } else if (cmd.compare(QLatin1String("Reply"), Qt::CaseInsensitive) == 0) {
      if (selftest) finish(QString::fromStdU16String(arg) == expect ? 0 : 1);
    } else if (cmd.compare(QLatin1String("Quit"), Qt::CaseInsensitive) == 0) {
      finish(0);
    }
  });
  if (async) {
    flash.SetMoviePreparer([](const std::vector<uint8_t> &swf) {
      swf::RewriteOptions options;
      options.RewriteFSCommands = false;
      return swf::Rewrite(swf::ByteView(swf.data(), swf.size()), options).Data;
    });
  }
  flash.SetMenu(menu);
  flash.SetMovie(QDir(movie).absolutePath().toStdU16String());
  flash.Play();

  if (!screenshot.isEmpty() && !selftest)
    QTimer::singleShot(timeoutMs, &app, [&] { finish(0); });
  else
    QTimer::singleShot(timeoutMs, &app, [&] {
      std::fprintf(stderr, "player-smoke: no answer within %d ms\n", timeoutMs);
      finish(selftest ? 1 : 0);
    });

  window.show();
  std::printf("%8.0f ms  window shown (web player in %s)\n", SinceProcessStart(), Utf8(flash.WebDirectory()).c_str());
  std::fflush(stdout);
  app.exec();
  return exitCode;
}
