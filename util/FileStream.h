// A file stream whose constructor exposes every parameter of the
// Windows-style file open (access, share mode, creation disposition, flags)
// and which, while another process holds the file in a conflicting way,
// waits and tries again a given number of times.
#pragma once

#include <cstdint>

#include "Streams.h"
#include "Errors.h"

namespace tavrin::files {

// FlagsAndAttributes bit asking the system for read-ahead.
constexpr uint32_t FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
// The Delay value that means an infinite wait; refused by the constructor.
constexpr uint32_t INFINITE_DELAY = 0xFFFFFFFFu;

// The file layer's message for a file that cannot be opened (Create false)
// or created: 'Cannot open file NAME - "REASON" (code HEX)'.
std::string FileOpenErrorText(bool Create, const std::string &FileName, const std::string &Reason, uint32_t Code);

class FileStream : public HandleStream {
public:
  // Attempts is the total number of tries; only sharing and lock
  // violations (32, 33) are tried again, Delay milliseconds apart.
  // SecurityAttributes and TemplateFile are accepted for the call's shape
  // and have no effect here. Raises InvalidArguments for 0 attempts or
  // the infinite delay, FileOpenError when the file cannot be opened.
  FileStream(const std::u16string &FileName, uint32_t DesiredAccess, uint32_t ShareMode, uint32_t CreationDisposition,
             uint32_t FlagsAndAttributes, void *SecurityAttributes, int TemplateFile, uint32_t Attempts,
             uint32_t Delay);
  ~FileStream() override;

  // The system error code left by the last open attempt (0 or 183 after a
  // successful one).
  uint32_t LastError() const { return lastError_; }

  static const char *ClassName() { return "TRuvWinFileStream"; }

  // The wait between attempts; os::Sleep unless replaced. Returns the
  // previous routine. Lets a caller observe or pace the retries.
  using SleepFunction = void (*)(uint32_t Milliseconds);
  static SleepFunction SetSleepProc(SleepFunction Proc);

private:
  uint32_t lastError_ = 0;
};

} // namespace tavrin::files
