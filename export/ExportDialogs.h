// What the export's dialogs need of the user interface: the modal show of
// the item selection dialog, the confirmation box and the simple message
// box. The desktop program answers with real windows; the console host and
// the tests answer with their own implementations.
#pragma once

#include "RuvTypes.h"

class TFormSelectRubrItem;

class IExportDialogs {
public:
  // Modal results of a dialog.
  static constexpr int mrNone = 0;
  static constexpr int mrOk = 1;
  static constexpr int mrCancel = 2;

  virtual ~IExportDialogs() = default;

  // Shows the item selection dialog modally and returns its modal result.
  // The view closes the dialog through TFormSelectRubrItem::CloseModal (OK
  // button, Enter, double click) or with mrCancel (Cancel, Escape, close
  // box); a close that the dialog refuses keeps it open.
  virtual int ShowSelectRubrItem(TFormSelectRubrItem &form) = 0;
  // A message box with a confirmation icon and the buttons OK and Cancel:
  // true when the user answered OK. Text: 8-bit, ANSI code page.
  virtual bool Confirm(const AnsiString &text) = 0;
  // The simple message box: one OK button, no icon.
  virtual void ShowMessage(const AnsiString &text) = 0;
};
