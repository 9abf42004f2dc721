// Writing the learning-resource package: a ZIP archive beside the card's
// data file holding the metadata document, the manifest, the movie and the
// card's data text.
#pragma once

#include <vector>

#include "FrmAttributesEditor.h"
#include "RuvTypes.h"

class TPackageExport {
public:
  TPackageExport() = delete;

  static constexpr const char *MissingFileText = "Пакет сохранён без файла \"%s\"";

  // The archive's name: FileName with its extension, the part from the last
  // '.' that no delimiter ('\', '/', ':') follows, replaced by ".zip", or
  // ".zip" appended when it has none.
  static AnsiString ArchiveName(const AnsiString &fileName);

  // Writes the package of a confirmed attributes dialog. FileName and Data
  // are the card's data file name and data text as the movie passed them;
  // Movie is the raw Movie setting, resolved against AppFolder (the
  // executable's folder) when relative. The manifest is looked up in the
  // current folder, then in AppFolder. Entries in this order:
  //   "LOM_resource.xml"  the editor's metadata text, bytes unchanged;
  //   "imsmanifest.xml"   the manifest file;
  //   Movie               the movie file;
  //   FileName            FF FE and Data in UTF-16 little-endian.
  // Returns the stored names of the files that could not be added (the
  // manifest, the movie), in that order.
  static std::vector<AnsiString> WritePackage(const TFormAttributesEditor &editor, const WideString &fileName,
                                              const WideString &data, const AnsiString &movie,
                                              const AnsiString &appFolder);

  // One line "Пакет сохранён без файла "NAME"" per missing file, joined by
  // line breaks; empty for none.
  static AnsiString MissingFilesMessage(const std::vector<AnsiString> &missing);
};
