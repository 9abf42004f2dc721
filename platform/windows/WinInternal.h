// Helpers shared by the Windows sources of the operating-system layer.
//
// windows.h defines many of the names Platform.h declares (CreateFile,
// ERROR_SUCCESS, GENERIC_READ, ...) as macros. This header includes it
// first and then removes those macros, so that the names mean the os::
// functions and constants (which have the Windows values); the Win32
// functions are called by their W names (::CreateFileW).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CP_UTF8
#undef CREATE_ALWAYS
#undef CREATE_NEW
#undef CopyFile
#undef CreateProcess
#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef ERROR_ACCESS_DENIED
#undef ERROR_ALREADY_EXISTS
#undef ERROR_DIRECTORY
#undef ERROR_DIR_NOT_EMPTY
#undef ERROR_DISK_FULL
#undef ERROR_FILENAME_EXCED_RANGE
#undef ERROR_FILE_EXISTS
#undef ERROR_FILE_NOT_FOUND
#undef ERROR_FILE_TOO_LARGE
#undef ERROR_GEN_FAILURE
#undef ERROR_HANDLE_DISK_FULL
#undef ERROR_INVALID_HANDLE
#undef ERROR_INVALID_NAME
#undef ERROR_INVALID_PARAMETER
#undef ERROR_LOCK_VIOLATION
#undef ERROR_NOT_ENOUGH_MEMORY
#undef ERROR_NOT_SAME_DEVICE
#undef ERROR_NOT_SUPPORTED
#undef ERROR_NO_MORE_FILES
#undef ERROR_PATH_NOT_FOUND
#undef ERROR_SHARING_VIOLATION
#undef ERROR_SUCCESS
#undef ERROR_TOO_MANY_OPEN_FILES
#undef ERROR_WRITE_PROTECT
#undef FILE_ATTRIBUTE_ARCHIVE
#undef FILE_ATTRIBUTE_DIRECTORY
#undef FILE_ATTRIBUTE_HIDDEN
#undef FILE_ATTRIBUTE_NORMAL
#undef FILE_ATTRIBUTE_READONLY
#undef FILE_ATTRIBUTE_SYSTEM
#undef FILE_BEGIN
#undef FILE_CURRENT
#undef FILE_END
#undef FILE_SHARE_DELETE
#undef FILE_SHARE_READ
#undef FILE_SHARE_WRITE
#undef FindFirstFile
#undef FindNextFile
#undef GENERIC_READ
#undef GENERIC_WRITE
#undef GetCurrentDirectory
#undef GetDriveType
#undef GetFileAttributes
#undef GetFullPathName
#undef GetModuleFileName
#undef GetTempFileName
#undef GetTempPath
#undef INVALID_FILE_ATTRIBUTES
#undef MoveFile
#undef OPEN_ALWAYS
#undef OPEN_EXISTING
#undef RemoveDirectory
#undef STD_ERROR_HANDLE
#undef STD_INPUT_HANDLE
#undef STD_OUTPUT_HANDLE
#undef SetCurrentDirectory
#undef SetFileAttributes
#undef TRUNCATE_EXISTING

#include <cstdint>
#include <string>
#include <string_view>

#include "NameRules.h"
#include "Platform.h"

namespace tavrin::os::detail {

// UTF-8 and UTF-16 (ill-formed input becomes U+FFFD).
std::wstring ToWide(std::string_view utf8);
std::string ToUtf8(std::wstring_view wide);
// A path for the W functions: UTF-16, '/' made '\'.
std::wstring WidePath(std::string_view path);

// The last error from a code; Fail returns false for chaining.
bool Fail(uint32_t code);
// The last error from the Win32 call that just failed.
bool FailSystem();
void SetLastSystemError();

// Descriptors are the C runtime's, over the files' handles.
HANDLE HandleOf(int fd);
// A descriptor for Handle, which it then owns; -1 (the handle closed) when
// the runtime has no descriptor left.
int DescriptorOf(HANDLE handle);

// True when the two paths name one file.
bool SameFilePath(const std::wstring &a, const std::wstring &b);

// Seconds since 1970-01-01 UTC of a file time.
int64_t UnixTime(const FILETIME &time);

} // namespace tavrin::os::detail
