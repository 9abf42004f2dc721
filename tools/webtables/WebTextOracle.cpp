// tavrin-webtext-oracle: answers questions about text with the desktop's
// own code, so that the browser's host (export/web/tavrin-unicode.js) can
// be compared with it (export/web/tests/oracle.test.js).
//
// Reads a JSON array of requests from standard input and writes a JSON
// array of answers, one for each. Texts go both ways as arrays of UTF-16
// units (unpaired surrogates included), bytes as arrays of numbers:
//   {"op": "decodeFile", "bytes": [...], "codePage": N}  -> units (LoadData)
//   {"op": "decodeAnsi", "bytes": [...], "codePage": N}  -> units
//   {"op": "encodeAnsi", "text": [...], "codePage": N}   -> bytes
//   {"op": "through", "text": [...], "codePage": N}      -> units (8-bit round trip)
//   {"op": "fold", "text": [...]}                        -> units
//   {"op": "sameName", "a": [...], "b": [...]}           -> boolean
//   {"op": "list", "folder": "..."}                      -> [units...] (GetDirectoryContent's order)
//   {"op": "cut", "text": [...], "units": N}             -> units (GetIniValue's limit)
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "FileIterator.h"
#include "FileOps.h"
#include "IniSettings.h"
#include "Names.h"
#include "Platform.h"
#include "Streams.h"
#include "TextFiles.h"

namespace {

using namespace tavrin;
using nlohmann::json;

std::u16string Units(const json &units) {
  std::u16string text;
  for (const json &u : units) text += static_cast<char16_t>(u.get<int>());
  return text;
}

std::string Bytes(const json &bytes) {
  std::string text;
  for (const json &b : bytes) text += static_cast<char>(b.get<int>());
  return text;
}

json UnitsJson(const std::u16string &text) {
  json out = json::array();
  for (char16_t c : text) out.push_back(static_cast<int>(c));
  return out;
}

json BytesJson(const std::string &bytes) {
  json out = json::array();
  for (char b : bytes) out.push_back(static_cast<int>(static_cast<unsigned char>(b)));
  return out;
}

json Answer(const json &request) {
  const std::string op = request.at("op");
  const int codePage = request.value("codePage", 0);
  if (op == "decodeFile") {
    // LoadData: the file's preamble, else the ANSI page.
    os::SetAnsiCodePage(codePage);
    files::MemoryStream stream;
    const std::string bytes = Bytes(request.at("bytes"));
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Seek(0, files::SeekOrigin::kBeginning);
    std::u16string text;
    files::LoadWideStringFromStream(&stream, text, files::TextEncoding::kAuto);
    return UnitsJson(text);
  }
  if (op == "decodeAnsi") return UnitsJson(os::MultiByteToWide(codePage, Bytes(request.at("bytes"))));
  if (op == "encodeAnsi") return BytesJson(os::WideToMultiByte(codePage, Units(request.at("text"))));
  if (op == "through")
    return UnitsJson(os::MultiByteToWide(codePage, os::WideToMultiByte(codePage, Units(request.at("text")))));
  if (op == "fold") return UnitsJson(os::FoldCase(Units(request.at("text"))));
  if (op == "sameName") return text::SameName(Units(request.at("a")), Units(request.at("b")));
  if (op == "list") {
    // As GetDirectoryContent walks a folder.
    json names = json::array();
    const files::FileIteratorPtr iterator =
        files::CreateIterator(request.at("folder").get<std::string>() + "\\", "*.*", false, 16, ',');
    while (iterator->Next())
      names.push_back(UnitsJson(os::MultiByteToWide(os::CP_UTF8, iterator->GetCurrent()->Name())));
    return names;
  }
  if (op == "cut") {
    // A missing key answers its default, limited as any value.
    os::SetAnsiCodePage(os::CP_UTF8);
    const std::string value = os::WideToMultiByte(os::CP_UTF8, Units(request.at("text")));
    return UnitsJson(host::GetPrivateProfileString("Section", "Key", value, "/nonexistent/settings.ini",
                                                   request.at("units").get<size_t>()));
  }
  throw std::runtime_error("unknown op " + op);
}

} // namespace

int main() {
  try {
    const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const json requests = json::parse(input);
    json answers = json::array();
    for (const json &request : requests) answers.push_back(Answer(request));
    std::cout << answers.dump() << "\n";
    return 0;
  } catch (const std::exception &e) {
    std::cerr << "tavrin-webtext-oracle: " << e.what() << "\n";
    return 1;
  }
}
