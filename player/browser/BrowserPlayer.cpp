/*
 * Plays a movie in a browser page and carries calls between that page and the host. The server's
 * thread fetches files through ServeFile and queues calls through Post; the thread inside Run,
 * RunUntil or WaitForPageToLeave takes them out and answers them with Serve. Commands to the page
 * travel as JSON events, or inside the answer while an fscommand is being served. The mutex guards
 * the queue, the movie's bytes and the hidden and quit flags. The reply pointers and the replayed
 * events are used without it, so the host must call the player on the serving thread.
 */
#include "BrowserPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>

#include "CarriedFiles.h"
#include "PageFiles.h"
#include "Platform.h"
#include "TextFiles.h"
#include "swf/SwfFile.h"
#include "swf/SwfRewriter.h"

namespace tavrin::player {

using nlohmann::json;

namespace {

// Longest run of one script before the player cuts it short: a movie may
// wait inside an fscommand for a modal dialog.
constexpr int kMaxExecutionSeconds = 3600;
// The largest file the server reads for the page (the web player's
// WebAssembly is some tens of megabytes; a card's own files are smaller).
constexpr int64_t kFileLimit = int64_t{512} << 20;

constexpr const char *kRepliesScript = "tavrin-replies.js";

bool IsFile(const std::string &path) {
  const uint32_t a = os::GetFileAttributes(path);
  return a != os::INVALID_FILE_ATTRIBUTES && (a & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of(os::kPathSeparators);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string NameOf(const std::string &path) {
  const size_t slash = path.find_last_of(os::kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A leading dot is refused, and so is any separator, so the name can only mean an entry directly
// in the folder it is appended to.
bool IsPlainFileName(const std::string &name) {
  if (name.empty() || name[0] == '.' || name[0] == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

// On failure Status and ContentType keep their defaults; callers pass that result on as their own
// "not found" answer.
PageFile ReadPageFile(const std::string &path, bool cacheable = false) {
  PageFile file;
  if (!IsFile(path) || !os::ReadWholeFile(path, file.Body, kFileLimit)) return file;
  file.Status = 200;
  file.ContentType = PageFileType(path);
  file.Cacheable = cacheable;
  return file;
}

std::string Utf8(const std::u16string &s) { return files::EncodeUTF8(s); }
std::u16string Wide(const std::string &s) { return files::DecodeUTF8(s); }

bool IsWebDirectory(const std::string &dir, const std::string &replies) {
  return IsFile(dir + "/index.html") && IsFile(dir + "/bridge.js") && IsFile(dir + "/attributes-form.js") &&
         IsFile(dir + "/node_modules/@ruffle-rs/ruffle/ruffle.js") && IsFile(replies);
}

} // namespace

BrowserWebFiles FindBrowserWebFiles() {
  const std::string exeDir = FolderOf(os::GetModuleFileName());
  std::vector<std::pair<std::string, std::string>> choices;
  // Beside the program or carried by it (the Windows program), installed.
  std::vector<std::string> candidates{zip::ProgramFilesFolder() + "web", exeDir + "/../share/tavrin/web"};
#ifdef TAVRIN_WEB_INSTALL_DIR
  candidates.push_back(TAVRIN_WEB_INSTALL_DIR);
#endif
  // Candidates are kept apart from choices because the error below lists only the folders, while
  // each choice also needs its own place for the replies script.
  for (const std::string &c : candidates) choices.push_back({c, c + "/package/" + kRepliesScript});
#ifdef TAVRIN_WEB_SOURCE_DIR
  candidates.push_back(TAVRIN_WEB_SOURCE_DIR);
  choices.push_back({TAVRIN_WEB_SOURCE_DIR, std::string(TAVRIN_PACKAGE_WEB_SOURCE_DIR "/") + kRepliesScript});
#endif
  BrowserWebFiles files;
  // The first complete folder wins; one that lacks any of the required files is passed over, so a
  // partial installation does not hide a later good one.
  for (const auto &[dir, replies] : choices) {
    if (!IsWebDirectory(dir, replies)) continue;
    files.PageFolder = os::GetFullPathName(dir);
    files.RepliesScript = os::GetFullPathName(replies);
    break;
  }
  if (files.PageFolder.empty()) {
    std::string list;
    for (const std::string &c : candidates) list += (list.empty() ? "" : ", ") + c;
    throw Exception("Не найден проигрыватель роликов (искали в: " + list +
                    "). Установите программу заново или, в её исходных текстах, запустите scripts/setup.");
  }
  // The installed cut-down fonts, the build's before installation, the
  // system's full files.
  std::vector<std::string> fontDirs{files.PageFolder + "/fonts"};
#ifdef TAVRIN_FONTS_BUILD_DIR
  fontDirs.push_back(TAVRIN_FONTS_BUILD_DIR);
#endif
  fontDirs.push_back("/usr/share/fonts/truetype/dejavu");
  // Each font is taken from the first folder that has it, and a font found nowhere is left out
  // without an error. Regular and bold files share a family, so the family is added once.
  for (const DeviceFont &f : kDeviceFonts) {
    for (const std::string &dir : fontDirs) {
      const std::string path = dir + "/" + f.File;
      if (!IsFile(path)) continue;
      files.Fonts.push_back({f.File, path});
      if (std::find(files.FontFamilies.begin(), files.FontFamilies.end(), f.Family) == files.FontFamilies.end())
        files.FontFamilies.push_back(f.Family);
      break;
    }
  }
  return files;
}

// ---------------------------------------------------------------------------

BrowserPlayer::BrowserPlayer() : BrowserPlayer(FindBrowserWebFiles()) {}

BrowserPlayer::BrowserPlayer(BrowserWebFiles files, const PageAddress &preferred) : files_(std::move(files)) {
  // files_ is filled before the server exists and is not changed afterwards, which lets ServeFile
  // read it on the server's thread without the lock.
  server_ = std::make_unique<PageServer>(static_cast<PageServer::Handler &>(*this), preferred);
  // The host's hooks go into every movie, and its fscommand calls become
  // synchronous where the movie can be rewritten.
  prepareMovie_ = [this](const std::vector<uint8_t> &swf) {
    swf::RewriteResult r = swf::Rewrite(swf::ByteView(swf.data(), swf.size()));
    if (r.BackgroundColor) {
      // Eight characters hold "#", six digits and the terminating zero; the mask below keeps it to
      // six digits. A colour of 0x3366 becomes "#003366".
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(*r.BackgroundColor & 0xFFFFFF));
      background_ = colour;
    }
    if (!r.Reason.empty()) Log("movie prepared in part: " + r.Reason);
    return r.Changed ? std::move(r.Data) : swf;
  };
}

BrowserPlayer::~BrowserPlayer() {
  // The server's thread may still hand in calls: they go unanswered.
  server_.reset();
  // Taken only after the reset, so that a call the server's thread is still posting can get the
  // mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.clear();
}

std::string BrowserPlayer::Url() const { return server_->Url(); }

void BrowserPlayer::Log(const std::string &line) {
  if (onLog_)
    onLog_(Wide(line));
  else
    std::fprintf(stderr, "tavrin: %s\n", line.c_str());
}

json BrowserPlayer::PlayerConfig() const {
  const std::string base = Url();
  json fontSources = json::array();
  for (const auto &font : files_.Fonts) fontSources.push_back(base + "fonts/" + font.first);
  json defaultFonts = json::object();
  // Falls back to the first family found when the preferred one is missing. front() needs a
  // non-empty list, hence the check before the calls.
  auto family = [this](const char *preferred) {
    const auto &all = files_.FontFamilies;
    return json::array(
        {std::find(all.begin(), all.end(), preferred) != all.end() ? std::string(preferred) : all.front()});
  };
  if (!files_.FontFamilies.empty()) {
    defaultFonts["sans"] = family("DejaVu Sans");
    defaultFonts["serif"] = family("DejaVu Serif");
    defaultFonts["typewriter"] = family("DejaVu Sans Mono");
  }
  json config = {
      {"publicPath", base + "ruffle/"},
      {"allowScriptAccess", true},
      {"autoplay", "on"},
      {"splashScreen", false},
      {"unmuteOverlay", "hidden"},
      {"letterbox", "on"},
      {"menu", menu_},
      {"contextMenu", menu_ ? "on" : "off"},
      {"maxExecutionDuration", kMaxExecutionSeconds},
      {"quality", "high"},
      {"scale", "showAll"},
      {"wmode", "window"},
      {"warnOnUnsupportedContent", false},
      {"showSwfDownload", false},
      {"logLevel", "error"},
      {"fontSources", fontSources},
      {"defaultFonts", defaultFonts},
  };
  // The colour comes from prepareMovie_, so SetMovie must prepare the movie before it asks for
  // this configuration.
  if (!background_.empty()) config["backgroundColor"] = background_;
  return config;
}

void BrowserPlayer::SetMovie(const std::u16string &fileName) {
  movie_ = fileName;
  const std::string path = os::GetFullPathName(Utf8(fileName));
  // Cleared so that a movie without a background colour does not inherit the one of the movie
  // before it.
  background_.clear();
  std::string content;
  if (!os::ReadWholeFile(path, content, swf::Movie::MaxFileSize)) Log("cannot read the movie " + path);
  std::vector<uint8_t> bytes(content.begin(), content.end());
  if (prepareMovie_ && !bytes.empty()) {
    // The assignment happens only when the preparation returns, so after an exception bytes still
    // holds the movie as it was read.
    try {
      bytes = prepareMovie_(bytes);
    } catch (const std::exception &e) {
      Log(std::string("the movie plays unchanged: ") + e.what());
    }
  }
  int generation;
  std::string name = NameOf(path);
  {
    // Bytes, name, folder and generation change under one lock, so ServeFile cannot pair a new
    // address with the old movie. The generation also makes each load's URL differ, even for the
    // same file: movie/1/a.swf, then movie/2/a.swf.
    std::lock_guard<std::mutex> lock(mutex_);
    movieBytes_.assign(bytes.begin(), bytes.end());
    movieName_ = name;
    movieDir_ = FolderOf(path);
    generation = ++generation_;
  }
  const std::string url = Url() + "movie/" + std::to_string(generation) + "/" + PercentEncode(name);
  const json load = {
      {"t", "load"},
      {"options",
       {{"url", url}, {"config", PlayerConfig()}, {"marks", std::getenv("TAVRIN_STARTUP_MARKS") != nullptr}}}};
  // The history starts again with this load, and Play adds to it; a reloaded page gets just these
  // events, not those of earlier movies.
  movieEvents_.clear();
  movieEvents_.push_back(load);
  SendEvent(load);
}

std::u16string BrowserPlayer::GetMovie() const { return movie_; }
// Only stores the value. PlayerConfig reads it when SetMovie builds the load event, so a change
// takes effect with the next movie.
void BrowserPlayer::SetMenu(bool value) { menu_ = value; }
bool BrowserPlayer::GetMenu() const { return menu_; }

void BrowserPlayer::Play() {
  const json play = {{"t", "play"}};
  movieEvents_.push_back(play);
  SendEvent(play);
}

void BrowserPlayer::SetVariable(const std::u16string &name, const std::u16string &value) {
  // While an fscommand is being served the pair joins that call's answer, in the order of the
  // calls; at other times it goes out as an event of its own.
  if (replySets_ != nullptr)
    replySets_->push_back(json::array({Utf8(name), Utf8(value)}));
  else
    SendEvent({{"t", "set"}, {"name", Utf8(name)}, {"value", Utf8(value)}});
}

void BrowserPlayer::SendWindowAction(json action) {
  // Copied before the action is moved away below. The last caption is kept because a reloaded page
  // has to be given it again.
  if (action.contains("caption")) caption_ = action;
  if (replyWindow_ != nullptr)
    replyWindow_->push_back(std::move(action));
  else
    SendEvent({{"t", "window"}, {"actions", json::array({std::move(action)})}});
}

void BrowserPlayer::SendEvent(const json &event) { server_->PushEvent(event.dump()); }

// ---- The server's thread ----

PageFile BrowserPlayer::ServeFile(const std::string &path) {
  std::vector<std::string> parts;
  // Empty parts are dropped, so "/movie//2/a.swf" gives "movie", "2", "a.swf". The <= lets an
  // empty path or a trailing slash end through the break.
  for (size_t start = 0; start <= path.size();) {
    const size_t slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Must come before any part is joined to a folder: the movie branch appends names as they stand,
  // and ".." would lead out of the movie's folder.
  for (const std::string &p : parts)
    if (p == "." || p == ".." || p.find('\\') != std::string::npos) return {};
  const std::string &page = files_.PageFolder;
  if (parts.empty() || (parts.size() == 1 && parts[0] == "index.html")) return ReadPageFile(page + "/index.html");
  if (parts.size() == 1 && (parts[0] == "bridge.js" || parts[0] == "attributes-form.js"))
    return ReadPageFile(page + "/" + parts[0]);
  if (parts.size() == 1 && parts[0] == kRepliesScript) return ReadPageFile(files_.RepliesScript);
  // The web player's files and the fonts are marked cacheable; the page, its scripts and the
  // movie's files are not.
  if (parts.size() == 2 && parts[0] == "ruffle" && IsPlainFileName(parts[1]))
    return ReadPageFile(page + "/node_modules/@ruffle-rs/ruffle/" + parts[1], true);
  if (parts.size() == 2 && parts[0] == "fonts") {
    for (const auto &font : files_.Fonts)
      if (font.first == parts[1]) return ReadPageFile(font.second, true);
    return {};
  }
  if (parts.size() >= 3 && parts[0] == "movie") {
    // Held to the end of this branch, so SetMovie cannot replace the folder or the bytes between
    // the generation check and the read.
    std::lock_guard<std::mutex> lock(mutex_);
    // A request from the page for an earlier movie gets nothing: after a second SetMovie,
    // movie/1/... no longer matches generation 2.
    if (parts[1] != std::to_string(generation_) || movieDir_.empty()) return {};
    // The movie itself comes from memory (the bytes prepared for the
    // player); other names below it are files beside the movie, for the
    // movie's own relative loads.
    if (parts.size() == 3 && parts[2] == movieName_) {
      PageFile file;
      file.Status = 200;
      file.ContentType = PageFileType(movieName_);
      file.Body = movieBytes_;
      return file;
    }
    std::string file = movieDir_;
    // With the movie in /cards, a request for movie/2/data/a.xml reads /cards/data/a.xml.
    for (size_t i = 2; i < parts.size(); ++i) file += "/" + parts[i];
    return ReadPageFile(file);
  }
  return {};
}

void BrowserPlayer::Call(std::string body, std::function<void(std::string answer)> answer) {
  // Serve and answer both run later, on the thread that takes the task; the server's thread
  // returns at once.
  Post([this, body = std::move(body), answer = std::move(answer)] { answer(Serve(body)); });
}

void BrowserPlayer::PageHidden() {
  std::lock_guard<std::mutex> lock(mutex_);
  hidden_ = true;
  hiddenAt_ = std::chrono::steady_clock::now();
  wake_.notify_all();
}

void BrowserPlayer::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

// ---- The serving thread ----

std::string BrowserPlayer::Serve(const std::string &body) {
  // Parsing with exceptions off turns malformed text into a discarded value, which is not an
  // object and so gets the empty answer.
  const json message = json::parse(body, nullptr, false);
  if (!message.is_object()) return "{}";
  // The window's size may come with a message of any type, so it is taken before the type is
  // looked at. Serial grows with each report, even when the numbers are the same.
  if (const auto g = message.find("geometry"); g != message.end() && g->is_object()) {
    geometry_.InnerWidth = g->value("iw", 0);
    geometry_.InnerHeight = g->value("ih", 0);
    geometry_.OuterWidth = g->value("ow", 0);
    geometry_.OuterHeight = g->value("oh", 0);
    geometry_.Known = true;
    ++geometry_.Serial;
  }
  const std::string type = message.value("t", std::string());
  if (type == "fscommand") {
    json sets = json::array();
    json window = json::array();
    // A handler may wait in RunUntil, which can serve another fscommand inside this one. Each call
    // therefore collects into its own arrays and puts the outer pointers back when it is done, so
    // an inner call's variables go into the inner answer.
    json *outerSets = std::exchange(replySets_, &sets);
    json *outerWindow = std::exchange(replyWindow_, &window);
    ++callsInProgress_;
    // Nothing may escape from here: the counter and the pointers to the local arrays must be
    // restored below, and the page still needs an answer. What the handler set before it failed is
    // sent all the same.
    try {
      FireFSCommand(Wide(message.value("command", std::string())), Wide(message.value("args", std::string())));
    } catch (...) {
      if (onEventError_) {
        try {
          onEventError_(std::current_exception());
        } catch (...) {
          Log("the error handler failed");
        }
      } else {
        try {
          // Rethrown only to reach the exception's text, which catch (...) does not give.
          throw;
        } catch (const std::exception &e) {
          Log(std::string("fscommand failed: ") + e.what());
        } catch (...) {
          Log("fscommand failed");
        }
      }
    }
    --callsInProgress_;
    replySets_ = outerSets;
    replyWindow_ = outerWindow;
    return json{{"sets", sets}, {"window", window}}.dump();
  }
  if (type == "ready") {
    // A page that follows another (a reload) starts from nothing: the
    // caption and the movie come again.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hidden_ = false;
    }
    // Only a page after the first gets the replay. The queue is cleared before it, or events still
    // waiting there would reach the new page twice. Variables set by earlier events are not part
    // of the replay.
    if (connected_) {
      server_->ClearEvents();
      if (!caption_.is_null()) SendEvent({{"t", "window"}, {"actions", json::array({caption_})}});
      for (const json &e : movieEvents_) SendEvent(e);
    }
    connected_ = true;
  } else if (type == "loaded") {
    if (onMovieLoaded_) onMovieLoaded_();
  } else if (type == "marks") {
    std::fprintf(stderr, "tavrin: startup marks %s\n", message.value("marks", json::object()).dump().c_str());
  } else if (type == "log") {
    Log(message.value("text", std::string()));
  } else if (type == "form") {
    if (!onForm_) return "{}";
    ++callsInProgress_;
    json answer;
    try {
      answer = onForm_(message.value("action", json::object()));
    } catch (...) {
      // The count must drop on this way out too; otherwise PageGone would take the page to be
      // waiting in a call for good and never report its silence.
      --callsInProgress_;
      throw;
    }
    --callsInProgress_;
    return answer.dump();
  }
  return "{}";
}

bool BrowserPlayer::ProcessPending(std::chrono::milliseconds timeout) {
  std::function<void()> task;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so a task queued earlier runs at once. After Quit,
    // tasks still queued can be run, but an empty queue returns false without waiting.
    if (!wake_.wait_for(lock, timeout, [this] { return !tasks_.empty() || quit_; })) return false;
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  // Run with the mutex released: the task may call SetMovie or RunUntil, which lock the same mutex
  // and would otherwise block on it.
  task();
  return true;
}

void BrowserPlayer::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  wake_.notify_all();
}

void BrowserPlayer::SetPageTimeouts(std::chrono::milliseconds silence, std::chrono::milliseconds reload) {
  silence_ = silence;
  reload_ = reload;
}

bool BrowserPlayer::PageGone() const {
  // Until the first "ready" the page is never counted as gone, however long the browser takes to
  // start.
  if (!connected_) return false;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A hidden page may only be reloading. It has reload_ to come back, and its "ready" clears the
    // flag.
    if (hidden_ && now - hiddenAt_ >= reload_) return true;
  }
  // A page inside a call waits for its answer and cannot poll meanwhile.
  if (callsInProgress_ > 0 || server_->PollWaiting()) return false;
  return now - server_->LastContact() >= silence_;
}

bool BrowserPlayer::RunUntil(const std::function<bool()> &until) {
  // The condition is tested first, so a result that is already there counts as success even if the
  // page has gone or Quit was called.
  while (!until()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return false;
    }
    if (PageGone()) return false;
    // The limit on the wait makes sure the condition and PageGone are looked at again even when no
    // call arrives.
    ProcessPending(std::chrono::milliseconds(250));
  }
  return true;
}

void BrowserPlayer::WaitForPageToLeave(std::chrono::milliseconds timeout, const std::function<bool()> &gone) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline || (gone && gone())) return;
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Waits in steps of at most 50 ms so that gone is asked regularly; with 30 ms left to the
      // deadline, the step is 30 ms.
      const auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
      wake_.wait_until(lock, until, [this] { return !tasks_.empty() || hidden_; });
      // Calls already queued are run first, even once the page is hidden; only an empty queue lets
      // the wait end here.
      if (hidden_ && tasks_.empty()) return;
      if (tasks_.empty()) continue;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

BrowserPlayer::End BrowserPlayer::Run(const std::function<bool()> &stop) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_) return End::kQuit;
    }
    // Checked before stop, so when both hold, the caller learns that the page has gone.
    if (PageGone()) return End::kPageGone;
    if (stop && stop()) return End::kStopped;
    ProcessPending(std::chrono::milliseconds(250));
  }
}

} // namespace tavrin::player
