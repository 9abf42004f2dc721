// Helpers of the package export: where its support files are found, texts
// of the program in the ANSI code page, and XML escaping of inserted values.
#pragma once

#include "Errors.h"

namespace tavrin::exporter {

// The support files, supplied with the program.
inline constexpr const char *RubricatorFileName = "LOM_rubricator.xml";
inline constexpr const char *ResourceFileName = "LOM_resource.xml";
inline constexpr const char *ManifestFileName = "imsmanifest.xml";

// The executable's folder with a trailing separator.
std::string ExecutableFolder();
// Where an installed program keeps the support files: the folder support/
// beside the executable where there is one (the Windows archive), else
// share/tavrin/support under its prefix, found from the executable's folder
// (bin/); with a trailing '/', empty when the executable is unknown.
std::string InstalledSupportFolder();
// Where a support file is taken from: the current folder when the file is
// there, else AppFolder (the card's folder, with or without a trailing
// delimiter) when it is there, else InstalledFolder when it is there;
// otherwise the bare name, so that opening it reports the current folder's
// path.
std::string FindSupportFile(const std::string &name, const std::string &appFolder,
                            const std::string &installedFolder = InstalledSupportFolder());
// True when Path names an existing file that is not a folder.
bool IsFile(const std::string &path);

// A UTF-8 text of the program (a literal of the source) in the ANSI code
// page, as messages and exceptions carry it.
std::string Ansi(std::string_view utf8);
// Text with the five XML markup characters replaced by their entity
// references, so that it can stand in element content or in a quoted
// attribute value. Every other byte stays, which is safe for UTF-8 and
// for the single-byte code pages alike.
std::string XmlEscape(std::string_view text);
// 8-bit text in the ANSI code page as UTF-8 (unchanged when the page is
// UTF-8), for documents and archive names, which are UTF-8.
std::string Utf8FromAnsi(std::string_view ansi);

} // namespace tavrin::exporter
