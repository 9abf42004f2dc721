/*
 * Finds the web launcher's files on disk, packs them into one archive and writes the texts a
 * package carries for its page. FindWebPlayerFiles yields the paths that WriteLauncherArchive
 * reads; that function stores scripts and licences as they are, but sends WebAssembly and fonts
 * through PackedScript, which turns bytes into JavaScript calls. PackageEntryNames works out a
 * package's entry list in a form LaunchingManifest takes, folders included, to add file elements
 * to a manifest. CardDescriptionJson stands apart and serialises a filled CardDescription. The
 * functions share no mutable state, only the values passed and the entry-name constants.
 */
#include "WebLauncher.h"
#include "XmlNames.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "CarriedFiles.h"
#include "ExportSupport.h"
#include "PageFiles.h"
#include "FileOps.h"
#include "FileStream.h"
#include "Names.h"
#include "Platform.h"
#include "ScormManifest.h"
#include "Streams.h"
#include "TextFiles.h"
#include "ZipArchive.h"
#include "ZipDeflate.h"

namespace tavrin::exporter {

namespace {

constexpr const char *kSystemFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr const char *kSystemFontLicence = "/usr/share/doc/fonts-dejavu-core/copyright";
constexpr const char *kRuffleSubfolder = "node_modules/@ruffle-rs/ruffle/";

// An empty folder stays empty: adding the slash would turn "not set" into the root folder "/".
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The web folders this program may use, most specific first: beside the
// executable, its installed share/tavrin/web, and where this build keeps
// them.
std::vector<std::string> WebFolders() {
  std::vector<std::string> folders;
  const std::string exe = ExecutableFolder();
  // Without a known executable folder the two relative places would resolve against the wrong
  // base, so only the build's folders are left.
  if (!exe.empty()) {
    folders.push_back(zip::ProgramFilesFolder() + "web/");
    folders.push_back(exe + "../share/tavrin/web/");
  }
#ifdef TAVRIN_WEB_INSTALL_DIR
  folders.push_back(WithSlash(TAVRIN_WEB_INSTALL_DIR));
#endif
#ifdef TAVRIN_WEB_SOURCE_DIR
  folders.push_back(WithSlash(TAVRIN_WEB_SOURCE_DIR));
#endif
  return folders;
}

// Returns the folder, not the path of the file found, or an empty string. The probe is appended
// directly, so each folder must end in '/'; the probe itself may hold subfolders, as the one for
// ruffle.js does.
std::string FirstFolderWith(const std::vector<std::string> &folders, const std::string &probe) {
  for (const std::string &folder : folders)
    if (IsFile(folder + probe)) return folder;
  return {};
}

bool IsFileEntry(const std::string &name) { return !name.empty() && name.back() != '/'; }

// Compares names without their namespace prefix, so "imscp:resource" matches "resource". A null
// parent has no children in pugixml and gives a null node, which lets calls be nested without a
// check between them.
pugi::xml_node FirstChildNamed(const pugi::xml_node &parent, std::string_view local) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && LocalName(child) == local) return child;
  return {};
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends to out and keeps what is there. Three bytes become four characters, and a rest of one or
// two bytes is padded with '=': the single byte 0x4D gives v = 0x4D0000, indexes 19 and 16, and so
// "TQ==".
void AppendBase64(std::string &out, std::string_view bytes) {
  // Rounds up to whole groups of four: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to uint8_t matter where char is signed: a byte from 0x80 up would otherwise extend
    // its sign over the other bits. With them v stays below 2^24, so v >> 18 is at most 63 and
    // needs no mask.
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += {kBase64[v >> 18], kBase64[(v >> 12) & 63], kBase64[(v >> 6) & 63], kBase64[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    out += {kBase64[v >> 18], kBase64[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t v = static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += {kBase64[v >> 18], kBase64[(v >> 12) & 63], kBase64[(v >> 6) & 63], '='};
  }
}

// Collects pugixml's output, which may arrive in several pieces, so write appends and never
// replaces.
struct StringWriter : pugi::xml_writer {
  std::string Text;
  void write(const void *data, size_t size) override { Text.append(static_cast<const char *>(data), size); }
};

} // namespace

// The archive decides the result: without it the function returns nullopt, while any other file
// not found only leaves its field empty. Callers that build the archive from these fields have to
// check them. Searched is written only on failure.
std::optional<WebPlayerFiles> FindWebPlayerFiles(std::string *searched) {
  const std::vector<std::string> webFolders = WebFolders();
  std::vector<std::string> pageFolders;
  for (const std::string &folder : webFolders) pageFolders.push_back(folder + "package/");
#ifdef TAVRIN_PACKAGE_WEB_SOURCE_DIR
  pageFolders.push_back(WithSlash(TAVRIN_PACKAGE_WEB_SOURCE_DIR));
#endif
  // The tables and the archive are made by the build: with the web
  // player once installed, in the build tree before.
  std::vector<std::string> buildFolders;
#ifdef TAVRIN_PACKAGE_WEB_BUILD_DIR
  buildFolders.push_back(WithSlash(TAVRIN_PACKAGE_WEB_BUILD_DIR));
#endif
  std::vector<std::string> archiveFolders = webFolders;
  archiveFolders.insert(archiveFolders.end(), buildFolders.begin(), buildFolders.end());

  WebPlayerFiles files;
  const std::string archiveFolder = FirstFolderWith(archiveFolders, LauncherArchiveName);
  if (archiveFolder.empty()) {
    if (searched) {
      searched->clear();
      for (const std::string &folder : archiveFolders) *searched += (searched->empty() ? "" : ", ") + folder;
    }
    return std::nullopt;
  }
  files.Archive = archiveFolder + LauncherArchiveName;

  // The folder is chosen by the host script alone and then kept only if it also holds index.html
  // and every page script. An incomplete folder clears the field; the search does not go on to
  // later folders.
  files.PageFolder = FirstFolderWith(pageFolders, BrowserHostName);
  if (!files.PageFolder.empty() && !IsFile(files.PageFolder + LaunchPageName)) files.PageFolder.clear();
  for (const char *script : PageScriptNames)
    if (!files.PageFolder.empty() && !IsFile(files.PageFolder + script)) files.PageFolder.clear();
  // The page folders come before the build's, so an installed table file wins over one in the
  // build tree.
  std::vector<std::string> tableFolders = pageFolders;
  tableFolders.insert(tableFolders.end(), buildFolders.begin(), buildFolders.end());
  files.TablesFolder = FirstFolderWith(tableFolders, TextTablesName);
  const std::string web = FirstFolderWith(webFolders, std::string(kRuffleSubfolder) + "ruffle.js");
  // The fonts are looked for relative to the folder that holds the player, so without ruffle.js
  // both PlayerFolder and Fonts stay empty.
  if (web.empty()) return files;
  files.PlayerFolder = web + kRuffleSubfolder;
  // The installed cut-down fonts, the build's before installation, the
  // system's full files.
  std::vector<std::string> fontFolders{web + "fonts/"};
#ifdef TAVRIN_FONTS_BUILD_DIR
  fontFolders.push_back(TAVRIN_FONTS_BUILD_DIR);
#endif
  fontFolders.push_back(kSystemFontFolder);
  files.Fonts = FindWebFonts(fontFolders);
  // A licence is looked for only when there are fonts for it to cover; the one beside the web
  // player is preferred to the system's.
  if (!files.Fonts.empty()) {
    for (const std::string &licence : {web + "fonts/LICENSE", std::string(kSystemFontLicence)}) {
      if (IsFile(licence)) {
        files.FontLicence = licence;
        break;
      }
    }
  }
  return files;
}

// The result follows the order of kDeviceFonts, not of the folders, and holds at most one file per
// device font. The break makes an earlier folder win; a font found nowhere is left out without an
// error.
std::vector<WebFont> FindWebFonts(const std::vector<std::string> &folders) {
  std::vector<WebFont> fonts;
  for (const auto &font : player::kDeviceFonts) {
    for (const std::string &folder : folders) {
      if (IsFile(folder + font.File)) {
        fonts.push_back({folder + font.File, font.Family});
        break;
      }
    }
  }
  return fonts;
}

// Expects a bare file name, spelled exactly as in kDeviceFonts: the comparison respects letter
// case and a path would not match.
std::string WebFontFamily(std::string_view fileName) {
  for (const auto &font : player::kDeviceFonts)
    if (fileName == font.File) return font.Family;
  return {};
}

// Works on a replacement file that takes the place of path only at Commit, so an exception on the
// way leaves before that step. Entries are stored in the order of the calls below.
void WriteLauncherArchive(const WebPlayerFiles &files, const std::string &path) {
  os::ReplacementFile file(path, os::FILE_SHARE_READ);
  if (!file.IsOpen())
    throw FileCreateError(files::FileOpenErrorText(true, path, os::SysErrorMessage(file.Error()), file.Error()));
  zip::Archive zip;
  zip.SetCompressionType(zip::Compression::kMaximum);
  {
    auto stream = std::make_unique<files::HandleStream>(file.Handle());
    // The archive object opens an existing archive, so the new file must first be given the form
    // of an empty one.
    zip::Archive::WriteEmptyArchive(*stream);
    zip.OpenArchiveStream(std::move(stream));
  }
  // Reads the thread's last error, so it has to be called straight after the failed operation,
  // before another system call can change the code.
  auto cannotOpen = [](const std::string &source) {
    const uint32_t code = os::GetLastError();
    return FileOpenError(files::FileOpenErrorText(false, source, os::SysErrorMessage(code), code));
  };
  auto addFile = [&](const std::string &source, const std::string &entry) {
    if (!zip.AddFileEntry(source, entry)) throw cannotOpen(source);
  };
  addFile(files.PageFolder + LaunchPageName, LaunchPageName);
  for (const char *script : PageScriptNames) addFile(files.PageFolder + script, script);
  addFile(files.PageFolder + ScormScriptName, ScormScriptName);
  addFile(files.PageFolder + FlashPageScriptName, FlashPageScriptName);
  addFile(files.TablesFolder + TextTablesName, TextTablesName);

  // Packed files are only noted here and written after the loop over the player's files, which
  // puts their scripts behind all plain entries.
  std::vector<std::pair<std::string, std::string>> packed; // file, entry
  auto add = [&](const std::string &source, const std::string &entry) {
    if (IsPackedPlayerFile(entry))
      packed.emplace_back(source, entry);
    else
      addFile(source, entry);
  };
  for (const std::string &name : PlayerFileNames(files.PlayerFolder))
    add(WithSlash(files.PlayerFolder) + name, PlayerFolderName + name);
  if (!files.FontLicence.empty()) addFile(files.FontLicence, std::string(FontFolderName) + "LICENSE");
  // Fonts go to the packed list without asking IsPackedPlayerFile, and their entry name is built
  // from the file name alone: whichever folder a font came from, it lands in player/fonts/.
  for (const WebFont &font : files.Fonts)
    packed.emplace_back(font.Path, FontFolderName + files::ExtractFileName(font.Path, true));
  // The player's WebAssembly and fonts, deflated in their scripts, which
  // the archive deflates once more: the base64 text back to about the
  // size of the deflated file.
  files::MemoryStream script;
  for (const auto &[source, entry] : packed) {
    std::string bytes;
    if (!os::ReadWholeFile(source, bytes, int64_t{1} << 30)) throw cannotOpen(source);
    // One stream serves all the scripts. It is emptied first so that nothing of a longer previous
    // script remains, and set back to the start after writing, since writing leaves the position
    // at the end.
    script.Clear();
    files::SaveStringToStream(PackedScript({{entry, bytes}}), &script);
    script.Seek(0, files::SeekOrigin::kBeginning);
    zip.AddStreamEntry(entry + PackedScriptSuffix, script);
  }
  // The archive has to be closed before Commit, so that it is finished by the time the file takes
  // its final name.
  zip.CloseArchive();
  if (!file.Commit()) {
    const uint32_t code = os::GetLastError();
    throw FileCreateError(files::FileOpenErrorText(true, path, os::SysErrorMessage(code), code));
  }
}

// Names come back without their folder. The suffix test passes "a.js" but not "a.js.map", and
// sorting makes the result independent of the order in which the file system lists the files.
std::vector<std::string> PlayerFileNames(const std::string &playerFolder) {
  std::vector<std::string> names;
  files::EnumFiles(
      WithSlash(playerFolder) + "*", 0,
      [&](const std::string &path, int32_t) {
        const std::string name = files::ExtractFileName(path, true);
        if (name.ends_with(".js") || name.ends_with(".wasm") || name.starts_with("LICENSE")) names.push_back(name);
        return false;
      },
      0, false);
  std::sort(names.begin(), names.end());
  return names;
}

// Looks only at the ending, in lower case, so a bare file name and a full entry name give the same
// answer.
bool IsPackedPlayerFile(std::string_view name) {
  return name.ends_with(".wasm") || name.ends_with(".ttf") || name.ends_with(".otf");
}

// The whole script is built in memory. An empty list gives the comment line alone and no progress
// call.
std::string PackedScript(const std::vector<PackedFile> &files, const PackingProgress &progress) {
  int64_t total = 0;
  for (const PackedFile &file : files) total += static_cast<int64_t>(file.Bytes.size());
  std::string script = "// Files of this package for its launch page (tavrin-packed.js).\n";
  int64_t done = 0;
  for (const PackedFile &file : files) {
    // The callback adds the bytes consumed of this file to those of the files before it; done
    // itself moves on only after the file. With files of 100 and 50 bytes, 20 bytes into the
    // second it reports 120 of 150.
    const std::string deflated = zip::ZipDeflate(reinterpret_cast<const uint8_t *>(file.Bytes.data()),
                                                 file.Bytes.size(), zip::Compression::kNormal, [&](int64_t consumed) {
                                                   if (progress) progress(done + consumed, total);
                                                 });
    // The entry is dumped as JSON, which quotes and escapes it; the replace handler puts a
    // substitute character for invalid UTF-8 where the default would throw. The base64 text needs
    // no escaping, as its alphabet has neither quotes nor backslashes.
    script += "tavrinPacked(" +
              nlohmann::json(file.Entry).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ", " +
              std::to_string(file.Bytes.size()) + ", \"";
    AppendBase64(script, deflated);
    script += "\");\n";
    done += static_cast<int64_t>(file.Bytes.size());
    if (progress) progress(done, total);
  }
  return script;
}

std::vector<std::string> PackageEntryNames(const std::vector<std::string> &addedNames) {
  // The archive takes names that differ only in letter case for one.
  std::vector<std::string> entries;
  auto same = [](const std::string &name) {
    return [&name](const std::string &entry) { return text::SameNameUtf8(entry, name); };
  };
  for (const std::string &added : addedNames) {
    const std::string name = zip::NormalizeZipName(added);
    // Adds each parent folder once, outermost first: "a/b/c.txt" gives "a/", "a/b/", then the
    // file. The size check stops at a final slash, so a name that is itself a folder is handled
    // once, by the lines after the loop.
    for (size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
         slash = name.find('/', slash + 1)) {
      const std::string folder = name.substr(0, slash + 1);
      if (std::none_of(entries.begin(), entries.end(), same(folder))) entries.push_back(folder);
    }
    // The earlier entry is removed before the new one is appended, so the name moves to its last
    // position: adding a.js, b.js, a.js leaves b.js, a.js.
    entries.erase(std::remove_if(entries.begin(), entries.end(), same(name)), entries.end());
    entries.push_back(name);
  }
  return entries;
}

std::string LaunchingManifest(std::string_view manifest, const std::vector<std::string> &entries,
                              const std::function<bool(const std::string &href)> &stale) {
  pugi::xml_document document;
  // parse_full keeps comments, processing instructions and the doctype; parse_ws_pcdata keeps text
  // nodes of white space alone, from which the indentation is copied below. Without these flags
  // they would be lost from the output.
  const unsigned options = pugi::parse_full | pugi::parse_ws_pcdata;
  const pugi::xml_parse_result parsed =
      document.load_buffer(manifest.data(), manifest.size(), options, pugi::encoding_auto);
  if (!parsed) throw ManifestError(std::string("не XML (") + parsed.description() + ")");
  const pugi::xml_node root = document.document_element();
  pugi::xml_node resource = FirstChildNamed(FirstChildNamed(root, "resources"), "resource");
  if (LocalName(root) != "manifest" || !resource) throw ManifestError("нет элемента resource");

  pugi::xml_attribute href = resource.attribute("href");
  if (!href) href = resource.append_attribute("href");
  href.set_value(LaunchPageName);

  const std::set<std::string> wanted(entries.begin(), entries.end());
  std::set<std::string> listed;
  pugi::xml_node lastFile;
  for (pugi::xml_node child = resource.first_child(), next; child; child = next) {
    // Taken before the body runs, because the child may be removed and could not lead to its
    // sibling afterwards.
    next = child.next_sibling();
    if (child.type() != pugi::node_element || LocalName(child) != "file") continue;
    const std::string fileHref = child.attribute("href").value();
    // An entry of the new package is kept even if stale claims it. An empty stale function removes
    // nothing.
    if (stale && stale(fileHref) && !wanted.contains(fileHref)) {
      // The text before the element goes first, while the element can still lead to it; left
      // behind, it would show as a blank line.
      if (child.previous_sibling().type() == pugi::node_pcdata) resource.remove_child(child.previous_sibling());
      resource.remove_child(child);
      continue;
    }
    listed.insert(fileHref);
    lastFile = child;
  }
  // New elements take the indentation of the last file element, or none.
  std::string indent;
  if (lastFile && lastFile.previous_sibling().type() == pugi::node_pcdata) indent = lastFile.previous_sibling().value();
  // New elements repeat the resource's own prefix, so that they fall in its namespace: a resource
  // written "imscp:resource" gets "imscp:file".
  const std::string prefix = Prefix(resource);
  const std::string elementName = prefix.empty() ? "file" : prefix + ":file";
  pugi::xml_node after = lastFile;
  for (const std::string &entry : entries) {
    // Inserting into listed both tests and records, so an entry already in the manifest, or
    // repeated in entries, gets no second element.
    if (!IsFileEntry(entry) || !listed.insert(entry).second) continue;
    if (after) {
      if (!indent.empty()) {
        after = resource.insert_child_after(pugi::node_pcdata, after);
        after.set_value(indent.c_str());
      }
      after = resource.insert_child_after(elementName.c_str(), after);
    } else {
      // Reached only for the first new element of a resource without file elements; after is set
      // from then on, and the rest follow in the order of entries.
      after = resource.prepend_child(elementName.c_str());
    }
    after.append_attribute("href").set_value(entry.c_str());
  }

  // The parser keeps no white space outside the root element: the
  // declaration, comments and the root go on lines of their own.
  StringWriter writer;
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    // Raw format adds no indentation or line breaks of its own, which would come on top of the
    // white space kept from the source.
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    writer.Text += '\n';
  }
  return writer.Text;
}

std::string CardDescriptionJson(const CardDescription &card) {
  using nlohmann::ordered_json;
  // Created as an array, and packed as an object, so that an empty list is written as [] or {} and
  // not as null.
  ordered_json fonts = ordered_json::array();
  for (const WebFont &font : card.Fonts) fonts.push_back({{"url", font.Path}, {"family", font.Family}});
  ordered_json packed = ordered_json::object();
  // Should a name occur twice, the later script replaces the earlier one.
  for (const auto &[entry, script] : card.Packed) packed[entry] = script;
  // ordered_json writes the keys in the order given here; the plain json type would sort them.
  // Settings is present in either case, as the file's entry name or null, unlike scorm and player,
  // which are left out when empty.
  ordered_json document = {
      {"format", 1},
      {"identifier", card.Identifier},
      {"title", card.Title},
      {"movie", WebMovieName},
      {"synchronous", card.Synchronous},
      {"settings", card.HasSettings ? ordered_json(WebSettingsName) : ordered_json(nullptr)},
      {"codePage", card.CodePage},
      {"files", card.Files},
      {"fonts", fonts},
      {"packed", packed},
  };
  // Only a package that reports to a platform says so.
  if (!card.Scorm.empty()) document["scorm"] = card.Scorm;
  // Only a package that does not carry the player names where it is.
  if (!card.Player.empty()) document["player"] = card.Player;
  // Indents by one tab per level and replaces invalid UTF-8, for instance in a title, where the
  // default handler would throw.
  return document.dump(1, '\t', false, ordered_json::error_handler_t::replace) + "\n";
}

} // namespace tavrin::exporter
