// Tavrin, the desktop program: one window that plays the movie named in the
// settings file beside the executable and serves its fscommand calls.
#include <fenv.h>

#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "CardHost.h"
#include "QtFlashPlayer.h"
#include "Executable.h"
#include "MainWindow.h"

using namespace tavrin;

int main(int argc, char **argv) {
  // Floating-point code, the player's included, gives infinities and NaNs
  // instead of raising.
  fedisableexcept(FE_INVALID | FE_DIVBYZERO);
  player::QtFlashPlayer::InitializeProcess();
  QApplication app(argc, argv);

  const std::string exeName = files::GetAppFileName();
  const std::u16string title = host::DefaultApplicationTitle(exeName);
  try {
    gui::MainWindow window(title);
    host::CardHost cardHost(window, window.Player(), exeName);
    window.Player().SetEventErrorHandler([&window](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const Exception &e) {
        window.ShowError(e.WideMessage());
      } catch (const std::exception &e) {
        window.ShowError(QString::fromLocal8Bit(e.what()).toStdU16String());
      } catch (...) {
        window.ShowError(u"Unknown error");
      }
    });
    cardHost.Start();
    window.ShowFirstTime();
    return app.exec();
  } catch (const std::exception &e) {
    // The window could not be made (the player's files are missing, say).
    QMessageBox box(QMessageBox::Critical, QString::fromStdU16String(title), QString::fromUtf8(e.what()),
                    QMessageBox::Ok);
    box.exec();
    return 1;
  }
}
