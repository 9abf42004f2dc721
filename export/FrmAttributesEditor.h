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
#include "FrmSelectRubrItem.h"
#include "RuvTypes.h"
#include "XmlNode.h"

// The loaded rubricator.
struct TRubricatorDescription {
  IXmlNode TaxonRoot;  // root taxon of the chosen classification
  AnsiString Title;    // the rubricator's title
  AnsiString Guid;     // its identifier text
};

class TFormAttributesEditor {
public:
  static constexpr const char *CaptionText = "Атрибуты карты";
  static constexpr const char *RubricatorFaultText =
      "Некорректная структура рубрикатора. Обратитесь к поставщику ЦОР.";
  static constexpr const char *DeleteConfirmationText = "Вы уверены что хотите удалить привязку к рубрикатору?";
  static constexpr const char *AddHintText = "Добавить привязку к рубрикатору";
  static constexpr const char *DeleteHintText = "Удалить привязку к рубрикатору";
  // The 33 characters that stand for the package size.
  static constexpr const char *SizeMarker = "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!";
  // The classification block (334 bytes, CR LF after every line).
  static const AnsiString ClassificationTemplate;

  // Keys of the binding list and their modifiers.
  static constexpr uint16_t VK_INSERT = 45;
  static constexpr uint16_t VK_DELETE = 46;
  using TShiftState = unsigned;
  static constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;

  // Reads the rubricator (LoadRubricator) or raises. Support files are
  // looked up in the current folder, then in AppFolder.
  explicit TFormAttributesEditor(const AnsiString &appFolder = TExportSupport::ExecutableFolder());
  TFormAttributesEditor(const TFormAttributesEditor &) = delete;
  TFormAttributesEditor &operator=(const TFormAttributesEditor &) = delete;

  // ---- Entry fields (8-bit, ANSI code page) ----
  AnsiString eTitle;
  AnsiString eAuthor;
  // The description as a multi-line edit holds it: lines joined by CR LF.
  // Setting it turns every other line break (LF, CR) into CR LF.
  const AnsiString &memDescription() const { return FDescription; }
  void SetDescription(const AnsiString &text);

  // ---- Binding list ----
  const std::vector<TRubrItem> &RubrItems() const { return FRubrItems; }
  // Lines of lbRubricators: the titles of the bindings, in their order.
  const std::vector<AnsiString> &RubricatorLines() const { return FLines; }
  // Selected line, -1 for none.
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int index);

  const TRubricatorDescription &Rubricator() const { return FRubricator; }
  const AnsiString &AppFolder() const { return FAppFolder; }

  // ---- Actions ----
  // Add: choose an item in the selection dialog and append it as a binding,
  // selecting its new line. Always enabled.
  void actAddRubrItemExecute(IExportDialogs &dialogs);
  // Delete: after confirmation, remove the selected binding and select the
  // line that took its place, else the last line, else nothing.
  void actDeleteRubrItemExecute(IExportDialogs &dialogs);
  // Enables the delete action exactly while a line is selected.
  void actDeleteRubrItemUpdate() { FDeleteEnabled = FItemIndex >= 0; }
  bool DeleteEnabled() const { return FDeleteEnabled; }
  // Runs an action as the action framework does: update, then execute when
  // enabled. These are what the buttons call.
  void ExecuteAddRubrItem(IExportDialogs &dialogs) { actAddRubrItemExecute(dialogs); }
  void ExecuteDeleteRubrItem(IExportDialogs &dialogs);
  // Key released in the list: Insert adds, Delete deletes, only without
  // Shift, Ctrl or Alt.
  void lbRubricatorsKeyUp(IExportDialogs &dialogs, uint16_t key, TShiftState shift);

  // ---- Rubricator and metadata document ----
  // Fills FRubricator from "LOM_rubricator.xml" or raises; taxa nested
  // deeper than TFormSelectRubrItem::MaxTaxonDepth are refused here already.
  void LoadRubricator();
  // The metadata text: the template "LOM_resource.xml" with its
  // placeholders filled in.
  AnsiString BuildResourceXml() const;
  // The classification blocks of all bindings, in list order.
  AnsiString BuildClassificationXml() const;
  // A new 36-character GUID text.
  static AnsiString NewResourceGuid();
  // The current month's date text, e.g. "2009-03-01 12:00:00 +03:00".
  static AnsiString GetDateText();
  static AnsiString DateText(int year, int month);
  // The template with its seven placeholders replaced in order, the
  // entered values escaped for XML.
  AnsiString FillResourceTemplate(const AnsiString &templateText, const AnsiString &guid,
                                  const AnsiString &date) const;

private:
  void AppendBinding(const TRubrItem &item);

  AnsiString FAppFolder;
  AnsiString FDescription;
  TRubricatorDescription FRubricator;
  std::vector<TRubrItem> FRubrItems;
  std::vector<AnsiString> FLines;
  int FItemIndex = -1;
  bool FDeleteEnabled = false;
};
