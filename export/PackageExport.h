// Writing the learning-resource package: a ZIP archive beside the card's
// data file holding the metadata document, the manifest, the movie and the
// card's data text.
#pragma once

#include <vector>

#include "AttributesEditor.h"
#include "Errors.h"

namespace tavrin::exporter {

inline constexpr const char *MissingFileText = "Пакет сохранён без файла \"%s\"";

// The archive's name: FileName with its extension, the part from the last
// '.' that no delimiter ('\', '/', ':') follows, replaced by ".zip", or
// ".zip" appended when it has none.
std::string ArchiveName(const std::string &fileName);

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
std::vector<std::string> WritePackage(const AttributesEditor &editor, const std::u16string &fileName,
                                      const std::u16string &data, const std::string &movie,
                                      const std::string &appFolder);

// One line "Пакет сохранён без файла "NAME"" per missing file, joined by
// line breaks; empty for none.
std::string MissingFilesMessage(const std::vector<std::string> &missing);

} // namespace tavrin::exporter
