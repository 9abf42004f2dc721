#include "QtFlashPlayer.h"

#include <signal.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QWidget>

#include <iterator>
#include <optional>
#include <vector>

#include "PageFiles.h"
#include "Platform.h"
#include "swf/SwfRewriter.h"

namespace tavrin::player {

Q_LOGGING_CATEGORY(lcPlayer, "tavrin.player", QtWarningMsg)
// Start-up marks, one line per movie: when the page was asked for and when
// each step of the page's start-up ended, in milliseconds since the epoch
// (QT_LOGGING_RULES="tavrin.startup.info=true" turns them on).
Q_LOGGING_CATEGORY(lcStartup, "tavrin.startup", QtWarningMsg)

namespace {

const QByteArray kScheme = QByteArrayLiteral("tavrin");
const QString kHost = QStringLiteral("player");
const QString kBridge = QStringLiteral("tavrin:bridge");
// No GPU device: the page is drawn in software (see InitializeProcess).
bool softwareDrawing = false;
QtMessageHandler previousMessageHandler = nullptr;
// Longest run of one script before the player cuts it short. A movie may wait
// inside an fscommand for a modal dialog, so this is far above the usual 15 s.
constexpr int kMaxExecutionSeconds = 3600;

// The movie's bytes, through the file layer: only a regular file is read,
// so that a pipe or a device named as the movie neither blocks nor grows
// without end, and a pseudo file no further than the longest movie.
bool ReadMovieFile(const std::string &path, std::vector<uint8_t> &bytes) {
  std::string content;
  if (!os::ReadWholeFile(path, content, swf::Movie::MaxFileSize)) return false;
  bytes.assign(content.begin(), content.end());
  return true;
}

QString ToQString(const std::u16string &s) { return QString::fromStdU16String(s); }
std::u16string ToWide(const QString &s) { return s.toStdU16String(); }

QString JsonArg(const QJsonValue &value) {
  QJsonArray wrap{value};
  const QByteArray text = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(text.mid(1, text.size() - 2));
}

QByteArray MimeTypeOf(const QString &name) { return PageFileType(name.toStdString()); }

bool IsPlainFileName(const QString &name) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
  return plain.match(name).hasMatch();
}

// The reply queue's script, which the page shares with the launcher of
// packages that play in a browser: in the launcher's folder.
const QString kRepliesScript = QStringLiteral("tavrin-replies.js");

// Where the page, the web player and the reply queue's script are.
struct WebFiles {
  QString PageFolder;    // index.html, bridge.js and node_modules/ with the web player
  QString RepliesScript; // tavrin-replies.js
};

bool IsWebDirectory(const WebFiles &files) {
  const QString &dir = files.PageFolder;
  return QFileInfo(dir + QStringLiteral("/index.html")).isFile() &&
         QFileInfo(dir + QStringLiteral("/bridge.js")).isFile() &&
         QFileInfo(dir + QStringLiteral("/node_modules/@ruffle-rs/ruffle/ruffle.js")).isFile() &&
         QFileInfo(files.RepliesScript).isFile();
}

// The page and the player's files: beside the executable, in the install
// prefix, or in the source tree the program was built from. The reply
// queue's script is in the launcher's folder: package/ below the page's
// where installed, export/web in the source tree.
WebFiles FindWebDirectory() {
  const QString exeDir = QCoreApplication::applicationDirPath();
  QStringList candidates{exeDir + QStringLiteral("/web"), exeDir + QStringLiteral("/../share/tavrin/web")};
#ifdef TAVRIN_WEB_INSTALL_DIR
  candidates << QStringLiteral(TAVRIN_WEB_INSTALL_DIR);
#endif
  std::vector<WebFiles> choices;
  for (const QString &c : candidates) choices.push_back({c, c + QStringLiteral("/package/") + kRepliesScript});
#ifdef TAVRIN_WEB_SOURCE_DIR
  candidates << QStringLiteral(TAVRIN_WEB_SOURCE_DIR);
  choices.push_back(
      {QStringLiteral(TAVRIN_WEB_SOURCE_DIR), QStringLiteral(TAVRIN_PACKAGE_WEB_SOURCE_DIR "/") + kRepliesScript});
#endif
  for (const WebFiles &files : choices)
    if (IsWebDirectory(files))
      return {QDir(files.PageFolder).canonicalPath(), QFileInfo(files.RepliesScript).canonicalFilePath()};
  throw Exception("Не найден проигрыватель роликов (искали в: " + candidates.join(QStringLiteral(", ")).toStdString() +
                  "). Установите программу заново или, в её исходных текстах, запустите scripts/setup.");
}

} // namespace

// ---------------------------------------------------------------------------

class QtFlashPlayer::Impl : public QObject {
public:
  class SchemeHandler;
  class Page;
  class View;

  Impl(QtFlashPlayer &owner, QWidget *parent);
  ~Impl() override;

  void Run(const QString &script);
  void LoadPage();
  void OnBridge(const QJsonObject &message, QString &answer);
  void ServeRequest(QWebEngineUrlRequestJob *job);
  void Log(const QString &line);
  QJsonObject PlayerConfig() const;
  void ShowBackground(const QColor &colour);

  bool eventFilter(QObject *watched, QEvent *event) override;
  bool FilterMouse(QWidget *target, QEvent *event);
  void WatchRenderWidget();

  QtFlashPlayer &owner_;
  QString webDir_;
  QString repliesScript_;            // tavrin-replies.js
  QMap<QString, QString> fontFiles_; // served name -> path
  QStringList fontFamilies_;

  qint64 pageRequested_ = 0; // ms since the epoch
  // The WebAssembly file the player asked for on the last start, named to
  // the page so that its transfer starts at once (see bridge.js).
  QString wasmHintFile_;
  QString wasmHint_;
  void RememberWasm(const QString &name);

  QWebEngineProfile *profile_ = nullptr;
  SchemeHandler *schemeHandler_ = nullptr;
  // The view belongs to its parent widget as well: it may go first.
  QPointer<Page> page_;
  QPointer<View> view_;
  QPointer<QWidget> renderWidget_;
  QPointer<QWidget> parent_;

  bool ready_ = false;
  QStringList pendingScripts_;
  // What brings the current movie back after the page was lost.
  QStringList movieScripts_;

  std::u16string movie_;
  bool menu_ = true;
  int generation_ = 0;
  QByteArray movieBytes_;
  QString movieName_;
  QString movieDir_;
  // The stage colour of the movie, shown until the player draws its first
  // frame; none until a movie that sets one is prepared.
  std::optional<QColor> background_;

  // Variables set while an fscommand is being served: they travel back with
  // the answer of that call.
  QJsonArray *replySets_ = nullptr;
  bool passMessage_ = false;
};

class QtFlashPlayer::Impl::SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
  SchemeHandler(Impl &impl, QObject *parent) : QWebEngineUrlSchemeHandler(parent), impl_(impl) {}
  void requestStarted(QWebEngineUrlRequestJob *job) override { impl_.ServeRequest(job); }

private:
  Impl &impl_;
};

class QtFlashPlayer::Impl::Page : public QWebEnginePage {
public:
  Page(Impl &impl, QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent), impl_(impl) {}

protected:
  bool javaScriptPrompt(const QUrl &origin, const QString &msg, const QString &defaultValue, QString *result) override {
    if (msg != kBridge || origin.scheme() != QLatin1String(kScheme)) return false;
    const QJsonDocument doc = QJsonDocument::fromJson(defaultValue.toUtf8());
    QString answer;
    impl_.OnBridge(doc.object(), answer);
    *result = answer;
    return true;
  }
  // The movie's script may try these through the page; the desktop program
  // shows no browser boxes.
  void javaScriptAlert(const QUrl &, const QString &) override {}
  bool javaScriptConfirm(const QUrl &, const QString &) override { return false; }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &source) override {
    if (level == ErrorMessageLevel)
      qCWarning(lcPlayer).noquote() << "page:" << message << source << line;
    else
      qCDebug(lcPlayer).noquote() << "page:" << message;
  }
  bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override {
    // The page stays the player's page: movies' links go nowhere.
    return !isMainFrame || (url.scheme() == QLatin1String(kScheme) && url.host() == kHost &&
                            url.path() == QLatin1String("/index.html"));
  }
  QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

private:
  Impl &impl_;
};

class QtFlashPlayer::Impl::View : public QWebEngineView {
public:
  explicit View(QWidget *parent) : QWebEngineView(parent) {}

protected:
  // Chromium's own context menu never shows.
  void contextMenuEvent(QContextMenuEvent *event) override { event->accept(); }
};

QtFlashPlayer::Impl::Impl(QtFlashPlayer &owner, QWidget *parent) : owner_(owner), parent_(parent) {
  const WebFiles web = FindWebDirectory();
  webDir_ = web.PageFolder;
  repliesScript_ = web.RepliesScript;

  // The installed cut-down fonts, the build's before installation, the
  // system's full files.
  QStringList fontDirs{webDir_ + QStringLiteral("/fonts")};
#ifdef TAVRIN_FONTS_BUILD_DIR
  fontDirs << QStringLiteral(TAVRIN_FONTS_BUILD_DIR);
#endif
  fontDirs << QStringLiteral("/usr/share/fonts/truetype/dejavu");
  for (const DeviceFont &f : kDeviceFonts) {
    for (const QString &dir : fontDirs) {
      const QString path = dir + QLatin1Char('/') + QLatin1String(f.File);
      if (QFileInfo(path).isFile()) {
        fontFiles_.insert(QLatin1String(f.File), path);
        if (!fontFamilies_.contains(QLatin1String(f.Family))) fontFamilies_ << QLatin1String(f.Family);
        break;
      }
    }
  }
  if (fontFiles_.isEmpty()) Log(QStringLiteral("no device fonts found: text in device fonts will not show"));

  // The hint is only a name: one that is no longer among the player's
  // files is dropped.
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!cache.isEmpty()) {
    wasmHintFile_ = cache + QStringLiteral("/tavrin/player-wasm");
    QFile hint(wasmHintFile_);
    if (hint.open(QIODevice::ReadOnly)) {
      const QString name = QString::fromUtf8(hint.read(256)).trimmed();
      if (IsPlainFileName(name) && name.endsWith(QLatin1String(".wasm")) &&
          QFileInfo(webDir_ + QStringLiteral("/node_modules/@ruffle-rs/ruffle/") + name).isFile())
        wasmHint_ = name;
    }
  }

  profile_ = new QWebEngineProfile(this); // off the record: nothing kept between runs
  schemeHandler_ = new SchemeHandler(*this, this);
  profile_->installUrlSchemeHandler(kScheme, schemeHandler_);

  view_ = new View(parent);
  page_ = new Page(*this, profile_, view_);
  QWebEngineSettings *s = page_->settings();
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
  s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
  s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
  ShowBackground(Qt::white);
  view_->setPage(page_);
  view_->setContextMenuPolicy(Qt::PreventContextMenu);
  view_->installEventFilter(this);
  if (parent != nullptr) {
    parent->installEventFilter(this);
    view_->setGeometry(parent->rect());
  }
  WatchRenderWidget();

  // A crashed or killed page process takes the movie with it: load the page
  // and the movie again.
  QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, this,
                   [this](QWebEnginePage::RenderProcessTerminationStatus, int code) {
                     Log(QStringLiteral("the page process ended (%1); the movie starts again").arg(code));
                     ready_ = false;
                     pendingScripts_ = movieScripts_;
                     LoadPage();
                   });
  LoadPage();
}

void QtFlashPlayer::Impl::LoadPage() {
  if (!page_) return;
  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setHost(kHost);
  url.setPath(QStringLiteral("/index.html"));
  if (!wasmHint_.isEmpty()) url.setQuery(QStringLiteral("wasm=") + wasmHint_);
  pageRequested_ = QDateTime::currentMSecsSinceEpoch();
  page_->load(url);
}

QtFlashPlayer::Impl::~Impl() {
  if (renderWidget_) renderWidget_->removeEventFilter(this);
  if (parent_) parent_->removeEventFilter(this);
  // The page must go before its profile.
  if (view_) {
    view_->removeEventFilter(this);
    view_->setPage(nullptr);
  }
  delete page_.data();
  delete view_.data();
}

// The page, the view and the window it sits in take the colour, so that
// every paint before the player's first frame shows it.
void QtFlashPlayer::Impl::ShowBackground(const QColor &colour) {
  if (page_) page_->setBackgroundColor(colour);
  for (QWidget *w : {static_cast<QWidget *>(view_.data()), parent_.data()}) {
    if (w == nullptr) continue;
    for (QWidget *each : {w, w->window()}) {
      QPalette palette = each->palette();
      palette.setColor(QPalette::Window, colour);
      each->setPalette(palette);
      each->setAutoFillBackground(true);
    }
  }
}

void QtFlashPlayer::Impl::Log(const QString &line) {
  if (owner_.onLog_)
    owner_.onLog_(ToWide(line));
  else
    qCWarning(lcPlayer).noquote() << line;
}

void QtFlashPlayer::Impl::Run(const QString &script) {
  if (!page_) return;
  if (ready_)
    page_->runJavaScript(script);
  else
    pendingScripts_ << script;
}

QJsonObject QtFlashPlayer::Impl::PlayerConfig() const {
  const QString base = QStringLiteral("tavrin://player/");
  QJsonArray fontSources;
  for (auto it = fontFiles_.cbegin(); it != fontFiles_.cend(); ++it)
    fontSources.append(base + QStringLiteral("fonts/") + it.key());
  QJsonObject defaultFonts;
  auto family = [this](const char *preferred) {
    const QString f = QLatin1String(preferred);
    return QJsonArray{fontFamilies_.contains(f) ? f : fontFamilies_.value(0, f)};
  };
  if (!fontFamilies_.isEmpty()) {
    defaultFonts.insert(QStringLiteral("sans"), family("DejaVu Sans"));
    defaultFonts.insert(QStringLiteral("serif"), family("DejaVu Serif"));
    defaultFonts.insert(QStringLiteral("typewriter"), family("DejaVu Sans Mono"));
  }
  QJsonObject config{
      {QStringLiteral("publicPath"), base + QStringLiteral("ruffle/")},
      {QStringLiteral("allowScriptAccess"), true},
      {QStringLiteral("autoplay"), QStringLiteral("on")},
      {QStringLiteral("splashScreen"), false},
      {QStringLiteral("unmuteOverlay"), QStringLiteral("hidden")},
      {QStringLiteral("letterbox"), QStringLiteral("on")},
      {QStringLiteral("menu"), menu_},
      {QStringLiteral("contextMenu"), menu_ ? QStringLiteral("on") : QStringLiteral("off")},
      {QStringLiteral("maxExecutionDuration"), kMaxExecutionSeconds},
      {QStringLiteral("quality"), QStringLiteral("high")},
      {QStringLiteral("scale"), QStringLiteral("showAll")},
      {QStringLiteral("wmode"), QStringLiteral("window")},
      {QStringLiteral("warnOnUnsupportedContent"), false},
      {QStringLiteral("showSwfDownload"), false},
      {QStringLiteral("logLevel"), QStringLiteral("error")},
      {QStringLiteral("fontSources"), fontSources},
      {QStringLiteral("defaultFonts"), defaultFonts},
  };
  if (background_) config.insert(QStringLiteral("backgroundColor"), background_->name(QColor::HexRgb));
  if (softwareDrawing) config.insert(QStringLiteral("preferredRenderer"), QStringLiteral("canvas"));
  return config;
}

void QtFlashPlayer::Impl::OnBridge(const QJsonObject &message, QString &answer) {
  const QString type = message.value(QStringLiteral("t")).toString();
  if (type == QLatin1String("fscommand")) {
    QJsonArray sets;
    QJsonArray *outer = replySets_;
    replySets_ = &sets;
    try {
      owner_.FireFSCommand(ToWide(message.value(QStringLiteral("command")).toString()),
                           ToWide(message.value(QStringLiteral("args")).toString()));
    } catch (...) {
      if (owner_.onEventError_) {
        try {
          owner_.onEventError_(std::current_exception());
        } catch (...) {
          Log(QStringLiteral("the error handler failed"));
        }
      } else {
        try {
          throw;
        } catch (const std::exception &e) {
          Log(QStringLiteral("fscommand failed: ") + QString::fromUtf8(e.what()));
        } catch (...) {
          Log(QStringLiteral("fscommand failed"));
        }
      }
    }
    replySets_ = outer;
    answer =
        QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("sets"), sets}}).toJson(QJsonDocument::Compact));
  } else if (type == QLatin1String("ready")) {
    ready_ = true;
    const QStringList scripts = std::exchange(pendingScripts_, {});
    for (const QString &s : scripts) Run(s);
  } else if (type == QLatin1String("loaded")) {
    if (owner_.onMovieLoaded_) owner_.onMovieLoaded_();
  } else if (type == QLatin1String("marks")) {
    QJsonObject marks = message.value(QStringLiteral("marks")).toObject();
    marks.insert(QStringLiteral("page-requested"), static_cast<double>(pageRequested_));
    qCInfo(lcStartup).noquote() << "startup marks"
                                << QString::fromUtf8(QJsonDocument(marks).toJson(QJsonDocument::Compact));
  } else if (type == QLatin1String("log")) {
    Log(message.value(QStringLiteral("text")).toString());
  }
}

void QtFlashPlayer::Impl::ServeRequest(QWebEngineUrlRequestJob *job) {
  const QUrl url = job->requestUrl();
  if (url.host() != kHost || job->requestMethod() != "GET") {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const QString path = url.path();
  const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);

  auto replyFile = [job](const QString &file) {
    auto *f = new QFile(file);
    if (!f->open(QIODevice::ReadOnly)) {
      delete f;
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    QObject::connect(job, &QObject::destroyed, f, &QObject::deleteLater);
    job->reply(MimeTypeOf(file), f);
  };
  auto replyBytes = [job](const QString &name, const QByteArray &bytes) {
    auto *b = new QBuffer;
    b->setData(bytes);
    b->open(QIODevice::ReadOnly);
    QObject::connect(job, &QObject::destroyed, b, &QObject::deleteLater);
    job->reply(MimeTypeOf(name), b);
  };

  if (parts.size() == 1 && (parts[0] == QLatin1String("index.html") || parts[0] == QLatin1String("bridge.js"))) {
    replyFile(webDir_ + QLatin1Char('/') + parts[0]);
  } else if (parts.size() == 1 && parts[0] == kRepliesScript) {
    replyFile(repliesScript_);
  } else if (parts.size() == 2 && parts[0] == QLatin1String("ruffle") && IsPlainFileName(parts[1])) {
    if (parts[1].endsWith(QLatin1String(".wasm"))) RememberWasm(parts[1]);
    replyFile(webDir_ + QStringLiteral("/node_modules/@ruffle-rs/ruffle/") + parts[1]);
  } else if (parts.size() == 2 && parts[0] == QLatin1String("fonts") && fontFiles_.contains(parts[1])) {
    replyFile(fontFiles_.value(parts[1]));
  } else if (parts.size() >= 3 && parts[0] == QLatin1String("movie") && parts[1] == QString::number(generation_) &&
             !movieDir_.isEmpty()) {
    // The movie itself comes from memory (the bytes the host prepared);
    // other names below it are files beside the movie, for the movie's own
    // relative loads.
    const QStringList rest = parts.mid(2);
    if (rest.size() == 1 && rest[0] == movieName_) {
      replyBytes(movieName_, movieBytes_);
      return;
    }
    for (const QString &p : rest) {
      if (p == QLatin1String("..") || p == QLatin1String(".")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
      }
    }
    const QString file = movieDir_ + QLatin1Char('/') + rest.join(QLatin1Char('/'));
    if (QFileInfo(file).isFile())
      replyFile(file);
    else
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  } else {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
}

void QtFlashPlayer::Impl::RememberWasm(const QString &name) {
  if (name == wasmHint_ || wasmHintFile_.isEmpty()) return;
  wasmHint_ = name;
  QDir().mkpath(QFileInfo(wasmHintFile_).absolutePath());
  QSaveFile file(wasmHintFile_);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(name.toUtf8());
    file.commit();
  }
}

void QtFlashPlayer::Impl::WatchRenderWidget() {
  if (!view_) return;
  QWidget *render = view_->focusProxy();
  if (render == nullptr || render == renderWidget_) return;
  if (renderWidget_) renderWidget_->removeEventFilter(this);
  renderWidget_ = render;
  render->installEventFilter(this);
}

bool QtFlashPlayer::Impl::eventFilter(QObject *watched, QEvent *event) {
  if (watched == view_) {
    switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::Show: WatchRenderWidget(); break;
    case QEvent::Resize: owner_.Resize(); break;
    default: break;
    }
    return false;
  }
  if (watched == parent_) {
    if (event->type() == QEvent::Resize) owner_.Resize();
    return false;
  }
  if (watched == renderWidget_) return FilterMouse(renderWidget_, event);
  return false;
}

bool QtFlashPlayer::Impl::FilterMouse(QWidget *target, QEvent *event) {
  WindowMessage m;
  switch (event->type()) {
  case QEvent::MouseMove:
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick: {
    auto *me = static_cast<QMouseEvent *>(event);
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    const bool dbl = event->type() == QEvent::MouseButtonDblClick;
    if (event->type() == QEvent::MouseMove)
      m.Msg = WM_MOUSEMOVE;
    else if (me->button() == Qt::LeftButton)
      m.Msg = press ? WM_LBUTTONDOWN : release ? WM_LBUTTONUP : WM_LBUTTONDBLCLK;
    else if (me->button() == Qt::RightButton)
      m.Msg = press ? WM_RBUTTONDOWN : release ? WM_RBUTTONUP : WM_RBUTTONDBLCLK;
    else if (me->button() == Qt::MiddleButton && !dbl)
      m.Msg = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
    else
      return false;
    const QPoint p = me->position().toPoint();
    m.LParam = MakeMouseLParam(p.x(), p.y());
    break;
  }
  case QEvent::Leave: m.Msg = CM_MOUSELEAVE; break;
  case QEvent::ContextMenu:
    // The right press that would open a menu was kept from the player.
    return !owner_.GetMenu();
  default: return false;
  }
  (void)target;
  passMessage_ = false;
  owner_.HandleMessage(m);
  return !passMessage_;
}

// ---------------------------------------------------------------------------

void QtFlashPlayer::InitializeProcess() {
  static bool done = false;
  if (done) return;
  done = true;
  // The engine's start-up report is not the user's concern (QT_LOGGING_RULES
  // brings it back).
  if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false"));

  QWebEngineUrlScheme scheme(kScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
                  QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
  QWebEngineUrlScheme::registerScheme(scheme);

  // Chromium's sandbox refuses to run as root; an ordinary user keeps it.
  if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.contains("--autoplay-policy")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--autoplay-policy=no-user-gesture-required";
  }
  // The browser engine's own diagnostics (GPU blocklists and the like) are
  // not the user's concern; errors of ours still reach the log. Either can
  // be turned back on from the environment.
  if (!flags.contains("--log-level")) {
    if (!flags.isEmpty()) flags += ' ';
    flags += "--log-level=3";
  }
  // The player's WebAssembly is compiled, and its busiest functions
  // compiled again optimised, by the engine's worker threads while the page
  // builds the player on its own thread. One worker less than the machine
  // has cores leaves that thread a core of its own: on two cores the start
  // is shorter, takes less CPU time and memory, and the optimised code is
  // there a few seconds later than with the engine's default.
  if (!flags.contains("--js-flags")) {
    const int tasks = qMax(1, QThread::idealThreadCount() - 1);
    flags += (flags.isEmpty() ? "" : " ") + QByteArray("--js-flags=--wasm-num-compilation-tasks=") +
             QByteArray::number(tasks);
  }
  // With no GPU device (a virtual X server, a machine without graphics)
  // OpenGL is a software rasteriser, and the engine's GPU thread and the
  // view's OpenGL scene only cost CPU time at start-up and memory. The
  // engine then draws the page in software itself and the view shows it
  // without OpenGL, to the same pixels. Settings from the environment win.
  // Nor does the window system need an OpenGL integration then, and the
  // player draws on a canvas at once instead of trying WebGL first.
  if (QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty()) {
    if (!flags.contains("-gpu")) flags += flags.isEmpty() ? "--disable-gpu" : " --disable-gpu";
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
      qputenv("QT_XCB_GL_INTEGRATION", "none");
      // Qt then reports, once each, that it has no OpenGL: as asked.
      previousMessageHandler =
          qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
            if (type == QtWarningMsg && (message.startsWith(QLatin1String("QXcbIntegration: Cannot create platform "
                                                                          "OpenGL context")) ||
                                         message.trimmed() == QLatin1String("No suitable graphics backend found")))
              return;
            if (previousMessageHandler != nullptr) previousMessageHandler(type, context, message);
          });
    }
    softwareDrawing = true;
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QtFlashPlayer::QtFlashPlayer(QWidget *parent) : impl_(std::make_unique<Impl>(*this, parent)) {
  // The host's hooks go into every movie, and its fscommand calls become
  // synchronous where the movie can be rewritten.
  prepareMovie_ = [this](const std::vector<uint8_t> &swf) {
    swf::RewriteResult r = swf::Rewrite(swf::ByteView(swf.data(), swf.size()));
    if (r.BackgroundColor) impl_->background_ = QColor::fromRgb(*r.BackgroundColor);
    if (!r.Reason.empty()) impl_->Log(QStringLiteral("movie prepared in part: ") + QString::fromStdString(r.Reason));
    return r.Changed ? std::move(r.Data) : swf;
  };
}

QtFlashPlayer::~QtFlashPlayer() = default;

QWidget *QtFlashPlayer::Widget() const { return impl_->view_.data(); }

std::u16string QtFlashPlayer::WebDirectory() const { return ToWide(impl_->webDir_); }

void QtFlashPlayer::EndPageProcess() {
  Impl &d = *impl_;
  if (!d.page_) return;
  // The page would be loaded again when its process ends.
  QObject::disconnect(d.page_, &QWebEnginePage::renderProcessTerminated, &d, nullptr);
  const qint64 pid = d.page_->renderProcessPid();
  if (pid > 0) kill(static_cast<pid_t>(pid), SIGKILL);
}

void QtFlashPlayer::SetMovie(const std::u16string &fileName) {
  Impl &d = *impl_;
  d.movie_ = fileName;
  const QString path = ToQString(fileName);
  const QFileInfo info(path);

  std::vector<uint8_t> bytes;
  d.background_.reset();
  if (!ReadMovieFile(path.toStdString(), bytes)) d.Log(QStringLiteral("cannot read the movie ") + path);
  if (prepareMovie_ && !bytes.empty()) {
    try {
      bytes = prepareMovie_(bytes);
    } catch (const std::exception &e) {
      d.Log(QStringLiteral("the movie plays unchanged: ") + QString::fromUtf8(e.what()));
    }
  }
  d.movieBytes_ = QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  if (d.background_) d.ShowBackground(*d.background_);
  d.movieName_ = info.fileName();
  d.movieDir_ = info.absolutePath();
  ++d.generation_;
  d.movieScripts_.clear();

  QUrl url;
  url.setScheme(QString::fromLatin1(kScheme));
  url.setHost(kHost);
  url.setPath(QStringLiteral("/movie/%1/").arg(d.generation_) + d.movieName_, QUrl::DecodedMode);
  const QJsonObject options{{QStringLiteral("url"), QString::fromUtf8(url.toEncoded())},
                            {QStringLiteral("config"), d.PlayerConfig()},
                            {QStringLiteral("marks"), lcStartup().isInfoEnabled()}};
  const QString load = QStringLiteral("tavrin.load(%1)").arg(JsonArg(options));
  d.movieScripts_ << load;
  d.Run(load);
}

std::u16string QtFlashPlayer::GetMovie() const { return impl_->movie_; }

void QtFlashPlayer::SetMenu(bool value) { impl_->menu_ = value; }

bool QtFlashPlayer::GetMenu() const { return impl_->menu_; }

void QtFlashPlayer::Play() {
  const QString play = QStringLiteral("tavrin.play()");
  impl_->movieScripts_ << play;
  impl_->Run(play);
}

void QtFlashPlayer::SetVariable(const std::u16string &name, const std::u16string &value) {
  Impl &d = *impl_;
  const QJsonArray pair{ToQString(name), ToQString(value)};
  if (d.replySets_ != nullptr)
    d.replySets_->append(pair);
  else
    d.Run(QStringLiteral("tavrin.setVariable(%1, %2)").arg(JsonArg(pair[0]), JsonArg(pair[1])));
}

void QtFlashPlayer::DefaultMessageHandler(WindowMessage &) { impl_->passMessage_ = true; }

void QtFlashPlayer::ClientToScreen(int &x, int &y) const {
  if (!impl_->view_) return;
  const QPoint p = impl_->view_->mapToGlobal(QPoint(x, y));
  x = p.x();
  y = p.y();
}

void QtFlashPlayer::FitToParent() {
  QWidget *view = impl_->view_;
  if (view == nullptr) return;
  QWidget *parent = view->parentWidget();
  if (parent != nullptr && parent->layout() == nullptr && view->geometry() != parent->rect())
    view->setGeometry(parent->rect());
}

} // namespace tavrin::player
