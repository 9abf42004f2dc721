// Path rules, existence tests and file operations.
//
// '\' and '/' both delimit on input; delimiters this class generates are
// '\' (the operating-system layer turns them into '/'). 8-bit paths are
// UTF-8 and reach the file system unchanged. Nothing here raises for a
// missing file or a refused system call: results tell.
#pragma once

#include <cstdint>
#include <functional>

#include "RuvClasses.h"
#include "RuvTypes.h"
#include "RuvStringList.h"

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
bool IsPathDelimiter(WideChar C);

// Called by EnumFiles with a full file name and the caller's value; returns
// Stop (true ends the enumeration).
using TEnumFilesEvent = std::function<bool(const AnsiString &FileName, int32_t UserValue)>;

class TRuvFileUtil {
public:
  TRuvFileUtil() = delete;

  // ---- Path forms ----
  // Absolute: starts with '/' or '\', or has ':' as its second character.
  static bool IsRelativePath(const AnsiString &Path);
  static bool IsRelativePath(const WideString &Path);
  static bool IsAbsolutePath(const AnsiString &Path);
  // Appends Delimiter unless the path ends in '/', ':' or '\'. The 8-bit
  // form appends it to an empty path too; the wide form does not.
  static AnsiString IncludeTrailingDelimiter(const AnsiString &Path, char Delimiter = '\\');
  static WideString IncludeTrailingDelimiter(const WideString &Path, WideChar Delimiter = u'\\');
  // Removes every trailing '\' and '/', never ':'.
  static AnsiString ExcludeTrailingDelimiter(const AnsiString &Path);
  static WideString ExcludeTrailingDelimiter(const WideString &Path);
  static bool EndsWithDelimiter(const AnsiString &Path);
  // Up to and including the last '\' or '/'; empty when there is none.
  static AnsiString ExtractPath(const AnsiString &Path);
  // After the last delimiter; without KeepExtension, cut at the last '.'.
  static AnsiString ExtractFileName(const AnsiString &Path, bool KeepExtension);
  // Extension of the last component, with or without its dot.
  static AnsiString ExtractFileExt(const AnsiString &Path, bool WithDot);
  // Relative when Relative is relative and Base is not empty:
  // IncludeTrailingDelimiter(Base, '\') + Relative; else Relative (Base
  // when Relative is empty). Dot segments are kept.
  static AnsiString CombinePath(const AnsiString &Base, const AnsiString &Relative);
  static WideString CombinePath(const WideString &Base, const WideString &Relative);
  // Full path with each existing component in its stored letter case. On
  // POSIX the result is the native '/'-separated path (no drive part).
  static AnsiString ExpandLongFileName(const AnsiString &Path);

  // ---- Existence ----
  static bool FileExists(const AnsiString &FileName);
  // '\' or '/' alone, '.' and '..' exist; drive forms ('C:', 'C:\') name no
  // folder here; anything else is looked up.
  static bool DirectoryExists(const AnsiString &Path);
  static bool DirectoryExists(const WideString &Path);

  // ==== File operations and normalisation (implemented in RuvFileOps.cpp;
  // ==== the owner of that file maintains this block) ====
  // '/' -> '\'.
  static AnsiString ToBackslashes(const AnsiString &Path);
  // Folds '.' and '..' segments; joins with Delimiter.
  static WideString NormalizePath(const WideString &Path, WideChar Delimiter);
  // Makes every missing folder of Path, whatever the length of its name.
  // True when the folder exists afterwards; the root always does, and a
  // drive form ('C:\x') names no folder here and is not made.
  static bool ForceDirectories(const AnsiString &Path);
  // 0 on success, otherwise the system error code.
  static uint32_t SetAttributes(const AnsiString &FileName, uint32_t Attributes);
  static bool CopyFile(const AnsiString &Source, const AnsiString &Target, bool UseShell, bool FailIfExists);
  static bool ShellFileOperation(const AnsiString &Source, const AnsiString &Target, void *Window,
                                 uint16_t Flags, uint32_t FunctionCode);
  // Count of entries found under PathWithMask ('dir\*.*').
  static int32_t EnumFiles(const AnsiString &PathWithMask, uint32_t Attributes, TEnumFilesEvent Callback,
                           int32_t UserValue, bool Recursive);
  // Count of files found.
  static int32_t CopyDirectory(const AnsiString &Source, const AnsiString &Target, bool Recursive);
  // Deletes the folder and everything in it. Symbolic links, Path itself
  // included, are removed as links: what they point to is never touched.
  static bool DeleteDirectory(const AnsiString &Path);
  static bool MatchesMask(const AnsiString &FileName, const AnsiString &Mask, bool CaseSensitive);
  static bool MatchesMasks(const AnsiString &FileName, const TStringList &Masks, bool CaseSensitive);
  // ==== end of the file operations block ====
};
