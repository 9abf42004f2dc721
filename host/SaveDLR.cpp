// The package export: the card as a learning-resource ZIP package.
#include "FrmMain.h"

void TTavrinMain::SaveDLR(const WideString &fileName, const WideString &data) {
  (void)fileName;
  (void)data;
}
