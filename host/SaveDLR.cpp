// The package export: the card as a learning-resource ZIP package.
#include "FrmAttributesEditor.h"
#include "FrmMain.h"
#include "PackageExport.h"
#include "Platform.h"

void TTavrinMain::SaveDLR(const WideString &fileName, const WideString &data) {
  // Reading the rubricator may fail here: nothing is shown or written then.
  TFormAttributesEditor editor(AppPath());
  if (!Window.ShowAttributesEditor(editor))
    return;
  std::vector<AnsiString> missing = TPackageExport::WritePackage(editor, fileName, data, FMovie, AppPath());
  // The package is complete but for these: say so instead of pretending.
  if (!missing.empty())
    Window.ShowMessage(os::MultiByteToWide(os::GetACP(), TPackageExport::MissingFilesMessage(missing)));
}
