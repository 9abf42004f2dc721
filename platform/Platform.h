// The operating-system layer: the few system services Tavrin needs, in the
// Windows terms the rest of the code speaks, implemented per system
// (posix/ now; a windows/ implementation can stand beside it). Nothing
// outside platform/posix/ includes a system header, but for the Qt program
// (gui/, player/qt/); scripts/check-boundary keeps it so. What tests need of
// the system beyond this and the standard library is in the test-support
// library platform/posix/testing/TestSystem.h.
//
// How Windows notions map on POSIX:
// - Paths are 8-bit UTF-8 texts. '\' and '/' both delimit on input; at this
//   boundary every '\' becomes '/'. There are no drive letters: 'C:' or
//   'C:\' names no existing folder.
// - Letter case: when a path does not exist as written, each missing
//   component is looked up case-insensitively (equal after FoldCase, below)
//   within its folder (the first match in byte order of the names when
//   several match) before the path is reported missing. ResolvePath() does
//   this; every call here that takes a path resolves it.
// - Attributes: faDirectory from the file type; faReadOnly when the owner has
//   no write permission; faHidden when the name begins with '.'; faSysFile
//   and faVolumeID never; faArchive on regular files. Setting faNormal (or
//   any set without faReadOnly) restores the owner's write permission.
// - Error codes: errno is mapped to the Windows codes (2, 3, 5, 18, 32, 33,
//   80, 87, 112, 145, 183, 267, ...); SysErrorMessage gives the system's text.
// - Code pages: the ANSI code page is the one set by SetAnsiCodePage (the
//   host sets it from the settings key Params.CodePage), else the locale's
//   character set (65001, UTF-8, on a modern system); the OEM page is the DOS
//   page paired with it (1251 -> 866, 1252 -> 850, ...) or 65001 when the
//   ANSI page is 65001. Conversions use ICU; characters a page lacks become
//   its default character.
// - File paths are never narrowed through the ANSI page: an 8-bit path is
//   UTF-8 and reaches the file system unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::os {

// ---- Error codes (Windows values) ----
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_PROTECT = 19;
constexpr uint32_t ERROR_GEN_FAILURE = 31; // any errno without a closer code
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_HANDLE_DISK_FULL = 39;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50; // not a regular file: a pipe, a device, a socket
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_FILE_TOO_LARGE = 223; // a file of unknown size goes on past what a read takes
constexpr uint32_t ERROR_DIRECTORY = 267;

uint32_t GetLastError();
void SetLastError(uint32_t code);
uint32_t ErrnoToError(int err);
// The system's message for a Windows error code (UTF-8, no trailing newline).
std::string SysErrorMessage(uint32_t code);
// The system's own reason for the last error (UTF-8, no trailing newline):
// the text of the failed system call's error, which is finer than the
// Windows code (many reasons share 31); SysErrorMessage(GetLastError())
// when no system call gave the last error.
std::string LastErrorMessage();

// ---- Paths ----
// '\' -> '/', nothing else changed.
std::string ToNative(std::string_view path);
// ToNative, then the case-insensitive lookup of missing components. Returns
// the native path with every existing component in its stored letter case;
// from the first component that cannot be found on, the rest stays as
// written (so 'cards\new.txt' names 'Cards/new.txt' when 'Cards' exists).
std::string ResolvePath(std::string_view path);
std::string GetCurrentDirectory(); // with no trailing '/'
// Full path of the running executable (/proc/self/exe).
std::string GetModuleFileName();
// Absolute, '.' and '..' folded, no symbolic links resolved.
std::string GetFullPathName(std::string_view path);

// ---- Attributes ----
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x02;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x04;
constexpr uint32_t FILE_ATTRIBUTE_VOLUME = 0x08;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

uint32_t GetFileAttributes(std::string_view path); // INVALID_FILE_ATTRIBUTES + last error
bool SetFileAttributes(std::string_view path, uint32_t attributes);

// ---- Directory search (FindFirstFile / FindNextFile) ----
struct FindData {
  std::string Name; // stored name, no folder
  uint32_t Attributes = 0;
  int64_t Size = 0;
  int64_t WriteTime = 0; // seconds since 1970-01-01 UTC
};
class DirSearch {
public:
  virtual ~DirSearch() = default;
  // Next entry matching the pattern; false with last error 18 at the end.
  virtual bool Next(FindData &data) = 0;
};
// Pattern: a folder path followed by a name mask ('*', '?', Windows rules,
// case-insensitive), e.g. 'dir\*.*'. Entries come '.', '..' first, then in
// case-insensitive name order (byte order between names equal but for case). Null with the last error set when the
// folder does not exist (3) or cannot be read (5). '.' and '..' are
// reported like Windows reports them.
std::unique_ptr<DirSearch> FindFirstFile(std::string_view pattern, FindData &first);

// ---- File operations (Windows semantics, true on success, last error set) ----
bool CreateDirectory(std::string_view path);
// A symbolic link to a folder is removed as a link, as is a link that
// DeleteFile is given; neither ever touches what a link names.
bool RemoveDirectory(std::string_view path);
bool DeleteFile(std::string_view path);
// Copies content, permissions and modification time. FailIfExists refuses an
// existing target (80); a read-only target is refused (5). Only regular
// files are copied, onto regular files (50 otherwise, at once). An existing
// target is replaced in one step as ReplacementFile does, so a failed copy
// (a full disk) leaves its old content whole; a target known under several
// names is rewritten in place instead, once room for the whole copy has been
// reserved (ReserveFileSpace). A source of unknown size (see "Files of
// unknown size" below) is copied up to kUnknownSizeCopyLimit bytes; a longer
// one fails with 223, and a new target is removed again.
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists);
bool MoveFile(std::string_view source, std::string_view target); // rename, replacing
// Drive type of a root such as 'C:\': always 1 (no root) on POSIX.
uint32_t GetDriveType(std::string_view root);
// A new, not yet existing file name in Folder, starting with Prefix; the file
// is created empty (GetTempFileName with unique 0).
std::string GetTempFileName(std::string_view folder, std::string_view prefix);
std::string GetTempPath(); // with a trailing '/'

// ---- Files with Windows share modes (CreateFile) ----
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
// Opens a file descriptor as CreateFileW would; -1 and the last error on
// failure (32 when another open's share mode or access conflicts). Only
// regular files are opened: a folder is refused with 5, anything else (a
// named pipe, a device, a socket) with 50, at once and without waiting for
// a pipe's other end.
int CreateFile(std::string_view path, uint32_t access, uint32_t shareMode, uint32_t disposition,
               uint32_t flagsAndAttributes);
void CloseFile(int fd);
void Sleep(uint32_t milliseconds);

// ---- Files of unknown size ----
// A regular file whose size the system gives as 0 may be a pseudo file (of
// /proc, /sys) that has no end (/proc/self/pagemap) or no data yet
// (/proc/kmsg). Reads of such a file to its end never wait for data: a read
// that would block ends the data. And they stop at a limit far beyond what
// any such file holds, failing with ERROR_FILE_TOO_LARGE (223). Files with a
// real size are read to their end, however long.
//
// What a copy takes from a file of unknown size: 1 GiB. The largest pseudo
// files that have an end (/proc/kallsyms, a process's smaps) hold a few
// megabytes; a card copies its own files, which have real sizes.
constexpr int64_t kUnknownSizeCopyLimit = int64_t{1} << 30;

// The whole content of a regular file, read with every share mode granted
// to others; of a file of unknown size no more than UnknownSizeLimit bytes
// (the caller's limit for what it loads). False with the last error set
// when the file cannot be opened (pipes and devices included) or read, or
// is of unknown size and longer than the limit (223); Content is then
// empty.
bool ReadWholeFile(std::string_view path, std::string &content, int64_t unknownSizeLimit);
// The same for a file opened with CreateFile, from its position on; Fd
// stays open.
bool ReadFileToEnd(int fd, std::string &content, int64_t unknownSizeLimit);
// The first Count bytes of a regular file, or the whole file when it is
// shorter; read as ReadWholeFile reads, so that the rest of a long file is
// never touched. False with the last error set when the file cannot be
// opened or read.
bool ReadFileStart(std::string_view path, std::string &content, size_t count);

// ---- Replacing a file in one step ----
// A new file in the folder of Target that takes Target's place in one step
// when committed: readers see the old content or the new one, never a mix,
// and a failure, a full disk or a kill before the commit leaves the old file
// untouched (the half-written new file is removed; when the process is
// killed, it goes with it where the file system makes files without a name,
// else it is left under a hidden name '.NAME.XXXXXX' beside it). A symbolic link
// is followed: the file it names is replaced and the link stays. The new
// file takes over the old one's owner (where allowed) and permissions.
// Replacing gives the file a new identity, so a file known under several
// names (hard links) would lose the others: check LinkCount first. Only a
// regular file is replaced: a folder is refused with 5, a pipe or a device
// with 50.
class ReplacementFile {
public:
  // Creates the new file, opened for reading and writing with the given
  // share mode. IsOpen() is false and Error() tells why (the last error too)
  // when the folder refuses a new file.
  explicit ReplacementFile(std::string_view target, uint32_t shareMode = FILE_SHARE_READ);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile &) = delete;
  ReplacementFile &operator=(const ReplacementFile &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Handle() const { return fd_; }
  uint32_t Error() const { return error_; }
  // The native path that is replaced (links followed), and the new file's
  // (empty while it has no name).
  const std::string &TargetPath() const { return target_; }
  const std::string &TempPath() const { return temp_; }

  // Flushes the new file to disk, renames it over the target and makes the
  // rename durable. The descriptor stays open on the file now at the
  // target's path (see ReleaseHandle). False with the last error set when
  // any step fails; the target is then as it was.
  bool Commit();
  // Hands the descriptor to the caller, who closes it; the destructor then
  // leaves it alone (and still removes an uncommitted file).
  int ReleaseHandle();

private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  uint32_t error_ = ERROR_SUCCESS;
  bool committed_ = false;
  bool unnamed_ = false; // the new file has no name until Commit (TempPath empty)
};

// Number of names the open file has (hard links); 0 when unknown.
int LinkCount(int fd);

// ---- Working on open files ----
// Copies Count bytes from SourceFd at SourceOffset to TargetFd at
// TargetOffset, in the kernel where the file systems allow it, else through
// a buffer. Neither descriptor's file position moves. False with the last
// error set when a read or write fails or the source ends early.
bool CopyFileRange(int sourceFd, int64_t sourceOffset, int targetFd, int64_t targetOffset, int64_t count);
// Makes the disk hold room for the first Size bytes of the open file before
// they are written, so that a full disk shows here and not half-way through
// rewriting the file in place. Neither the content nor the size changes.
// True when the room is reserved, and also when the file system cannot
// reserve room (nothing is promised then); false with the last error (112
// when the disk is full).
bool ReserveFileSpace(int fd, int64_t size);
// Writes the file's data through to the disk.
bool FlushFileBuffers(int fd);
// True when Path names the very file that Fd has open (links followed,
// letter case resolved as for every path here).
bool SameFile(int fd, std::string_view path);

// ---- Reading and writing open files ----
// Each call goes on after an interrupted system call; on failure the last
// error is set, with the system's own reason kept for LastErrorMessage.
// Reads up to Count bytes at the file position: the number read, 0 at the
// end of the file, -1 on failure.
int64_t ReadFile(int fd, void *buffer, int64_t count);
// Writes up to Count bytes at the file position: the number written, -1 on
// failure.
int64_t WriteFile(int fd, const void *buffer, int64_t count);
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;
// Moves the file position (MoveMethod one of the three above): the new
// position, -1 on failure.
int64_t SetFilePointer(int fd, int64_t offset, uint32_t moveMethod);
// Cuts or extends the file to Size bytes; the file position stays.
bool SetFileSize(int fd, int64_t size);
// The descriptor of the process's standard input, output or error.
constexpr uint32_t STD_INPUT_HANDLE = 0xFFFFFFF6u;  // (DWORD)-10
constexpr uint32_t STD_OUTPUT_HANDLE = 0xFFFFFFF5u; // (DWORD)-11
constexpr uint32_t STD_ERROR_HANDLE = 0xFFFFFFF4u;  // (DWORD)-12
int GetStdHandle(uint32_t which);
// Whether the descriptor is a terminal (a console on Windows); false for
// files, pipes and descriptors that are not open.
bool IsTerminal(int fd);

// ---- File status ----
struct FileStatus {
  uint64_t Device = 0; // Device and Index together name one file
  uint64_t Index = 0;
  int64_t Size = 0;
  int64_t WriteTime = 0; // seconds since 1970-01-01 UTC
  int LinkCount = 0;     // names the file has (hard links)
  bool Directory = false;
  bool RegularFile = false;
  bool ReadOnly = false; // the owner has no write permission
};
// The status of what Path names, symbolic links followed; false with the
// last error set when there is nothing there.
bool GetFileStatus(std::string_view path, FileStatus &status);
bool GetFileStatus(int fd, FileStatus &status);
// True when Path itself is a symbolic link, whatever it points to (or
// when it points nowhere).
bool IsSymbolicLink(std::string_view path);

// ---- Text: code pages, comparison ----
constexpr int CP_UTF8 = 65001;
int GetACP();
int GetOEMCP();
void SetAnsiCodePage(int codePage); // 0 returns to the locale's page
// Each byte or sequence of the page to UTF-16, and back; unmappable
// characters become the page's default character ('?').
std::u16string MultiByteToWide(int codePage, std::string_view text);
std::string WideToMultiByte(int codePage, std::u16string_view text);
// MultiByteToWide for a text that arrives in pieces, so that a long text is
// never held whole in both forms: the pieces, decoded one after another,
// give what MultiByteToWide gives for the whole text (a sequence split
// between two pieces is decoded whole).
class MultiByteDecoder {
public:
  explicit MultiByteDecoder(int codePage);
  ~MultiByteDecoder();
  MultiByteDecoder(const MultiByteDecoder &) = delete;
  MultiByteDecoder &operator=(const MultiByteDecoder &) = delete;
  // Appends the UTF-16 of Bytes to Out; Last ends the text. False when the
  // text cannot be decoded (MultiByteToWide would give an empty text).
  bool Decode(std::string_view bytes, bool last, std::u16string &out);

private:
  void *converter_;
};
// Locale-aware comparison ignoring case (not accents): <0, 0, >0. For
// sorting only: it takes some different texts for equal (ignorable and
// compatibility characters, and whatever the locale merges).
int CompareText(std::u16string_view a, std::u16string_view b);
// Simple case folding, the same for every user: each code point becomes the
// one code point it folds to ('A' -> 'a', U+0401 -> U+0451, final sigma ->
// sigma); code points without a simple folding stay ('ß' does not become
// "ss", the dotted capital I stays). Nothing is removed, merged or
// normalised, so the length in code points never changes; unpaired
// surrogates, and values beyond the code points, stay as they are.
char32_t FoldCase(char32_t c);
std::u16string FoldCase(std::u16string_view text);
std::u16string UpperCase(std::u16string_view text); // locale rules
std::u16string LowerCase(std::u16string_view text);

// ---- Misc ----
struct Guid {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
Guid CreateGuid(); // random version-4 identifier from the system's random source
// The processors this process may run on (at least 1): those of its
// affinity mask, else those online.
int GetProcessorCount();

// ---- Characters ----
// True for a UTF-16 unit that trimming removes from the ends of a text: a
// space separator, a control or format character, a line, paragraph or
// segment separator, or other white space.
bool IsBlankCharacter(char16_t c);

// The characters that end a native path's folder names: '/' on POSIX,
// '\\' and '/' on Windows.
#ifdef _WIN32
constexpr std::string_view kPathSeparators = "\\/";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

// Whether ReplacementFile::Commit may replace a file this process still holds
// open: POSIX renames over it (the open descriptors keep the old file);
// Windows refuses (older systems and Wine always, newer ones on some file
// systems), so there the holder lets go of it first.
#ifdef _WIN32
constexpr bool kReplacesHeldFiles = false;
#else
constexpr bool kReplacesHeldFiles = true;
#endif

// ---- Child processes and the user's folders ----
// A started program: its process id (a handle on Windows), 0 for none.
using ProcessId = int64_t;
// Starts Program with Args (Args[0] is what the program gets as its own
// name) in a process of its own; Program is a path, or a bare name looked up on PATH. 0 with the
// last error set when it cannot be started.
ProcessId CreateProcess(const std::string &program, const std::vector<std::string> &args);
// Waits up to Milliseconds (negative: as long as it takes) for the process
// to end, and collects it: true with its exit status (128 + the signal for
// one ended by a signal) once it has ended. Each started process is
// collected once.
bool WaitForProcess(ProcessId process, int milliseconds, int &exitCode);
// Asks the process to end (SIGTERM; on Windows it is ended at once).
bool TerminateProcess(ProcessId process);
// Full path of the program Name as the system would start it from PATH;
// empty when no folder of PATH holds an executable of that name.
std::string FindProgramOnPath(std::string_view name);
// The user's folder for data a program keeps for itself and may lose
// (caches, profiles): $XDG_CACHE_HOME, else ~/.cache; on Windows the local
// application data folder. No trailing delimiter; empty when unknown.
std::string GetLocalAppDataPath();
// Makes the file or folder Path its owner's alone (POSIX: 0600, a folder
// 0700; Windows: the user's own folders already are). False with the last
// error set when it cannot.
bool RestrictToOwner(std::string_view path);
// From now on a request to end the program (Ctrl+C, SIGTERM, SIGHUP; the
// console window closing) no longer ends it: TerminationRequested() says
// whether one came, and the program ends in order.
void WatchTerminationRequests();
bool TerminationRequested();
// The process's current folder; false with the last error set.
bool SetCurrentDirectory(std::string_view path);
// The program's arguments in UTF-8, its own name first (Windows: from the
// wide command line, not the ANSI code page's argv).
std::vector<std::string> GetCommandLineArguments(int argc, char **argv);

// ---- The system's dialogs, for a program without a window toolkit ----
// Windows: its own boxes and comdlg32's dialogs. Elsewhere the program's
// toolkit shows them: these fail with ERROR_NOT_SUPPORTED.
enum class MessageBoxKind { kPlain, kError, kQuestion };
// A modal box over no window, Title as its caption: one OK button, or OK and
// Cancel for a question. True for OK.
bool ShowMessageBox(std::u16string_view title, std::u16string_view text, MessageBoxKind kind);
// What an open or save dialog looks like and allows; Filter is
// "Description|patterns|Description|patterns...".
struct FileDialogRequest {
  bool Save = false;
  std::u16string Title, FileName, Filter, InitialDir, DefaultExt;
  bool MultiSelect = false, PathMustExist = false, FileMustExist = false, ShowReadOnly = false, OverwritePrompt = false,
       EnableSizing = true, NoChangeDir = false;
};
// True when the user confirmed: Files then holds the chosen full names (one
// for a save dialog).
bool ShowFileDialog(const FileDialogRequest &request, std::vector<std::u16string> &files);

} // namespace tavrin::os
