/*
 * Sends movie commands to a running host and compares the events that come back, mostly as whole
 * lists, so a surplus event fails a test as a missing one does. CommandChannel prepares the
 * settings and starts the host, and DataCommands reuses it for the commands that read and write
 * files. The cases of a table run in order against one host, so what an earlier case changed can
 * show in the expected values of later ones.
 */
#include <gtest/gtest.h>

#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

class CommandChannel : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    // The settings file has to be in place before Start.
    WriteIni("[Params]\nMaximize=0\n");
    Start();
  }
};

json Height(int value) { return {{"event", "Height"}, {"value", value}}; }
json Width(int value) { return {{"event", "Width"}, {"value", value}}; }

// Only letter case is forgiven. A trailing space or a soft hyphen inside the name makes it
// unknown, and an unknown name yields no event at all, not an error. A caption, even an empty one,
// sets both the window's caption and the application title.
TEST_F(CommandChannel, MatchesNamesInAnyCaseAndIgnoresUnknownOnes) {
  const std::string appDir = os::ToNative(Folder() + "/");
  struct Case {
    const char *command, *args;
    json events;
  } cases[] = {
      {"GetAppDirectory", "", {SetVariable("GetAppDirectoryData", appDir)}},
      {"getappdirectory", "ignored", {SetVariable("GetAppDirectoryData", appDir)}},
      {"GETAPPDIRECTORY", "", {SetVariable("GetAppDirectoryData", appDir)}},
      {"mAxImIzE", "x", {Event("Maximize")}},
      {"Frobnicate", "a|b", json::array()},
      {"", "", json::array()},
      {"GetAppDirectory ", "", json::array()},
      {"Get\u00ADAppDirectory", "", json::array()},
      {"SetWindowCaption",
       "Карточка №1",
       {{{"event", "Caption"}, {"text", "Карточка №1"}}, {{"event", "Title"}, {"text", "Карточка №1"}}}},
      {"setwindowcaption", "", {{{"event", "Caption"}, {"text", ""}}, {{"event", "Title"}, {"text", ""}}}},
  };
  for (const Case &c : cases) EXPECT_EQ(json(Call(c.command, c.args)), c.events) << c.command;
}

// A bad number repeats the current size: 512 stands until " 300" is accepted, "0x1F4" then gives
// 256 + 240 + 4 = 500, and "300 " leaves that 500 because of its trailing space. A negative height
// is passed on. For the width, "1e3" is no integer and 99999999999 exceeds 32 bits, so both keep
// 1024. Reordering the cases changes the expected values.
TEST_F(CommandChannel, SizesTheWholeWindowAndKeepsItOnBadNumbers) {
  struct Case {
    const char *command, *args;
    json event;
  } cases[] = {
      {"SetHeight", "$200", Height(512)},       {"SetHeight", "abc", Height(512)},   {"SetHeight", "", Height(512)},
      {"SetHeight", " 300", Height(300)},       {"SetHeight", "0x1F4", Height(500)}, {"SetHeight", "300 ", Height(500)},
      {"SetHeight", "-5", Height(-5)},          {"SetWidth", "1024", Width(1024)},   {"SetWidth", "1e3", Width(1024)},
      {"setwidth", "99999999999", Width(1024)},
  };
  for (const Case &c : cases) EXPECT_EQ(json(Call(c.command, c.args)), json({c.event})) << c.command << " " << c.args;
}

TEST_F(CommandChannel, QuitClosesTheWindowOnce) {
  EXPECT_EQ(json(Call("quit", "")), json({Event("Quit")}));
  // ConsoleHost::Run leaves its loop on this flag, so the event alone would not be enough.
  EXPECT_TRUE(Host().Window().Closed());
}

// The third column is the name the error must quote. SaveDLR is quoted as it was typed, while the
// others appear in their fixed spelling: "savedlr" stays, but "savedata" becomes SaveData.
TEST_F(CommandChannel, ReportsMalformedArgumentsWithTheirOwnMessage) {
  struct Case {
    const char *command, *args, *named;
  } cases[] = {
      {"SaveData", "a.txt", "SaveData"},
      {"savedata", "|x", "SaveData"},
      {"SaveData", "", "SaveData"},
      {"savedlr", "x.dat", "savedlr"},
      {"SaveDLR", "|x.dat||", "SaveDLR"},
      {"SAVEDLR", "", "SAVEDLR"},
      {"CopyFile", "a.txt", "CopyFile"},
      {"copyfile", "||a.txt|", "CopyFile"},
      {"GetIniValue", "Params", "GetIniValue"},
      {"getinivalue", "", "GetIniValue"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(json(Call(c.command, c.args)), json({BadArgument(c.named, c.args)})) << c.command << " " << c.args;
  // A refused command must not have created the file before it failed.
  EXPECT_FALSE(fs::exists(Dir.Path / "a.txt"));
}

TEST_F(CommandChannel, AnErrorEndsOnlyItsCommand) {
  const json rangeError = {{"event", "Error"}, {"text", "Range check error"}};
  struct Case {
    const char *command, *args;
  } cases[] = {
      {"DeleteFile", ""},        {"DeleteFile", "||"},    {"OpenFileDialog", ""},
      {"OpenFileDialog", "|||"}, {"SaveFileDialog", "|"},
  };
  for (const Case &c : cases) {
    // Both commands go out together, and the answer to the second shows that the failure of the
    // first did not stop the host. Arguments made only of separators fail like empty ones.
    EXPECT_EQ(json(Send({Command(c.command, c.args), Command("GetAppDirectory", "")})),
              json({rangeError, SetVariable("GetAppDirectoryData", os::ToNative(Folder() + "/"))}))
        << c.command << " '" << c.args << "'";
  }
}

// ---- Data commands ----

class DataCommands : public CommandChannel {};

// Later separators and the spaces around the text belong to the text. The three preamble bytes are
// written even when the text is empty.
TEST_F(DataCommands, SaveDataCutsAtTheFirstSeparatorAndWritesUtf8WithPreamble) {
  const std::string file = (Dir.Path / "a.txt").string();
  struct Case {
    std::string args, bytes;
  } cases[] = {
      {file + "|x|y", "\xEF\xBB\xBFx|y"},
      {file + "|", "\xEF\xBB\xBF"},
      {file + "| Ж ||", "\xEF\xBB\xBF Ж ||"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(json(Call("SaveData", c.args)), json::array()) << c.args;
    EXPECT_EQ(ReadFile(file), c.bytes) << c.args;
  }
  // An existing longer file is cut to the new length.
  WriteFile(file, std::string(100, 'z'));
  // The 100 bytes shrink to four: the preamble and "1".
  Call("savedata", file + "|1");
  // The literal is split because a hex escape takes all the hex digits that follow, and would
  // swallow the "1".
  EXPECT_EQ(ReadFile(file), "\xEF\xBB\xBF"
                            "1");
}

TEST_F(DataCommands, SaveDataIntoAMissingFolderFailsAndLeavesNoFile) {
  const std::string file = (Dir.Path / "missing" / "a.txt").string();
  const std::vector<json> events = Call("SaveData", file + "|x");
  // Stops the test here if the list has another length, since the next lines index into it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "Error");
  // Only the file's name is required in the message; the rest of the wording is left open.
  EXPECT_NE(events[0]["text"].get<std::string>().find("a.txt"), std::string::npos) << events[0];
  EXPECT_FALSE(fs::exists(file));
}

// The UTF-16 samples pass their length of 6 because they contain a zero byte, where a plain C
// string would end. In little-endian order 16 04 is 0x0416, the letter Ж, and the big-endian
// sample swaps each pair. An empty file still sets the variable, to an empty text.
TEST_F(DataCommands, LoadDataDetectsThePreamble) {
  struct Case {
    const char *what;
    std::string bytes, text;
  } cases[] = {
      {"UTF-16 LE",
       std::string("\xFF\xFE\x16\x04"
                   "a\0",
                   6),
       "Жa"},
      {"UTF-16 BE", std::string("\xFE\xFF\x04\x16\0a", 6), "Жa"},
      {"UTF-8", "\xEF\xBB\xBFЖa|b", "Жa|b"},
      {"no preamble: the ANSI page", "plain\r\ntext", "plain\r\ntext"},
      {"empty file", "", ""},
  };
  const fs::path file = Dir.Path / "data.txt";
  for (const Case &c : cases) {
    WriteFile(file, c.bytes);
    EXPECT_EQ(json(Call("LoadData", file.string())), json({SetVariable("LoadedData", c.text)})) << c.what;
  }
}

TEST_F(DataCommands, SavedTextComesBackUnchanged) {
  const std::string file = (Dir.Path / "card.dat").string();
  // Holds a separator, a character outside the 16-bit range, quotes, a CRLF and a tab. The text
  // must come back without the preamble that SaveData put in front of it.
  const std::string text = "Ёлка | 日本 🎄 \"q\" <x>\r\n\ttab";
  Call("SaveData", file + "|" + text);
  EXPECT_EQ(json(Call("loaddata", file)), json({SetVariable("LoadedData", text)}));
}

// A folder and an empty name count as missing files too. The host answers with a Message event,
// not an Error, and quotes the name as it was given.
TEST_F(DataCommands, LoadDataOfAMissingFileOrAFolderSaysNotFound) {
  fs::create_directory(Dir.Path / "folder");
  for (const std::string &name : {(Dir.Path / "none.txt").string(), (Dir.Path / "folder").string(), std::string()})
    EXPECT_EQ(json(Call("LoadData", name)), json({Message("Не найден файл \"" + name + "\"")})) << name;
}

} // namespace
} // namespace tavrin::hosttest
