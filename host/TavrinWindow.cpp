/*
 * Makes a title from the program's path by cutting the folder and everything from the first dot,
 * then lowercasing all but the first character: "/opt/TAVRIN.x.exe" gives "Tavrin".
 */
#include "TavrinWindow.h"

#include "Platform.h"

WideString DefaultApplicationTitle(const AnsiString &exeFileName) {
  AnsiString name = exeFileName;
  const auto slash = name.find_last_of("/\\");
  if (slash != AnsiString::npos) name.erase(0, slash + 1);
  const auto dot = name.find('.');
  if (dot != AnsiString::npos) name.erase(dot);
  WideString title = os::MultiByteToWide(os::CP_UTF8, name);
  // An empty or one-character name has no rest to lowercase.
  if (title.size() <= 1) return title;
  // Keep the first character (a surrogate pair counts as one).
  size_t first = (title[0] >= 0xD800 && title[0] <= 0xDBFF && title.size() > 1) ? 2 : 1;
  return title.substr(0, first) + os::LowerCase(std::u16string_view(title).substr(first));
}
