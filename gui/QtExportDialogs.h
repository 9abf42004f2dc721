// The export's dialogs on screen: the card attributes dialog, the rubricator
// item selection dialog and their message boxes. The rules live in the
// export's logic classes; these windows only show their state and pass the
// user's actions on.
#pragma once

#include "ExportDialogs.h"
#include "Errors.h"

class QWidget;
namespace tavrin::exporter {
class AttributesEditor;
} // namespace tavrin::exporter

namespace tavrin::gui {

class QtExportDialogs : public exporter::ExportDialogs {
public:
  // Boxes get ApplicationTitle as their caption.
  QtExportDialogs(QWidget *parent, const std::u16string &applicationTitle)
      : parent_(parent), applicationTitle_(applicationTitle) {}

  // Shows the attributes dialog modally: true when closed with OK. The
  // entered texts reach the editor whatever the result.
  bool ShowAttributesEditor(exporter::AttributesEditor &editor);

  int ShowRubricatorPicker(exporter::RubricatorPicker &form) override;
  bool Confirm(const std::string &text) override;
  void ShowMessage(const std::string &text) override;

private:
  QWidget *parent_;
  std::u16string applicationTitle_;
};

} // namespace tavrin::gui
