// The package export: the card as a learning-resource ZIP package.
#include "AttributesEditor.h"
#include "CardHost.h"
#include "PackageExport.h"
#include "Platform.h"

namespace tavrin::host {

void CardHost::ExportPackage(const std::u16string &fileName, const std::u16string &data) {
  // Reading the rubricator may fail here: nothing is shown or written then.
  exporter::AttributesEditor editor(AppPath());
  if (!window_.ShowAttributesEditor(editor))
    return;
  std::vector<std::string> missing = exporter::WritePackage(editor, fileName, data, movie_, AppPath());
  // The package is complete but for these: say so instead of pretending.
  if (!missing.empty())
    window_.ShowMessage(os::MultiByteToWide(os::GetACP(), exporter::MissingFilesMessage(missing)));
}

}  // namespace tavrin::host
