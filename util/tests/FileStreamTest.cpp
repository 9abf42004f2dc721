// Opening files with Windows share modes and dispositions, and the file
// stream that retries while another process holds the file.
#include <gtest/gtest.h>
#include <chrono>
#include <functional>

#include "Platform.h"
#include "AppError.h"
#include "FileStream.h"
#include "TestSystem.h"
#include "FileTestSupport.h"

using namespace tavrin;
using namespace tavrin::files;

using namespace filetest;

namespace {

// Access and share bits combine by OR, so RW asks for both rights and SRW grants both to other
// opens. A share value of 0, used by several tests below, grants nothing to anyone.
constexpr uint32_t R = os::GENERIC_READ;
constexpr uint32_t W = os::GENERIC_WRITE;
constexpr uint32_t RW = R | W;
constexpr uint32_t SR = os::FILE_SHARE_READ;
constexpr uint32_t SW = os::FILE_SHARE_WRITE;
constexpr uint32_t SRW = SR | SW;

// Strips trailing blanks and full stops in any mix, so "Not found. " becomes "Not found". The
// empty test comes before back(), so a text made only of such characters ends as an empty string.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// Builds the whole expected text of a failed open. The caller passes the code twice, as a number
// to look up the system's words and as its hexadecimal spelling, and the two must agree: 80 goes
// with "50", 32 with "20".
std::string OpenMessage(const char *first, const std::string &name, uint32_t code, const char *hex) {
  return std::string(first) + name + " - \"" + Trimmed(testsys::AnsiText(os::SysErrorMessage(code))) + "\" (code " +
         hex + ")";
}

// A second process that holds a file open without sharing it until told to
// let go. On Windows a handle of this process does: sharing rules hold
// between the handles of one process too.
class Holder {
public:
  // Returns only after the open has been tried and its result checked, so the first attempt of a
  // stream made afterwards already meets a held file.
  explicit Holder(const std::string &path) {
    if (testsys::kWindows) {
      held_ = os::CreateFile(path, RW, 0, os::OPEN_EXISTING, 0);
      EXPECT_GE(held_, 0) << "the holder could not open " << path;
      return;
    }
    // Each pipe carries one byte: ready brings the child's result of the open, release the order
    // to let go, and done the news that the file is closed.
    testsys::Pipe ready, release, done;
    EXPECT_TRUE(testsys::MakePipe(ready));
    EXPECT_TRUE(testsys::MakePipe(release));
    EXPECT_TRUE(testsys::MakePipe(done));
    pid_ = testsys::Fork();
    // Only the child runs this block. It reports a failed open as 'n' so that the parent, where
    // the test's expectations are counted, can record the failure.
    if (pid_ == 0) {
      const int fd = os::CreateFile(path, RW, 0, os::OPEN_EXISTING, 0);
      char c = fd >= 0 ? 'y' : 'n';
      os::WriteFile(ready.Write, &c, 1);
      // Blocks with the file still open until Release() writes its byte in the parent.
      os::ReadFile(release.Read, &c, 1);
      os::CloseFile(fd);
      // Sent after the close and not before it, because the parent takes this byte as proof that
      // the file is free.
      os::WriteFile(done.Write, &c, 1);
      // The child has to end here; going on would run the rest of the constructor and the test
      // body a second time.
      testsys::ExitChild(0);
    }
    // The parent keeps just release.Write and done.Read beyond the constructor. Closing its copy
    // of ready.Write also lets the read below end, instead of blocking, if the child dies before
    // it reports.
    os::CloseFile(ready.Write);
    os::CloseFile(release.Read);
    os::CloseFile(done.Write);
    char c = 0;
    EXPECT_EQ(os::ReadFile(ready.Read, &c, 1), 1);
    EXPECT_EQ(c, 'y') << "the holder could not open " << path;
    os::CloseFile(ready.Read);
    release_ = release.Write;
    done_ = done.Read;
  }
  ~Holder() {
    // Release comes before the wait: the child sleeps until it gets the release byte, so waiting
    // first would never end. If the test has already released the file, this call does nothing.
    Release();
    if (pid_ > 0) testsys::WaitChild(pid_);
  }
  // Returns once the file is closed in the other process.
  void Release() {
    // The Windows form has just this handle to close. Setting it to -1 makes a second call
    // harmless, as the reset of the two pipe ends does for the other form.
    if (held_ >= 0) os::CloseFile(held_);
    held_ = -1;
    if (release_ < 0) return;
    char c = 'r';
    os::WriteFile(release_, &c, 1);
    // Waiting for the child's answer closes the gap between asking and the actual close; without
    // it the next open attempt could still meet the held file.
    os::ReadFile(done_, &c, 1);
    os::CloseFile(release_);
    os::CloseFile(done_);
    release_ = done_ = -1;
  }

private:
  // -1 means "not in use" for all four fields. Windows sets only held_; elsewhere held_ stays -1
  // and the process id and two pipe ends are used.
  int held_ = -1;
  int pid_ = -1;
  int release_ = -1;
  int done_ = -1;
};

// Records the waits between attempts; lets the holder go after a set
// number of them.
struct SleepLog {
  // The members are static because the stream takes a plain function as its sleep procedure, which
  // leaves no place for an object. Their values therefore outlast a test and have to be reset by
  // the fixture.
  static inline std::vector<uint32_t> Waits;
  static inline Holder *ReleaseHolder = nullptr;
  static inline size_t ReleaseAfter = 0;
  static void Record(uint32_t ms) {
    Waits.push_back(ms);
    // The wait is counted before the comparison, so ReleaseAfter = 2 frees the file during the
    // second wait and the third attempt finds it open to all. Testing for equality releases it
    // once, not on each later wait.
    if (ReleaseHolder && Waits.size() == ReleaseAfter) ReleaseHolder->Release();
  }
};

// Replaces the stream's sleep function with the recorder for the length of each test, so retries
// take no real time and their waits can be counted. The function is shared by all streams, which
// is why the old one is kept and put back.
class FileStreamTest : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    SleepLog::Waits.clear();
    // A Holder is a local of the test that made it, so a pointer left from an earlier test would
    // refer to a destroyed object. ReleaseAfter needs no reset, as it is read only while this
    // pointer is set.
    SleepLog::ReleaseHolder = nullptr;
    previous_ = files::FileStream::SetSleepProc(&SleepLog::Record);
  }
  void TearDown() override {
    files::FileStream::SetSleepProc(previous_);
    ScratchFolder::TearDown();
  }
  files::FileStream::SleepFunction previous_ = nullptr;
};

} // namespace

// ---- Share modes between open descriptions ----

TEST_F(FileStreamTest, SecondOpenFollowsTheShareRulesOfBothOpens) {
  // The check runs both ways: the second open's access must be covered by the first one's share
  // mode, and the first one's access by the second's share mode. In the row {W, SR, R, SW} reading
  // is allowed by SR and writing by SW, so both opens succeed.
  struct Case {
    uint32_t access1, share1, access2, share2;
    bool allowed;
  } cases[] = {
      {R, SR, R, SR, true},     // readers sharing reading
      {R, SR, W, SRW, false},   // the first refuses writers
      {RW, SRW, R, SR, false},  // the second refuses the first's writing
      {RW, SRW, RW, SRW, true}, // full sharing
      {R, 0, R, SRW, false},    // exclusive first
      {W, SR, R, SW, true},     // each shares what the other does
      {R, SRW, R, SW, false},   // the second refuses the first's reading
      {R, SRW, W, SR, true},    // the second refuses writers; the first only reads
  };
  Write("f.txt", "content");
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.access1 << "/" << c.share1 << " then " << c.access2 << "/"
                                    << c.share2);
    const int first = os::CreateFile(Path("f.txt"), c.access1, c.share1, os::OPEN_EXISTING, 0);
    ASSERT_GE(first, 0);
    const int second = os::CreateFile(Path("f.txt"), c.access2, c.share2, os::OPEN_EXISTING, 0);
    EXPECT_EQ(second >= 0, c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION);
    }
    os::CloseFile(second);
    os::CloseFile(first);
    // Closing gives the file free again.
    const int again = os::CreateFile(Path("f.txt"), c.access2, c.share2, os::OPEN_EXISTING, 0);
    // The modes are those of the second open, so in the refused rows this shows that only the
    // first handle stood in the way and that the refusal left nothing behind.
    EXPECT_GE(again, 0);
    os::CloseFile(again);
  }
}

// The sharing check has to come before the truncation that CREATE_ALWAYS brings. Were the order
// reversed, the open would still fail but the file would read back as empty.
TEST_F(FileStreamTest, RefusedCreateAlwaysLeavesTheHeldFileWhole) {
  Write("f.txt", "content");
  const int holder = os::CreateFile(Path("f.txt"), R, 0, os::OPEN_EXISTING, 0);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(os::CreateFile(Path("f.txt"), W, SRW, os::CREATE_ALWAYS, 0), -1);
  EXPECT_EQ(os::GetLastError(), os::ERROR_SHARING_VIOLATION);
  // The holder shares nothing, not even reading, so it must be closed before the content can be
  // read back on Windows.
  os::CloseFile(holder);
  EXPECT_EQ(Read("f.txt"), "content");
}

TEST_F(FileStreamTest, DispositionsCreateTruncateAndReport) {
  // lastError is checked after successful opens too. CREATE_ALWAYS and OPEN_ALWAYS succeed on an
  // existing file and still report ERROR_ALREADY_EXISTS, which is how a caller learns that the
  // file was there; other successes must leave 0.
  struct Case {
    uint32_t disposition;
    bool exists;
    bool opens;
    uint32_t lastError;
    const char *contentAfter; // nullptr: no file
  } cases[] = {
      {os::CREATE_NEW, true, false, os::ERROR_FILE_EXISTS, "old"},
      {os::CREATE_NEW, false, true, 0, ""},
      {os::CREATE_ALWAYS, true, true, os::ERROR_ALREADY_EXISTS, ""},
      {os::CREATE_ALWAYS, false, true, 0, ""},
      {os::OPEN_EXISTING, true, true, 0, "old"},
      {os::OPEN_EXISTING, false, false, os::ERROR_FILE_NOT_FOUND, nullptr},
      {os::OPEN_ALWAYS, true, true, os::ERROR_ALREADY_EXISTS, "old"},
      {os::OPEN_ALWAYS, false, true, 0, ""},
      {os::TRUNCATE_EXISTING, true, true, 0, ""},
      {os::TRUNCATE_EXISTING, false, false, os::ERROR_FILE_NOT_FOUND, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    // Each row starts without the file, so what an earlier row created or truncated cannot decide
    // the next result.
    std::filesystem::remove(Path("f.txt"));
    if (c.exists) Write("f.txt", "old");
    const int fd = os::CreateFile(Path("f.txt"), RW, SRW, c.disposition, 0);
    EXPECT_EQ(fd >= 0, c.opens);
    EXPECT_EQ(os::GetLastError(), c.lastError);
    os::CloseFile(fd);
    // An empty contentAfter means that an empty file must exist, while nullptr means that none may
    // have been created.
    EXPECT_EQ(Exists("f.txt"), c.contentAfter != nullptr);
    if (c.contentAfter) {
      EXPECT_EQ(Read("f.txt"), c.contentAfter);
    }
  }
}

// A missing folder gives ERROR_PATH_NOT_FOUND even with OPEN_ALWAYS, which creates a missing file
// but no folders. Opening a folder as a file, or a read-only file for writing, is
// ERROR_ACCESS_DENIED.
TEST_F(FileStreamTest, RefusalsUseTheWindowsCodes) {
  Write("dir/ro.txt", "x");
  MakeReadOnly("dir/ro.txt");
  // Opened below as "DIR\\mixed case.txt", so letter case differs in both the folder and the file
  // name, and a backslash separates them.
  Write("dir/Mixed Case.TXT", "found");
  struct Case {
    std::string path;
    uint32_t access, disposition;
    uint32_t error; // 0: opens
  } cases[] = {
      {Path("missing/f.txt"), R, os::OPEN_EXISTING, os::ERROR_PATH_NOT_FOUND},
      {Path("missing/f.txt"), RW, os::OPEN_ALWAYS, os::ERROR_PATH_NOT_FOUND},
      {Path("dir"), R, os::OPEN_EXISTING, os::ERROR_ACCESS_DENIED},
      {Path("dir/ro.txt"), RW, os::OPEN_EXISTING, os::ERROR_ACCESS_DENIED},
      {Path("dir/ro.txt"), W, os::CREATE_ALWAYS, os::ERROR_ACCESS_DENIED},
      {Path("dir/ro.txt"), R, os::OPEN_EXISTING, 0},
      {Path("DIR\\mixed case.txt"), R, os::OPEN_EXISTING, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const int fd = os::CreateFile(c.path, c.access, SRW, c.disposition, 0);
    EXPECT_EQ(fd >= 0, c.error == 0);
    if (c.error) {
      EXPECT_EQ(os::GetLastError(), c.error);
    }
    os::CloseFile(fd);
  }
  // The CREATE_ALWAYS row was refused before it could empty the read-only file.
  EXPECT_EQ(Read("dir/ro.txt"), "x");
}

// The existing folder is found without regard to case, so the new file joins it. Where the file
// system tells case apart, the exact spelling in the last check shows that no second folder "DATA"
// was used.
TEST_F(FileStreamTest, CreatingInAFolderOfOtherCaseUsesTheStoredFolder) {
  std::filesystem::create_directory(Root / "Data");
  const int fd = os::CreateFile(Path("DATA\\new.txt"), RW, SRW, os::CREATE_NEW, 0);
  ASSERT_GE(fd, 0);
  os::CloseFile(fd);
  EXPECT_TRUE(Exists("Data/new.txt"));
}

// ---- The stream ----

TEST_F(FileStreamTest, RefusesZeroAttemptsAndTheInfiniteDelay) {
  // The file exists and could be opened, so only the attempts and delay arguments can cause the
  // refusal.
  Write("f.txt", "x");
  struct Case {
    uint32_t attempts, delay;
    const char *message;
  } cases[] = {
      {0, 10, "TRuvWinFileStream.Create(): invalid attempts requested (0)"},
      {5, INFINITE_DELAY, "TRuvWinFileStream.Create(): infinite timeout requested"},
  };
  for (const Case &c : cases) {
    try {
      files::FileStream s(Wide(Path("f.txt")), R, SR, os::OPEN_EXISTING, 0, nullptr, -1, c.attempts, c.delay);
      ADD_FAILURE() << "opened";
    } catch (const InvalidArguments &e) {
      EXPECT_STREQ(e.Message(), c.message);
      EXPECT_EQ(e.WideMessage(), Wide(c.message));
    }
  }
  // Both refusals come before any wait between attempts.
  EXPECT_TRUE(SleepLog::Waits.empty());
}

TEST_F(FileStreamTest, OpenFailuresNameCreateOrOpenAndTheSystemCode) {
  Write("exists.txt", "x");
  Write("ro.txt", "x");
  MakeReadOnly("ro.txt");
  // The first words depend on the disposition, and for OPEN_ALWAYS also on the file: a missing
  // "no/dir.txt" gives "Cannot create", while "ro.txt", which exists, gives "Cannot open".
  struct Case {
    std::string name;
    uint32_t access, disposition;
    const char *first;
    uint32_t code;
    const char *hex;
  } cases[] = {
      {Path("missing.txt"), R, os::OPEN_EXISTING, "Cannot open file ", 2, "2"},
      {Path("exists.txt"), RW, os::CREATE_NEW, "Cannot create file ", 80, "50"},
      {Path("no/dir.txt"), RW, os::CREATE_ALWAYS, "Cannot create file ", 3, "3"},
      {Path("no/dir.txt"), RW, os::OPEN_ALWAYS, "Cannot create file ", 3, "3"},
      {Path("ro.txt"), RW, os::OPEN_ALWAYS, "Cannot open file ", 5, "5"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    try {
      files::FileStream s(Wide(c.name), c.access, SRW, c.disposition, 0, nullptr, -1, 5, 500);
      ADD_FAILURE() << "opened";
    } catch (const FileOpenError &e) {
      EXPECT_EQ(e.Message(), OpenMessage(c.first, c.name, c.code, c.hex));
    }
  }
  // None of these is a sharing conflict: no attempt was repeated.
  EXPECT_TRUE(SleepLog::Waits.empty());
}

TEST_F(FileStreamTest, ReadsWritesAndClosesItsFile) {
  {
    files::FileStream s(Wide(Path("f.txt")), RW, SR, os::CREATE_ALWAYS, 0, nullptr, -1, 1, 0);
    s.WriteBuffer("hello", 5);
    // Writing leaves the position at 5. Moving it to 1 makes the next four bytes "ello", which
    // shows that reads and writes share one position.
    EXPECT_EQ(s.GetSize(), 5);
    s.SetPosition(1);
    char buf[4];
    s.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "ello");
    // Held without shared writing while the stream lives.
    EXPECT_EQ(os::CreateFile(Path("f.txt"), W, SRW, os::OPEN_EXISTING, 0), -1);
  }
  // The same open that was refused inside the block now succeeds, so the stream's destructor has
  // closed the file.
  const int fd = os::CreateFile(Path("f.txt"), W, SRW, os::OPEN_EXISTING, 0);
  EXPECT_GE(fd, 0);
  os::CloseFile(fd);
}

// A read or write that a system call refuses says why after the fixed
// text; running out of data is the fixed text alone.
TEST_F(FileStreamTest, ReadAndWriteErrorsGiveTheSystemsReason) {
  Write("f.txt", "ab");
  const int file = testsys::OpenForReading(Path("f.txt"));
  const int folder = testsys::OpenFolder(Root.string());
  ASSERT_GE(file, 0);
  ASSERT_GE(folder, 0);
  files::HandleStream readOnly(file, true), directory(folder, true);
  files::MemoryStream memory;
  char buf[8];
  // Each system's own words for a folder read and a write through a
  // descriptor opened for reading.
  const std::string reasons[] = {testsys::kWindows ? testsys::AnsiText(os::SysErrorMessage(1)) : "Is a directory",
                                 testsys::kWindows ? testsys::AnsiText(os::SysErrorMessage(os::ERROR_ACCESS_DENIED))
                                                   : "Bad file descriptor"};
  // The calls capture the streams and the buffer by reference, so those are declared before the
  // table. The file holds two bytes and the memory stream none, so asking for 3 and for 1 runs out
  // of data without any system call failing.
  struct Case {
    const char *what;
    std::function<void()> call;
    std::string message;
  } cases[] = {
      {"a folder read", [&] { directory.ReadBuffer(buf, 1); }, "Stream read error: " + reasons[0]},
      {"a read-only file written", [&] { readOnly.WriteBuffer("x", 1); }, "Stream write error: " + reasons[1]},
      {"a file read past its end", [&] { readOnly.ReadBuffer(buf, 3); }, "Stream read error"},
      {"memory read past its end", [&] { memory.ReadBuffer(buf, 1); }, "Stream read error"},
  };
  for (const Case &c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const StreamError &e) {
      EXPECT_EQ(std::string(e.Message()), c.message) << c.what;
    }
  }
}

TEST_F(FileStreamTest, FileHeldByAnotherProcessOpensAtTheThirdAttempt) {
  Write("f.txt", "shared");
  Holder holder(Path("f.txt"));
  // Attempts one and two meet the held file and each is followed by a wait of 250. The second wait
  // releases it, so attempt three opens and only two of the four possible waits are recorded.
  SleepLog::ReleaseHolder = &holder;
  SleepLog::ReleaseAfter = 2;
  files::FileStream s(Wide(Path("f.txt")), R, SR, os::OPEN_EXISTING, 0, nullptr, -1, 5, 250);
  EXPECT_EQ(SleepLog::Waits, (std::vector<uint32_t>{250, 250}));
  char buf[6];
  s.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), "shared");
}

TEST_F(FileStreamTest, FileHeldThroughEveryAttemptFailsWithTheSharingViolation) {
  Write("f.txt", "shared");
  Holder holder(Path("f.txt"));
  // No wait follows the last attempt, so n attempts give n - 1 waits: 1 gives 0 and 3 gives 2.
  struct Case {
    uint32_t attempts;
    size_t waits;
  } cases[] = {{1, 0}, {3, 2}};
  for (const Case &c : cases) {
    // The log grows across rows, so it is emptied before each one to count that row's waits alone.
    SleepLog::Waits.clear();
    try {
      files::FileStream s(Wide(Path("f.txt")), R, SR, os::OPEN_EXISTING, 0, nullptr, -1, c.attempts, 40);
      ADD_FAILURE() << "opened";
    } catch (const FileOpenError &e) {
      EXPECT_EQ(e.Message(), OpenMessage("Cannot open file ", Path("f.txt"), 32, "20"));
    }
    EXPECT_EQ(SleepLog::Waits.size(), c.waits);
  }
}

TEST_F(FileStreamTest, WaitsBetweenAttemptsAreRealByDefault) {
  Write("f.txt", "shared");
  Holder holder(Path("f.txt"));
  // A null procedure takes the recorder out, so the stream really sleeps in this test. TearDown
  // puts the saved function back afterwards.
  files::FileStream::SetSleepProc(nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(files::FileStream(Wide(Path("f.txt")), R, SR, os::OPEN_EXISTING, 0, nullptr, -1, 3, 30), FileOpenError);
  // Three attempts 30 ms apart contain two waits, hence 60 ms. Only a lower limit is checked,
  // since a busy machine may take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}
