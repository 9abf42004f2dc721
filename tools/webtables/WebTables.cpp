// tavrin-webtables: writes tavrin-tables.js, the data the browser's host
// (export/web/tavrin-unicode.js) needs to read and write text exactly as
// this program does: every 8-bit code page that the CodePage setting
// accepts, as this program's own converters decode and encode it, and the
// simple case folding by which names are compared.
//
//   tavrin-webtables OUT.js
//
// The pages are found and measured through os::MultiByteToWide and
// os::WideToMultiByte only, so the tables say what the desktop does, not
// what a converter library is believed to do. A page is described by a
// model the script can run (single bytes, or single bytes and two-byte
// sequences), and each model is checked against the converters on random
// bytes and texts before it is written; pages that fit no model (stateful
// and multi-byte pages of more than two bytes a character) are listed as
// not supported.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ListedPages.h"
#include "Platform.h"

namespace {

using namespace tavrin;

constexpr char32_t kQuestion = u'?';
constexpr int64_t kStringBase = 0x110000; // decoded values from here on index Page::Strings
constexpr int64_t kPairBase = 0x10000;    // encoded values: a byte, or kPairBase + two bytes,
constexpr int64_t kNothing = 0x20000;     // or no byte at all (characters the page drops)

// ---- Compact numbers ----

// Unsigned numbers as base-32 digits, lowest first: the last digit of a
// number from kLast, the others from kMore. No quote or backslash, so the
// text goes into a script's string as it is.
constexpr char kLast[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
constexpr char kMore[] = "ghijklmnopqrstuvwxyz0123456789+/";

void PutNumber(std::string &out, uint64_t n) {
  while (n >= 32) {
    out += kMore[n & 31];
    n >>= 5;
  }
  out += kLast[n];
}
void PutSigned(std::string &out, int64_t n) {
  PutNumber(out, n < 0 ? (static_cast<uint64_t>(-(n + 1)) << 1) | 1 : static_cast<uint64_t>(n) << 1);
}

// A map of increasing keys as runs: each run is (key gap from the previous
// run's last key + 1 ... as a number, change of value - key from the
// previous run, length * 2 + (step - 1)), where a run's keys go up by its
// step (1 or 2) and value - key stays the same.
std::string Runs(const std::map<int64_t, int64_t> &entries) {
  std::string out;
  int64_t lastKey = -1, lastDelta = 0;
  auto it = entries.begin();
  while (it != entries.end()) {
    const int64_t key = it->first, delta = it->second - it->first;
    int64_t step = 1, length = 1;
    auto next = std::next(it);
    if (next != entries.end() && next->second - next->first == delta && next->first - key <= 2) {
      step = next->first - key;
      auto end = next;
      while (end != entries.end() && end->first == key + length * step && end->second - end->first == delta) {
        ++length;
        ++end;
      }
    }
    PutNumber(out, static_cast<uint64_t>(key - lastKey - 1));
    PutSigned(out, delta - lastDelta);
    PutNumber(out, static_cast<uint64_t>(length * 2 + (step - 1)));
    lastKey = key + (length - 1) * step;
    lastDelta = delta;
    std::advance(it, length);
  }
  return out;
}

// A set of increasing numbers as runs: (gap from the previous run's end,
// length).
std::string Ranges(const std::vector<int64_t> &sorted) {
  std::string out;
  int64_t last = -1;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[j - 1] + 1) ++j;
    PutNumber(out, static_cast<uint64_t>(sorted[i] - last - 1));
    PutNumber(out, j - i);
    last = sorted[j - 1];
    i = j;
  }
  return out;
}

// ---- Texts ----

std::u16string Utf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// The one code point Text holds, or -1.
int64_t SingleCodePoint(const std::u16string &text) {
  if (text.size() == 1) return text[0];
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    return 0x10000 + ((int64_t{text[0]} - 0xD800) << 10) + (text[1] - 0xDC00);
  return -1;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

int64_t EncodedValue(const std::string &bytes) {
  if (bytes.empty()) return kNothing;
  if (bytes.size() == 1) return static_cast<uint8_t>(bytes[0]);
  if (bytes.size() == 2) return kPairBase + (static_cast<uint8_t>(bytes[0]) << 8) + static_cast<uint8_t>(bytes[1]);
  return -1;
}

std::string EncodedBytes(int64_t value) {
  if (value == kNothing) return {};
  if (value < kPairBase) return Bytes({static_cast<int>(value)});
  return Bytes({static_cast<int>((value - kPairBase) >> 8), static_cast<int>((value - kPairBase) & 0xFF)});
}

std::string JsString(const std::u16string &text) {
  std::string out = "\"";
  char buffer[8];
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "\"";
}

// ---- A code page as the script models it ----

struct Page {
  int Number = 0;
  bool DoubleByte = false;
  std::map<int64_t, int64_t> Singles; // byte -> code point (or kStringBase + index); absent: '?'
  std::vector<int64_t> Leads;         // bytes that start two-byte sequences
  std::map<int64_t, int64_t> Pairs;   // lead * 256 + trail -> as Singles; absent: '?' for both bytes
  std::vector<int64_t> Splits;        // lead * 256 + trail where the lead alone is '?'
  std::vector<std::u16string> Strings;
  std::map<int64_t, int64_t> Encodings; // code point -> encoded value where the inverse of decoding is wrong
  int64_t Substitute = '?';             // encoded value of what the page lacks
};

// Characters that every page drops, rather than substitutes, when it lacks
// them (format and other default-ignorable characters): measured once, on
// the first page, and told apart from each page's own exceptions.
std::vector<int64_t> dropped;

int64_t Lacking(const Page &page, int64_t cp) {
  return std::binary_search(dropped.begin(), dropped.end(), cp) ? kNothing : page.Substitute;
}

std::u16string DecodedText(const Page &page, int64_t value) {
  if (value >= kStringBase) return page.Strings[static_cast<size_t>(value - kStringBase)];
  return Utf16(static_cast<char32_t>(value));
}

int64_t DecodedValue(Page &page, const std::u16string &text) {
  const int64_t cp = SingleCodePoint(text);
  if (cp >= 0) return cp;
  page.Strings.push_back(text);
  return kStringBase + static_cast<int64_t>(page.Strings.size() - 1);
}

// The model's decoding, as the script runs it.
std::u16string ModelDecode(const Page &page, const std::string &bytes) {
  std::u16string out;
  auto single = [&](int64_t b) {
    const auto it = page.Singles.find(b);
    out += it == page.Singles.end() ? std::u16string(1, kQuestion) : DecodedText(page, it->second);
  };
  for (size_t i = 0; i < bytes.size();) {
    const int64_t b = static_cast<uint8_t>(bytes[i]);
    if (!std::binary_search(page.Leads.begin(), page.Leads.end(), b) || i + 1 == bytes.size()) {
      single(b);
      ++i;
      continue;
    }
    const int64_t key = b * 256 + static_cast<uint8_t>(bytes[i + 1]);
    if (std::binary_search(page.Splits.begin(), page.Splits.end(), key)) {
      out += kQuestion;
      ++i;
      continue;
    }
    const auto it = page.Pairs.find(key);
    out += it == page.Pairs.end() ? std::u16string(1, kQuestion) : DecodedText(page, it->second);
    i += 2;
  }
  return out;
}

// The encoding that inverts decoding: each code point to the first byte,
// then the first two-byte sequence, that decodes to it alone.
std::map<int64_t, int64_t> InverseOfDecoding(const Page &page) {
  std::map<int64_t, int64_t> inverse;
  for (const auto &[b, value] : page.Singles)
    if (value < kStringBase && !std::binary_search(page.Leads.begin(), page.Leads.end(), b)) inverse.emplace(value, b);
  for (const auto &[key, value] : page.Pairs)
    if (value < kStringBase) inverse.emplace(value, kPairBase + key);
  return inverse;
}

std::string ModelEncode(const Page &page, const std::map<int64_t, int64_t> &inverse, const std::u16string &text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    int64_t cp = text[i++];
    if (cp >= 0xD800 && cp <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i++] - 0xDC00);
    auto it = page.Encodings.find(cp);
    if (it == page.Encodings.end()) {
      it = inverse.find(cp);
      if (it == inverse.end()) {
        out += EncodedBytes(Lacking(page, cp));
        continue;
      }
    }
    out += EncodedBytes(it->second);
  }
  return out;
}

// ---- Measuring a page ----

// The numbers the CodePage setting may name: the pages it names itself
// (os::GetACP's converters), and every IBM page the converter library
// lists, which other numbers name. Which of them this program really takes
// is measured (IsKnownPage): the list only saves trying every number.
std::vector<int> CandidatePages() {
  std::vector<int> pages = {874, 20866, 21866};
  for (int cp = 1250; cp <= 1258; ++cp) pages.push_back(cp);
  for (int cp = 28591; cp <= 28605; ++cp) pages.push_back(cp);
  const std::vector<int> listed = webtables::ListedPages();
  pages.insert(pages.end(), listed.begin(), listed.end());
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  return pages;
}

std::u16string Decode(int cp, const std::string &bytes) { return os::MultiByteToWide(cp, bytes); }

// True when the page is taken for a page this program knows: an unknown
// number reads as UTF-8.
bool IsKnownPage(int cp) {
  std::string probe;
  for (int b = 0; b < 256; ++b) probe += static_cast<char>(b);
  probe += "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
  return Decode(cp, probe) != Decode(os::CP_UTF8, probe);
}

bool MeasureDecoding(Page &page) {
  const int cp = page.Number;
  std::vector<std::u16string> single(256);
  for (int b = 0; b < 256; ++b) single[static_cast<size_t>(b)] = Decode(cp, Bytes({b}));

  // Every pair of bytes decoded at once: a page of single bytes decodes
  // them as it decodes each byte alone.
  std::string allPairs;
  std::u16string expected;
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      allPairs += Bytes({a, b});
      expected += single[static_cast<size_t>(a)] + single[static_cast<size_t>(b)];
    }
  page.DoubleByte = Decode(cp, allPairs) != expected;

  for (int b = 0; b < 256; ++b)
    if (single[static_cast<size_t>(b)] != u"?") page.Singles[b] = DecodedValue(page, single[static_cast<size_t>(b)]);
  if (!page.DoubleByte) return true;

  for (int a = 0; a < 256; ++a) {
    bool lead = false;
    std::vector<std::pair<int, std::u16string>> row;
    for (int b = 0; b < 256; ++b) {
      std::u16string pair = Decode(cp, Bytes({a, b}));
      if (pair != single[static_cast<size_t>(a)] + single[static_cast<size_t>(b)]) lead = true;
      row.emplace_back(b, std::move(pair));
    }
    if (!lead) continue;
    page.Leads.push_back(a);
    for (auto &[b, pair] : row) {
      const int64_t key = a * 256 + b;
      if (pair == u"?" + single[static_cast<size_t>(b)])
        page.Splits.push_back(key);
      else if (pair != u"?")
        page.Pairs[key] = DecodedValue(page, pair);
    }
  }
  return true;
}

void MeasureDropped(int cp) {
  for (char32_t c = 0; c < 0x110000; ++c)
    if ((c < 0xD800 || c > 0xDFFF) && os::WideToMultiByte(cp, Utf16(c)).empty()) dropped.push_back(c);
}

void MeasureEncoding(Page &page) {
  const int cp = page.Number;
  page.Substitute = EncodedValue(os::WideToMultiByte(cp, u"\xDC00"));
  const std::map<int64_t, int64_t> inverse = InverseOfDecoding(page);
  constexpr char32_t kBlock = 256;
  for (char32_t start = 0; start < 0x110000; start += kBlock) {
    std::u16string block;
    for (char32_t c = start; c < start + kBlock; ++c) block += Utf16(c);
    std::string all;
    for (char32_t c = start; c < start + kBlock; ++c) all += EncodedBytes(Lacking(page, c));
    // A block the page lacks entirely is measured in one call.
    bool lacking = os::WideToMultiByte(cp, block) == all;
    for (char32_t c = start; c < start + kBlock && lacking; ++c) lacking = inverse.find(c) == inverse.end();
    if (lacking) continue;
    for (char32_t c = start; c < start + kBlock; ++c) {
      const int64_t value = EncodedValue(os::WideToMultiByte(cp, Utf16(c)));
      const auto it = inverse.find(c);
      const int64_t inverted = it == inverse.end() ? Lacking(page, c) : it->second;
      if (value != inverted) page.Encodings[c] = value;
    }
  }
}

// Random bytes and texts, decoded and encoded by the converters and by the
// model: the model is written only when they agree.
bool ModelHolds(const Page &page) {
  std::mt19937 random(static_cast<unsigned>(page.Number));
  const std::map<int64_t, int64_t> inverse = InverseOfDecoding(page);
  for (int round = 0; round < 64; ++round) {
    std::string bytes;
    for (int i = 0; i < 2048; ++i) {
      const bool lead = !page.Leads.empty() && random() % 2 == 0;
      bytes += static_cast<char>(lead ? page.Leads[random() % page.Leads.size()] : random() % 256);
    }
    if (Decode(page.Number, bytes) != ModelDecode(page, bytes)) return false;
    std::u16string text = Decode(page.Number, bytes);
    for (int i = 0; i < 256; ++i) {
      const uint32_t kind = random() % 4;
      text += kind == 0 ? Utf16(random() % 0x110000) : std::u16string(1, static_cast<char16_t>(random() % 0x10000));
    }
    std::shuffle(text.begin(), text.end(), random);
    if (os::WideToMultiByte(page.Number, text) != ModelEncode(page, inverse, text)) return false;
  }
  return true;
}

// Every encoding is one byte or two.
bool EncodingsFit(const Page &page) {
  return std::all_of(page.Encodings.begin(), page.Encodings.end(), [](const auto &e) { return e.second >= 0; });
}

// ---- The script ----

std::string PageJs(const Page &page) {
  std::string js = "{kind: " + std::to_string(page.DoubleByte ? 2 : 1) + ", bytes: \"" + Runs(page.Singles) + "\"";
  if (page.DoubleByte)
    js += ", leads: \"" + Ranges(page.Leads) + "\", pairs: \"" + Runs(page.Pairs) + "\", splits: \"" +
          Ranges(page.Splits) + "\"";
  if (!page.Strings.empty()) {
    js += ", strings: [";
    for (size_t i = 0; i < page.Strings.size(); ++i) js += (i ? ", " : "") + JsString(page.Strings[i]);
    js += "]";
  }
  js += ", encodings: \"" + Runs(page.Encodings) + "\", substitute: " + std::to_string(page.Substitute) + "}";
  return js;
}

std::string FoldingRuns() {
  std::map<int64_t, int64_t> folding;
  for (char32_t c = 0; c < 0x110000; ++c)
    if (const char32_t f = os::FoldCase(c); f != c) folding[c] = f;
  return Runs(folding);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: tavrin-webtables OUT.js\n";
    return 2;
  }
  // The pages are measured side by side, each on its own converters.
  std::vector<int> known;
  for (const int cp : CandidatePages())
    if (cp != os::CP_UTF8 && IsKnownPage(cp)) known.push_back(cp);
  MeasureDropped(known.front());
  std::vector<Page> measured(known.size());
  std::vector<char> holds(known.size(), 0);
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < known.size();) {
        Page &page = measured[i];
        page.Number = known[i];
        MeasureDecoding(page);
        MeasureEncoding(page);
        holds[i] = page.Substitute >= 0 && EncodingsFit(page) && ModelHolds(page);
      }
    });
  for (std::thread &worker : workers) worker.join();
  std::vector<Page> pages;
  std::vector<int> unsupported;
  for (size_t i = 0; i < known.size(); ++i) {
    if (holds[i])
      pages.push_back(std::move(measured[i]));
    else
      unsupported.push_back(known[i]);
  }

  std::string js = "// Generated by tavrin-webtables from this program's own converters: do not edit.\n"
                   "// Read by tavrin-unicode.js, which describes the format.\n"
                   "(function (root) {\n"
                   "  'use strict';\n"
                   "  const tables = {\n";
  js += "    caseFolding: \"" + FoldingRuns() + "\",\n";
  js += "    dropped: \"" + Ranges(dropped) + "\",\n";
  js += "    codePages: {\n";
  for (const Page &page : pages) js += "      " + std::to_string(page.Number) + ": " + PageJs(page) + ",\n";
  js += "    },\n    unsupported: [";
  for (size_t i = 0; i < unsupported.size(); ++i) js += (i ? ", " : "") + std::to_string(unsupported[i]);
  js += "],\n  };\n"
        "  root.TavrinTables = tables;\n"
        "  if (typeof module === 'object' && module.exports) module.exports = tables;\n"
        "})(typeof window !== 'undefined' ? window : globalThis);\n";

  const std::string out = argv[1], temporary = out + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << js;
    if (!file.flush()) {
      std::cerr << "tavrin-webtables: cannot write " << temporary << "\n";
      return 1;
    }
  }
  // Over the old tables (std::rename would not replace a file on Windows).
  std::error_code renameError;
  std::filesystem::rename(temporary, out, renameError);
  if (renameError) {
    std::cerr << "tavrin-webtables: cannot write " << out << "\n";
    return 1;
  }
  std::cerr << "tavrin-webtables: " << pages.size() << " code pages, " << unsupported.size() << " not supported, "
            << js.size() << " bytes\n";
  return 0;
}
