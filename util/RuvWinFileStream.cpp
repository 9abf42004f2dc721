/*
 * Opens a file, trying again while another process holds it, and turns the final failure into an
 * EFOpenError with a readable text. The constructor checks its arguments, loops over
 * os::CreateFile and hands the handle to the stream last, so a throw leaves nothing open. The wait
 * between tries goes through one process-wide procedure, which SetSleepProc swaps.
 */
#include "RuvWinFileStream.h"

#include <atomic>
#include <cstdio>

#include "Platform.h"
#include "RuvExcUtil.h"
#include "RuvFileUtil.h"
#include "RuvStrUtil.h"

namespace {

std::atomic<TRuvWinFileStream::TSleepProc> gSleepProc{&os::Sleep};

// The system's text for Code in the ANSI code page, without trailing blanks
// and full stops.
AnsiString SystemMessage(uint32_t Code) {
  AnsiString text = os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, os::SysErrorMessage(Code)));
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

AnsiString Hex(uint32_t Value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", Value);
  return buf;
}

}  // namespace

AnsiString FileOpenErrorText(bool Create, const AnsiString &FileName, const AnsiString &Reason, uint32_t Code) {
  const AnsiString first = (Create ? "Cannot create file " : "Cannot open file ") + FileName;
  const AnsiString second = " - \"" + Reason + "\" (code " + Hex(Code) + ")";
  return TRuvStringBuffer::Concat(first, second);
}

// Null puts os::Sleep back; the previous procedure is returned so that a caller can restore it.
TRuvWinFileStream::TSleepProc TRuvWinFileStream::SetSleepProc(TSleepProc Proc) {
  return gSleepProc.exchange(Proc ? Proc : &os::Sleep);
}

TRuvWinFileStream::TRuvWinFileStream(const WideString &FileName, uint32_t DesiredAccess, uint32_t ShareMode,
                                     uint32_t CreationDisposition, uint32_t FlagsAndAttributes,
                                     void * /*SecurityAttributes*/, int /*TemplateFile*/, uint32_t Attempts,
                                     uint32_t Delay) {
  // Zero is refused because --Attempts would wrap an unsigned 0 to its largest value.
  if (Attempts == 0)
    throw ERuvInvalidParams(u"%s.%s(): invalid attempts requested (%d)",
                            {ClassName(), "Create", static_cast<int32_t>(Attempts)});
  if (Delay == INFINITE_DELAY)
    throw ERuvInvalidParams(u"%s.%s(): infinite timeout requested", {ClassName(), "Create"});

  const AnsiString path = os::WideToMultiByte(os::CP_UTF8, FileName);
  int handle = -1;
  for (;;) {
    handle = os::CreateFile(path, DesiredAccess, ShareMode, CreationDisposition, FlagsAndAttributes);
    FLastError = os::GetLastError();
    --Attempts;
    // Only sharing and lock violations lead to another try. Attempts 3 with Delay 100 gives at
    // most three opens and two waits of 100.
    if (handle >= 0 || Attempts == 0 ||
        (FLastError != os::ERROR_SHARING_VIOLATION && FLastError != os::ERROR_LOCK_VIOLATION))
      break;
    gSleepProc.load()(Delay);
  }

  if (handle < 0) {
    // Affects the wording alone: under OPEN_ALWAYS, a file still missing after the failure means
    // that creating it failed.
    const bool creates = CreationDisposition == os::CREATE_NEW || CreationDisposition == os::CREATE_ALWAYS ||
                         (CreationDisposition == os::OPEN_ALWAYS && !TRuvFileUtil::FileExists(path));
    const AnsiString name = os::WideToMultiByte(os::GetACP(), FileName);
    throw EFOpenError(FileOpenErrorText(creates, name, SystemMessage(FLastError), FLastError));
  }
  SetHandle(handle, true);
}

TRuvWinFileStream::~TRuvWinFileStream() {
  // Resetting both fields after the close leaves no owned handle for later steps of destruction to
  // close again.
  if (FHandle >= 0) os::CloseFile(FHandle);
  FHandle = -1;
  FOwnsHandle = false;
}
