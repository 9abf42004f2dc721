// The card attributes dialog of the package export: title, description,
// author and bindings to rubricator items; it reads the rubricator when it
// is constructed and builds the package's metadata document. The class
// keeps the dialog's state and rules; the window that shows it belongs to
// the user interface.
#pragma once

#include <cstdint>
#include <vector>

#include "ExportDialogs.h"
#include "ExportSupport.h"
#include "RubricatorPicker.h"
#include "Errors.h"
#include "XmlNode.h"

namespace tavrin::exporter {

// The loaded rubricator.
struct RubricatorInfo {
  XmlNode TaxonRoot; // root taxon of the chosen classification
  std::string Title; // the rubricator's title
  std::string Guid;  // its identifier text
};

class AttributesEditor {
public:
  static constexpr const char *CaptionText = "Атрибуты карты";
  static constexpr const char *RubricatorFaultText = "Некорректная структура рубрикатора. Обратитесь к поставщику ЦОР.";
  static constexpr const char *DeleteConfirmationText = "Вы уверены что хотите удалить привязку к рубрикатору?";
  static constexpr const char *AddHintText = "Добавить привязку к рубрикатору";
  static constexpr const char *DeleteHintText = "Удалить привязку к рубрикатору";
  // The 33 characters that stand for the package size.
  static constexpr const char *SizeMarker = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
  // The classification block (334 bytes, CR LF after every line).
  static const std::string ClassificationTemplate;

  // Keys of the binding list and their modifiers.
  static constexpr uint16_t kInsertKey = 45;
  static constexpr uint16_t kDeleteKey = 46;
  using ShiftState = unsigned;
  static constexpr ShiftState kShift = 1, kAlt = 2, kCtrl = 4;

  // Reads the rubricator (LoadRubricator) or raises. Support files are
  // looked up in the current folder, then in AppFolder.
  explicit AttributesEditor(const std::string &appFolder = ExecutableFolder());
  AttributesEditor(const AttributesEditor &) = delete;
  AttributesEditor &operator=(const AttributesEditor &) = delete;

  // ---- Entry fields (8-bit, ANSI code page) ----
  const std::string &Title() const { return title_; }
  void SetTitle(const std::string &text) { title_ = text; }
  const std::string &Author() const { return author_; }
  void SetAuthor(const std::string &text) { author_ = text; }
  // The description as a multi-line edit holds it: lines joined by CR LF.
  // Setting it turns every other line break (LF, CR) into CR LF.
  const std::string &Description() const { return description_; }
  void SetDescription(const std::string &text);

  // ---- Binding list ----
  const std::vector<RubricatorItem> &Bindings() const { return bindings_; }
  // Lines of bindingsList: the bindings' whole paths in the rubricator
  // (exporter::RubricatorPicker::PathText), in their order. The metadata
  // takes only the items' own titles.
  const std::vector<std::string> &RubricatorLines() const { return lines_; }
  // Selected line, -1 for none.
  int ItemIndex() const { return itemIndex_; }
  void SetItemIndex(int index);

  const RubricatorInfo &Rubricator() const { return rubricator_; }
  const std::string &AppFolder() const { return appFolder_; }

  // ---- Actions ----
  // Add: choose an item in the selection dialog and append it as a binding,
  // selecting its new line. Always enabled.
  void AddBinding(ExportDialogs &dialogs);
  // Delete: after confirmation, remove the selected binding and select the
  // line that took its place, else the last line, else nothing.
  void DeleteBinding(ExportDialogs &dialogs);
  // Enables the delete action exactly while a line is selected.
  void UpdateDeleteEnabled() { deleteEnabled_ = itemIndex_ >= 0; }
  bool DeleteEnabled() const { return deleteEnabled_; }
  // Runs an action as the action framework does: update, then execute when
  // enabled. These are what the buttons call.
  void AddBindingFromMenu(ExportDialogs &dialogs) { AddBinding(dialogs); }
  void DeleteBindingFromMenu(ExportDialogs &dialogs);
  // Key released in the list: Insert adds, Delete deletes, only without
  // Shift, Ctrl or Alt.
  void HandleBindingsKey(ExportDialogs &dialogs, uint16_t key, ShiftState shift);

  // ---- Rubricator and metadata document ----
  // Fills rubricator_ from "LOM_rubricator.xml" or raises; taxa nested
  // deeper than exporter::RubricatorPicker::MaxTaxonDepth are refused here already.
  void LoadRubricator();
  // The metadata text: the template "LOM_resource.xml" with its
  // placeholders filled in, under a new identifier or the one given.
  std::string BuildResourceXml() const;
  std::string BuildResourceXml(const std::string &guid) const;
  // The classification blocks of all bindings, in list order.
  std::string BuildClassificationXml() const;
  // A new 36-character GUID text.
  static std::string NewResourceGuid();
  // The current month's date text, e.g. "2009-03-01 12:00:00 +03:00".
  static std::string GetDateText();
  static std::string DateText(int year, int month);
  // The template with its seven placeholders replaced in order, the
  // entered values escaped for XML.
  std::string FillResourceTemplate(const std::string &templateText, const std::string &guid,
                                   const std::string &date) const;

private:
  void AppendBinding(const RubricatorItem &item, const std::string &line);

  std::string title_;
  std::string author_;
  std::string appFolder_;
  std::string description_;
  RubricatorInfo rubricator_;
  std::vector<RubricatorItem> bindings_;
  std::vector<std::string> lines_;
  int itemIndex_ = -1;
  bool deleteEnabled_ = false;
};

} // namespace tavrin::exporter
