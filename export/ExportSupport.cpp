/*
 * Finds the export's support files and prepares its texts for messages and XML. The file search
 * tries the current folder, the caller's folder and the installed folder in turn, and that last
 * one is worked out from the place of the executable. The text functions convert between UTF-8 and
 * the ANSI code page and escape markup. No state is kept between calls, so each search looks at
 * the disk again.
 */
#include "ExportSupport.h"

#include "CarriedFiles.h"
#include "Platform.h"

namespace tavrin::exporter {

// Cuts after the last separator: /usr/bin/tavrin gives /usr/bin/. A path without a separator gives
// an empty string, which callers take as unknown.
std::string ExecutableFolder() {
  std::string exe = os::GetModuleFileName();
  const size_t slash = exe.find_last_of(os::kPathSeparators);
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// The failure value must be ruled out before the folder bit is tested, since it is not a real set
// of attributes.
bool IsFile(const std::string &path) {
  if (path.empty()) return false;
  uint32_t attributes = os::GetFileAttributes(path);
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string InstalledSupportFolder() {
  const std::string exeFolder = ExecutableFolder();
  if (exeFolder.empty()) return std::string();
  // Beside the program or carried by it (the Windows program), else
  // installed.
  const std::string beside = zip::ProgramFilesFolder() + "support/";
  const uint32_t attributes = os::GetFileAttributes(beside);
  if (attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0) return beside;
  // Returned without a check that it exists; FindSupportFile tests the file itself. For /usr/bin/
  // this leads to /usr/share/tavrin/support/.
  return exeFolder + "../share/tavrin/support/";
}

namespace {

// Folder/Name when Folder is given and holds the file, else empty.
std::string FileIn(const std::string &folder, const std::string &name) {
  // An empty folder is skipped; otherwise the added slash would make the name a path from the
  // root.
  if (folder.empty()) return {};
  std::string path = folder;
  if (path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return IsFile(path) ? path : std::string();
}

} // namespace

std::string FindSupportFile(const std::string &name, const std::string &appFolder, const std::string &installedFolder) {
  if (IsFile(name)) return name;
  for (const std::string *folder : {&appFolder, &installedFolder}) {
    std::string path = FileIn(*folder, name);
    if (!path.empty()) return path;
  }
  return name;
}

std::string Ansi(std::string_view utf8) {
  return os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, utf8));
}

std::string Utf8FromAnsi(std::string_view ansi) {
  // With a UTF-8 code page the bytes are returned as they are, without a detour through UTF-16.
  if (os::GetACP() == os::CP_UTF8) return std::string(ansi);
  return os::WideToMultiByte(os::CP_UTF8, os::MultiByteToWide(os::GetACP(), ansi));
}

// Replaces in a single pass over the input, so the ampersands it writes are not escaped again.
// Calling it twice on a text would escape them, so values should pass through once.
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&apos;"; break;
    default: out += c; break;
    }
  }
  return out;
}

} // namespace tavrin::exporter
