/*
 * Drives the open and save dialog commands through a started host and compares the events they
 * give. A command gives an event that describes the dialog, then a SetVariable event with the
 * user's choice. The choice comes from a queue of answers, so an answer has to be sent before the
 * command that uses it. With the queue empty the dialog counts as cancelled and the reply is an
 * empty text.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

class DialogCommands : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteIni("[Params]\nMaximize=0\n");
    Start();
  }
  json OpenEvent(const std::string &title, bool multi, const std::string &name, const std::string &filter) const {
    return {{"event", "OpenFileDialog"}, {"title", title},   {"multiSelect", multi},
            {"fileName", name},          {"filter", filter}, {"initialDir", Folder()}};
  }
  json SaveEvent(const std::string &title, const std::string &name, const std::string &filter) const {
    return {{"event", "SaveFileDialog"},
            {"title", title},
            {"fileName", name},
            {"filter", filter},
            {"initialDir", Folder()}};
  }
  // An answer line for one dialog, kind "open" with a list of paths or "save" with a single path;
  // a null value is a cancel.
  static json Answer(const char *kind, const json &value) { return {{"answer", {{kind, value}}}}; }
};

const std::string kAll = "Все файлы|*.*";

// The fields are title, multiple selection, file name and patterns. Selection is single when its
// field is absent or reads "false" in either case; other words, even "no", allow several files. A
// field with no characters at all is skipped: in "Open||x.txt" the second field is x.txt, so
// selection is multiple and the name stays empty. The patterns are joined with ';' under one
// label.
TEST_F(DialogCommands, ConfiguresTheOpenDialogFromTheArgument) {
  struct Case {
    const char *args;
    json event;
  } cases[] = {
      {"Open|true|card.dat|*.dat|*.txt", {"Open", true, "card.dat", "Избранные файлы|*.dat;*.txt"}},
      {"Open", {"Open", false, "", kAll}},
      {"Open|FALSE", {"Open", false, "", kAll}},
      {"Open|no", {"Open", true, "", kAll}},
      {"Open||x.txt", {"Open", true, "", kAll}},
      {"  Open \t| false |  a b.txt  | *.swf ", {"Open", false, "a b.txt", "Избранные файлы|*.swf"}},
      // A blank field is trimmed to an empty one and still counts.
      {" |x", {"", true, "", kAll}},
      {" | \t|", {"", true, "", kAll}},
      {"Open| |", {"Open", true, "", kAll}},
  };
  for (const Case &c : cases) {
    // An array in the order of OpenEvent's parameters.
    const json &e = c.event;
    EXPECT_EQ(json(Call("OpenFileDialog", c.args)),
              json({OpenEvent(e[0], e[1], e[2], e[3]), SetVariable("OpenFileDialogData", "")}))
        << c.args;
  }
}

// There is no selection field here, so the name comes second and the patterns start at the third
// field. The skipped empty field shows again: "Save||x.dat" gives the name x.dat.
TEST_F(DialogCommands, ConfiguresTheSaveDialogFromTheArgument) {
  struct Case {
    const char *args;
    json event;
  } cases[] = {
      {"Save as|report.txt|*.txt", {"Save as", "report.txt", "Избранные файлы|*.txt"}},
      {"Save as|report.txt|*.txt|*.csv|*.dat", {"Save as", "report.txt", "Избранные файлы|*.txt;*.csv;*.dat"}},
      {"Сохранить", {"Сохранить", "", kAll}},
      {"Save||x.dat", {"Save", "x.dat", kAll}},
  };
  for (const Case &c : cases) {
    const json &e = c.event;
    EXPECT_EQ(json(Call("SaveFileDialog", c.args)),
              json({SaveEvent(e[0], e[1], e[2]), SetVariable("SaveFileDialogData", "")}))
        << c.args;
  }
}

TEST_F(DialogCommands, AnswersWhatTheUserChose) {
  // The folder has to exist, because the answer holds only paths and isFolder must come from the
  // disk. The file "a & b.txt" is never created and is listed all the same.
  fs::create_directories(Dir.Path / "folder");
  const std::string a = (Dir.Path / "a & b.txt").string(), folder = (Dir.Path / "folder").string();
  const std::string doc2 =
      "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>\r\n\t<fileList>\r\n\t\t<item name=\"" +
      Dir.Path.string() + testsys::NativePath("/a &amp; b.txt") + "\"/>\r\n\t\t<item name=\"" + folder +
      "\" isFolder=\"true\"/>\r\n\t</fileList>\r\n</result>";
  const std::string doc1 =
      "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>\r\n\t<fileList>\r\n\t\t<item name=\"" +
      Dir.Path.string() + testsys::NativePath("/a &amp; b.txt") + "\"/>\r\n\t</fileList>\r\n</result>";
  struct Case {
    const char *what;
    std::vector<json> lines;
    std::string reply;
  } cases[] = {
      {"two files chosen", {Answer("open", {a, folder}), Command("OpenFileDialog", "Open|true")}, doc2},
      {"single selection keeps one", {Answer("open", {a, folder}), Command("OpenFileDialog", "Open|false")}, doc1},
      {"cancelled", {Answer("open", nullptr), Command("OpenFileDialog", "Open")}, ""},
      {"no answer queued", {Command("OpenFileDialog", "Open")}, ""},
  };
  for (const Case &c : cases) {
    const std::vector<json> events = Send(c.lines);
    ASSERT_EQ(events.size(), 2u) << c.what;
    EXPECT_EQ(events[1], SetVariable("OpenFileDialogData", c.reply)) << c.what;
  }

  // Two answers serve three dialogs in order: the first takes the path, the second the null, the
  // third finds the queue empty. Dialog and reply alternate, so the replies stand at 1, 3 and 5.
  const std::vector<json> saved = Send({Answer("save", "/w/Отчёт.txt"), Answer("save", nullptr),
                                        Command("SaveFileDialog", "Save as|report.txt|*.txt"),
                                        Command("SaveFileDialog", "Save as"), Command("SaveFileDialog", "Save as")});
  ASSERT_EQ(saved.size(), 6u);
  EXPECT_EQ(saved[1], SetVariable("SaveFileDialogData", "/w/Отчёт.txt"));
  EXPECT_EQ(saved[3], SetVariable("SaveFileDialogData", ""));
  EXPECT_EQ(saved[5], SetVariable("SaveFileDialogData", ""));
}

// The open dialog takes the "save" answer off the queue, reports an error and replies as if
// cancelled. The answer is not kept for the save dialog that follows, which finds nothing queued.
TEST_F(DialogCommands, AnAnswerOfTheWrongKindCancelsTheDialog) {
  const std::vector<json> events =
      Send({Answer("save", "/w/x.txt"), Command("OpenFileDialog", "Open"), Command("SaveFileDialog", "Save")});
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1]["event"], "Error");
  EXPECT_EQ(events[2], SetVariable("OpenFileDialogData", ""));
  EXPECT_EQ(events[4], SetVariable("SaveFileDialogData", "")); // the answer was used up
  EXPECT_EQ(Host().QueuedAnswers(), 0u);
}

} // namespace
} // namespace tavrin::hosttest
