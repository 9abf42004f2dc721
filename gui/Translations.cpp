#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrin::gui {

void InstallQtTranslations(QCoreApplication &app) {
  const QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Russian) return;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // The widgets' texts, and those of the player's web view.
  for (const char *catalog : {"qtbase", "qtwebengine"}) {
    auto *translator = new QTranslator(&app);
    if (translator->load(locale, QString::fromLatin1(catalog), QStringLiteral("_"), folder))
      QCoreApplication::installTranslator(translator);
    else
      delete translator;
  }
}

} // namespace tavrin::gui
