// Writing the package: the archive's name, its entries in order as
// independent readers see them, their bytes, replacement of an entry of
// the same name, and the files it has to do without.
#include <algorithm>
#include <cstdio>
#include <map>

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "PackageExport.h"
#include "ScormManifest.h"
#include "WebLauncher.h"
#include "ZipArchive.h"

#include <nlohmann/json.hpp>

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Output of a shell command, or nullopt when it failed.
std::optional<std::string> Run(const std::string &command) {
  std::string out;
  return testsys::RunCommand(command + " 2>/dev/null", out) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// An archive as independent readers see it: python's zipfile (which also
// checks every CRC) gives the entries in directory order with their bytes,
// and every other reader present must list the same names.
struct Listing {
  std::vector<std::string> Names;
  std::map<std::string, std::string> Bytes;
};

std::string FromHex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

Listing ReadPackage(const fs::path &archive) {
  Listing listing;
  const std::string quoted = "'" + archive.string() + "'";
  auto python = Run("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                    "assert z.testzip() is None; "
                    "[print(n + '\\t' + z.read(n).hex()) for n in z.namelist()]\" " +
                    quoted);
  EXPECT_TRUE(python) << "python zipfile cannot read " << archive;
  if (!python) return listing;
  for (const std::string &line : Lines(*python)) {
    size_t tab = line.find('\t');
    listing.Names.push_back(line.substr(0, tab));
    listing.Bytes[line.substr(0, tab)] = FromHex(line.substr(tab + 1));
  }
  struct Reader {
    const char *Probe;
    std::string Command;
  } readers[] = {
      {"unzip -v", "unzip -tqq " + quoted + " && unzip -Z1 " + quoted},
      {"bsdtar --version", "bsdtar -tf " + quoted},
      {"7z i", "7z t " + quoted + " >/dev/null && 7z l -slt -ba " + quoted + " | sed -n 's/^Path = //p'"},
  };
  for (const Reader &reader : readers) {
    if (!Run(std::string(reader.Probe) + " >/dev/null")) continue;
    auto listed = Run(reader.Command);
    EXPECT_TRUE(listed) << reader.Command;
    if (!listed) continue;
    // 7-Zip prints folder entries without their trailing '/'.
    std::vector<std::string> expected = listing.Names;
    if (std::string(reader.Probe) == "7z i")
      for (std::string &name : expected)
        if (!name.empty() && name.back() == '/') name.pop_back();
    EXPECT_EQ(Lines(*listed), expected) << reader.Command;
  }
  return listing;
}

TEST(ArchiveName, ExtensionReplacedOrAppended) {
  struct {
    const char *FileName, *Expected;
  } cases[] = {
      {"card1.xml", "card1.zip"},
      {"C:\\Cards\\card1.xml", "C:\\Cards\\card1.zip"},
      {"card", "card.zip"},
      {"card.zip", "card.zip"},
      {"a.b.c", "a.b.zip"},
      {"dir.v2\\card", "dir.v2\\card.zip"},
      {"/home/u/my.cards/card", "/home/u/my.cards/card.zip"},
      {"C:card", "C:card.zip"},
      {"card.", "card.zip"},
      {".hidden", ".zip"},
      {"", ".zip"},
  };
  for (const auto &c : cases) EXPECT_EQ(ArchiveName(c.FileName), c.Expected) << c.FileName;
}

class Package : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    TAVRIN_POSIX_ONLY("the packages are read back by python's zipfile and the Linux archivers");
    WriteFile(App / "LOM_rubricator.xml", SmallRubricator());
    WriteFile(App / "LOM_resource.xml", "<lom><t>___TITLE___</t>\n___CLASSIFICATION___</lom>");
    WriteFile(App / "imsmanifest.xml", "<manifest/>\n");
    WriteFile(App / "card.swf", std::string("FWS\x08\0\0\0", 8) + "movie bytes");
    Editor = std::make_unique<AttributesEditor>(AppFolder());
    Editor->SetTitle("Дроби & доли");
  }
  std::vector<std::string> Write(const std::u16string &fileName, const std::u16string &data,
                                 const std::string &movie = "card.swf") {
    return WritePackage(*Editor, fileName, data, movie, AppFolder()).Missing;
  }
  std::unique_ptr<AttributesEditor> Editor;
};

std::string Utf16Le(const std::u16string &text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

TEST_F(Package, HoldsTheFourEntriesInOrder) {
  const std::u16string data = u"<card>Текст | ✓ 𝄞</card>";
  EXPECT_THROW(Write(u"cards/card1.xml", data), Exception) << "the folder does not exist";
  const fs::path archive = Work / "cards" / "card1.zip";
  ASSERT_FALSE(fs::exists(archive));

  fs::create_directories(Work / "cards");
  EXPECT_TRUE(Write(u"cards/card1.xml", data).empty());
  Listing package = ReadPackage(archive);
  EXPECT_EQ(package.Names,
            (std::vector<std::string>{"LOM_resource.xml", "imsmanifest.xml", "card.swf", "cards/", "cards/card1.xml"}));
  EXPECT_EQ(package.Bytes["LOM_resource.xml"], "<lom><t>Дроби &amp; доли</t>\n</lom>");
  EXPECT_EQ(package.Bytes["imsmanifest.xml"], "<manifest/>\n");
  EXPECT_EQ(package.Bytes["card.swf"], ReadFile(App / "card.swf"));
  EXPECT_EQ(package.Bytes["cards/card1.xml"], Utf16Le(data));
}

// Cards with a legacy code page: the entries' texts are 8-bit text in that
// page, but the metadata stays UTF-8, as it declares, and every name of the
// archive stays UTF-8, as its flag says.
TEST_F(Package, ALegacyCodePageStillGivesUtf8MetadataAndNames) {
  os::SetAnsiCodePage(1251);
  Editor->SetTitle(os::WideToMultiByte(1251, u"Дроби"));
  WriteFile(App / "урок.swf", "SWF");
  const std::vector<std::string> missing = Write(u"карточка.xml", u"данные", os::WideToMultiByte(1251, u"урок.swf"));
  os::SetAnsiCodePage(0);
  EXPECT_TRUE(missing.empty());
  Listing package = ReadPackage(Work / "карточка.zip");
  EXPECT_EQ(package.Names,
            (std::vector<std::string>{"LOM_resource.xml", "imsmanifest.xml", "урок.swf", "карточка.xml"}));
  EXPECT_EQ(package.Bytes["LOM_resource.xml"], "<lom><t>Дроби</t>\n</lom>");
  EXPECT_EQ(package.Bytes["карточка.xml"], Utf16Le(u"данные"));
}

TEST_F(Package, MovieWithFoldersAndTheDataWithoutExtension) {
  WriteFile(App / "media" / "films" / "m.swf", "SWF");
  EXPECT_TRUE(Write(u"card", u"", "media/films/m.swf").empty());
  Listing package = ReadPackage(Work / "card.zip");
  EXPECT_EQ(package.Names, (std::vector<std::string>{"LOM_resource.xml", "imsmanifest.xml", "media/", "media/films/",
                                                     "media/films/m.swf", "card"}));
  EXPECT_EQ(package.Bytes["card"], "\xFF\xFE");
}

TEST_F(Package, ExistingArchiveIsReplaced) {
  WriteFile(Work / "card.zip", "an older file of the same name, not an archive");
  Write(u"card.xml", u"one");
  const std::string first = ReadPackage(Work / "card.zip").Bytes["LOM_resource.xml"];
  Editor->SetTitle("второй");
  Write(u"card.xml", u"two");
  Listing package = ReadPackage(Work / "card.zip");
  EXPECT_EQ(package.Names.size(), 4u);
  EXPECT_EQ(package.Bytes["card.xml"], Utf16Le(u"two"));
  EXPECT_NE(package.Bytes["LOM_resource.xml"], first);
}

// A package known under several names is written over, so that every
// name shows the new one.
TEST_F(Package, PackageWithSeveralNamesKeepsThem) {
  Write(u"card.xml", u"one");
  fs::create_hard_link(Work / "card.zip", Work / "copy.zip");
  Write(u"card.xml", u"two");
  EXPECT_TRUE(fs::equivalent(Work / "card.zip", Work / "copy.zip"));
  EXPECT_EQ(ReadPackage(Work / "copy.zip").Bytes["card.xml"], Utf16Le(u"two"));
  EXPECT_EQ(fs::hard_link_count(Work / "card.zip"), 2u);
  for (const auto &e : fs::directory_iterator(Work)) EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(Package, SupportFilesAndMovieAreLookedUpLikeTheProgramDoes) {
  // The current folder's manifest wins over the program folder's; a
  // relative movie lies beside the program, not in the current folder.
  WriteFile(Work / "imsmanifest.xml", "<manifest id='work'/>");
  WriteFile(Work / "only-here.swf", "SWF");
  std::vector<std::string> missing = Write(u"card.xml", u"d", "only-here.swf");
  EXPECT_EQ(missing, (std::vector<std::string>{"only-here.swf"}));
  Listing package = ReadPackage(Work / "card.zip");
  EXPECT_EQ(package.Names, (std::vector<std::string>{"LOM_resource.xml", "imsmanifest.xml", "card.xml"}));
  EXPECT_EQ(package.Bytes["imsmanifest.xml"], "<manifest id='work'/>");

  // An absolute movie is taken as it stands.
  EXPECT_TRUE(Write(u"card.xml", u"d", (Work / "only-here.swf").string()).empty());
}

TEST_F(Package, MissingFilesAreNamedInOneMessage) {
  fs::remove(App / "imsmanifest.xml");
  std::vector<std::string> missing = Write(u"card.xml", u"d", "");
  EXPECT_EQ(missing, (std::vector<std::string>{"imsmanifest.xml", ""}));
  EXPECT_EQ(ReadPackage(Work / "card.zip").Names, (std::vector<std::string>{"LOM_resource.xml", "card.xml"}));

  missing = Write(u"card.xml", u"d", "нет.swf");
  EXPECT_EQ(MissingFilesMessage(missing),
            "Пакет сохранён без файла \"imsmanifest.xml\"\nПакет сохранён без файла \"нет.swf\"");
  EXPECT_EQ(MissingFilesMessage({}), "");
}

// A failed export leaves the previous package as it was, or none, and
// nothing beside it.
TEST_F(Package, FailuresLeaveThePreviousPackage) {
  auto folder = [&] {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(Work)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> before = folder();
  fs::remove(App / "LOM_resource.xml");
  EXPECT_THROW(Write(u"card.xml", u"d"), Exception);
  EXPECT_EQ(folder(), before);

  WriteFile(App / "LOM_resource.xml", "<lom/>");
  Write(u"card.xml", u"first");
  const std::string previous = ReadFile(Work / "card.zip");
  fs::remove(App / "LOM_resource.xml");
  EXPECT_THROW(Write(u"card.xml", u"second"), Exception);
  EXPECT_EQ(ReadFile(Work / "card.zip"), previous);
  EXPECT_EQ(ReadPackage(Work / "card.zip").Bytes["card.xml"], Utf16Le(u"first"));

  EXPECT_THROW(Write(u"no-such-folder/card.xml", u"d"), Exception);
  EXPECT_FALSE(fs::exists(Work / "no-such-folder"));
  std::vector<std::string> after = before;
  after.push_back("card.zip");
  std::sort(after.begin(), after.end());
  EXPECT_EQ(folder(), after);
}

// ---- Packages that play in a browser ----

// The smallest movie the player takes: no picture, one empty frame.
std::string EmptyMovie() {
  std::string movie("FWS\x08\x11\0\0\0" // signature, version 8, 17 bytes
                    "\x00"              // a frame rectangle of 0-bit fields
                    "\x00\x18\x01\x00"  // 24 frames a second, one frame
                    "\x40\x00"          // ShowFrame
                    "\x00\x00",         // End
                    17);
  return movie;
}

class WebPackage : public Package {
protected:
  void SetUp() override {
    Package::SetUp();
    if (IsSkipped()) return;
    fs::copy_file(SupportDir() / "imsmanifest.xml", App / "imsmanifest.xml", fs::copy_options::overwrite_existing);
    WriteFile(App / "card.swf", EmptyMovie());
    WriteFile(App / "tavrin.ini", "[Params]\nMovie=card.swf\nWebPlayer=1\n");
  }
  PackageResult WriteWeb(const std::u16string &fileName, const std::u16string &data, ProgressHandler progress = {}) {
    PackageOptions options;
    options.WebPlayer = true;
    options.SettingsFile = (App / "tavrin.ini").string();
    options.Progress = std::move(progress);
    return WritePackage(*Editor, fileName, data, "card.swf", AppFolder(), options);
  }
};

TEST_F(WebPackage, TheCardsEntriesComeFirstAsTheyAreAndTheLauncherFollows) {
  fs::create_directories(Work / "cards");
  ASSERT_TRUE(Write(u"cards/plain.txt", u"текст").empty());
  Listing plain = ReadPackage(Work / "cards" / "plain.zip");

  std::vector<std::pair<std::string, int>> progress;
  const PackageResult result = WriteWeb(u"cards/plain.txt", u"текст", [&](const std::string &entry, int percent) {
    progress.emplace_back(entry, percent);
  });
  EXPECT_EQ(result.Message(), "");
  Listing web = ReadPackage(Work / "cards" / "plain.zip");

  // The card's own entries: the same names in the same order, the same
  // bytes but for the manifest, which now launches the page.
  ASSERT_GT(web.Names.size(), plain.Names.size());
  EXPECT_EQ(std::vector<std::string>(web.Names.begin(), web.Names.begin() + plain.Names.size()), plain.Names);
  for (const std::string &name : plain.Names) {
    if (name == "imsmanifest.xml") continue;
    EXPECT_EQ(web.Bytes[name], plain.Bytes[name]) << name;
  }
  EXPECT_EQ(web.Bytes["imsmanifest.xml"],
            LaunchingManifest(ReadFile(App / "imsmanifest.xml"), PackageEntryNames(web.Names)));

  // The page's description names every entry as the readers list them.
  const nlohmann::json card = nlohmann::json::parse(web.Bytes["tavrin-web/card.json"]);
  EXPECT_EQ(card["files"].get<std::vector<std::string>>(), web.Names);
  EXPECT_EQ(card["title"], "Дроби & доли");
  EXPECT_EQ(card["movie"], "tavrin-web/card.swf");
  EXPECT_EQ(card["synchronous"], true);
  EXPECT_EQ(card["codePage"], 65001);
  EXPECT_EQ(card["identifier"].get<std::string>().size(), 36u);
  // The player's WebAssembly builds and fonts are stored only packed, each
  // in its script as the player's file is; the card's files once more, as
  // stored, in tavrin-web/files.js.
  const WebPlayerFiles player = *FindWebPlayerFiles();
  std::map<std::string, std::string> sources;
  for (const std::string &name : PlayerFileNames(player.PlayerFolder))
    sources["player/" + name] = ReadFile(player.PlayerFolder + name);
  for (const WebFont &font : player.Fonts)
    sources["player/fonts/" + fs::path(font.Path).filename().string()] = ReadFile(font.Path);
  ASSERT_EQ(card["fonts"].size(), player.Fonts.size());
  size_t packedWasm = 0;
  for (const auto &[entry, script] : card["packed"].items()) {
    EXPECT_EQ(script, entry + ".js");
    EXPECT_FALSE(web.Bytes.count(entry)) << entry;
    const std::map<std::string, std::string> unpacked = exporttest::UnpackScript(web.Bytes[script]);
    ASSERT_EQ(unpacked.size(), 1u) << script;
    EXPECT_EQ(unpacked.begin()->first, entry);
    EXPECT_EQ(unpacked.begin()->second, sources[entry]) << entry;
    packedWasm += entry.ends_with(".wasm");
  }
  EXPECT_EQ(packedWasm, 2u);
  for (const auto &font : card["fonts"]) EXPECT_TRUE(card["packed"].contains(font["url"])) << font;
  const std::map<std::string, std::string> cardFiles = exporttest::UnpackScript(web.Bytes["tavrin-web/files.js"]);
  std::vector<std::string> packedNames;
  for (const auto &[entry, bytes] : cardFiles) {
    packedNames.push_back(entry);
    EXPECT_EQ(bytes, web.Bytes[entry]) << entry;
  }
  EXPECT_EQ(packedNames,
            (std::vector<std::string>{"LOM_resource.xml", "card.swf", "cards/plain.txt", "imsmanifest.xml",
                                      "tavrin-web/card.json", "tavrin-web/card.swf", "tavrin-web/settings.ini"}));

  // The movie is prepared for the browser; the card's own stays as it was.
  EXPECT_EQ(web.Bytes["card.swf"], EmptyMovie());
  EXPECT_NE(web.Bytes["tavrin-web/card.swf"], EmptyMovie());
  EXPECT_EQ(web.Bytes["tavrin-web/card.swf"].substr(0, 3), "FWS");
  EXPECT_EQ(web.Bytes["tavrin-web/settings.ini"], ReadFile(App / "tavrin.ini"));
  for (const char *name : {"index.html", "player/ruffle.js"}) EXPECT_TRUE(web.Bytes.count(name)) << name;
  for (const char *name : PageScriptNames) EXPECT_TRUE(web.Bytes.count(name)) << name;

  // The long entries report their progress, each up to the end.
  std::map<std::string, std::vector<int>> byEntry;
  for (const auto &[entry, percent] : progress) byEntry[entry].push_back(percent);
  EXPECT_GE(byEntry.size(), 2u) << "the two WebAssembly builds at least";
  for (const auto &[entry, percents] : byEntry) {
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << entry;
    EXPECT_EQ(percents.back(), 100) << entry;
  }
}

// A card file under one of the launcher's names is never replaced by it:
// the package is written without the launcher, and the user told why.
TEST_F(WebPackage, ACardFileUnderALaunchersNameKeepsThePackageWithoutIt) {
  for (const std::string name : {"index.html", "Tavrin-Replies.js", "Player", "TAVRIN-WEB/card.json"}) {
    fs::create_directories((Work / name).parent_path());
    const PackageResult result = WriteWeb(os::MultiByteToWide(os::CP_UTF8, name), u"данные карты");
    ASSERT_EQ(result.Problems.size(), 1u) << name;
    EXPECT_EQ(result.Message().rfind("Пакет сохранён без запуска в браузере: имя", 0), 0u) << result.Message();
    Listing package = ReadPackage(Work / ArchiveName(name));
    EXPECT_EQ(package.Names.back(), name);
    EXPECT_EQ(package.Bytes[name], Utf16Le(u"данные карты"));
    EXPECT_EQ(package.Bytes["imsmanifest.xml"], ReadFile(App / "imsmanifest.xml")) << "nothing to launch";
  }
}

// The card's data file never takes the place of the package's own entries,
// compared as the archive compares names: the export is refused, with or
// without the launcher, before the package's file is touched.
TEST_F(WebPackage, DataNamedLikeAnOwnEntryIsRefusedAndThePackageLeftAlone) {
  WriteFile(App / "media" / "m.swf", EmptyMovie());
  struct {
    const char *FileName, *Movie, *Stored, *Taken;
  } cases[] = {
      {"imsmanifest.xml", "card.swf", "imsmanifest.xml", "imsmanifest.xml"},
      {"IMSMANIFEST.XML", "card.swf", "IMSMANIFEST.XML", "imsmanifest.xml"},
      {".\\ImsManifest.xml", "card.swf", "ImsManifest.xml", "imsmanifest.xml"},
      {"LOM_resource.xml", "card.swf", "LOM_resource.xml", "LOM_resource.xml"},
      {"lom_RESOURCE.xml", "card.swf", "lom_RESOURCE.xml", "LOM_resource.xml"},
      {"CARD.SWF", "card.swf", "CARD.SWF", "card.swf"},
      {"MEDIA\\M.swf", "media/m.swf", "MEDIA/M.swf", "media/m.swf"},
      // A folder of the data where the package has a file, and the reverse.
      {"imsmanifest.xml/notes.txt", "card.swf", "imsmanifest.xml/notes.txt", "imsmanifest.xml"},
      {"Card.swf/notes.txt", "card.swf", "Card.swf/notes.txt", "card.swf"},
      {"Media", "media/m.swf", "Media", "media/"},
  };
  auto folder = [&] {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(Work))
      names.push_back(e.path().lexically_relative(Work).generic_string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const auto &c : cases) {
    for (const bool web : {false, true}) {
      for (const bool existing : {false, true}) {
        const std::string where = std::string(c.FileName) + (web ? ", web" : "") + (existing ? ", existing" : "");
        for (const auto &e : fs::directory_iterator(Work)) fs::remove_all(e.path());
        std::string archiveName = ArchiveName(c.FileName);
        std::replace(archiveName.begin(), archiveName.end(), '\\', '/');
        const fs::path archive = Work / archiveName;
        fs::create_directories(archive.parent_path());
        if (existing) WriteFile(archive, "an older package");
        const std::vector<std::string> before = folder();
        PackageOptions options;
        options.WebPlayer = web;
        options.SettingsFile = (App / "tavrin.ini").string();
        try {
          WritePackage(*Editor, os::MultiByteToWide(os::CP_UTF8, c.FileName), u"данные", c.Movie, AppFolder(), options);
          ADD_FAILURE() << where << ": written";
        } catch (const PackageNameError &e) {
          EXPECT_EQ(e.Message(), std::string("Пакет не сохранён: файл данных \"") + c.Stored + "\" занял бы место \"" +
                                     c.Taken + "\"")
              << where;
        }
        EXPECT_EQ(folder(), before) << where;
        EXPECT_EQ(fs::exists(archive) ? ReadFile(archive) : "none", existing ? "an older package" : "none") << where;
      }
    }
  }
}

// Names near the package's own still export: the same name in a folder, a
// folder shared with the movie, the archive's own name. The launcher, the
// slow part, is added to one of them.
TEST_F(WebPackage, DataNamedNearAnOwnEntryIsStored) {
  WriteFile(App / "media" / "m.swf", EmptyMovie());
  struct {
    const char *FileName, *Movie, *Archive;
    bool Web;
  } cases[] = {
      {"cards/imsmanifest.xml", "card.swf", "cards/imsmanifest.zip", false},
      {"cards/imsmanifest.xml", "card.swf", "cards/imsmanifest.zip", true},
      {"media/notes.txt", "media/m.swf", "media/notes.zip", false},
      {"imsmanifest.xml.txt", "card.swf", "imsmanifest.xml.zip", false},
      {"pack.zip", "card.swf", "pack.zip", false},
  };
  for (const auto &c : cases) {
    fs::create_directories((Work / c.FileName).parent_path());
    PackageOptions options;
    options.WebPlayer = c.Web;
    options.SettingsFile = (App / "tavrin.ini").string();
    const PackageResult result =
        WritePackage(*Editor, os::MultiByteToWide(os::CP_UTF8, c.FileName), u"данные", c.Movie, AppFolder(), options);
    EXPECT_EQ(result.Message(), "") << c.FileName;
    Listing package = ReadPackage(Work / c.Archive);
    EXPECT_EQ(package.Bytes[c.FileName], Utf16Le(u"данные")) << c.FileName;
    EXPECT_EQ(package.Bytes[c.Movie], EmptyMovie()) << c.FileName;
    EXPECT_NE(package.Bytes["imsmanifest.xml"].find("<manifest"), std::string::npos) << c.FileName;
    EXPECT_EQ(package.Bytes.count("index.html"), c.Web ? 1u : 0u) << c.FileName;
  }
}

// A manifest that names no resource is stored as supplied, with the rest of
// the launcher, and the user is told the platform will not start the page.
TEST_F(WebPackage, AManifestThatCannotLaunchIsKeptAndNamed) {
  WriteFile(App / "imsmanifest.xml", "<manifest/>\n");
  const PackageResult result = WriteWeb(u"card.txt", u"d");
  EXPECT_EQ(result.Message(), "Пакет сохранён, но \"imsmanifest.xml\" не запускает index.html: нет элемента resource");
  Listing package = ReadPackage(Work / "card.zip");
  EXPECT_EQ(package.Bytes["imsmanifest.xml"], "<manifest/>\n");
  EXPECT_TRUE(package.Bytes.count("index.html"));
}

// A SCORM package is the web package with the runtime and a SCORM manifest;
// the card's own entries stay first and unchanged. An unknown version is
// named and makes the package it would have been without the setting.
TEST_F(WebPackage, ScormPackagesCarryTheRuntimeAndTheirManifest) {
  ASSERT_TRUE(Write(u"card.txt", u"текст").empty());
  Listing plain = ReadPackage(Work / "card.zip");
  struct {
    const char *Setting;
    bool WebPlayer;
    const char *SchemaVersion, *Message;
  } cases[] = {
      {"1.2", false, "<schemaversion>1.2</schemaversion>", ""},
      {"2004", true, "<schemaversion>2004 4th Edition</schemaversion>", ""},
      {"3", false, "<schemaversion>1.1.4</schemaversion>",
       "Пакет сохранён без SCORM: в настройке Scorm указано \"3\", а возможны 1.2 и 2004"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Setting);
    PackageOptions options;
    options.WebPlayer = c.WebPlayer;
    options.Scorm = c.Setting;
    options.SettingsFile = (App / "tavrin.ini").string();
    EXPECT_EQ(WritePackage(*Editor, u"card.txt", u"текст", "card.swf", AppFolder(), options).Message(), c.Message);
    Listing package = ReadPackage(Work / "card.zip");
    EXPECT_NE(package.Bytes["imsmanifest.xml"].find(c.SchemaVersion), std::string::npos);
    const bool scorm = *c.Message == 0;
    if (!scorm) {
      EXPECT_EQ(package.Names, plain.Names) << "the package without the setting";
      continue;
    }
    ASSERT_GT(package.Names.size(), plain.Names.size());
    EXPECT_EQ(std::vector<std::string>(package.Names.begin(), package.Names.begin() + plain.Names.size()), plain.Names);
    for (const std::string &name : plain.Names) {
      if (name == "imsmanifest.xml") continue;
      EXPECT_EQ(package.Bytes[name], plain.Bytes[name]) << name;
    }
    EXPECT_EQ(package.Bytes["imsmanifest.xml"],
              ScormManifest(LaunchingManifest(ReadFile(App / "imsmanifest.xml"), PackageEntryNames(package.Names)),
                            *ParseScormVersion(c.Setting)));
    EXPECT_EQ(package.Bytes["tavrin-scorm.js"], ReadFile(SourceDir() / "export/web/tavrin-scorm.js"));
    const nlohmann::json card = nlohmann::json::parse(package.Bytes["tavrin-web/card.json"]);
    EXPECT_EQ(card["scorm"], c.Setting);
    EXPECT_EQ(card["files"].get<std::vector<std::string>>(), package.Names);
  }
  // A web package without the setting has neither.
  PackageOptions options;
  options.WebPlayer = true;
  WritePackage(*Editor, u"card.txt", u"текст", "card.swf", AppFolder(), options);
  Listing web = ReadPackage(Work / "card.zip");
  EXPECT_EQ(web.Bytes.count("tavrin-scorm.js"), 0u);
  EXPECT_FALSE(nlohmann::json::parse(web.Bytes["tavrin-web/card.json"]).contains("scorm"));
}

} // namespace
