/*
 * Turns portable test paths, texts and program names into the running system's forms, with
 * separators and code pages from the operating-system layer.
 */
#include "TestSystem.h"

#include <algorithm>

#include "Platform.h"

namespace testsys {

std::string NativePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', tavrin::os::kPathSeparators.front());
  return path;
}

std::string AnsiText(const std::string &utf8) {
  namespace os = tavrin::os;
  return os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, utf8));
}

std::filesystem::path U8Path(const std::string &utf8) {
  // The u8string type tells path that the bytes are UTF-8.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string ExecutableName(const std::string &name) { return kWindows ? name + ".exe" : name; }

} // namespace testsys
