// Files a program carries inside its executable: a ZIP archive appended to
// it (the web player and the export's support files of the single-file
// Windows program). They are unpacked once into a folder of their own in
// the user's cache and used from there.
#pragma once

#include <string>

namespace tavrin::zip {

// Unpacks the archive at the end of File (a path in UTF-8) into a folder
// below CacheFolder named after the archive's contents, once: the folder
// appears whole (unpacked beside it, then renamed into place), so one that
// is there is used as it is, also by a second instance starting at the same
// time; what runs ended midway left beside it is removed. Returns the
// folder with a trailing separator; empty when File carries no archive, or
// with Error set when it could not be unpacked.
std::string UnpackCarriedFiles(const std::string &file, const std::string &cacheFolder, std::string &error);

// The folder that holds the program's own files (web/, support/): the
// executable's when they lie beside it, else the files carried by the
// executable, or by the main program (tavrin.exe) beside it, unpacked into
// the user's cache; else the executable's folder all the same. With a
// trailing separator; worked out once.
const std::string &ProgramFilesFolder();

} // namespace tavrin::zip
