// Reading the rubricator: the lookups, the choice of the classification,
// the structural faults, the texts, where the file is found, and generated
// rubricators far deeper and wider than real ones.
#include <pthread.h>

#include <functional>

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "AttributesEditor.h"
#include "Platform.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Compared as a whole with the exception's text, so each structural fault among the cases has to
// give exactly this message. Too deep a nesting has a text of its own, checked further down.
const char *const kFault = "Некорректная структура рубрикатора. Обратитесь к поставщику ЦОР.";
// The smallest general block the cases accept: the reader asks for both an identifier and a title
// here. Cases that vary only the classification reuse it.
const std::string kGeneral =
    "<general><identifier><entry>G</entry></identifier><title><string>T</string></title></general>";

// Name becomes the suffix of the test's name, so it has to be unique among the cases and made of
// letters, digits or underscores. RootGuid is read only when Fault is false; faulty cases leave it
// empty.
struct StructureCase {
  const char *Name;
  std::string Xml;
  bool Fault;
  const char *RootGuid; // id of the chosen root taxon when no fault
};

// The body goes in as raw markup, unescaped, so a case can pass any fragment; no XML declaration
// is added.
std::string Doc(const std::string &body) { return "<lom>" + body + "</lom>"; }

// ScratchFolder already brings the test base class, so only the parameter interface is mixed in;
// TestWithParam would add a second base of that kind.
class RubricatorStructure : public ScratchFolder, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(RubricatorStructure, ChoosesTaxonRootOrReportsFault) {
  const StructureCase &c = GetParam();
  WriteFile(Work / "LOM_rubricator.xml", c.Xml);
  if (c.Fault) {
    // EXPECT_THROW would check the type alone. The handler also takes classes derived from
    // Exception, so the class name is compared to make sure the fault is a plain Exception and not
    // a more special error.
    try {
      AttributesEditor editor(AppFolder());
      // Reached only when the constructor returns; FAIL records the failure and leaves the test
      // body at once.
      FAIL() << "no fault raised";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(std::string(e.Message()), kFault);
    }
    return;
  }
  // The constructor does the reading: nothing is called between it and the first look at
  // Rubricator().
  AttributesEditor editor(AppFolder());
  ASSERT_TRUE(editor.Rubricator().TaxonRoot);
  // Node texts come back as wide strings while the table holds UTF-8, hence the conversion before
  // comparing.
  EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), os::MultiByteToWide(os::CP_UTF8, c.RootGuid));
}

// What a usable classification needs at the least: a purpose, which may be empty, and a taxonPath
// with a taxon in it. The id P shows in the result that this taxon was the one taken.
const std::string kPurposeTaxon = "<purpose/><taxonPath><taxon><id>P</id></taxon></taxonPath>";

// The cases spell out the choice: among the direct children of lom, the first classification with
// a purpose is taken, then its taxonPath, then the first taxon there, names matching case and all.
// The choice is not revised: in PurposeWithoutTaxonPathEvenIfLaterComplete the first
// classification has a purpose but no path, so the load fails although the second one would give
// P.
INSTANTIATE_TEST_SUITE_P(
    Cases, RubricatorStructure,
    ::testing::Values(
        StructureCase{"Complete", Doc(kGeneral + "<classification>" + kPurposeTaxon + "</classification>"), false, "P"},
        StructureCase{"FirstWithoutPurposeIsSkipped",
                      Doc(kGeneral +
                          "<classification><taxonPath><taxon><id>X</id></taxon></taxonPath>"
                          "</classification><classification>" +
                          kPurposeTaxon + "</classification>"),
                      false, "P"},
        StructureCase{"ClassificationBeforeGeneral",
                      Doc("<classification>" + kPurposeTaxon + "</classification>" + kGeneral), false, "P"},
        StructureCase{"SecondTaxonUnderTaxonPathIgnored",
                      Doc(kGeneral + "<classification><purpose/><taxonPath><taxon><id>1</id></taxon><taxon><id>2</id>"
                                     "</taxon></taxonPath></classification>"),
                      false, "1"},
        StructureCase{"PurposeWithoutTaxonPathEvenIfLaterComplete",
                      Doc(kGeneral + "<classification><purpose/></classification><classification>" + kPurposeTaxon +
                          "</classification>"),
                      true, ""},
        StructureCase{"NoClassificationWithPurpose",
                      Doc(kGeneral + "<classification><taxonPath><taxon/></taxonPath></classification>"), true, ""},
        StructureCase{"TaxonInOtherCase",
                      Doc(kGeneral + "<classification><purpose/><taxonPath><Taxon><id>1</id></Taxon>"
                                     "</taxonPath></classification>"),
                      true, ""},
        StructureCase{"ClassificationInOtherCase",
                      Doc(kGeneral + "<Classification>" + kPurposeTaxon + "</Classification>"), true, ""},
        StructureCase{"NestedClassificationNotSearched",
                      Doc(kGeneral + "<x><classification>" + kPurposeTaxon + "</classification></x>"), true, ""},
        StructureCase{"NoGeneral", Doc("<classification>" + kPurposeTaxon + "</classification>"), true, ""},
        StructureCase{"NoIdentifier",
                      Doc("<general><title/></general><classification>" + kPurposeTaxon + "</classification>"), true,
                      ""},
        StructureCase{"NoTitle",
                      Doc("<general><identifier/></general><classification>" + kPurposeTaxon + "</classification>"),
                      true, ""},
        StructureCase{"NoDocumentElement", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", true, ""}),
    [](const ::testing::TestParamInfo<StructureCase> &info) { return info.param.Name; });

class Rubricator : public ScratchFolder {};

// An identifier without an entry is not a structural fault, since only the element itself is
// required; the Guid just stays empty. Of several title strings the first in document order
// counts, whatever its language, so the English one wins over the Russian one.
TEST_F(Rubricator, TextsTakeFirstChildAndMissingOnesAreEmpty) {
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><catalog>c</catalog></identifier>"
                "<title><string language=\"en\">First</string><string language=\"ru\">Второй</string></title>"
                "</general><classification>" +
                kPurposeTaxon + "</classification>"));
  AttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "");
  EXPECT_EQ(editor.Rubricator().Title, "First");
}

TEST_F(Rubricator, TextContentJoinsPartsAndResolvesReferences) {
  // Each run of text is one part, and parts are joined by a single space: "one", "two", the CDATA
  // text and the last run. The empty element adds neither text nor a second space. In the last run
  // the references 0x41C and 1080 stand for М and и and join the literal р without a gap. The
  // entry shows that outer blanks are kept.
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><entry> a &amp; b </entry></identifier>"
                "<title><string>one<b>two</b><![CDATA[<three>]]><i></i>&#x41C;&#1080;р</string></title>"
                "</general><classification>" +
                kPurposeTaxon + "</classification>"));
  AttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, " a & b ");
  EXPECT_EQ(editor.Rubricator().Title, "one two <three> Мир");
}

TEST_F(Rubricator, BytesOfTheFileReachTheItemsWhateverTheDeclarationSays) {
  // The declaration names another encoding; the bytes are read in the ANSI
  // code page all the same and come back unchanged.
  WriteFile(Work / "LOM_rubricator.xml",
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" +
                Doc("<general><identifier><entry>Ид-1</entry></identifier><title><string>Школьные предметы"
                    "</string></title></general><classification><purpose/><taxonPath><taxon><id>Ё</id>"
                    "<entry><string>Физика</string></entry></taxon></taxonPath></classification>"));
  AttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "Ид-1");
  EXPECT_EQ(editor.Rubricator().Title, "Школьные предметы");
  // The picker turns the taxon into a tree whose first node is that taxon itself. RubricatorItem
  // takes the title first and the identifier second, the reverse of their order in the XML.
  RubricatorPicker form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  ASSERT_NE(form.Tree().GetFirst(), nullptr);
  EXPECT_EQ(form.Tree().GetFirst()->Data, (RubricatorItem{"Физика", "Ё"}));
}

TEST_F(Rubricator, SingleBytePageKeepsEveryByte) {
  // Under a single-byte ANSI page each byte is one character and comes back
  // as the same byte, in names as in character references.
  os::SetAnsiCodePage(1251);
  const std::string physics = "\xD4\xE8\xE7\xE8\xEA\xE0"; // "Физика" in code page 1251
  // The title mixes two decimal and hexadecimal references with one raw byte. All three must end
  // up in the same page: 1052 becomes CC, 0x438 becomes E8, and F0 stays F0, which gives the three
  // bytes expected below.
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><entry>\xC8\xE4</entry></identifier><title><string>&#1052;&#x438;\xF0"
                "</string></title></general><classification><purpose/><taxonPath><taxon><id>1</id><entry>"
                "<string>" +
                physics + "</string></entry></taxon></taxonPath></classification>"));
  AttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "\xC8\xE4");
  EXPECT_EQ(editor.Rubricator().Title, "\xCC\xE8\xF0");
  RubricatorPicker form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  EXPECT_EQ(form.Tree().GetFirst()->Data.Title, physics);
}

TEST_F(Rubricator, MissingFileNamesTheExpandedPath) {
  // Neither Work nor App holds the file here. The message is searched for the path, not compared
  // whole, so the wording around it may change; the path has to be the full one in the current
  // folder.
  try {
    AttributesEditor editor(AppFolder());
    FAIL() << "no error raised";
  } catch (const FileOpenError &e) {
    EXPECT_NE(std::string(e.Message()).find((Work / "LOM_rubricator.xml").string()), std::string::npos) << e.Message();
  }
}

// A rubricator that leads to a file without end is read no further than
// the load's limit and refused with the reason (in a child with a time
// limit, so that an endless read fails the test).
TEST_F(Rubricator, EndlessFileIsRefusedWithTheReason) {
  TAVRIN_POSIX_ONLY("/proc files");
  // Files under /proc report a size of zero, so a check of the size beforehand would let this one
  // through; the limit has to act on the bytes really read. The self part resolves to whichever
  // process opens the link, here the child.
  fs::create_symlink("/proc/self/pagemap", Work / "LOM_rubricator.xml");
  const std::string path = (Work / "LOM_rubricator.xml").string();
  // The child hands its verdict back as a string: empty means passed, anything else is the reason
  // shown for the failure.
  EXPECT_CHILD_PASSES(childtest::Options{}, [this, &path]() -> std::string {
    try {
      AttributesEditor editor(AppFolder());
      return "no error raised";
    } catch (const FileOpenError &e) {
      const std::string expected =
          "Cannot open file \"" + path + "\". " + os::SysErrorMessage(os::ERROR_FILE_TOO_LARGE);
      return e.Message() == expected ? "" : e.Message();
    }
  });
}

TEST_F(Rubricator, MalformedFileIsAParseErrorNotAStructuralFault) {
  // One text has a tag closed in the wrong order, the other no valid tag name at all. A plain
  // Exception, as raised for structural faults, would not satisfy the check for XmlParseError.
  for (const char *text : {"<lom><general></lom>", "< binary-xml >0123456789abcdef"}) {
    WriteFile(Work / "LOM_rubricator.xml", text);
    EXPECT_THROW(AttributesEditor editor(AppFolder()), XmlParseError) << text;
  }
}

TEST_F(Rubricator, FoundInCurrentFolderFirstThenBesideTheProgram) {
  const std::string inApp = Doc(kGeneral + "<classification><purpose/><taxonPath><taxon><id>app</id>"
                                           "</taxon></taxonPath></classification>");
  const std::string inWork = Doc(kGeneral + "<classification><purpose/><taxonPath><taxon><id>work</id>"
                                            "</taxon></taxonPath></classification>");
  WriteFile(App / "LOM_rubricator.xml", inApp);
  {
    // Only the copy beside the program exists at this point, so the id "app" proves the second
    // place is searched.
    AttributesEditor editor(AppFolder());
    EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), u"app");
  }
  // Now both copies exist, and the id tells which was read: "work" means the current folder has
  // precedence.
  WriteFile(Work / "LOM_rubricator.xml", inWork);
  AttributesEditor editor(App.string()); // without the trailing delimiter too
  EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), u"work");
}

TEST_F(Rubricator, TaxonRootOutlivesTheDocumentLoad) {
  WriteFile(Work / "LOM_rubricator.xml", SmallRubricator());
  // Declared outside the block so that the node is still held after the editor is destroyed. The
  // node alone must then keep its part of the document alive.
  XmlNode root;
  {
    AttributesEditor editor(AppFolder());
    root = editor.Rubricator().TaxonRoot;
  }
  // With the file gone as well, the children below can only come from memory.
  fs::remove(Work / "LOM_rubricator.xml");
  EXPECT_EQ(root.SelectNodes("taxon").size(), 2u);
  EXPECT_EQ(root.SelectSingleNode("taxon").GetChildText("id"), u"A");
}

TEST_F(Rubricator, BundledRubricatorHasThreeLevelsWithIdentifiers) {
  fs::copy_file(SupportDir() / "LOM_rubricator.xml", Work / "LOM_rubricator.xml");
  AttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Title, "Школьные предметы");
  EXPECT_EQ(editor.Rubricator().Guid.size(), 36u);
  RubricatorPicker form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  int deepest = 0;
  for (RubricatorNode *node = form.Tree().GetFirst(); node; node = form.Tree().GetNext(node)) {
    // Counting starts at 1 for the node itself and adds one for each parent, so the root has depth
    // 1 and the expected 3 means root, children and grandchildren.
    int depth = 1;
    for (RubricatorNode *up = node->Parent; up; up = up->Parent) ++depth;
    deepest = std::max(deepest, depth);
    EXPECT_EQ(node->Data.Guid.size(), 36u) << node->Data.Title;
    EXPECT_FALSE(node->Data.Title.empty());
  }
  EXPECT_EQ(deepest, 3);
  EXPECT_GT(form.Tree().Count(), 30u);
}

// ---- Generated rubricators far deeper and wider than real ones ----

// A rubricator whose taxon path holds Taxa.
std::string WithTaxa(const std::string &taxa) {
  return Doc(kGeneral + "<classification><purpose/><taxonPath>" + taxa + "</taxonPath></classification>");
}

// Taxa nested Depth levels deep, each with its level as id.
std::string NestedTaxa(int depth) {
  std::string xml;
  // Opening and closing tags are written in separate loops, which needs no recursion for any
  // depth. A depth of 2 gives taxon 1 holding its id and then taxon 2, followed by two closing
  // tags.
  for (int level = 1; level <= depth; ++level) xml += "<taxon><id>" + std::to_string(level) + "</id>";
  for (int level = 1; level <= depth; ++level) xml += "</taxon>";
  return xml;
}

// Markup nested Depth levels deep around "deep", between "top" and "end".
std::string NestedMarkup(int depth) {
  // Depth 1 gives top<b>deep</b>end. However deep the nesting, there are three runs of text, so
  // the joined text is "top deep end".
  std::string xml = "top";
  for (int i = 0; i < depth; ++i) xml += "<b>";
  xml += "deep";
  for (int i = 0; i < depth; ++i) xml += "</b>";
  return xml + "end";
}

// Runs Body on a thread with a 1 MiB stack, an eighth of the usual one: a
// walk that recursed once per level of these documents would overflow it
// long before their depth.
void OnSmallStack(const std::function<void()> &body) {
  pthread_attr_t attributes;
  // A failed ASSERT returns from this helper only; the calling test carries on after it.
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
  pthread_t thread;
  // A lambda without captures converts to the plain function pointer that pthread_create takes;
  // the body to run travels through the void pointer.
  auto run = [](void *argument) -> void * {
    (*static_cast<const std::function<void()> *>(argument))();
    return nullptr;
  };
  // The thread gets the address of the caller's function object, not a copy. This holds because
  // the join below waits for the thread before the reference goes out of use. The const is cast
  // away for the void pointer only and is put back inside run.
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// Depth counts the nested taxa with the root included, so it is also the id of the innermost one.
struct DepthCase {
  const char *Name;
  int Depth;
  bool Refused;
};

class RubricatorDepth : public ScratchFolder, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(RubricatorDepth, LoadsUpToTheLimitAndRefusesDeeperTrees) {
  const DepthCase &c = GetParam();
  const std::string path = (Work / "LOM_rubricator.xml").string();
  WriteFile(path, WithTaxa(NestedTaxa(c.Depth)));
  // The file is built on the ordinary stack; loading, walking and also destroying the editor and
  // the picker happen inside the body, so releasing a deep tree is held to the small stack too.
  OnSmallStack([&] {
    if (c.Refused) {
      try {
        AttributesEditor editor(AppFolder());
        // ADD_FAILURE and not FAIL, which would leave the body here and pass over the check of the
        // picker below.
        ADD_FAILURE() << "no fault raised";
      } catch (const Exception &e) {
        EXPECT_STREQ(e.ClassName(), "Exception");
        EXPECT_EQ(std::string(e.Message()),
                  "Некорректная структура рубрикатора \"" + path +
                      "\": рубрики вложены глубже 1000 уровней. Обратитесь к поставщику ЦОР.");
      }
      // The item dialog given the same taxa directly refuses them as well
      // and keeps no part of the tree.
      XmlNode taxon = XmlNode::LoadDocumentElement(path)
                          .SelectSingleNode("classification")
                          .SelectSingleNode("taxonPath")
                          .SelectSingleNode("taxon");
      // The same file has just been parsed and navigated without an error, at 1001 as at 100000
      // levels. The limit is therefore on nested taxa and is kept by the editor and the picker
      // each for itself, not by the XML reader.
      RubricatorPicker form;
      EXPECT_THROW(form.SetRootNode(taxon), Exception);
      EXPECT_EQ(form.Tree().GetFirst(), nullptr);
      return;
    }
    AttributesEditor editor(AppFolder());
    RubricatorPicker form;
    form.SetRootNode(editor.Rubricator().TaxonRoot);
    int level = 0;
    const RubricatorNode *last = nullptr;
    // In a chain each node's successor is its only child, so the ids must run 1, 2, 3 and so on up
    // to Depth.
    for (RubricatorNode *node = form.Tree().GetFirst(); node; node = form.Tree().GetNext(node)) {
      EXPECT_EQ(node->Data.Guid, std::to_string(++level));
      EXPECT_TRUE(node->Expanded);
      last = node;
    }
    EXPECT_EQ(level, c.Depth);
    // The walk above shows how many nodes there are; climbing from the last one shows that they
    // are nested in each other and not placed side by side.
    int depth = 0;
    for (const RubricatorNode *up = last; up; up = up->Parent) ++depth;
    EXPECT_EQ(depth, c.Depth);
  });
}

// 1000 passes and 1001 does not, so the limit itself is still allowed. At 100000 levels a 1 MiB
// stack leaves about 10 bytes a level, too little for a call per level, so even the refusal has to
// work without recursion.
INSTANTIATE_TEST_SUITE_P(Cases, RubricatorDepth,
                         ::testing::Values(DepthCase{"AtTheLimit", 1000, false},
                                           DepthCase{"OneLevelBeyond", 1001, true},
                                           DepthCase{"HundredThousandLevels", 100000, true}),
                         [](const ::testing::TestParamInfo<DepthCase> &info) { return info.param.Name; });

TEST_F(Rubricator, DeeplyNestedMarkupInTitlesGivesItsText) {
  // A hundred times the depth allowed for taxa, yet it loads: other elements do not count towards
  // that limit. The same markup is used in the general title and in a taxon's entry to cover both
  // readers of text.
  const std::string markup = NestedMarkup(100000);
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><entry>G</entry></identifier><title><string>" + markup +
                "</string></title></general><classification><purpose/><taxonPath><taxon><id>R</id><entry>"
                "<string>" +
                markup + "</string></entry></taxon></taxonPath></classification>"));
  OnSmallStack([&] {
    AttributesEditor editor(AppFolder());
    EXPECT_EQ(editor.Rubricator().Title, "top deep end");
    RubricatorPicker form;
    form.SetRootNode(editor.Rubricator().TaxonRoot);
    ASSERT_NE(form.Tree().GetFirst(), nullptr);
    EXPECT_EQ(form.Tree().GetFirst()->Data, (RubricatorItem{"top deep end", "R"}));
  });
}

TEST_F(Rubricator, EightyThousandSiblingsLoadInDocumentOrder) {
  const int count = 80000;
  // The outer taxon is left open here and closed when the file is written, so all the numbered
  // taxa become children of R.
  std::string taxa = "<taxon><id>R</id>";
  for (int i = 0; i < count; ++i)
    taxa += "<taxon><id>" + std::to_string(i) + "</id><entry><string>t</string></entry></taxon>";
  WriteFile(Work / "LOM_rubricator.xml", WithTaxa(taxa + "</taxon>"));
  AttributesEditor editor(AppFolder());
  RubricatorPicker form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  RubricatorNode *root = form.Tree().GetFirst();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->Children.size(), static_cast<size_t>(count));
  EXPECT_EQ(form.Tree().Count(), static_cast<size_t>(count) + 1);
  int next = 0;
  // The walk starts after the root, so the ids must be 0 to 79999 in order. ASSERT stops at the
  // first mismatch, where EXPECT could report thousands.
  for (RubricatorNode *node = form.Tree().GetNext(root); node; node = form.Tree().GetNext(node))
    ASSERT_EQ(node->Data.Guid, std::to_string(next++));
  EXPECT_EQ(next, count);
  // Filling the tree leaves the focus on the root, so a dialog accepted without a move has a node
  // to give. Nodes without children count as expanded too, as the last sibling shows.
  EXPECT_EQ(form.Tree().FocusedNode(), root);
  EXPECT_TRUE(root->Children.back()->Expanded);
}

} // namespace
