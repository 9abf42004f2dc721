// The bundled support files against the public schemas: the metadata
// document validates against the strict LOM schema whatever the user typed,
// and the manifest validates against the content-packaging schema and meets
// what an importer needs of it.
#include <algorithm>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "ExportTestSupport.h"
#include "AttributesEditor.h"
#include "WebLauncher.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Relies on the shell: a program that is not installed gives a nonzero status, just as one that
// fails. The output is dropped so that it does not mix with the test log.
bool HaveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// Empty when File validates against Schema, else what xmllint said.
std::string Validate(const fs::path &schema, const fs::path &file) {
  // The report lies beside the checked file, inside the scratch folder, and is overwritten when
  // the same file is validated again.
  const fs::path report = file.string() + ".report";
  // The quotes keep blanks and other shell characters in the paths literal. With --nonet nothing
  // is fetched from the network, so the schemas have to be complete on disk.
  std::string command = "xmllint --noout --nonet --schema '" + schema.string() + "' '" + file.string() + "' >'" +
                        report.string() + "' 2>&1";
  if (std::system(command.c_str()) == 0) return {};
  std::string said = ReadFile(report);
  // Callers take an empty string for success, so a failure that printed nothing still needs some
  // text.
  return said.empty() ? "xmllint failed" : said;
}

class BundledFiles : public ScratchFolder {
protected:
  void SetUp() override {
    // The base sets up the scratch folders first, since the files are copied into App below. A
    // skip returns before the copying, and the test body is then not run.
    ScratchFolder::SetUp();
    Schemas = SchemasDir();
    if (Schemas.empty())
      GTEST_SKIP() << "schemas not found: set TAVRIN_SHARED_DIR or place shared/ beside the source tree";
    if (!HaveXmllint()) GTEST_SKIP() << "xmllint not installed (Debian package libxml2-utils)";
    // The files go beside the program and not into the current folder. Work stays free, so a test
    // can put its own rubricator there and have it found first.
    for (const char *name : {"LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"})
      fs::copy_file(SupportDir() / name, App / name);
  }
  fs::path Schemas;
};

// One set of typed fields and chosen taxa. Position 0 is the root taxon, and a position may be
// repeated to bind the same taxon again.
struct Input {
  const char *Name;
  std::string Title, Description, Author;
  std::vector<int> Bindings; // positions of taxa in document order
  std::string Rubricator;    // replaces the bundled one when not empty
};

class MetadataValidates : public BundledFiles, public ::testing::WithParamInterface<Input> {};

TEST_P(MetadataValidates, AgainstStrictLomSchema) {
  const Input &in = GetParam();
  // A file in Work takes precedence over the bundled one in App, so writing it is enough to
  // replace it; it must be there before the editor is built.
  if (!in.Rubricator.empty()) WriteFile(Work / "LOM_rubricator.xml", in.Rubricator);
  AttributesEditor editor(AppFolder());
  editor.SetTitle(in.Title);
  editor.SetDescription(in.Description);
  editor.SetAuthor(in.Author);
  ScriptedDialogs dialogs;
  for (int position : in.Bindings) {
    // The script runs while AddBinding is showing the dialog, so capturing the loop's position by
    // reference is sound: the variable is still in scope. It is set anew for each binding.
    dialogs.OnShow = [&](RubricatorPicker &form) {
      RubricatorNode *node = form.Tree().GetFirst();
      // Steps forward in document order, so position 2 is the second node after the root. The walk
      // stops at a null node if the tree is shorter than the position.
      for (int i = 0; i < position && node; ++i) node = form.Tree().GetNext(node);
      form.Tree().SetFocusedNode(node);
      // Closing comes before reading ModalResult, because it is the closing that sets the result
      // returned to the editor.
      form.CloseModal(ExportDialogs::kAccepted, dialogs);
      return form.ModalResult();
    };
    editor.AddBinding(dialogs);
  }
  // Each accepted dialog has to add one binding, repeated taxa included: {0, 5, 5, 12, 40} must
  // give five.
  ASSERT_EQ(editor.Bindings().size(), in.Bindings.size());

  const std::string text = editor.BuildResourceXml();
  // Typed text may itself contain the marker and is then allowed to show it. Only when no field
  // has it does a marker in the result mean an unfilled placeholder.
  if ((in.Title + in.Description + in.Author).find("___") == std::string::npos) {
    EXPECT_EQ(text.find("___"), std::string::npos) << "a placeholder is left";
  }
  // Searching backwards from position 0 can match only at the very start, so this also rules out
  // anything before the declaration.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  WriteFile(Work / "LOM_resource.xml", text);
  EXPECT_EQ(Validate(Schemas / "lom" / "lom.xsd", Work / "LOM_resource.xml"), "");
}

// The references are resolved on loading, so the items hold real markup characters that have to be
// escaped again on output. The title written here as &lt;/string&gt; becomes </string> in memory
// and would end its element early if copied as it is. One taxon has no id and another no entry, so
// missing texts pass through the schema as well.
const std::string kHostileRubricator =
    "<lom><general><identifier><entry>&lt;id&gt; &amp; \"q\"</entry></identifier>"
    "<title><string>Tom &amp; Jerry's &lt;рубрикатор&gt;</string></title></general>"
    "<classification><purpose/><taxonPath><taxon><id>a&amp;b</id><entry><string>&lt;/string&gt;</string></entry>"
    "<taxon><entry><string>'без id'</string></entry></taxon><taxon><id>x</id></taxon></taxon>"
    "</taxonPath></classification></lom>";

INSTANTIATE_TEST_SUITE_P(
    Inputs, MetadataValidates,
    ::testing::Values(
        Input{"Plain", "Дроби", "Карта по теме «Дроби»", "Иванова М. П.", {2}, ""},
        Input{"EmptyFieldsNoBindings", "", "", "", {}, ""},
        Input{"MarkupCharacters", "Tom & Jerry <b>", "a < b && c > \"d\"\n</description>", "O'Neil; <x/>", {0}, ""},
        Input{"PlaceholdersTyped", "___AUTHOR___ ___DATE___", "___SIZE___ ___TITLE___", "___GUID___", {1}, ""},
        Input{"SeveralBindings", "Химия", "строка 1\nстрока 2\r\n\r\nстрока 4", "Петров", {0, 5, 5, 12, 40}, ""},
        Input{"HostileRubricator", "x", "y", "z", {0, 1, 2}, kHostileRubricator}),
    [](const ::testing::TestParamInfo<Input> &info) { return info.param.Name; });

TEST_F(BundledFiles, TypedClassificationPlaceholderKeepsTheDocumentWellFormed) {
  // The blocks are filled in after the typed texts, so a typed placeholder
  // of the blocks receives them: markup inside a string, which the schema
  // refuses, but still a well-formed document.
  AttributesEditor editor(AppFolder());
  // The angle brackets are escaped while the placeholder between them survives, so the blocks land
  // right after &lt;. That is the sequence looked for at the end.
  editor.SetTitle("<___CLASSIFICATION___>");
  ScriptedDialogs dialogs;
  // No node is chosen here: the picker's focus is already on the root, so accepting at once binds
  // the root and gives the placeholder a block to receive.
  dialogs.OnShow = [&](RubricatorPicker &form) {
    form.CloseModal(ExportDialogs::kAccepted, dialogs);
    return form.ModalResult();
  };
  editor.AddBinding(dialogs);
  WriteFile(Work / "LOM_resource.xml", editor.BuildResourceXml());
  // Without --schema xmllint checks well-formedness only, which is all that is promised for this
  // input.
  EXPECT_EQ(std::system(("xmllint --noout '" + (Work / "LOM_resource.xml").string() + "'").c_str()), 0);
  EXPECT_NE(ReadFile(Work / "LOM_resource.xml").find("&lt;<classification>"), std::string::npos);
}

// The manifest at Path validates and gives an importer what it needs.
void CheckManifest(const fs::path &schemas, const fs::path &path) {
  // An invalid manifest does not stop the checks below, so one run reports both kinds of trouble.
  // The ASSERTs that follow leave only this helper, not the test that called it.
  EXPECT_EQ(Validate(schemas / "cp-and-lom.xsd", path), "");

  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path.c_str()));
  pugi::xml_node manifest = doc.child("manifest");
  ASSERT_TRUE(manifest);
  // The organization is picked the way an importer does it: the one named by the default
  // attribute, or else the first.
  pugi::xml_node organizations = manifest.child("organizations");
  pugi::xml_node organization =
      organizations.find_child_by_attribute("organization", "identifier", organizations.attribute("default").value());
  if (!organization) organization = organizations.child("organization");
  ASSERT_TRUE(organization) << "no organization to use";
  int items = 0;
  // Items are taken at any depth. Each has to name a resource: a missing identifierref reads as an
  // empty string, matches none and fails the test.
  for (pugi::xpath_node found : organization.select_nodes(".//item")) {
    pugi::xml_node item = found.node();
    ++items;
    std::string ref = item.attribute("identifierref").value();
    pugi::xml_node resource =
        manifest.child("resources").find_child_by_attribute("resource", "identifier", ref.c_str());
    ASSERT_TRUE(resource) << "item " << item.attribute("identifier").value() << " names no resource";
    EXPECT_STRNE(resource.attribute("href").value(), "");
  }
  // Without an item the loop above would check nothing and pass.
  EXPECT_GT(items, 0);
  // Goes over the href of all elements, not just the resources, since references are URLs and need
  // forward slashes.
  for (pugi::xpath_node href : doc.select_nodes("//@href"))
    EXPECT_EQ(std::string(href.attribute().value()).find('\\'), std::string::npos);
}

TEST_F(BundledFiles, ManifestValidatesAndMeetsImporterNeeds) { CheckManifest(Schemas, App / "imsmanifest.xml"); }

// The manifest of a package that plays in a browser: launching the page and
// listing the package's files, it still validates.
TEST_F(BundledFiles, LaunchingManifestValidatesAndLaunchesThePage) {
  const std::vector<std::string> entries =
      PackageEntryNames({"LOM_resource.xml", "imsmanifest.xml", "card.swf", "cards/урок 1.txt", "index.html",
                         "tavrin-web.js", "tavrin-web/card.json", "player/ruffle.js", "player/fonts/DejaVuSans.ttf"});
  WriteFile(Work / "launching.xml", LaunchingManifest(ReadFile(App / "imsmanifest.xml"), entries));
  CheckManifest(Schemas, Work / "launching.xml");

  // Parsed again because CheckManifest keeps its document to itself.
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((Work / "launching.xml").c_str()));
  pugi::xml_node resource = doc.child("manifest").child("resources").child("resource");
  EXPECT_STREQ(resource.attribute("href").value(), "index.html");
  std::vector<std::string> listed;
  for (pugi::xml_node file : resource.children("file")) listed.push_back(file.attribute("href").value());
  // Entries ending in a slash are folders, which the manifest must not list, so they are left out
  // of the expected names.
  std::vector<std::string> files;
  for (const std::string &entry : entries)
    if (entry.back() != '/') files.push_back(entry);
  // Sorting makes the order irrelevant, while comparing vectors and not sets still exposes a file
  // listed twice.
  std::sort(listed.begin(), listed.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(listed, files) << "each file once, no folders";
}

TEST_F(BundledFiles, TemplateHasEveryPlaceholderOnce) {
  const std::string text = ReadFile(App / "LOM_resource.xml");
  for (const char *placeholder : {"___GUID___", "___TITLE___", "___DESCRIPTION___", "___AUTHOR___", "___DATE___",
                                  "___SIZE___", "___CLASSIFICATION___"}) {
    // The second search starts one past the first find. If there was none, npos + 1 wraps to 0 and
    // the whole text is searched again, so a missing placeholder is reported by the first check
    // only.
    size_t at = text.find(placeholder);
    EXPECT_NE(at, std::string::npos) << placeholder;
    EXPECT_EQ(text.find(placeholder, at + 1), std::string::npos) << placeholder;
  }
}

} // namespace
