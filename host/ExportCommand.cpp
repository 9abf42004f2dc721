// The package export: the card as a learning-resource ZIP package.
#include "AttributesEditor.h"
#include "CardHost.h"
#include "FileOps.h"
#include "PackageExport.h"
#include "Platform.h"

namespace tavrin::host {

void CardHost::ExportPackage(const std::u16string &fileName, const std::u16string &data) {
  // A movie given on the command line lies in the card's folder, which is
  // the folder the export looks in: it is stored under its file name.
  const std::string movie = movieFile_.empty() ? movie_ : files::ExtractFileName(movieFile_, true);
  // A data file named like the package's own entries and reading the
  // rubricator may fail here: nothing is shown or written then.
  exporter::CheckDataFileName(fileName, movie);
  exporter::AttributesEditor editor(AppPath());
  if (!window_.ShowAttributesEditor(editor)) return;
  exporter::PackageOptions options;
  options.WebPlayer = webPlayer_;
  options.Scorm = scorm_;
  options.SettingsFile = iniFileName_;
  options.Progress = [this](const std::string &entry, int percent) {
    window_.ShowProgress(u"Сохранение пакета: " + os::MultiByteToWide(os::CP_UTF8, entry), percent);
  };
  // The progress display ends however the writing ends.
  struct EndProgress {
    HostWindow &window;
    ~EndProgress() { window.ShowProgress(std::u16string(), -1); }
  } endProgress{window_};
  const exporter::PackageResult result = exporter::WritePackage(editor, fileName, data, movie, AppPath(), options);
  // The package is complete but for these: say so instead of pretending.
  const std::string message = result.Message();
  if (!message.empty()) window_.ShowMessage(os::MultiByteToWide(os::GetACP(), message));
}

} // namespace tavrin::host
