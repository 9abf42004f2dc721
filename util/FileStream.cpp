/*
 * Opens a file and keeps trying while the system reports a sharing or lock conflict. The
 * constructor checks its arguments, alternates open and wait, then either hands the descriptor to
 * the base class or throws an error built from the last code. The wait goes through one
 * process-wide routine, so replacing it affects streams on all threads.
 */
#include "FileStream.h"

#include <atomic>
#include <cstdio>

#include "Platform.h"
#include "AppError.h"
#include "FileOps.h"
#include "Strings.h"

namespace tavrin::files {

namespace {

std::atomic<FileStream::SleepFunction> gSleepProc{&os::Sleep};

// The system's text for Code in the ANSI code page, without trailing blanks
// and full stops.
std::string SystemMessage(uint32_t Code) {
  std::string text = os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, os::SysErrorMessage(Code)));
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}

// Upper case without leading zeros: 32 gives "20".
std::string Hex(uint32_t Value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", Value);
  return buf;
}

} // namespace

std::string FileOpenErrorText(bool Create, const std::string &FileName, const std::string &Reason, uint32_t Code) {
  const std::string first = (Create ? "Cannot create file " : "Cannot open file ") + FileName;
  const std::string second = " - \"" + Reason + "\" (code " + Hex(Code) + ")";
  return text::StringBuffer::Concat(first, second);
}

// A null Proc restores os::Sleep, so the constructor never finds a null pointer to call.
FileStream::SleepFunction FileStream::SetSleepProc(SleepFunction Proc) {
  return gSleepProc.exchange(Proc ? Proc : &os::Sleep);
}

FileStream::FileStream(const std::u16string &FileName, uint32_t DesiredAccess, uint32_t ShareMode,
                       uint32_t CreationDisposition, uint32_t FlagsAndAttributes, void * /*SecurityAttributes*/,
                       int /*TemplateFile*/, uint32_t Attempts, uint32_t Delay) {
  // Zero must be refused here: the loop decrements the unsigned count before testing it, and 0
  // would wrap.
  if (Attempts == 0)
    throw InvalidArguments(u"%s.%s(): invalid attempts requested (%d)",
                           {ClassName(), "Create", static_cast<int32_t>(Attempts)});
  if (Delay == INFINITE_DELAY) throw InvalidArguments(u"%s.%s(): infinite timeout requested", {ClassName(), "Create"});

  const std::string path = os::WideToMultiByte(os::CP_UTF8, FileName);
  int handle = -1;
  for (;;) {
    handle = os::CreateFile(path, DesiredAccess, ShareMode, CreationDisposition, FlagsAndAttributes);
    lastError_ = os::GetLastError();
    --Attempts;
    // With Attempts 3 there are at most three opens and two waits, since the last failure leaves
    // without sleeping.
    if (handle >= 0 || Attempts == 0 ||
        (lastError_ != os::ERROR_SHARING_VIOLATION && lastError_ != os::ERROR_LOCK_VIOLATION))
      break;
    gSleepProc.load()(Delay);
  }

  if (handle < 0) {
    // OPEN_ALWAYS counts as creating when the file is absent. lastError_ is already saved, so this
    // lookup cannot change the reported code.
    const bool creates = CreationDisposition == os::CREATE_NEW || CreationDisposition == os::CREATE_ALWAYS ||
                         (CreationDisposition == os::OPEN_ALWAYS && !FileExists(path));
    const std::string name = os::WideToMultiByte(os::GetACP(), FileName);
    throw FileOpenError(FileOpenErrorText(creates, name, SystemMessage(lastError_), lastError_));
  }
  SetHandle(handle, true);
}

FileStream::~FileStream() {
  if (handle_ >= 0) os::CloseFile(handle_);
  // The base destructor still runs after this body, so the closed descriptor must not stay in the
  // field.
  handle_ = -1;
  ownsHandle_ = false;
}

} // namespace tavrin::files
