#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tavrin::gui {

namespace {

// The few texts of Qt that its Russian catalog leaves in English: the kinds
// of entries in the file dialog's "Тип" column.
class MissingRussianTexts : public QTranslator {
public:
  explicit MissingRussianTexts(QObject *parent) : QTranslator(parent) {}

  QString translate(const char *context, const char *sourceText, const char *, int) const override {
    struct Text {
      const char *context, *source, *russian;
    };
    static constexpr Text kTexts[] = {
        {"QAbstractFileIconProvider", "Drive", "Диск"},
        {"QAbstractFileIconProvider", "Folder", "Папка"},
        {"QAbstractFileIconProvider", "Shortcut", "Ярлык"},
        {"QAbstractFileIconProvider", "Unknown", "Неизвестный"},
    };
    for (const Text &text : kTexts)
      if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0)
        return QString::fromUtf8(text.russian);
    return QString();
  }
  bool isEmpty() const override { return false; }
};

} // namespace

void InstallQtTranslations(QCoreApplication &app) {
  const QLocale locale = QLocale::system();
  if (locale.language() != QLocale::Russian) return;
  // Translators installed later are asked first: Qt's catalogs win over
  // these where they have a text.
  QCoreApplication::installTranslator(new MissingRussianTexts(&app));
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
