#include "Executable.h"

#include "Platform.h"
#include "FileOps.h"

namespace tavrin::files {

namespace {
// Filled on first use; the program calls these from its one GUI thread.
std::string appFileName;
std::string appPath;
} // namespace

std::string GetAppFileName() {
  if (appFileName.empty()) appFileName = ExpandLongFileName(os::GetModuleFileName());
  return appFileName;
}

std::string GetAppPath() {
  if (appPath.empty()) appPath = ExtractPath(GetAppFileName());
  return appPath;
}

} // namespace tavrin::files
