/*
 * Reads INI text in two independent ways that share line splitting and trimming. The class keeps
 * the sections in memory, and its getters go through Find, so numbers and booleans are parsed
 * again from the stored text at each call. GetPrivateProfileString keeps nothing: it reads the
 * file at each call, stops at the first match and converts the value to UTF-16. The two differ in
 * detail: the class keeps a line without '=' as a key with an empty value, while the free function
 * skips such a line and strips enclosing quotes.
 */
#include "IniSettings.h"

#include <limits>

#include "Platform.h"
#include "Names.h"

namespace tavrin::host {

namespace {

// What a load takes from a settings file of unknown size: 16 MiB, far
// beyond any settings file.
constexpr int64_t kSettingsReadLimit = int64_t{16} << 20;

// Through the file layer, which opens regular files only: a pipe or a device
// in the settings file's place reads as a missing file instead of holding
// the program up or never ending, and so does a pseudo file that goes on
// past the limit.
bool ReadWholeFile(const std::string &fileName, std::string &content) {
  return !fileName.empty() && os::ReadWholeFile(fileName, content, kSettingsReadLimit);
}

// The lines of Text, split at CR LF, LF or CR; a UTF-8 byte-order mark at
// the start is not part of the first line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      // Steps over the LF of a CR LF pair, which would otherwise end a second, empty line.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // A last line without a line break still counts; a break at the very end adds no empty line.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and the letters of
// an ANSI code page would be trimmed as blanks.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class Pred> std::string_view TrimBy(std::string_view s, Pred pred) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  while (!s.empty() && pred(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

bool TryParseInteger(std::string_view text, int &value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // A sign or prefix without digits, such as "-", "$" or "0x", is no number.
  if (i >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return false;
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Checked after each digit, so the next multiplication starts below 2^32 and cannot overflow
    // 64 bits, however long the text.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hexadecimal covers all 32 bits: $80000000 and above are negative.
    auto bits = static_cast<uint32_t>(magnitude);
    // Negation wraps in 32 bits: "-$1" gives $FFFFFFFF, which is -1, and "-$FFFFFFFF" gives 1.
    if (negative) bits = 0u - bits;
    value = static_cast<int>(static_cast<int32_t>(bits));
    return true;
  }
  // The negative range is one larger: "-2147483648" passes, "2147483648" does not.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  if (magnitude > limit) return false;
  value = negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
  return true;
}

void IniSettings::LoadFromFile(const std::string &fileName) {
  std::string content;
  if (ReadWholeFile(fileName, content))
    LoadFromText(content);
  else
    Clear();
}

void IniSettings::LoadFromText(std::string_view text) {
  Clear();
  // Points into sections_, which may move its elements when it grows, so it is set again after
  // each push_back.
  Section *current = nullptr;
  for (std::string_view line : SplitLines(text)) {
    line = TrimBy(line, IsBlankOrControl);
    if (line.empty() || line.front() == ';') continue;
    // A line that opens with '[' but does not end with ']' falls through and is stored as a key of
    // the current section.
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      sections_.push_back({std::string(TrimBy(line.substr(1, line.size() - 2), IsBlankOrControl)), {}});
      current = &sections_.back();
      continue;
    }
    if (!current) continue;
    // Only the first '=' divides: "a=b=c" is key "a" with value "b=c".
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      current->Values.emplace_back(std::string(line), std::string());
    else
      current->Values.emplace_back(std::string(TrimBy(line.substr(0, eq), IsBlankOrControl)),
                                   std::string(TrimBy(line.substr(eq + 1), IsBlankOrControl)));
  }
}

// The pointer refers to the stored value and holds only until the next load or Clear.
const std::string *IniSettings::Find(const std::string &section, const std::string &key) const {
  for (const Section &s : sections_) {
    if (!text::SameAnsiName(s.Name, section)) continue;
    for (const auto &[name, value] : s.Values)
      if (text::SameAnsiName(name, key)) return &value;
    // A later section of the same name is not searched, even when the key is missing from this
    // one.
    return nullptr;
  }
  return nullptr;
}

bool IniSettings::ValueExists(const std::string &section, const std::string &key) const {
  return Find(section, key) != nullptr;
}

std::string IniSettings::ReadString(const std::string &section, const std::string &key,
                                    const std::string &defaultValue) const {
  const std::string *value = Find(section, key);
  // A key that exists with an empty value gives the empty string, not the default.
  return value ? *value : defaultValue;
}

int IniSettings::ReadInteger(const std::string &section, const std::string &key, int defaultValue) const {
  const std::string *text = Find(section, key);
  int value = 0;
  return text && TryParseInteger(*text, value) ? value : defaultValue;
}

bool IniSettings::ReadBool(const std::string &section, const std::string &key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::u16string GetPrivateProfileString(const std::string &section, const std::string &key,
                                       const std::string &defaultValue, const std::string &fileName, size_t maxLength) {
  const int cp = os::GetACP();
  auto limited = [maxLength](std::u16string text) {
    if (text.size() > maxLength) {
      size_t cut = maxLength;
      // Never split a surrogate pair.
      if (cut > 0 && text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF) --cut;
      text.resize(cut);
    }
    return text;
  };
  std::string content;
  if (ReadWholeFile(fileName, content)) {
    bool inSection = false;
    for (std::string_view line : SplitLines(content)) {
      line = TrimBy(line, IsBlank);
      if (line.empty()) continue;
      if (line.front() == '[') {
        const size_t close = line.find(']');
        // A '[' line without ']' neither opens a section nor ends the current one.
        if (close == std::string_view::npos) continue;
        // Only the first section of that name counts.
        if (inSection) break;
        inSection = text::SameAnsiName(TrimBy(line.substr(1, close - 1), IsBlank), section);
        continue;
      }
      if (!inSection || line.front() == ';') continue;
      const size_t eq = line.find('=');
      if (eq == std::string_view::npos) continue;
      if (!text::SameAnsiName(TrimBy(line.substr(0, eq), IsBlank), key)) continue;
      std::string_view value = TrimBy(line.substr(eq + 1), IsBlank);
      // The length check keeps a lone quote from serving as both ends. Blanks inside the quotes
      // stay, as trimming came first.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return limited(os::MultiByteToWide(cp, value));
    }
  }
  std::string_view fallback = defaultValue;
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
  return limited(os::MultiByteToWide(cp, fallback));
}

} // namespace tavrin::host
