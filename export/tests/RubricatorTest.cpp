// Reading the rubricator: the lookups, the choice of the classification,
// the structural faults, the texts and where the file is found.
#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "FrmAttributesEditor.h"
#include "Platform.h"

using namespace exporttest;

namespace {

const char *const kFault = "Некорректная структура рубрикатора. Обратитесь к поставщику ЦОР.";
const std::string kGeneral =
    "<general><identifier><entry>G</entry></identifier><title><string>T</string></title></general>";

struct StructureCase {
  const char *Name;
  std::string Xml;
  bool Fault;
  const char *RootGuid;  // id of the chosen root taxon when no fault
};

std::string Doc(const std::string &body) { return "<lom>" + body + "</lom>"; }

class RubricatorStructure : public ScratchFolder, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(RubricatorStructure, ChoosesTaxonRootOrReportsFault) {
  const StructureCase &c = GetParam();
  WriteFile(Work / "LOM_rubricator.xml", c.Xml);
  if (c.Fault) {
    try {
      TFormAttributesEditor editor(AppFolder());
      FAIL() << "no fault raised";
    } catch (const Exception &e) {
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(std::string(e.Message()), kFault);
    }
    return;
  }
  TFormAttributesEditor editor(AppFolder());
  ASSERT_TRUE(editor.Rubricator().TaxonRoot);
  EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), os::MultiByteToWide(os::CP_UTF8, c.RootGuid));
}

const std::string kPurposeTaxon = "<purpose/><taxonPath><taxon><id>P</id></taxon></taxonPath>";

INSTANTIATE_TEST_SUITE_P(
    Cases, RubricatorStructure,
    ::testing::Values(
        StructureCase{"Complete", Doc(kGeneral + "<classification>" + kPurposeTaxon + "</classification>"), false,
                      "P"},
        StructureCase{"FirstWithoutPurposeIsSkipped",
                      Doc(kGeneral + "<classification><taxonPath><taxon><id>X</id></taxon></taxonPath>"
                                     "</classification><classification>" +
                          kPurposeTaxon + "</classification>"),
                      false, "P"},
        StructureCase{"ClassificationBeforeGeneral",
                      Doc("<classification>" + kPurposeTaxon + "</classification>" + kGeneral), false, "P"},
        StructureCase{"SecondTaxonUnderTaxonPathIgnored",
                      Doc(kGeneral +
                          "<classification><purpose/><taxonPath><taxon><id>1</id></taxon><taxon><id>2</id>"
                          "</taxon></taxonPath></classification>"),
                      false, "1"},
        StructureCase{"PurposeWithoutTaxonPathEvenIfLaterComplete",
                      Doc(kGeneral + "<classification><purpose/></classification><classification>" +
                          kPurposeTaxon + "</classification>"),
                      true, ""},
        StructureCase{"NoClassificationWithPurpose",
                      Doc(kGeneral + "<classification><taxonPath><taxon/></taxonPath></classification>"), true,
                      ""},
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
                      Doc("<general><title/></general><classification>" + kPurposeTaxon + "</classification>"),
                      true, ""},
        StructureCase{"NoTitle",
                      Doc("<general><identifier/></general><classification>" + kPurposeTaxon +
                          "</classification>"),
                      true, ""},
        StructureCase{"NoDocumentElement", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n", true, ""}),
    [](const ::testing::TestParamInfo<StructureCase> &info) { return info.param.Name; });

class Rubricator : public ScratchFolder {};

TEST_F(Rubricator, TextsTakeFirstChildAndMissingOnesAreEmpty) {
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><catalog>c</catalog></identifier>"
                "<title><string language=\"en\">First</string><string language=\"ru\">Второй</string></title>"
                "</general><classification>" +
                kPurposeTaxon + "</classification>"));
  TFormAttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "");
  EXPECT_EQ(editor.Rubricator().Title, "First");
}

TEST_F(Rubricator, TextContentJoinsPartsAndResolvesReferences) {
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><entry> a &amp; b </entry></identifier>"
                "<title><string>one<b>two</b><![CDATA[<three>]]><i></i>&#x41C;&#1080;р</string></title>"
                "</general><classification>" +
                kPurposeTaxon + "</classification>"));
  TFormAttributesEditor editor(AppFolder());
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
  TFormAttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "Ид-1");
  EXPECT_EQ(editor.Rubricator().Title, "Школьные предметы");
  TFormSelectRubrItem form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  ASSERT_NE(form.VT.GetFirst(), nullptr);
  EXPECT_EQ(form.VT.GetFirst()->Data, (TRubrItem{"Физика", "Ё"}));
}

TEST_F(Rubricator, SingleBytePageKeepsEveryByte) {
  // Under a single-byte ANSI page each byte is one character and comes back
  // as the same byte, in names as in character references.
  os::SetAnsiCodePage(1251);
  const std::string physics = "\xD4\xE8\xE7\xE8\xEA\xE0";  // "Физика" in code page 1251
  WriteFile(Work / "LOM_rubricator.xml",
            Doc("<general><identifier><entry>\xC8\xE4</entry></identifier><title><string>&#1052;&#x438;\xF0"
                "</string></title></general><classification><purpose/><taxonPath><taxon><id>1</id><entry>"
                "<string>" + physics + "</string></entry></taxon></taxonPath></classification>"));
  TFormAttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Guid, "\xC8\xE4");
  EXPECT_EQ(editor.Rubricator().Title, "\xCC\xE8\xF0");
  TFormSelectRubrItem form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  EXPECT_EQ(form.VT.GetFirst()->Data.Title, physics);
}

TEST_F(Rubricator, MissingFileNamesTheExpandedPath) {
  try {
    TFormAttributesEditor editor(AppFolder());
    FAIL() << "no error raised";
  } catch (const EFOpenError &e) {
    EXPECT_NE(std::string(e.Message()).find((Work / "LOM_rubricator.xml").string()), std::string::npos)
        << e.Message();
  }
}

TEST_F(Rubricator, MalformedFileIsAParseErrorNotAStructuralFault) {
  for (const char *text : {"<lom><general></lom>", "< binary-xml >0123456789abcdef"}) {
    WriteFile(Work / "LOM_rubricator.xml", text);
    EXPECT_THROW(TFormAttributesEditor editor(AppFolder()), EXmlParseError) << text;
  }
}

TEST_F(Rubricator, FoundInCurrentFolderFirstThenBesideTheProgram) {
  const std::string inApp = Doc(kGeneral + "<classification><purpose/><taxonPath><taxon><id>app</id>"
                                           "</taxon></taxonPath></classification>");
  const std::string inWork = Doc(kGeneral + "<classification><purpose/><taxonPath><taxon><id>work</id>"
                                            "</taxon></taxonPath></classification>");
  WriteFile(App / "LOM_rubricator.xml", inApp);
  {
    TFormAttributesEditor editor(AppFolder());
    EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), u"app");
  }
  WriteFile(Work / "LOM_rubricator.xml", inWork);
  TFormAttributesEditor editor(App.string());  // without the trailing delimiter too
  EXPECT_EQ(editor.Rubricator().TaxonRoot.GetChildText("id"), u"work");
}

TEST_F(Rubricator, TaxonRootOutlivesTheDocumentLoad) {
  WriteFile(Work / "LOM_rubricator.xml", SmallRubricator());
  IXmlNode root;
  {
    TFormAttributesEditor editor(AppFolder());
    root = editor.Rubricator().TaxonRoot;
  }
  fs::remove(Work / "LOM_rubricator.xml");
  EXPECT_EQ(root.SelectNodes("taxon").size(), 2u);
  EXPECT_EQ(root.SelectSingleNode("taxon").GetChildText("id"), u"A");
}

TEST_F(Rubricator, BundledRubricatorHasThreeLevelsWithIdentifiers) {
  fs::copy_file(SupportDir() / "LOM_rubricator.xml", Work / "LOM_rubricator.xml");
  TFormAttributesEditor editor(AppFolder());
  EXPECT_EQ(editor.Rubricator().Title, "Школьные предметы");
  EXPECT_EQ(editor.Rubricator().Guid.size(), 36u);
  TFormSelectRubrItem form;
  form.SetRootNode(editor.Rubricator().TaxonRoot);
  int deepest = 0;
  for (TRubrNode *node = form.VT.GetFirst(); node; node = form.VT.GetNext(node)) {
    int depth = 1;
    for (TRubrNode *up = node->Parent; up; up = up->Parent)
      ++depth;
    deepest = std::max(deepest, depth);
    EXPECT_EQ(node->Data.Guid.size(), 36u) << node->Data.Title;
    EXPECT_FALSE(node->Data.Title.empty());
  }
  EXPECT_EQ(deepest, 3);
  EXPECT_GT(form.VT.Count(), 30u);
}

}  // namespace
