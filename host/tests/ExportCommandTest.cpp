// The ExportPackage command end to end through the console host: the attributes
// dialog's answer, cancel, the rubricator's failures, the package and the
// message about missing files.
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ConsoleHost.h"
#include "ExportTestSupport.h"
#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;
using nlohmann::json;

namespace {

// App plays the program's folder, with the settings, the movie and the package's support files;
// Work is the current folder, where relative export paths end up. Each test starts from a complete
// set and removes or rewrites what it wants to see missing or changed.
class ExportPackage : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    for (const char *name : {"LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"})
      fs::copy_file(SupportDir() / name, App / name);
    WriteFile(App / "card.swf", "FWS movie");
    // The settings file takes its name from the program path given to ConsoleHost, so the two have
    // to agree.
    WriteFile(App / "tavrin-console.ini", "[Params]\nMovie=card.swf\nMaximize=0\n");
  }

  // Starts the console host in the program folder, serves the lines and
  // returns the events after start-up.
  std::vector<json> Serve(const std::vector<json> &lines) {
    std::ostringstream out;
    // A new host for each call: changed settings and files are read afresh, and no unused answer
    // is carried over to the next call. It writes into out, which therefore has to outlive it.
    console::ConsoleHost host(out, (App / "tavrin-console").string());
    host.Card().Start();
    // Drops the start-up events, so that the tests count only what their own lines caused.
    out.str("");
    for (const json &line : lines) host.ServeLine(line.dump());
    std::vector<json> events;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) events.push_back(json::parse(line));
    return events;
  }

  static json Export(const std::string &args) { return {{"fscommand", "SaveDLR"}, {"args", args}}; }
  // A null value cancels the dialog, while an empty object accepts it without filling anything in.
  static json Attributes(json value) { return {{"answer", {{"attributes", value}}}}; }

  static std::vector<std::string> Kinds(const std::vector<json> &events) {
    std::vector<std::string> kinds;
    for (const json &event : events) kinds.push_back(event.at("event"));
    return kinds;
  }

  // Ids of the bundled rubricator: the root and two subjects.
  static constexpr const char *kRoot = "4D884B0E-1AB9-4C0A-93B7-06811FC5083C";
  static constexpr const char *kMath = "B55BAB23-CBCA-4495-8EFF-1F825FB61323";

  // Folders are listed as well as files, so an empty result means that an export left nothing
  // behind, not even a folder. The order of entries is unspecified, so a comparison with a list
  // works only for a single entry.
  std::vector<fs::path> WorkFiles() const {
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(Work)) files.push_back(entry.path());
    return files;
  }
};

// The same lines are served twice, first without the folder "cards" and then with it. The export
// does not create the folder: the dialog is still shown, and then the error comes. The bindings
// name one subject twice, which is accepted, and a third field in the argument does no harm.
TEST_F(ExportPackage, ExportsThePackageFromTheAnswer) {
  auto events = Serve({Attributes({{"title", "Дроби & доли"},
                                   {"description", "Первая строка\nвторая"},
                                   {"author", "Иванова"},
                                   {"bindings", {kMath, kRoot, kMath}}}),
                       Export("cards/card1.xml|<card>текст</card>|ignored")});
  fs::create_directories(Work / "cards"); // too late: the folder was missing
  EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog", "Error"}));
  EXPECT_TRUE(WorkFiles() == std::vector<fs::path>{Work / "cards"});

  events = Serve({Attributes({{"title", "Дроби & доли"},
                              {"description", "Первая строка\nвторая"},
                              {"author", "Иванова"},
                              {"bindings", {kMath, kRoot, kMath}}}),
                  Export("cards/card1.xml|<card>текст</card>|ignored")});
  // Success has no event of its own; the dialog's event alone means that the package was written.
  EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog"})) << json(events).dump();
  ASSERT_TRUE(fs::exists(Work / "cards" / "card1.zip"));
  // The metadata document is checked in full by the export library's own
  // tests; here it has to carry what the answer said.
  const std::string zip = ReadFile(Work / "cards" / "card1.zip");
  // Entry names stand uncompressed in a zip file, so a search of the raw bytes finds them. The
  // data file keeps its relative folder in its name.
  EXPECT_NE(zip.find("cards/card1.xml"), std::string::npos);
  EXPECT_NE(zip.find("card.swf"), std::string::npos);
  EXPECT_NE(zip.find("imsmanifest.xml"), std::string::npos);
}

// The dialog's event is sent in both cases, since it goes out whether or not an answer is waiting.
TEST_F(ExportPackage, CancelOrNoAnswerWritesNothing) {
  for (const std::vector<json> &lines :
       {std::vector<json>{Attributes(nullptr), Export("card.xml|d")}, std::vector<json>{Export("card.xml|d")}}) {
    auto events = Serve(lines);
    EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog"}));
    EXPECT_TRUE(WorkFiles().empty());
  }
}

// One bad binding rejects the whole answer, even beside a good one as in the first case, and no
// package is written without it.
TEST_F(ExportPackage, UnknownOrMalformedBindingCancels) {
  // The braces make json{42} a list with one number, while the parentheses make the last value a
  // plain string.
  for (const json &bindings : {json{kMath, "no-such-id"}, json{42}, json("not a list")}) {
    auto events = Serve({Attributes({{"title", "t"}, {"bindings", bindings}}), Export("card.xml|d")});
    EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog", "Error"})) << bindings.dump();
    EXPECT_TRUE(WorkFiles().empty());
  }
  auto events = Serve({Attributes({{"title", "t"}, {"bindings", {"no-such-id"}}}), Export("card.xml|d")});
  EXPECT_NE(events.back().at("text").get<std::string>().find("no-such-id"), std::string::npos);
}

// The rubricator is read before the user is asked anything, so the error comes alone, with no
// AttributesDialog event before it.
TEST_F(ExportPackage, BrokenRubricatorStopsBeforeTheDialog) {
  fs::remove(App / "LOM_rubricator.xml");
  auto events = Serve({Attributes({{"title", "t"}}), Export("card.xml|d")});
  EXPECT_EQ(Kinds(events), (std::vector<std::string>{"Error"}));

  // Well-formed XML without the expected structure, as opposed to the missing file above; this
  // failure has a fixed text that can be compared whole.
  WriteFile(App / "LOM_rubricator.xml", "<lom><general/></lom>");
  events = Serve({Attributes({{"title", "t"}}), Export("card.xml|d")});
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"Error"}));
  EXPECT_EQ(events[0].at("text"), "Некорректная структура рубрикатора. Обратитесь к поставщику ЦОР.");
  EXPECT_TRUE(WorkFiles().empty());
}

// The data file may not take the name of the movie as the package stores
// it, whether the setting or the command line gave the movie.
TEST_F(ExportPackage, DataNamedLikeThePackagesOwnEntryStopsBeforeTheDialog) {
  // Names are compared without regard to case, so CARD.SWF collides with card.swf; the message
  // quotes both spellings.
  auto events = Serve({Attributes(json::object()), Export("CARD.SWF|d")});
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"Error"}));
  EXPECT_EQ(events[0].at("text"), "Пакет не сохранён: файл данных \"CARD.SWF\" занял бы место \"card.swf\"");
  EXPECT_TRUE(WorkFiles().empty());

  WriteFile(Work / "lesson.swf", "FWS movie");
  // Serve starts its host at once, but the movie has to be set before Start, so the steps are
  // written out here. The settings still name card.swf, and the message about lesson.swf shows
  // that the movie set here wins.
  std::ostringstream out;
  console::ConsoleHost host(out, (App / "tavrin-console").string());
  host.Card().SetMovieFile((Work / "lesson.swf").string());
  host.Card().Start();
  out.str("");
  host.ServeLine(Export("Lesson.SWF|d").dump());
  // Parsing the whole output also checks that there is just one event, since a second line would
  // make the parse throw.
  EXPECT_EQ(json::parse(out.str()).at("text"),
            "Пакет не сохранён: файл данных \"Lesson.SWF\" занял бы место \"lesson.swf\"");
  EXPECT_TRUE(WorkFiles() == std::vector<fs::path>{Work / "lesson.swf"});
}

TEST_F(ExportPackage, MissingManifestAndMovieAreNamedInOneMessage) {
  fs::remove(App / "imsmanifest.xml");
  fs::remove(App / "card.swf");
  // A decoy: the movie is looked for beside the program, so a file of the same name in the current
  // folder must not be packed in its place.
  WriteFile(Work / "card.swf", "only in the current folder");
  auto events = Serve({Attributes(json::object()), Export("card.xml|d")});
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog", "Message"}));
  EXPECT_EQ(events[1].at("text"),
            "Пакет сохранён без файла \"imsmanifest.xml\"\nПакет сохранён без файла \"card.swf\"");
  // Missing files are reported but do not stop the export.
  EXPECT_TRUE(fs::exists(Work / "card.zip"));
}

// The settings decide whether the package plays in a browser; without the
// movie there is nothing to play, and the message says so after the missing
// files.
TEST_F(ExportPackage, WebPlayerSettingAddsTheLauncher) {
  WriteFile(App / "tavrin-console.ini", "[Params]\nMovie=card.swf\nMaximize=0\nWebPlayer=1\n");
  auto events = Serve({Attributes(json::object()), Export("card.xml|d")});
  EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog"})) << json(events).dump();
  const std::string names = hosttest::EntryNames(Work / "card.zip");
  // rfind with position 0 tests for a prefix: the first five entries and their order are fixed,
  // and what follows index.html is left open.
  EXPECT_EQ(names.rfind("LOM_resource.xml\nimsmanifest.xml\ncard.swf\ncard.xml\nindex.html\n", 0), 0u) << names;

  fs::remove(App / "card.swf");
  // The card.zip of the first export is still in place, and exporting over it raises no error.
  events = Serve({Attributes(json::object()), Export("card.xml|d")});
  ASSERT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog", "Message"}));
  EXPECT_EQ(events[1].at("text"), "Пакет сохранён без файла \"card.swf\"\n"
                                  "Пакет сохранён без запуска в браузере: нет ролика");
}

// Scorm=1.2 or 2004 makes the package report to a learning platform, with
// the launcher even without WebPlayer=1; the card's entries stay first.
TEST_F(ExportPackage, ScormSettingMakesAScormPackage) {
  for (const char *version : {"1.2", "2004"}) {
    WriteFile(App / "tavrin-console.ini", std::string("[Params]\nMovie=card.swf\nMaximize=0\nScorm=") + version + "\n");
    auto events = Serve({Attributes(json::object()), Export("card.xml|d")});
    EXPECT_EQ(Kinds(events), (std::vector<std::string>{"AttributesDialog"})) << json(events).dump();
    const std::string names = hosttest::EntryNames(Work / "card.zip");
    EXPECT_EQ(names.rfind("LOM_resource.xml\nimsmanifest.xml\ncard.swf\ncard.xml\nindex.html\n", 0), 0u) << names;
    // The line breaks on both sides make sure that a whole entry name is matched, not a part of a
    // longer one.
    EXPECT_NE(names.find("\ntavrin-scorm.js\n"), std::string::npos) << names;
    const std::string manifest = hosttest::EntryBytes(Work / "card.zip", "imsmanifest.xml");
    // The setting 2004 appears in the manifest as "2004 4th Edition", while 1.2 is written as it
    // stands; the first character is enough to tell them apart.
    EXPECT_NE(manifest.find(std::string("<schemaversion>") + (*version == '1' ? "1.2" : "2004 4th Edition")),
              std::string::npos)
        << manifest;
  }
}

} // namespace
