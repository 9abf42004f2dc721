// The metadata document: the classification blocks, the placeholders and
// their order, the values' escaping, the date text and the GUID texts.

#include <gtest/gtest.h>

#include "ExportTestSupport.h"
#include "AttributesEditor.h"
#include "Guid.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Text has Shape: 'H' stands for an upper-case hexadecimal digit, 'D' for
// a decimal digit, every other character for itself.
bool HasShape(const std::string &text, const std::string &shape) {
  // Equal lengths let one index serve both strings below.
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // The chain yields true for a mismatch. Since H and D are reserved, a shape cannot demand
    // those two letters literally, so fixed text around a value has to avoid them. Lower-case
    // hexadecimal digits fail.
    if (shape[i] == 'H' ? !(digit || (c >= 'A' && c <= 'F')) : shape[i] == 'D' ? !digit : c != shape[i]) return false;
  }
  return true;
}

// Groups of 8, 4, 4, 4 and 12 digits, 36 characters with the hyphens and without braces.
const std::string kGuidShape = "HHHHHHHH-HHHH-HHHH-HHHH-HHHHHHHHHHHH";

class Metadata : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    WriteFile(Work / "LOM_rubricator.xml", SmallRubricator());
    // The rubricator has to be on disk before the editor is built. A test that needs another
    // rubricator writes it and builds an editor of its own.
    Editor = std::make_unique<AttributesEditor>(AppFolder());
  }
  // Adds the items through the selection dialog, one scripted pick per call, as a user would.
  void Bind(std::vector<std::string> ids) {
    ScriptedDialogs dialogs;
    dialogs.Picks = ids;
    for (size_t i = 0; i < ids.size(); ++i) Editor->AddBinding(dialogs);
  }
  std::unique_ptr<AttributesEditor> Editor;
};

TEST_F(Metadata, BlockTemplateIs334BytesOfFourteenCrLfLines) {
  const std::string &block = AttributesEditor::ClassificationTemplate;
  EXPECT_EQ(block.size(), 334u);
  int lines = 0;
  // Steps over both characters of each match, so every CRLF is counted once.
  for (size_t at = block.find("\r\n"); at != std::string::npos; at = block.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 14);
  // The closing line end lets blocks be strung together with nothing added between them.
  EXPECT_EQ(block.substr(block.size() - 2), "\r\n");
  EXPECT_EQ(block.find('\t'), std::string::npos);
}

TEST_F(Metadata, ClassificationBlocksByteForByte) {
  // Without bindings there is no block at all, not an empty one.
  EXPECT_EQ(Editor->BuildClassificationXml(), "");
  // Two bindings give two complete blocks in the order of binding. The source title and id come
  // from the rubricator and repeat in each, while the taxon id and title change.
  Bind({"A1", "B"});
  const std::string expected = "<classification>\r\n"
                               " <taxonPath>\r\n"
                               "  <source>\r\n"
                               "   <string language=\"ru\">Рубрикатор</string>\r\n"
                               "   <string language=\"x-GUID\">RUBR-ID</string>\r\n"
                               "  </source>\r\n"
                               "  <taxon>\r\n"
                               "   <id>A1</id>\r\n"
                               "   <entry>\r\n"
                               "    <string language=\"ru\">Тема А1</string>\r\n"
                               "   </entry>\r\n"
                               "  </taxon>\r\n"
                               " </taxonPath>\r\n"
                               "</classification>\r\n"
                               "<classification>\r\n"
                               " <taxonPath>\r\n"
                               "  <source>\r\n"
                               "   <string language=\"ru\">Рубрикатор</string>\r\n"
                               "   <string language=\"x-GUID\">RUBR-ID</string>\r\n"
                               "  </source>\r\n"
                               "  <taxon>\r\n"
                               "   <id>B</id>\r\n"
                               "   <entry>\r\n"
                               "    <string language=\"ru\">Раздел Б</string>\r\n"
                               "   </entry>\r\n"
                               "  </taxon>\r\n"
                               " </taxonPath>\r\n"
                               "</classification>\r\n";
  EXPECT_EQ(Editor->BuildClassificationXml(), expected);
}

TEST_F(Metadata, BlockValuesAreEscapedAndReplacedInOrder) {
  // A taxon title holding a later block placeholder gets that value, one
  // holding an earlier one keeps it; markup characters are escaped.
  WriteFile(Work / "LOM_rubricator.xml",
            "<lom><general><identifier><entry>G&amp;&lt;1&gt;</entry></identifier>"
            "<title><string>&quot;Q&apos;</string></title></general><classification><purpose/>"
            "<taxonPath><taxon><id></id><entry><string>x ___SOURCE_GUID___ ___TAXON_TITLE___</string>"
            "</entry></taxon></taxonPath></classification></lom>");
  // The fixture's editor was built with the small rubricator, so the rewritten file needs a new
  // one.
  AttributesEditor editor(AppFolder());
  ScriptedDialogs dialogs;
  // One pick that is an empty string, which matches the root taxon's empty id. An empty list of
  // picks would cancel the dialog instead.
  dialogs.Picks = {""};
  editor.AddBinding(dialogs);
  const std::string block = editor.BuildClassificationXml();
  // The taxon title goes in before the source id is replaced, so the ___SOURCE_GUID___ inside it
  // is filled, already escaped. Its own placeholder is not looked for again and stays as text.
  EXPECT_NE(block.find("<string language=\"ru\">x G&amp;&lt;1&gt; ___TAXON_TITLE___</string>"), std::string::npos)
      << block;
  EXPECT_NE(block.find("<id></id>"), std::string::npos);
  EXPECT_NE(block.find("<string language=\"ru\">&quot;Q&apos;</string>"), std::string::npos);
  EXPECT_NE(block.find("<string language=\"x-GUID\">G&amp;&lt;1&gt;</string>"), std::string::npos);
}

// A template, the three fields typed into the dialog, and the exact text the filled template must
// give.
struct FillCase {
  const char *Name;
  std::string Template;
  std::string Title, Description, Author;
  std::string Expected;
};

class FillTemplate : public Metadata, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTemplate, ReplacesPlaceholdersInTheirOrder) {
  const FillCase &c = GetParam();
  Editor->SetTitle(c.Title);
  Editor->SetDescription(c.Description);
  Editor->SetAuthor(c.Author);
  // The GUID and the date are passed in as fixed texts, so the whole result can be compared
  // exactly.
  EXPECT_EQ(Editor->FillResourceTemplate(c.Template, "GUID-TEXT", "DATE-TEXT"), c.Expected);
}

// Placeholders are replaced one after another over the whole text. A title holding ___AUTHOR___ is
// therefore filled by the later pass, while one holding ___GUID___ comes too late for it. With
// nothing bound, ___CLASSIFICATION___ becomes empty, and ___SIZE___ becomes a run of exclamation
// marks. Escaping does not look for existing entities, so &amp; turns into &amp;amp;.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillTemplate,
    ::testing::Values(
        FillCase{"AllSeven",
                 "___GUID___|___TITLE___|___DESCRIPTION___|___AUTHOR___|___DATE___|___SIZE___|"
                 "___CLASSIFICATION___",
                 "T", "D1\nD2", "A", "GUID-TEXT|T|D1\r\nD2|A|DATE-TEXT|!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!|"},
        FillCase{"TitleTwice", "<a>___TITLE___</a><b>___TITLE___</b>", "Карта", "", "", "<a>Карта</a><b>Карта</b>"},
        FillCase{"LaterPlaceholderInValueIsFilled", "___TITLE___", "by ___AUTHOR___ on ___DATE___", "", "Иванов",
                 "by Иванов on DATE-TEXT"},
        FillCase{"EarlierPlaceholderInValueStays", "___TITLE___", "x___GUID___x", "", "", "x___GUID___x"},
        FillCase{"CaseSensitive", "___title___ ___Title___", "T", "", "", "___title___ ___Title___"},
        FillCase{"NoPlaceholders", "<lom/>\r\n", "T", "D", "A", "<lom/>\r\n"},
        FillCase{"EmptyTemplate", "", "T", "D", "A", ""},
        FillCase{"EmptyFields", "[___TITLE___][___DESCRIPTION___][___AUTHOR___]", "", "", "", "[][][]"},
        FillCase{"MarkupIsEscaped", "<t>___TITLE___</t><d>___DESCRIPTION___</d><a>___AUTHOR___</a>", "Tom & Jerry",
                 "<b>\"x\"</b>", "O'Neil & Co",
                 "<t>Tom &amp; Jerry</t><d>&lt;b&gt;&quot;x&quot;&lt;/b&gt;</d><a>O&apos;Neil &amp; Co</a>"},
        FillCase{"EntityLookalikeIsEscapedToo", "___TITLE___", "&amp;", "", "", "&amp;amp;"}),
    [](const ::testing::TestParamInfo<FillCase> &info) { return info.param.Name; });

TEST_F(Metadata, ClassificationPlaceholderTakesTheBlocks) {
  Bind({"A"});
  // The blocks go in as markup, not escaped like the typed fields, and bring their own final line
  // end.
  EXPECT_EQ(Editor->FillResourceTemplate("<lom>\n___CLASSIFICATION___</lom>", "G", "D"),
            "<lom>\n" + Editor->BuildClassificationXml() + "</lom>");
}

TEST_F(Metadata, BuildResourceXmlReadsTemplateAndMakesANewGuidEachTime) {
  // The template opens with a UTF-8 byte-order mark, which must come through to the result
  // unchanged.
  WriteFile(Work / "LOM_resource.xml", "\xEF\xBB\xBF<g>___GUID___</g><d>___DATE___</d>");
  // The tags are lower-case, so only the intended letters of the shape act as digit marks. The
  // day, time and zone are fixed text.
  const std::string shape = "\xEF\xBB\xBF<g>" + kGuidShape + "</g><d>DDDD-DD-01 12:00:00 +03:00</d>";
  std::string first = Editor->BuildResourceXml();
  std::string second = Editor->BuildResourceXml();
  EXPECT_TRUE(HasShape(first, shape)) << first;
  EXPECT_TRUE(HasShape(second, shape)) << second;
  // The GUID ends at byte 42: 3 for the mark, 3 for the tag and 36 of its own. The first 50 bytes
  // thus hold all of it and only the first digit of the year, so a difference comes from the GUID.
  EXPECT_NE(first.substr(0, 50), second.substr(0, 50));
  EXPECT_NE(first.find(AttributesEditor::GetDateText()), std::string::npos);
}

TEST_F(Metadata, TemplateBesideTheProgramWhenNotInCurrentFolder) {
  WriteFile(App / "LOM_resource.xml", "app ___SIZE___");
  EXPECT_EQ(Editor->BuildResourceXml(), "app !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
  // The same editor must now prefer the copy in the current folder, so the template has to be
  // looked up on each call and not remembered.
  WriteFile(Work / "LOM_resource.xml", "work");
  EXPECT_EQ(Editor->BuildResourceXml(), "work");
}

// The fixture writes a rubricator but no template.
TEST_F(Metadata, MissingTemplateRaises) { EXPECT_THROW(Editor->BuildResourceXml(), Exception); }

TEST(DateText, FirstOfTheMonthAtNoonMoscowTime) {
  EXPECT_EQ(AttributesEditor::DateText(2009, 3), "2009-03-01 12:00:00 +03:00");
  EXPECT_EQ(AttributesEditor::DateText(2010, 12), "2010-12-01 12:00:00 +03:00");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 109 and 2 stand for March 2009, DateText(2009,
  // 3).
  EXPECT_EQ(AttributesEditor::GetDateText(), AttributesEditor::DateText(local.tm_year + 1900, local.tm_mon + 1));
}

TEST(GuidText, AllOptionForms) {
  // The bytes differ from one another, so a swapped byte or group would show in the text.
  const os::Guid guid{0x01234567, 0x89AB, 0xCDEF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};
  // Reversed matters only together with Plain. It turns round the order of the five groups but not
  // the digits within them: the 12-digit group BA9876543210 comes first and 01234567 last.
  struct {
    bool Plain, Reversed;
    const char *Expected;
  } cases[] = {
      {false, false, "{01234567-89AB-CDEF-FEDC-BA9876543210}"},
      {false, true, "{01234567-89AB-CDEF-FEDC-BA9876543210}"},
      {true, false, "0123456789ABCDEFFEDCBA9876543210"},
      {true, true, "BA9876543210FEDCCDEF89AB01234567"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(text::GuidToString(guid, c.Plain, c.Reversed), c.Expected) << c.Plain << c.Reversed;
  // Small values check that each group is padded with zeros to its full width: 0xA becomes
  // 0000000A. The call also shows that the braced form is the default.
  const os::Guid small{0xA, 0xB, 0xC, {0, 0, 0, 0, 0, 0, 0, 0xD}};
  EXPECT_EQ(text::GuidToString(small), "{0000000A-000B-000C-0000-00000000000D}");
}

TEST(GuidText, NewGuidsHaveTheirFormsAndDiffer) {
  EXPECT_TRUE(HasShape(text::CreateGuidString(false, false), "{" + kGuidShape + "}"));
  // Reversing only moves the groups, so the plain form is still 32 digits.
  EXPECT_TRUE(HasShape(text::CreateGuidString(true, true), std::string(32, 'H')));
  // Resource GUIDs have hyphens but no braces, a form that neither option of GuidToString gives by
  // itself.
  std::string a = AttributesEditor::NewResourceGuid(), b = AttributesEditor::NewResourceGuid();
  EXPECT_TRUE(HasShape(a, kGuidShape)) << a;
  EXPECT_NE(a, b);
}

} // namespace
