// The console window's attributes dialog of the package export.
#include "ConsoleHost.h"

bool TConsoleWindow::ShowAttributesEditor(TFormAttributesEditor &editor) {
  (void)editor;
  FHost.Emit({{"event", "AttributesDialog"}});
  return false;
}
