// What the export's dialogs need of the user interface: the modal show of
// the item selection dialog, the confirmation box and the simple message
// box. The desktop program answers with real windows; the console host and
// the tests answer with their own implementations.
#pragma once

#include "Errors.h"

namespace tavrin::exporter {

class RubricatorPicker;

class ExportDialogs {
public:
  // Modal results of a dialog.
  static constexpr int kNoResult = 0;
  static constexpr int kAccepted = 1;
  static constexpr int kCancelled = 2;

  virtual ~ExportDialogs() = default;

  // Shows the item selection dialog modally and returns its modal result.
  // The view closes the dialog through exporter::RubricatorPicker::CloseModal (OK
  // button, Enter, double click) or with kCancelled (Cancel, Escape, close
  // box); a close that the dialog refuses keeps it open.
  virtual int ShowRubricatorPicker(RubricatorPicker &form) = 0;
  // A message box with a confirmation icon and the buttons OK and Cancel:
  // true when the user answered OK. Text: 8-bit, ANSI code page.
  virtual bool Confirm(const std::string &text) = 0;
  // The simple message box: one OK button, no icon.
  virtual void ShowMessage(const std::string &text) = 0;
};

} // namespace tavrin::exporter
