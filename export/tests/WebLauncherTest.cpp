// The launcher's planning: the entry names a package will have, and the
// manifest made to launch the page with everything else kept as written.
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "WebLauncher.h"

using namespace tavrin;
using namespace tavrin::exporter;

namespace {

using Names = std::vector<std::string>;

// Order is part of the contract, since vector equality compares position as well as content. In
// the second case "m/films/x.swf" first brings in "m/" and "m/films/", and then "m/y.txt" and
// "m/films/z" add no folder because both are already listed.
TEST(PackageEntryNames, FoldersComeFirstAndARepeatedNameMovesToTheEnd) {
  struct {
    const char *What;
    Names Added, Expected;
  } cases[] = {
      {"plain names keep their order", {"b", "a"}, {"b", "a"}},
      {"each folder once, before its first file",
       {"m/films/x.swf", "m/y.txt", "m/films/z"},
       {"m/", "m/films/", "m/films/x.swf", "m/y.txt", "m/films/z"}},
      {"stored form of a name", {"\\cards\\a.txt", "./b"}, {"cards/", "cards/a.txt", "b"}},
      {"a name added again replaces the entry",
       {"a", "imsmanifest.xml", "c", "imsmanifest.xml"},
       {"a", "c", "imsmanifest.xml"}},
      {"letter case does not make another entry", {"Cards/A.txt", "cards/a.txt"}, {"Cards/", "cards/a.txt"}},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and What tells which one failed.
  for (const auto &c : cases) EXPECT_EQ(PackageEntryNames(c.Added), c.Expected) << c.What;
}

// The manifest uses the prefix cp, so added file elements have to carry it too. The comment, the
// dependency between the files, the indentation and the second resource must come through
// unchanged; only the first resource gets the new href.
TEST(LaunchingManifest, LaunchesThePageAndListsNewFilesKeepingTheRest) {
  const std::string manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!-- made by hand -->\n"
                               "<cp:manifest xmlns:cp=\"urn:cp\" identifier=\"M\">\n"
                               "  <cp:resources>\n"
                               "    <cp:resource identifier=\"R1\" href=\"card.swf\">\n"
                               "      <cp:file href=\"card.swf\"/>\n"
                               "      <cp:dependency identifierref=\"R2\"/>\n"
                               "      <cp:file href=\"Карта &amp; урок.xml\"/>\n"
                               "    </cp:resource>\n"
                               "    <cp:resource identifier=\"R2\" href=\"other.html\"/>\n"
                               "  </cp:resources>\n"
                               "</cp:manifest>\n";
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!-- made by hand -->\n"
                               "<cp:manifest xmlns:cp=\"urn:cp\" identifier=\"M\">\n"
                               "  <cp:resources>\n"
                               "    <cp:resource identifier=\"R1\" href=\"index.html\">\n"
                               "      <cp:file href=\"card.swf\"/>\n"
                               "      <cp:dependency identifierref=\"R2\"/>\n"
                               "      <cp:file href=\"Карта &amp; урок.xml\"/>\n"
                               "      <cp:file href=\"cards/a.txt\"/>\n"
                               "      <cp:file href=\"index.html\"/>\n"
                               "    </cp:resource>\n"
                               "    <cp:resource identifier=\"R2\" href=\"other.html\"/>\n"
                               "  </cp:resources>\n"
                               "</cp:manifest>\n";
  // Of the five names only two become new elements. The folder "cards/" is left out, "card.swf" is
  // already listed, and "Карта & урок.xml" equals the listed href once its &amp; is decoded. That
  // leaves "cards/a.txt" and "index.html", in the order given here.
  EXPECT_EQ(LaunchingManifest(manifest, {"card.swf", "cards/", "cards/a.txt", "Карта & урок.xml", "index.html"}),
            expected);
}

// The self-closed resource has to be opened to take a child, and with no indentation around it
// none is added. The href is set to "index.html" although the name list lacks it, and no file
// element appears for it. The result ends in a line break that the input did not have.
TEST(LaunchingManifest, AResourceWithoutFilesAndWithoutHrefGetsBoth) {
  EXPECT_EQ(LaunchingManifest("<manifest><resources><resource identifier=\"R\"/></resources></manifest>",
                              {"player/", "player/ruffle.js"}),
            "<manifest><resources><resource identifier=\"R\" href=\"index.html\"><file "
            "href=\"player/ruffle.js\"/></resource></resources></manifest>\n");
}

// Reason is only the beginning of the expected message, so the details after it may change freely.
// The lom case shows that a resource counts only under a manifest root.
TEST(LaunchingManifest, RefusesWhatCannotLaunch) {
  struct {
    const char *What, *Text, *Reason;
  } cases[] = {
      {"not XML", "<manifest><resources>", "не XML"},
      {"empty", "", "не XML"},
      {"no resource", "<manifest><resources/></manifest>", "нет элемента resource"},
      {"no resources", "<manifest/>", "нет элемента resource"},
      {"another document", "<lom><resources><resource/></resources></lom>", "нет элемента resource"},
  };
  for (const auto &c : cases) {
    try {
      // Returning normally leads to the failure on the next line; an exception of another type is
      // not caught here and fails the test as well.
      LaunchingManifest(c.Text, {"index.html"});
      ADD_FAILURE() << c.What << ": accepted";
    } catch (const ManifestError &e) {
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // that the message begins with Reason.
      EXPECT_EQ(std::string(e.Message()).rfind(c.Reason, 0), 0u) << c.What << ": " << e.Message();
    }
  }
}

TEST(PlayerFileNames, ThePlayerWithoutSourceMapsOrNpmFiles) {
  std::string searched;
  const std::optional<WebPlayerFiles> files = FindWebPlayerFiles(&searched);
  // ASSERT stops the test here, because files is dereferenced below and must hold a value.
  ASSERT_TRUE(files) << "the web player of this build is missing; looked in " << searched;
  const Names names = PlayerFileNames(files->PlayerFolder);
  EXPECT_NE(std::find(names.begin(), names.end(), "ruffle.js"), names.end());
  // The size check runs before substr: for a name shorter than five characters the unsigned size()
  // - 5 would wrap and substr would throw.
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string &n) { return n.size() > 5 && n.substr(n.size() - 5) == ".wasm"; }),
            2);
  for (const std::string &name : names) {
    EXPECT_EQ(name.find(".map"), std::string::npos) << name;
    EXPECT_NE(name, "package.json");
  }
}

// A packed script hands each file back byte for byte, whatever its name
// or content; its progress runs up to all the bytes.
TEST(PackedScript, HandsEachFileBackUnderItsName) {
  // Holds every byte value once, including zero and bytes that are not valid UTF-8 text.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  std::string noise;
  uint32_t state = 12345;
  // The seed is fixed, so each run packs the same bytes. The unsigned state wraps at 32 bits, and
  // the shift keeps its top byte, since the low bits of such a generator repeat after short
  // periods.
  for (int i = 0; i < 300000; ++i) noise += static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  const std::string empty;
  // Quotes, a backslash, a line break and a closing script tag would each end or alter a string or
  // the script element if they were written unescaped.
  const std::string text = "урок\r\n\"кавычки\" и \\ </script>";
  const std::string twice = text + text + text;
  const std::vector<PackedFile> files = {
      {"cards/empty.txt", empty}, {"cards/Урок \"1\" \\ & .txt", text},
      {"bytes.bin", binary},      {"player/noise.wasm", noise},
      {"repeated.txt", twice},
  };
  std::vector<std::pair<int64_t, int64_t>> progress;
  const std::string script =
      PackedScript(files, [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  EXPECT_TRUE(script.starts_with("// ")) << script.substr(0, 80);
  const std::map<std::string, std::string> unpacked = exporttest::UnpackScript(script);
  // The sizes are compared first, so an extra entry is noticed too; the loop below looks only for
  // the files that were packed.
  ASSERT_EQ(unpacked.size(), files.size());
  for (const PackedFile &file : files) {
    // Checked with ASSERT because at() throws for a missing key.
    ASSERT_TRUE(unpacked.count(file.Entry)) << file.Entry;
    EXPECT_EQ(unpacked.at(file.Entry), file.Bytes) << file.Entry;
  }
  ASSERT_FALSE(progress.empty());
  // Progress is measured in bytes of the files themselves, not in the length of the script: 0 for
  // the empty file, 256 for binary, 300000 for noise, and the text's length four times over.
  const int64_t total = static_cast<int64_t>(empty.size() + text.size() + binary.size() + noise.size() + twice.size());
  EXPECT_EQ(progress.back(), std::make_pair(total, total));
  // Pairs compare by done first, then by total, so done may repeat a value but may not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

} // namespace
