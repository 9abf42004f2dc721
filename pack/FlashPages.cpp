/*
 * Finds the HTML pages that embed Flash, adds the player's script to them, tells what kind a movie
 * is and lists the files a manifest names. A page first goes through DetectPageLayout and
 * MarkupView; the searches then work on that lower-case view, and WithPlayerScript turns a
 * position found there back into a byte offset of the page. ClassifyMovie reads only the start of
 * a movie. ManifestFiles resolves each address through PackagePath, which uses PercentDecoded.
 * Nothing is kept between calls.
 */
#include "FlashPages.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <pugixml.hpp>

#include "Names.h"
#include "ZipArchive.h"
#include "swf/SwfFile.h"

namespace tavrin::pack {

namespace {

// Stands for any unit outside ASCII. No searched name or mark contains it, so such text can't
// match by chance.
constexpr char kNotAscii = '\x80';

bool StartsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() >= at && text.substr(at).starts_with(prefix);
}

// Where the tag <Name ...> that is not inside a comment starts in View, or
// npos; "<head" is not "<header".
size_t FindTag(std::string_view view, std::string_view name, size_t from = 0) {
  for (size_t at = view.find('<', from); at != std::string_view::npos; at = view.find('<', at + 1)) {
    if (StartsWith(view, at, "<!--")) {
      const size_t end = view.find("-->", at + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      // Leaves at on the last character of the comment's end mark, so the next search starts just
      // after the comment. A comment that never ends hides the rest of the page, hence the npos
      // above.
      at = end + 2;
      continue;
    }
    if (!StartsWith(view, at + 1, name)) continue;
    const size_t after = at + 1 + name.size();
    // The name must end here: at the end of the view, or before white space, a slash or the
    // closing bracket.
    if (after == view.size() || std::string_view(" \t\r\n\f/>").find(view[after]) != std::string_view::npos) return at;
  }
  return std::string_view::npos;
}

// Just past the '>' of the tag that starts at At, quoted values skipped;
// npos when it does not end.
size_t TagEnd(std::string_view view, size_t at) {
  char quote = 0;
  for (size_t i = at + 1; i < view.size(); ++i) {
    const char c = view[i];
    // Inside a quoted value only the same quote character ends it, so a closing bracket or the
    // other kind of quote there doesn't end the tag.
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Whether some tag <Name ...> of View holds every one of Words.
bool SomeTagHolds(std::string_view view, std::string_view name, std::initializer_list<std::string_view> words) {
  for (size_t at = FindTag(view, name); at != std::string_view::npos; at = FindTag(view, name, at + 1)) {
    const size_t end = TagEnd(view, at);
    // A tag that never ends is searched up to the end of the view.
    const std::string_view tag = view.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    bool all = true;
    for (std::string_view w : words) all = all && tag.find(w) != std::string_view::npos;
    if (all) return true;
  }
  return false;
}

// Page's bytes for ASCII Text in Layout's encoding.
std::string Encoded(const std::string &text, const PageLayout &layout) {
  if (layout.Encoding == PageEncoding::kAsciiCompatible) return text;
  std::string out;
  for (char c : text) {
    if (layout.Encoding == PageEncoding::kUtf16LE) {
      out += c;
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

} // namespace

PageLayout DetectPageLayout(std::string_view page) {
  if (page.starts_with("\xEF\xBB\xBF")) return {PageEncoding::kAsciiCompatible, 3};
  if (page.starts_with("\xFF\xFE")) return {PageEncoding::kUtf16LE, 2};
  if (page.starts_with("\xFE\xFF")) return {PageEncoding::kUtf16BE, 2};
  // Without a byte order mark, two ASCII characters in UTF-16 show as zero bytes in every other
  // place: 3C 00 68 00 is little endian, 00 3C 00 68 big endian. A page shorter than four bytes
  // falls through to the single-byte layout.
  if (page.size() >= 4 && page[0] != '\0' && page[1] == '\0' && page[2] != '\0' && page[3] == '\0')
    return {PageEncoding::kUtf16LE, 0};
  if (page.size() >= 4 && page[0] == '\0' && page[1] != '\0' && page[2] == '\0' && page[3] != '\0')
    return {PageEncoding::kUtf16BE, 0};
  return {};
}

std::string MarkupView(std::string_view page, const PageLayout &layout) {
  const std::string_view body = page.substr(std::min(layout.BomSize, page.size()));
  std::string view;
  // Gives exactly one character for each code unit, whatever the unit. WithPlayerScript depends on
  // this to turn a position in the view into a byte offset.
  auto add = [&](unsigned unit) {
    view += unit < 0x80 ? static_cast<char>(unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit) : kNotAscii;
  };
  if (layout.Encoding == PageEncoding::kAsciiCompatible) {
    view.reserve(body.size());
    for (char c : body) add(static_cast<unsigned char>(c));
    return view;
  }
  view.reserve(body.size() / 2);
  const bool little = layout.Encoding == PageEncoding::kUtf16LE;
  // An odd last byte is no whole unit and is left out of the view.
  for (size_t i = 0; i + 1 < body.size(); i += 2) {
    const unsigned a = static_cast<unsigned char>(body[i]);
    const unsigned b = static_cast<unsigned char>(body[i + 1]);
    // The bytes 3C 00 in little endian and 00 3C in big endian both give 0x3C.
    add(little ? a | b << 8 : b | a << 8);
  }
  return view;
}

bool EmbedsFlash(std::string_view view) {
  // The marks are written in lower case because the view is; a mark with a capital letter would
  // never match.
  for (std::string_view mark : {"d27cdb6e-ae6d-11cf-96b8-444553540000", "application/x-shockwave-flash",
                                "swfobject.embedswf", "new swfobject(", "ac_fl_runcontent"})
    if (view.find(mark) != std::string_view::npos) return true;
  return SomeTagHolds(view, "embed", {".swf"}) || SomeTagHolds(view, "object", {".swf"}) ||
         SomeTagHolds(view, "param", {"movie", ".swf"});
}

bool HandlesFSCommand(std::string_view view) { return view.find("_dofscommand") != std::string_view::npos; }

std::string PlayerScriptTag(const std::string &src) {
  return "<script src=\"" + src + "\" charset=\"utf-8\"></script>";
}

std::string WithPlayerScript(std::string_view page, const std::string &src) {
  const PageLayout layout = DetectPageLayout(page);
  const std::string view = MarkupView(page, layout);
  const std::string tag = PlayerScriptTag(src);
  // The view is in lower case, so the tag is lowered for the comparison. Finding it makes a second
  // conversion leave the page alone instead of adding the script twice.
  if (view.find(Lower(tag)) != std::string::npos) return std::string(page);
  size_t at = std::string::npos;
  for (std::string_view name : {"head", "html", "!doctype"}) {
    const size_t start = FindTag(view, name);
    if (start == std::string::npos) continue;
    // A tag that starts but never ends gives npos, and the next name in the list is tried.
    at = TagEnd(view, start);
    if (at != std::string::npos) break;
  }
  if (at == std::string::npos) at = 0;
  const size_t unit = layout.Encoding == PageEncoding::kAsciiCompatible ? 1 : 2;
  // In UTF-16 with a byte order mark, position 6 of the view is byte 2 + 6 * 2 = 14 of the page.
  const size_t offset = layout.BomSize + at * unit;
  std::string out(page.substr(0, offset));
  out += Encoded(tag, layout);
  out += page.substr(offset);
  return out;
}

MovieKind ClassifyMovie(std::string_view bytes) {
  // After this check the signature, the version in byte 3 and the data behind the header can be
  // taken without further bounds checks.
  if (bytes.size() < swf::Movie::HeaderSize) return MovieKind::kUnreadable;
  const std::string_view signature = bytes.substr(0, 3);
  if (signature == "ZWS") return MovieKind::kAvm2;
  if (signature != "FWS" && signature != "CWS") return MovieKind::kUnreadable;
  const uint8_t version = static_cast<uint8_t>(bytes[3]);
  // A SwfError from inflating or reading the start makes the movie unreadable; it doesn't reach
  // the caller.
  try {
    const swf::ByteView rest(reinterpret_cast<const uint8_t *>(bytes.data()) + swf::Movie::HeaderSize,
                             bytes.size() - swf::Movie::HeaderSize);
    // The frame size, rate and count, then the first tag: 64 bytes hold
    // them all.
    const swf::ByteBuffer head = signature == "CWS"
                                     ? swf::Movie::Inflate(rest, 64, 64)
                                     : swf::ByteBuffer(rest.begin(), rest.begin() + std::min<size_t>(rest.size(), 64));
    swf::Reader in(head);
    in.SkipRect();
    // The rectangle is packed in bits, so its end may lie inside a byte. The frame rate and the
    // frame count, two bytes each, start at the next whole byte.
    in.AlignBits();
    in.Skip(4);
    const uint16_t header = in.U16();
    // A tag header holds the code in its upper 10 bits and the length in its lower 6: 0x1144 is
    // code 69 with length 4. A length of 0x3F means that a 32-bit length follows, which is skipped
    // before the flags are read.
    if (version >= 8 && header >> 6 == swf::swfFileAttributes) {
      if ((header & 0x3F) == 0x3F) in.Skip(4);
      if (in.U8() & swf::swfAttrActionScript3) return MovieKind::kAvm2;
    }
    return MovieKind::kAvm1;
  } catch (const swf::SwfError &) {
    return MovieKind::kUnreadable;
  }
}

namespace {

// Base and Href joined as a path in the package, "." and ".." resolved;
// nullopt for an address with a scheme, one from the server's root or one
// that leaves the package.
std::optional<std::string> PackagePath(const std::string &base, std::string href) {
  // With base "a/", the address "../b/./c.htm?x=1" loses its query here, is joined to
  // "a/../b/./c.htm" and ends as "b/c.htm".
  href = href.substr(0, href.find_first_of("?#"));
  const size_t colon = href.find(':');
  // A colon before the first slash marks a scheme. With no slash at all find gives npos, the
  // largest value, so "mailto:x" is refused too, while "a/b:c" passes.
  if (colon != std::string::npos && colon < href.find('/')) return std::nullopt;
  if (href.starts_with('/') || href.starts_with('\\')) return std::nullopt;
  // Decoded before the split, so that an escaped slash or dot counts as a path character in the
  // loop below.
  std::string joined = PercentDecoded(base + href);
  std::replace(joined.begin(), joined.end(), '\\', '/');
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // Nothing is left to go up from, so the address points outside the package.
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // A path that ends in a slash, or resolves to nothing, names a folder and not a file.
  if (parts.empty() || joined.ends_with('/')) return std::nullopt;
  std::string path;
  for (const std::string &p : parts) path += (path.empty() ? "" : "/") + p;
  return zip::NormalizeZipName(path);
}

std::string LocalName(const pugi::xml_node &node) {
  const std::string name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string Base(const pugi::xml_node &node) {
  std::string base = node.attribute("xml:base").value();
  // The slash keeps base and file name apart: "sco1" and "a.htm" must give "sco1/a.htm".
  if (!base.empty() && !base.ends_with('/')) base += '/';
  return base;
}

} // namespace

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two hexadecimal digits after the percent sign; "%2" at the end or "%zz" stays as
    // written.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> ManifestFiles(std::string_view manifest, bool &readable) {
  std::vector<std::string> found;
  pugi::xml_document doc;
  readable = static_cast<bool>(doc.load_buffer(manifest.data(), manifest.size()));
  if (!readable) return found;
  auto add = [&](const std::string &base, const char *href) {
    if (!*href) return;
    const std::optional<std::string> path = PackagePath(base, href);
    if (!path) return;
    // A linear search over what was found so far, so the first spelling of a name is the one kept.
    for (const std::string &f : found)
      if (text::SameNameUtf8(f, *path)) return;
    found.push_back(*path);
  };
  // Matched by local name, so a manifest with a namespace prefix on its elements works as well.
  for (const pugi::xpath_node &r : doc.select_nodes("//*[local-name()='resource']")) {
    const pugi::xml_node resource = r.node();
    std::string base = Base(resource.parent()) + Base(resource);
    // A resource without an href gives an empty value here, which add passes over.
    add(base, resource.attribute("href").value());
    for (const pugi::xml_node &child : resource.children())
      if (LocalName(child) == "file") add(base, child.attribute("href").value());
  }
  return found;
}

} // namespace tavrin::pack
