/*
 * Finds a file's content type by comparing the end of its name with a short suffix table.
 */
#include "PageFiles.h"

#include <algorithm>
#include <cctype>

namespace tavrin::player {

const char *PageFileType(std::string_view name) {
  static const struct {
    std::string_view suffix;
    const char *type;
  } kTypes[] = {
      {".html", "text/html;charset=utf-8"},
      {".js", "text/javascript;charset=utf-8"},
      {".wasm", "application/wasm"},
      {".ttf", "font/ttf"},
      {".swf", "application/x-shockwave-flash"},
      {".txt", "text/plain"},
      {".xml", "text/xml"},
  };
  for (const auto &t : kTypes) {
    if (name.size() < t.suffix.size()) continue;
    const std::string_view end = name.substr(name.size() - t.suffix.size());
    // Only the name's letters are lowered, so a suffix in the table must be written in lower case:
    // "A.SWF" matches ".swf", but an entry ".SWF" would match nothing.
    if (std::equal(end.begin(), end.end(), t.suffix.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
      return t.type;
  }
  return "application/octet-stream";
}

} // namespace tavrin::player
