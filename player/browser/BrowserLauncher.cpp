/*
 * Finds a browser, builds its command line and looks after the started process. Start makes the
 * profile folder private, passes it to BrowserArguments and keeps the process id that Ended and
 * End work on. The page address is stored in the same folder as one line of text, port then token,
 * and is checked again on each load. An address that cannot be loaded comes back as the default
 * one, not as an error.
 */
#include "BrowserLauncher.h"

#include <cstdlib>
#include <sstream>

#include "Errors.h"
#include "FileOps.h"

namespace tavrin::player {

namespace {

// The file in the profile folder that keeps the page's last address.
constexpr const char *kAddressFile = "tavrin-address";

// Either kind of slash makes it a path, so "./chromium" is used as given while "chromium" is
// looked up on PATH.
bool IsPath(const std::string &program) { return program.find_first_of("/\\") != std::string::npos; }

} // namespace

std::string FindBrowser(const std::string &requested) {
  std::string program = requested;
  if (program.empty()) {
    const char *env = std::getenv("TAVRIN_BROWSER");
    if (env != nullptr) program = env;
  }
  // A browser that was asked for settles the matter: if its name is not found on PATH, the search
  // does not go on to the list below.
  if (!program.empty()) {
    if (IsPath(program)) return program;
    return os::FindProgramOnPath(program);
  }
  for (const char *name : {"chromium", "chromium-browser", "google-chrome", "microsoft-edge"}) {
    std::string found = os::FindProgramOnPath(name);
    if (!found.empty()) return found;
  }
  // Where Windows keeps its browsers, outside PATH: Edge comes with the
  // system, Chrome is installed for the machine or for the user alone.
  for (const char *base : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    const char *folder = std::getenv(base);
    if (folder == nullptr || *folder == '\0') continue;
    for (const char *program :
         {"\\Microsoft\\Edge\\Application\\msedge.exe", "\\Google\\Chrome\\Application\\chrome.exe"}) {
      const std::string path = std::string(folder) + program;
      if (files::FileExists(path)) return path;
    }
  }
  return std::string();
}

PageAddress LoadPageAddress(const std::string &profileFolder) {
  PageAddress address;
  if (profileFolder.empty()) return address;
  std::string text;
  if (!os::ReadWholeFile(files::CombinePath(profileFolder, kAddressFile), text, 256)) return address;
  std::istringstream words(text);
  unsigned port = 0;
  std::string token;
  // Reading the port as a wider unsigned lets values such as 70000 be refused here instead of
  // being cut to 16 bits by the cast below.
  if (!(words >> port >> token) || port == 0 || port > 65535 || !IsPageToken(token)) return address;
  address.Port = static_cast<uint16_t>(port);
  address.Token = token;
  return address;
}

void SavePageAddress(const std::string &profileFolder, const PageAddress &address) {
  if (profileFolder.empty() || !MakePrivateFolder(profileFolder)) return;
  const std::string file = files::CombinePath(profileFolder, kAddressFile);
  // An unchanged address is not written again; this also covers a default address when no file
  // exists.
  if (LoadPageAddress(profileFolder) == address) return;
  // A failure is not worth a message: the next run only starts at a new
  // address.
  const std::string text = std::to_string(address.Port) + " " + address.Token + "\n";
  os::ReplacementFile replacement(file);
  if (!replacement.IsOpen()) return;
  // Commit is reached only when every byte was written, so a short write does not become the
  // stored address.
  if (os::WriteFile(replacement.Handle(), text.data(), static_cast<int64_t>(text.size())) ==
      static_cast<int64_t>(text.size()))
    replacement.Commit();
  os::CloseFile(replacement.ReleaseHandle());
}

bool MakePrivateFolder(const std::string &folder) {
  // The restriction to the owner is applied to a folder that already existed too, and its failure
  // counts as failure of the whole call.
  if (!files::DirectoryExists(folder) && !files::ForceDirectories(folder)) return false;
  return os::RestrictToOwner(folder);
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
  // A process that outlives these five seconds is left running; the destructor does not wait
  // longer.
  if (process_ != 0 && !ended_) End(5000);
}

void BrowserProcess::Start(const std::string &program, const std::string &url, const std::string &profileFolder,
                           int width, int height) {
  // When the folder cannot be made private, the profile becomes empty and BrowserArguments leaves
  // out --user-data-dir, so the browser still starts.
  const std::string profile = !profileFolder.empty() && MakePrivateFolder(profileFolder) ? profileFolder : "";
  process_ = os::CreateProcess(program, BrowserArguments(program, url, profile, width, height));
  if (process_ == 0) throw Exception("Не удалось запустить браузер " + program + ": " + os::LastErrorMessage());
}

bool BrowserProcess::Ended() {
  if (process_ == 0 || ended_) return true;
  int code = 0;
  // A wait of 0 ms only polls. Once it succeeds, ended_ keeps the result, so a process already
  // collected is not waited for again.
  ended_ = os::WaitForProcess(process_, 0, code);
  return ended_;
}

void BrowserProcess::End(int milliseconds) {
  if (Ended()) return;
  os::TerminateProcess(process_);
  int code = 0;
  // If the time runs out, ended_ stays false and a later Ended or End checks the process again.
  ended_ = os::WaitForProcess(process_, milliseconds, code);
}

} // namespace tavrin::player
