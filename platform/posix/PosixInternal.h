// Helpers shared by the POSIX sources of the operating-system layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "NameRules.h"

namespace tavrin::os::detail {

// Two names equal when case is ignored (os::FoldCase).
bool SameNameIgnoreCase(std::string_view a, std::string_view b);
// Takes the share-mode markers of a new open of a regular file and checks
// those of the file's other opens (see PosixFile.cpp). AccessMode is the
// open's O_RDONLY, O_WRONLY or O_RDWR. Returns 0 or the Windows error code.
uint32_t ApplyShareMode(int fd, int accessMode, uint32_t access, uint32_t shareMode);
// The error for a path that is there but cannot be opened or replaced as a
// file: 5 for a folder, 50 for a pipe, a device or a socket; 0 for a regular
// file.
uint32_t NotAFileError(mode_t mode);
// Sets the last error from errno, keeping errno for LastErrorMessage.
void SetLastErrno(int err);
// Sets the last error from errno; returns false for chaining.
bool FailErrno(int err);
bool Fail(uint32_t code);

// Reading files to their end (see "Files of unknown size" in Platform.h).
// True when the system cannot tell how long the file of this type and
// size is: anything but a regular file, and a regular file of size 0.
bool SizeUnknown(mode_t mode, off_t size);
// Makes reads of Fd return at once when there is no data.
void SetNonBlocking(int fd);
// Reads Fd from its position to the end of the data, handing each piece to
// Sink, which returns false (with the last error set) to stop. A read that
// would block ends the data: a descriptor set non-blocking on a file that
// has nothing more yet. More than Limit bytes (when Limit is not negative)
// fail with ERROR_FILE_TOO_LARGE before the excess reaches Sink. True at the
// end of the data; false with the last error set.
bool ReadToEnd(int fd, int64_t limit, const std::function<bool(const char *data, size_t size)> &sink);

} // namespace tavrin::os::detail
