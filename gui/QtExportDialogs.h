// The export's dialogs on screen: the card attributes dialog, the rubricator
// item selection dialog and their message boxes. The rules live in the
// export's logic classes; these windows only show their state and pass the
// user's actions on.
#pragma once

#include "ExportDialogs.h"
#include "RuvTypes.h"

class QWidget;
class TFormAttributesEditor;

class TQtExportDialogs : public IExportDialogs {
public:
  // Boxes get ApplicationTitle as their caption.
  TQtExportDialogs(QWidget *parent, const WideString &applicationTitle)
      : FParent(parent), FApplicationTitle(applicationTitle) {}

  // Shows the attributes dialog modally: true when closed with OK. The
  // entered texts reach the editor whatever the result.
  bool ShowAttributesEditor(TFormAttributesEditor &editor);

  int ShowSelectRubrItem(TFormSelectRubrItem &form) override;
  bool Confirm(const AnsiString &text) override;
  void ShowMessage(const AnsiString &text) override;

private:
  QWidget *FParent;
  WideString FApplicationTitle;
};
