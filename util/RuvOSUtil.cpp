#include "RuvOSUtil.h"

#include "Platform.h"
#include "RuvFileUtil.h"

namespace {
// Filled on first use; the program calls these from its one GUI thread.
AnsiString appFileName;
AnsiString appPath;
}  // namespace

AnsiString TRuvOSUtil::GetAppFileName() {
  if (appFileName.empty()) appFileName = TRuvFileUtil::ExpandLongFileName(os::GetModuleFileName());
  return appFileName;
}

AnsiString TRuvOSUtil::GetAppPath() {
  if (appPath.empty()) appPath = TRuvFileUtil::ExtractPath(GetAppFileName());
  return appPath;
}
