// Path rules, existence tests and file operations.
//
// '\' and '/' both delimit on input; delimiters this class generates are
// '\' (the operating-system layer turns them into '/'). 8-bit paths are
// UTF-8 and reach the file system unchanged. Nothing here raises for a
// missing file or a refused system call: results tell.
#pragma once

#include <cstdint>
#include <functional>

#include "Streams.h"
#include "Errors.h"
#include "StringList.h"

namespace tavrin::files {

// File attribute bits.
constexpr uint32_t faReadOnly = 0x01;
constexpr uint32_t faHidden = 0x02;
constexpr uint32_t faSysFile = 0x04;
constexpr uint32_t faVolumeID = 0x08;
constexpr uint32_t faDirectory = 0x10;
constexpr uint32_t faArchive = 0x20;
constexpr uint32_t faAnyFile = 0x3F;
constexpr uint32_t faNormal = 0x80;

// True for '/' and '\'.
bool IsPathDelimiter(char16_t C);

// Called by EnumFiles with a full file name and the caller's value; returns
// Stop (true ends the enumeration).
using EnumFilesCallback = std::function<bool(const std::string &FileName, int32_t UserValue)>;

// ---- Path forms ----
// Absolute: starts with '/' or '\', or has ':' as its second character.
bool IsRelativePath(const std::string &Path);
bool IsRelativePath(const std::u16string &Path);
bool IsAbsolutePath(const std::string &Path);
// Appends Delimiter unless the path ends in '/', ':' or '\'. The 8-bit
// form appends it to an empty path too; the wide form does not.
std::string IncludeTrailingDelimiter(const std::string &Path, char Delimiter = '\\');
std::u16string IncludeTrailingDelimiter(const std::u16string &Path, char16_t Delimiter = u'\\');
// Removes every trailing '\' and '/', never ':'.
std::string ExcludeTrailingDelimiter(const std::string &Path);
std::u16string ExcludeTrailingDelimiter(const std::u16string &Path);
bool EndsWithDelimiter(const std::string &Path);
// Up to and including the last '\' or '/'; empty when there is none.
std::string ExtractPath(const std::string &Path);
// After the last delimiter; without KeepExtension, cut at the last '.'.
std::string ExtractFileName(const std::string &Path, bool KeepExtension);
// Extension of the last component, with or without its dot.
std::string ExtractFileExt(const std::string &Path, bool WithDot);
// Relative when Relative is relative and Base is not empty:
// IncludeTrailingDelimiter(Base, '\') + Relative; else Relative (Base
// when Relative is empty). Dot segments are kept.
std::string CombinePath(const std::string &Base, const std::string &Relative);
std::u16string CombinePath(const std::u16string &Base, const std::u16string &Relative);
// Full path with each existing component in its stored letter case. On
// POSIX the result is the native '/'-separated path (no drive part).
std::string ExpandLongFileName(const std::string &Path);

// ---- Existence ----
bool FileExists(const std::string &FileName);
// '\' or '/' alone, '.' and '..' exist; drive forms ('C:', 'C:\') name no
// folder here; anything else is looked up.
bool DirectoryExists(const std::string &Path);
bool DirectoryExists(const std::u16string &Path);

// ==== File operations and normalisation (implemented in FileOps.cpp;
// ==== the owner of that file maintains this block) ====
// '/' -> '\'.
std::string ToBackslashes(const std::string &Path);
// Folds '.' and '..' segments; joins with Delimiter.
std::u16string NormalizePath(const std::u16string &Path, char16_t Delimiter);
// Makes every missing folder of Path, whatever the length of its name.
// True when the folder exists afterwards; the root always does, and a
// drive form ('C:\x') names no folder here and is not made.
bool ForceDirectories(const std::string &Path);
// 0 on success, otherwise the system error code.
uint32_t SetAttributes(const std::string &FileName, uint32_t Attributes);
bool CopyFile(const std::string &Source, const std::string &Target, bool UseShell, bool FailIfExists);
bool ShellFileOperation(const std::string &Source, const std::string &Target, void *Window, uint16_t Flags,
                        uint32_t FunctionCode);
// Count of entries found under PathWithMask ('dir\*.*').
int32_t EnumFiles(const std::string &PathWithMask, uint32_t Attributes, EnumFilesCallback Callback, int32_t UserValue,
                  bool Recursive);
// Count of files found.
int32_t CopyDirectory(const std::string &Source, const std::string &Target, bool Recursive);
// Deletes the folder and everything in it. Symbolic links, Path itself
// included, are removed as links: what they point to is never touched.
bool DeleteDirectory(const std::string &Path);
bool MatchesMask(const std::string &FileName, const std::string &Mask, bool CaseSensitive);
bool MatchesMasks(const std::string &FileName, const text::StringList &Masks, bool CaseSensitive);
// ==== end of the file operations block ====

} // namespace tavrin::files
