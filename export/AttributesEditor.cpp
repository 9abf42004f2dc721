/*
 * Keeps the entered card attributes and the list of rubricator bindings, and turns them into the
 * package's metadata text. The constructor loads the rubricator first, since bindings are picked
 * from its taxon tree and its title and identifier go into each classification block. Editing
 * keeps the bindings, their display lines and the selected index in step. Building reads the
 * resource template, fills in the escaped fields and inserts one block per binding. Entered texts
 * stay in the ANSI code page until XmlText converts them for the document.
 */
#include "AttributesEditor.h"

#include <cstdio>
#include <ctime>

#include "Platform.h"
#include "Guid.h"
#include "Strings.h"
#include "TextFiles.h"

namespace tavrin::exporter {

namespace {

// A field of the metadata: the entries' texts are 8-bit in the ANSI code
// page, the metadata document is UTF-8.
std::string XmlText(const std::string &ansi) { return XmlEscape(Utf8FromAnsi(ansi)); }

} // namespace

namespace {

std::string ToAnsi(const std::u16string &text) { return os::WideToMultiByte(os::GetACP(), text); }

std::string ReplaceAll(const std::string &text, const std::string &pattern, const std::string &value) {
  return text::Replace(text, pattern, value, false);
}

// Attempts and delay of the template's read while another program holds it.
constexpr uint32_t TemplateOpenAttempts = 5;
constexpr uint32_t TemplateOpenDelay = 500;

} // namespace

// BuildClassificationXml fills one copy per binding: the SOURCE marks get the rubricator's values,
// the same in each block, and the TAXON marks those of the bound item. The final CR LF lets blocks
// follow one another directly.
const std::string AttributesEditor::ClassificationTemplate =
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

// The folder is stored before the load, which searches it for the rubricator. When the load
// raises, no object comes into being.
AttributesEditor::AttributesEditor(const std::string &appFolder) : appFolder_(appFolder) { LoadRubricator(); }

// Goes through the text once and writes CR LF for each break: "a", CR, "b", LF, "c" becomes three
// lines joined by CR LF.
void AttributesEditor::SetDescription(const std::string &text) {
  description_.clear();
  description_.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      description_ += "\r\n";
      // Steps over the LF of a CR LF pair, which would otherwise count as a second break. The
      // bound is tested first, so a CR at the very end reads nothing beyond it.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      description_ += "\r\n";
    } else {
      description_ += c;
    }
  }
}

// An index outside the list, negative or too large, clears the selection instead of raising.
void AttributesEditor::SetItemIndex(int index) {
  itemIndex_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
}

// The two vectors are parallel: entry i of one belongs to entry i of the other. Additions go
// through here so that both grow together and the new last line is selected.
void AttributesEditor::AppendBinding(const RubricatorItem &item, const std::string &line) {
  bindings_.push_back(item);
  lines_.push_back(line);
  itemIndex_ = static_cast<int>(lines_.size()) - 1;
}

void AttributesEditor::AddBinding(ExportDialogs &dialogs) {
  RubricatorItem item;
  std::string path;
  // When no item is chosen the list and the selection stay as they are.
  if (!RubricatorPicker::SelectItem(dialogs, rubricator_.TaxonRoot, item, &path)) return;
  AppendBinding(item, path);
}

void AttributesEditor::DeleteBinding(ExportDialogs &dialogs) {
  if (!dialogs.Confirm(Ansi(DeleteConfirmationText))) return;
  // The index is read only after the question is answered and is checked before both erasures,
  // which must remove the same position.
  int index = itemIndex_;
  if (index < 0 || index >= static_cast<int>(bindings_.size())) return;
  bindings_.erase(bindings_.begin() + index);
  lines_.erase(lines_.begin() + index);
  int count = static_cast<int>(lines_.size());
  itemIndex_ = index < count ? index : count - 1;
}

void AttributesEditor::DeleteBindingFromMenu(ExportDialogs &dialogs) {
  // The flag is not updated when the selection changes, so it has to be refreshed right before it
  // is tested. With no line selected the user is then not asked to confirm.
  UpdateDeleteEnabled();
  if (deleteEnabled_) DeleteBinding(dialogs);
}

void AttributesEditor::HandleBindingsKey(ExportDialogs &dialogs, uint16_t key, ShiftState shift) {
  if (shift != 0) return;
  if (key == kInsertKey)
    AddBindingFromMenu(dialogs);
  else if (key == kDeleteKey)
    DeleteBindingFromMenu(dialogs);
}

// Empties the taxon root first and sets the new values only after the last structure check, so a
// rubricator that is refused does not leave its taxa behind. Each missing part raises the same
// message.
void AttributesEditor::LoadRubricator() {
  rubricator_.TaxonRoot = XmlNode();
  std::string fileName = FindSupportFile(RubricatorFileName, appFolder_);
  XmlNode root = XmlNode::LoadDocumentElement(fileName);
  if (!root) throw Exception(Ansi(RubricatorFaultText));

  // The first classification that has a purpose decides, complete or not.
  XmlNode taxonRoot;
  for (const XmlNode &classification : root.SelectNodes("classification")) {
    if (classification.SelectSingleNode("purpose")) {
      taxonRoot = classification.SelectSingleNode("taxonPath").SelectSingleNode("taxon");
      break;
    }
  }
  if (!taxonRoot) throw Exception(Ansi(RubricatorFaultText));

  XmlNode general = root.SelectSingleNode("general");
  if (!general) throw Exception(Ansi(RubricatorFaultText));
  XmlNode identifier = general.SelectSingleNode("identifier");
  if (!identifier) throw Exception(Ansi(RubricatorFaultText));
  std::string guid = ToAnsi(identifier.GetChildText("entry"));
  XmlNode title = general.SelectSingleNode("title");
  if (!title) throw Exception(Ansi(RubricatorFaultText));

  // Checked before the tree is stored, so the selection dialog is not given one nested too deeply.
  RubricatorPicker::CheckTaxonDepth(taxonRoot);

  rubricator_.TaxonRoot = taxonRoot;
  rubricator_.Guid = guid;
  rubricator_.Title = ToAnsi(title.GetChildText("string"));
}

// Takes 36 characters from position 1, leaving out the first character of the generated text and
// whatever follows the 37th.
std::string AttributesEditor::NewResourceGuid() { return text::CreateGuidString(false, false).substr(1, 36); }

// Only year and month vary; day, time and offset are fixed. The month is counted from 1.
std::string AttributesEditor::DateText(int year, int month) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-01 12:00:00 +03:00", year, month);
  return text;
}

std::string AttributesEditor::GetDateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The C library counts years from 1900 and months from 0: March 2009 is held as 109 and 2 and
  // becomes 2009 and 3.
  return DateText(local.tm_year + 1900, local.tm_mon + 1);
}

// Without bindings the result is empty, and the mark in the resource template simply disappears.
// The rubricator's values are converted once, before the loop, as they are the same for each
// block.
std::string AttributesEditor::BuildClassificationXml() const {
  std::string blocks;
  const std::string sourceGuid = XmlText(rubricator_.Guid);
  const std::string sourceTitle = XmlText(rubricator_.Title);
  for (const RubricatorItem &item : bindings_) {
    std::string block = ClassificationTemplate;
    block = ReplaceAll(block, "___TAXON_TITLE___", XmlText(item.Title));
    block = ReplaceAll(block, "___TAXON_GUID___", XmlText(item.Guid));
    block = ReplaceAll(block, "___SOURCE_GUID___", sourceGuid);
    block = ReplaceAll(block, "___SOURCE_TITLE___", sourceTitle);
    blocks += block;
  }
  return blocks;
}

// The identifier and the date are inserted as given, so a caller must pass text that is valid in
// XML.
std::string AttributesEditor::FillResourceTemplate(const std::string &templateText, const std::string &guid,
                                                   const std::string &date) const {
  std::string text = templateText;
  text = ReplaceAll(text, "___GUID___", guid);
  text = ReplaceAll(text, "___TITLE___", XmlText(title_));
  text = ReplaceAll(text, "___DESCRIPTION___", XmlText(description_));
  text = ReplaceAll(text, "___AUTHOR___", XmlText(author_));
  text = ReplaceAll(text, "___DATE___", date);
  // The size is not known at this point; the marker stays in the result in its place.
  text = ReplaceAll(text, "___SIZE___", SizeMarker);
  // The blocks are already XML with escaped values; escaping them again would turn their tags into
  // plain text.
  text = ReplaceAll(text, "___CLASSIFICATION___", BuildClassificationXml());
  return text;
}

// Each call makes a new identifier, so two results for the same card differ; use the overload to
// keep one.
std::string AttributesEditor::BuildResourceXml() const { return BuildResourceXml(NewResourceGuid()); }

// Reads the template anew on each call. When it is found nowhere, the bare name is opened.
std::string AttributesEditor::BuildResourceXml(const std::string &guid) const {
  std::string fileName = FindSupportFile(ResourceFileName, appFolder_);
  std::string templateText;
  files::LoadStringFromFile(os::MultiByteToWide(os::CP_UTF8, fileName), templateText, TemplateOpenAttempts,
                            TemplateOpenDelay);
  return FillResourceTemplate(templateText, guid, GetDateText());
}

} // namespace tavrin::exporter
