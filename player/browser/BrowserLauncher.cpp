#include "BrowserLauncher.h"

#include <cstdlib>
#include <sstream>

#include "Errors.h"

namespace tavrin::player {

namespace {

// Creates Folder and the folders above it that are missing.
void MakeFolders(const std::string &folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    if (os::GetFileAttributes(part) == os::INVALID_FILE_ATTRIBUTES) os::CreateDirectory(part);
    if (slash == std::string::npos) break;
  }
}

} // namespace

std::string FindBrowser(const std::string &requested) {
  std::string program = requested;
  if (program.empty()) {
    const char *env = std::getenv("TAVRIN_BROWSER");
    if (env != nullptr) program = env;
  }
  if (!program.empty()) {
    if (program.find('/') != std::string::npos) return program;
    return os::FindProgramOnPath(program);
  }
  for (const char *name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"}) {
    std::string found = os::FindProgramOnPath(name);
    if (!found.empty()) return found;
  }
  // Where a system keeps its browsers outside PATH (Windows: Edge and
  // Chrome under Program Files) is looked up here.
  return std::string();
}

std::string BrowserProfileFolder() {
  const std::string base = os::GetLocalAppDataPath();
  return base.empty() ? std::string() : base + "/tavrin/browser";
}

std::vector<std::string> BrowserArguments(const std::string &program, const std::string &url,
                                          const std::string &profileFolder, int width, int height) {
  std::vector<std::string> args{program, "--app=" + url};
  if (!profileFolder.empty()) args.push_back("--user-data-dir=" + profileFolder);
  if (width > 0 && height > 0) args.push_back("--window-size=" + std::to_string(width) + "," + std::to_string(height));
  args.push_back("--no-first-run");
  args.push_back("--no-default-browser-check");
  // The movie plays its sounds without a click first, as in the desktop
  // window.
  args.push_back("--autoplay-policy=no-user-gesture-required");
  if (const char *extra = std::getenv("TAVRIN_BROWSER_FLAGS")) {
    std::istringstream words(extra);
    std::string word;
    while (words >> word) args.push_back(word);
  }
  return args;
}

BrowserProcess::~BrowserProcess() {
  if (process_ != 0 && !ended_) End(5000);
}

void BrowserProcess::Start(const std::string &program, const std::string &url, int width, int height) {
  const std::string profile = BrowserProfileFolder();
  if (!profile.empty()) MakeFolders(profile);
  process_ = os::CreateProcess(program, BrowserArguments(program, url, profile, width, height));
  if (process_ == 0) throw Exception("Не удалось запустить браузер " + program + ": " + os::LastErrorMessage());
}

bool BrowserProcess::Ended() {
  if (process_ == 0 || ended_) return true;
  int code = 0;
  ended_ = os::WaitForProcess(process_, 0, code);
  return ended_;
}

void BrowserProcess::End(int milliseconds) {
  if (Ended()) return;
  os::TerminateProcess(process_);
  int code = 0;
  ended_ = os::WaitForProcess(process_, milliseconds, code);
}

} // namespace tavrin::player
