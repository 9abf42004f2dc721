// Settings files (INI text in the ANSI code page): the in-memory reader the
// start-up uses, the private-profile lookup the movie's GetIniValue uses,
// and the integer parse both share with the window commands.
#pragma once

#include <string_view>
#include <vector>

#include "Errors.h"

namespace tavrin::host {

// The whole file read once. Lines are trimmed of blanks and control
// characters; empty lines and lines beginning with ';' are skipped; "[name]"
// opens a section; other lines inside a section are cut at their first '='
// into key and value, both trimmed; lines before the first section are
// skipped. Section and key names match in any letter case; the first
// section and the first key of a name win.
class IniSettings {
public:
  // A missing or unreadable file reads as a file without keys.
  void LoadFromFile(const std::string &fileName);
  void LoadFromText(std::string_view text);
  void Clear() { sections_.clear(); }

  bool ValueExists(const std::string &section, const std::string &key) const;
  std::string ReadString(const std::string &section, const std::string &key, const std::string &defaultValue) const;
  // Decimal, or hexadecimal after "$" or "0x"; anything else gives Default.
  int ReadInteger(const std::string &section, const std::string &key, int defaultValue) const;
  // Read as an integer: 0 is false, any other integer true; anything that is
  // not an integer (such as "true") gives Default.
  bool ReadBool(const std::string &section, const std::string &key, bool defaultValue) const;

private:
  struct Section {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  const std::string *Find(const std::string &section, const std::string &key) const;
  std::vector<Section> sections_;
};

// The text of a 32-bit integer: optional leading blanks, an optional sign,
// then decimal digits, or hexadecimal digits after "$", "0x" or "0X" (up to
// eight; $FFFFFFFF is -1). Nothing may follow. False when Text is no such
// number or a decimal number out of range.
bool TryParseInteger(std::string_view text, int &value);

// The value of Key in Section of the settings file FileName, read from the
// disk now: names match in any letter case, the first match wins, blanks
// around the value and one pair of enclosing quotes (' or ") are removed,
// and at most MaxLength characters are returned. Default, less its trailing
// blanks, when the file, the section or the key is missing.
std::u16string GetPrivateProfileString(const std::string &section, const std::string &key,
                                       const std::string &defaultValue, const std::string &fileName,
                                       size_t maxLength = 2047);

} // namespace tavrin::host
