/*
 * Derives a default application title from an executable's path by cutting the folder, then the
 * text from the first dot on, and lowering the rest.
 */
#include "HostWindow.h"

#include "Platform.h"

namespace tavrin::host {

std::u16string DefaultApplicationTitle(const std::string &exeFileName) {
  std::string name = exeFileName;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const auto dot = name.find('.');
  // The first dot ends the name, not the last: "my.tool.exe" gives "my".
  if (dot != std::string::npos) name.erase(dot);
  std::u16string title = os::MultiByteToWide(os::CP_UTF8, name);
  // An empty name, as from "/opt/.app", or a single unit has nothing after it to lower.
  if (title.size() <= 1) return title;
  // Keep the first character (a surrogate pair counts as one).
  size_t first = (title[0] >= 0xD800 && title[0] <= 0xDBFF && title.size() > 1) ? 2 : 1;
  return title.substr(0, first) + os::LowerCase(std::u16string_view(title).substr(first));
}

} // namespace tavrin::host
