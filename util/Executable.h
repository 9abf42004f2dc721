// Where the running executable lies.
#pragma once

#include "Errors.h"

namespace tavrin::files {

// Full file name of the executable, each component in its stored letter
// case ('/'-separated on POSIX). Computed once, then cached.
std::string GetAppFileName();
// Its folder, with a trailing delimiter ('/' on POSIX). Cached likewise.
std::string GetAppPath();

} // namespace tavrin::files
