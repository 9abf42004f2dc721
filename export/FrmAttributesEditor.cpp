/*
 * Keeps the state behind a card's attributes form and turns it into the metadata XML of an
 * exported package. Construction loads the rubricator, whose taxon root feeds the selection dialog
 * and whose title and identifier go into the classification blocks. Adding and deleting edit two
 * parallel lists, items and their visible titles, along with the selected index. Building the
 * document reads a template file and replaces its placeholders with the escaped fields, a fresh
 * GUID, the month's date and one block per binding.
 */
#include "FrmAttributesEditor.h"

#include <cstdio>
#include <ctime>

#include "Platform.h"
#include "RuvCOMUtil.h"
#include "RuvStrUtil.h"
#include "RuvStrmUtil.h"

namespace {

AnsiString ToAnsi(const WideString &text) { return os::WideToMultiByte(os::GetACP(), text); }

AnsiString ReplaceAll(const AnsiString &text, const AnsiString &pattern, const AnsiString &value) {
  return TRuvStrUtil::Replace(text, pattern, value, false);
}

// Attempts and delay of the template's read while another program holds it.
constexpr uint32_t TemplateOpenAttempts = 5;
constexpr uint32_t TemplateOpenDelay = 500;

}  // namespace

// The last line ends in CR LF too, so blocks for several bindings can be joined with nothing
// between them.
const AnsiString TFormAttributesEditor::ClassificationTemplate =
    "<classification>\r\n"
    " <taxonPath>\r\n"
    "  <source>\r\n"
    "   <string language=\"ru\">___SOURCE_TITLE___</string>\r\n"
    "   <string language=\"x-GUID\">___SOURCE_GUID___</string>\r\n"
    "  </source>\r\n"
    "  <taxon>\r\n"
    "   <id>___TAXON_GUID___</id>\r\n"
    "   <entry>\r\n"
    "    <string language=\"ru\">___TAXON_TITLE___</string>\r\n"
    "   </entry>\r\n"
    "  </taxon>\r\n"
    " </taxonPath>\r\n"
    "</classification>\r\n";

// FAppFolder must be set before LoadRubricator, which searches it. A faulty rubricator raises
// here, so no editor exists without a taxon root.
TFormAttributesEditor::TFormAttributesEditor(const AnsiString &appFolder) : FAppFolder(appFolder) {
  LoadRubricator();
}

// CR LF is consumed as one break, so "a\r\nb" stays as it is, while "a\n\rb" holds two breaks and
// becomes "a\r\n\r\nb".
void TFormAttributesEditor::SetDescription(const AnsiString &text) {
  FDescription.clear();
  FDescription.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      FDescription += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else if (c == '\n') {
      FDescription += "\r\n";
    } else {
      FDescription += c;
    }
  }
}

// An index out of range clears the selection instead of moving to the nearest line: with three
// lines, 3 gives -1.
void TFormAttributesEditor::SetItemIndex(int index) {
  FItemIndex = index >= 0 && index < static_cast<int>(FLines.size()) ? index : -1;
}

// FRubrItems and FLines must change together, because one index addresses both.
void TFormAttributesEditor::AppendBinding(const TRubrItem &item) {
  FRubrItems.push_back(item);
  FLines.push_back(item.Title);
  FItemIndex = static_cast<int>(FLines.size()) - 1;
}

// Cancelling leaves the list and selection alone. Duplicates are not checked, so one item can be
// bound twice.
void TFormAttributesEditor::actAddRubrItemExecute(IExportDialogs &dialogs) {
  TRubrItem item;
  if (!TFormSelectRubrItem::SelectItem(dialogs, FRubricator.TaxonRoot, item))
    return;
  AppendBinding(item);
}

void TFormAttributesEditor::actDeleteRubrItemExecute(IExportDialogs &dialogs) {
  if (!dialogs.Confirm(TExportSupport::Ansi(DeleteConfirmationText)))
    return;
  int index = FItemIndex;
  // Guards direct calls, which bypass the enabled check in ExecuteDeleteRubrItem; -1 must not
  // reach erase.
  if (index < 0 || index >= static_cast<int>(FRubrItems.size()))
    return;
  FRubrItems.erase(FRubrItems.begin() + index);
  FLines.erase(FLines.begin() + index);
  int count = static_cast<int>(FLines.size());
  // Of three lines, deleting index 1 keeps 1, now the former third line; deleting index 2 gives 1.
  // Deleting the only line gives 0 - 1 = -1, no selection.
  FItemIndex = index < count ? index : count - 1;
}

void TFormAttributesEditor::ExecuteDeleteRubrItem(IExportDialogs &dialogs) {
  // Selection changes do not touch FDeleteEnabled, so it is recomputed before it is tested.
  actDeleteRubrItemUpdate();
  if (FDeleteEnabled)
    actDeleteRubrItemExecute(dialogs);
}

void TFormAttributesEditor::lbRubricatorsKeyUp(IExportDialogs &dialogs, uint16_t key, TShiftState shift) {
  if (shift != 0)
    return;
  if (key == VK_INSERT)
    ExecuteAddRubrItem(dialogs);
  else if (key == VK_DELETE)
    ExecuteDeleteRubrItem(dialogs);
}

void TFormAttributesEditor::LoadRubricator() {
  // Dropped first, so a failed reload leaves no taxon root from the earlier load.
  FRubricator.TaxonRoot = IXmlNode();
  AnsiString fileName = TExportSupport::FindSupportFile(TExportSupport::RubricatorFileName, FAppFolder);
  IXmlNode root = IXmlNode::LoadDocumentElement(fileName);
  if (!root)
    throw Exception(TExportSupport::Ansi(RubricatorFaultText));

  // The first classification that has a purpose decides, complete or not.
  IXmlNode taxonRoot;
  for (const IXmlNode &classification : root.SelectNodes("classification")) {
    if (classification.SelectSingleNode("purpose")) {
      taxonRoot = classification.SelectSingleNode("taxonPath").SelectSingleNode("taxon");
      break;
    }
  }
  // Null either because no classification has a purpose or because the first that has one lacks
  // taxonPath/taxon.
  if (!taxonRoot)
    throw Exception(TExportSupport::Ansi(RubricatorFaultText));

  IXmlNode general = root.SelectSingleNode("general");
  if (!general)
    throw Exception(TExportSupport::Ansi(RubricatorFaultText));
  IXmlNode identifier = general.SelectSingleNode("identifier");
  if (!identifier)
    throw Exception(TExportSupport::Ansi(RubricatorFaultText));
  AnsiString guid = ToAnsi(identifier.GetChildText("entry"));
  IXmlNode title = general.SelectSingleNode("title");
  if (!title)
    throw Exception(TExportSupport::Ansi(RubricatorFaultText));

  // Applies the dialog's own depth rule now, so too deep a tree fails at loading and not when the
  // user first adds a binding.
  TFormSelectRubrItem::CheckTaxonDepth(taxonRoot);

  FRubricator.TaxonRoot = taxonRoot;
  FRubricator.Guid = guid;
  FRubricator.Title = ToAnsi(title.GetChildText("string"));
}

AnsiString TFormAttributesEditor::NewResourceGuid() {
  // Skips the first character and keeps the next 36: 32 hexadecimal digits and four hyphens.
  return TRuvCOMUtil::CreateGuidString(false, false).substr(1, 36);
}

AnsiString TFormAttributesEditor::DateText(int year, int month) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-01 12:00:00 +03:00", year, month);
  return text;
}

AnsiString TFormAttributesEditor::GetDateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 109 and 2 become 2009 and 3.
  return DateText(local.tm_year + 1900, local.tm_mon + 1);
}

// Without bindings the result is empty, and the template's classification placeholder simply
// disappears.
AnsiString TFormAttributesEditor::BuildClassificationXml() const {
  AnsiString blocks;
  const AnsiString sourceGuid = TExportSupport::XmlEscape(FRubricator.Guid);
  const AnsiString sourceTitle = TExportSupport::XmlEscape(FRubricator.Title);
  for (const TRubrItem &item : FRubrItems) {
    AnsiString block = ClassificationTemplate;
    block = ReplaceAll(block, "___TAXON_TITLE___", TExportSupport::XmlEscape(item.Title));
    block = ReplaceAll(block, "___TAXON_GUID___", TExportSupport::XmlEscape(item.Guid));
    block = ReplaceAll(block, "___SOURCE_GUID___", sourceGuid);
    block = ReplaceAll(block, "___SOURCE_TITLE___", sourceTitle);
    blocks += block;
  }
  return blocks;
}

AnsiString TFormAttributesEditor::FillResourceTemplate(const AnsiString &templateText, const AnsiString &guid,
                                                       const AnsiString &date) const {
  AnsiString text = templateText;
  text = ReplaceAll(text, "___GUID___", guid);
  text = ReplaceAll(text, "___TITLE___", TExportSupport::XmlEscape(eTitle));
  text = ReplaceAll(text, "___DESCRIPTION___", TExportSupport::XmlEscape(FDescription));
  text = ReplaceAll(text, "___AUTHOR___", TExportSupport::XmlEscape(eAuthor));
  text = ReplaceAll(text, "___DATE___", date);
  // No size is computed here; the fixed-length marker stays in the finished text.
  text = ReplaceAll(text, "___SIZE___", SizeMarker);
  // Comes last, so none of the replacements above runs over the bindings' titles.
  text = ReplaceAll(text, "___CLASSIFICATION___", BuildClassificationXml());
  return text;
}

AnsiString TFormAttributesEditor::BuildResourceXml() const {
  AnsiString fileName = TExportSupport::FindSupportFile(TExportSupport::ResourceFileName, FAppFolder);
  AnsiString templateText;
  TRuvStrmUtil::LoadStringFromFile(os::MultiByteToWide(os::CP_UTF8, fileName), templateText,
                                   TemplateOpenAttempts, TemplateOpenDelay);
  // Each call draws a new GUID, so two documents built from the same fields still differ.
  return FillResourceTemplate(templateText, NewResourceGuid(), GetDateText());
}
