// Where the running executable lies.
#pragma once

#include "RuvTypes.h"

class TRuvOSUtil {
public:
  TRuvOSUtil() = delete;
  // Full file name of the executable, each component in its stored letter
  // case ('/'-separated on POSIX). Computed once, then cached.
  static AnsiString GetAppFileName();
  // Its folder, with a trailing delimiter ('/' on POSIX). Cached likewise.
  static AnsiString GetAppPath();
};
