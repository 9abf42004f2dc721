// The package export: the card as a learning-resource ZIP package.
#include "AttributesEditor.h"
#include "CardHost.h"
#include "FileOps.h"
#include "PackageExport.h"
#include "Platform.h"

namespace tavrin::host {

void CardHost::ExportPackage(const std::u16string &fileName, const std::u16string &data) {
  // Reading the rubricator may fail here: nothing is shown or written then.
  exporter::AttributesEditor editor(AppPath());
  if (!window_.ShowAttributesEditor(editor)) return;
  // A movie given on the command line lies in the card's folder, which is
  // the folder the export looks in: it is stored under its file name.
  const std::string movie = movieFile_.empty() ? movie_ : files::ExtractFileName(movieFile_, true);
  std::vector<std::string> missing = exporter::WritePackage(editor, fileName, data, movie, AppPath());
  // The package is complete but for these: say so instead of pretending.
  if (!missing.empty()) window_.ShowMessage(os::MultiByteToWide(os::GetACP(), exporter::MissingFilesMessage(missing)));
}

} // namespace tavrin::host
