// Packages whose HTML pages embed Flash movies, as the authoring tools of
// their day made them: which pages embed a movie, the one script each
// such page gets (in the page's own encoding, every other byte kept), what
// kind each movie is, and which files the manifest lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin::pack {

// How a page's bytes are laid out: ASCII letters as single bytes (UTF-8,
// the ISO and Windows code pages, KOI8 and the like), or UTF-16.
enum class PageEncoding { kAsciiCompatible, kUtf16LE, kUtf16BE };

struct PageLayout {
  PageEncoding Encoding = PageEncoding::kAsciiCompatible;
  size_t BomSize = 0; // the byte order mark's bytes at the start
};

// The layout of Page: by its byte order mark, else by the zero bytes of
// UTF-16 text that starts with ASCII ("<\0h\0" or "\0<\0h").
PageLayout DetectPageLayout(std::string_view page);

// The page as one character a code unit after the byte order mark, ASCII
// letters in lower case, every other character as 0x80: what the markup
// searches below look at, whatever the encoding.
std::string MarkupView(std::string_view page, const PageLayout &layout);

// Whether the page (its MarkupView) embeds a Flash movie: an <object> of
// the Flash class or type or with a movie parameter naming a .swf, an
// <embed> of a .swf or of the Flash type, swfobject's embedSWF or
// SWFObject, or the authoring tools' AC_FL_RunContent.
bool EmbedsFlash(std::string_view view);

// Whether the page (its MarkupView) handles the movies' fscommand calls:
// a "<id>_DoFSCommand" function.
bool HandlesFSCommand(std::string_view view);

// The element that loads Src (an address made of ASCII characters):
//   <script src="SRC" charset="utf-8"></script>
std::string PlayerScriptTag(const std::string &src);

// Page with PlayerScriptTag(Src) inserted in its own encoding: right after
// the <head> tag, else after the <html> tag, else after the <!DOCTYPE>,
// else at the start (after a byte order mark); markup inside comments is
// not taken. Every other byte stays. The page as it is when it already
// loads Src.
std::string WithPlayerScript(std::string_view page, const std::string &src);

enum class MovieKind { kAvm1, kAvm2, kUnreadable };

// A movie's kind: ActionScript 3 (AVM2) when its FileAttributes tag says so
// (SWF 8 and later) or it is LZMA-compressed ("ZWS", which only players of
// ActionScript 3 read); else ActionScript 1 and 2 (AVM1). Unreadable when
// it is no SWF file or its header or first tag is damaged.
MovieKind ClassifyMovie(std::string_view bytes);

// %XX escapes of a URL path decoded; anything else as it is.
std::string PercentDecoded(std::string_view text);

// The package files a manifest lists: each resource's href and each of its
// file elements' hrefs, below the xml:base of the resources and the
// resource, percent escapes decoded, without a query or a fragment, "./"
// and "folder/../" resolved; addresses with a scheme and ones that leave the
// package are not files of it. Names in UTF-8, in order, each once (letter
// case ignored). Readable is false when the manifest is not XML.
std::vector<std::string> ManifestFiles(std::string_view manifest, bool &readable);

} // namespace tavrin::pack
