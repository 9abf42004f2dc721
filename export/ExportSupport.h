// Helpers of the package export: where its support files are found, texts
// of the program in the ANSI code page, and XML escaping of inserted values.
#pragma once

#include "RuvTypes.h"

class TExportSupport {
public:
  TExportSupport() = delete;

  // The support files, supplied with the program.
  static constexpr const char *RubricatorFileName = "LOM_rubricator.xml";
  static constexpr const char *ResourceFileName = "LOM_resource.xml";
  static constexpr const char *ManifestFileName = "imsmanifest.xml";

  // The executable's folder with a trailing '/'.
  static AnsiString ExecutableFolder();
  // Where a support file is taken from: the current folder when the file is
  // there, else AppFolder (the executable's folder, with or without a
  // trailing delimiter) when it is there; otherwise the bare name, so that
  // opening it reports the current folder's path.
  static AnsiString FindSupportFile(const AnsiString &name, const AnsiString &appFolder);
  // True when Path names an existing file that is not a folder.
  static bool IsFile(const AnsiString &path);

  // A UTF-8 text of the program (a literal of the source) in the ANSI code
  // page, as messages and exceptions carry it.
  static AnsiString Ansi(std::string_view utf8);
  // Text with the five XML markup characters replaced by their entity
  // references, so that it can stand in element content or in a quoted
  // attribute value. Every other byte stays, which is safe for UTF-8 and
  // for the single-byte code pages alike.
  static AnsiString XmlEscape(std::string_view text);
};
