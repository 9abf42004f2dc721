// Helpers shared by the POSIX sources of the operating-system layer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrin::os::detail {

// UTF-8 text case-folded to UTF-16 by os::FoldCase (ill-formed bytes kept
// as U+FFFD).
std::u16string FoldCase(std::string_view utf8);
// The same folding as UTF-8 bytes: a sort key compared with memcmp.
std::string FoldCaseKey(std::string_view utf8);
// Two names equal when case is ignored (os::FoldCase).
bool SameNameIgnoreCase(std::string_view a, std::string_view b);
// Windows name-mask rules, case-insensitive: '*' any run, '?' one
// character; '*' and '*.*' match every name; a mask ending in '.*' also
// matches the name without an extension, one ending in '.' a name that has
// no '.'.
bool MatchesNameMask(std::string_view name, std::string_view mask);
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

} // namespace tavrin::os::detail
