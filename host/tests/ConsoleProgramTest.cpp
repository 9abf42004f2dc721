// tavrin-console run as a user runs it: a copy of the program in a folder
// with its settings file, a few lines on standard input.
#include <gtest/gtest.h>

#include <cstdio>

#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

class ConsoleProgram : public HostTest {
protected:
  // Runs the copied program with Input on standard input; returns its exit
  // code and fills Events.
  int Run(const std::string &input, std::vector<json> &events) {
    const fs::path program = Dir.Path / "tavrin-console";
    if (!fs::exists(program)) fs::copy_file(TAVRIN_CONSOLE_EXE, program);
    WriteFile(Dir.Path / "input.jsonl", input);
    // A program that blocks is ended, and one that reads without end may
    // not take all memory (a sanitizer build reserves too much for that).
#if defined(__SANITIZE_ADDRESS__)
    const std::string limits = "";
#else
    const std::string limits = "ulimit -v 4000000; ";
#endif
    const std::string command =
        "(" + limits + "exec timeout 20 '" + program.string() + "') < '" + (Dir.Path / "input.jsonl").string() + "'";
    std::string output;
    const int status = testsys::RunCommand(command, output);
    events = ParseEvents(output);
    return status;
  }
};

TEST_F(ConsoleProgram, ServesTheMovieUntilQuit) {
  WriteFile(Dir.Path / "card.swf", "FWS");
  WriteIni("[Params]\nMovie=card.swf\nCaption=Карточка\nMaximize=0\nWidth=800\nHeight=600\n[Card]\nLevel=3\n");
  const std::string data = (Dir.Path / "card.dat").string();
  std::vector<json> events;
  const int code = Run("{\"fscommand\":\"GetIniValue\",\"args\":\"Card|Level\"}\n"
                       "not json\n"
                       "\n"
                       "{\"fscommand\":\"SaveData\",\"args\":\"" +
                           data +
                           "|Привет\"}\r\n"
                           "{\"fscommand\":\"LoadData\",\"args\":\"" +
                           data +
                           "\"}\n"
                           "{\"answer\":{\"save\":\"/tmp/x.txt\"}}\n"
                           "{\"fscommand\":\"SaveFileDialog\",\"args\":\"Save|x.txt\"}\n"
                           "{\"fscommand\":\"SetWidth\",\"args\":\"1024\"}\n"
                           "{\"fscommand\":\"Quit\"}\n"
                           "{\"fscommand\":\"GetAppDirectory\"}\n",
                       events);
  EXPECT_EQ(code, 0);
  const json expected = {
      {{"event", "Menu"}, {"value", true}},
      {{"event", "Caption"}, {"text", "Карточка"}},
      {{"event", "ClientSize"}, {"width", 800}, {"height", 600}},
      {{"event", "Movie"}, {"path", Folder() + "/card.swf"}},
      Event("Play"),
      SetVariable("GetIniValueData", "3"),
      {{"event", "Error"}, {"text", events.size() > 6 ? events[6].value("text", "") : ""}},
      SetVariable("LoadedData", "Привет"),
      {{"event", "SaveFileDialog"},
       {"title", "Save"},
       {"fileName", "x.txt"},
       {"filter", "Все файлы|*.*"},
       {"initialDir", Folder()}},
      SetVariable("SaveFileDialogData", "/tmp/x.txt"),
      {{"event", "Width"}, {"value", 1024}},
      Event("Quit"),
  };
  EXPECT_EQ(json(events), expected);
  ASSERT_GT(events.size(), 6u);
  EXPECT_NE(events[6]["text"].get<std::string>().find("not JSON"), std::string::npos);
}

TEST_F(ConsoleProgram, EndsAtTheEndOfInputAndRejectsMalformedLines) {
  std::vector<json> events;
  const int code = Run("[1,2]\n"
                       "{\"fscommand\":5}\n"
                       "{\"fscommand\":\"Quit\",\"args\":7}\n"
                       "{\"fscommand\":\"Quit\",\"arg\":\"\"}\n"
                       "{\"answer\":{\"open\":\"/a\"}}\n"
                       "{\"answer\":{\"print\":null}}\n"
                       "{\"something\":1}\n",
                       events);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(events.size(), 5u + 7u); // no settings file: five start-up events
  EXPECT_EQ(events[4], Message("Не указано название файла анимации"));
  for (size_t i = 5; i < events.size(); ++i) EXPECT_EQ(events[i]["event"], "Error") << events[i];
}

// A named pipe or a device in a file's place fails its command at once
// with the usual message, and the next command is served.
TEST_F(ConsoleProgram, PipesAndDevicesFailAtOnceAndTheNextCommandIsServed) {
  const std::string pipe = (Dir.Path / "pipe").string();
  ASSERT_TRUE(testsys::MakeFifo(pipe));
  WriteIni("[Params]\nMaximize=0\n");
  const std::string next = "{\"fscommand\":\"GetAppDirectory\"}\n";
  std::vector<json> events;
  const int code = Run("{\"fscommand\":\"LoadData\",\"args\":\"" + pipe + "\"}\n" + next +
                           "{\"fscommand\":\"LoadData\",\"args\":\"/dev/zero\"}\n" + next +
                           "{\"fscommand\":\"CopyFile\",\"args\":\"" + pipe + "|" + Folder() + "/copy1\"}\n" +
                           "{\"fscommand\":\"CopyFile\",\"args\":\"/dev/zero|" + Folder() + "/copy2|true\"}\n" +
                           "{\"fscommand\":\"SaveData\",\"args\":\"" + pipe + "|text\"}\n" + next,
                       events);
  EXPECT_EQ(code, 0);
  const json reply = SetVariable("GetAppDirectoryData", Folder() + "/");
  const auto openError = [](const std::string &name) {
    return json{{"event", "Error"},
                {"text", "Cannot open file " + name + " - \"The request is not supported\" (code 32)"}};
  };
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(json(std::vector<json>(events.begin() + 4, events.end())),
            json({openError(pipe), reply, openError("/dev/zero"), reply, openError(pipe), reply}));
  EXPECT_FALSE(fs::exists(Dir.Path / "copy1"));
  EXPECT_FALSE(fs::exists(Dir.Path / "copy2"));
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// A settings file that is a pipe, or a link to a device, reads as missing.
TEST_F(ConsoleProgram, ASettingsFileThatIsNoFileReadsAsMissing) {
  const fs::path program = Dir.Path / "tavrin-console";
  for (const char *kind : {"pipe", "device"}) {
    SCOPED_TRACE(kind);
    fs::remove(IniName());
    if (std::string(kind) == "pipe")
      ASSERT_TRUE(testsys::MakeFifo(IniName()));
    else
      fs::create_symlink("/dev/zero", IniName());
    std::vector<json> events;
    EXPECT_EQ(Run("{\"fscommand\":\"GetIniValue\",\"args\":\"Params|Caption|none\"}\n", events), 0);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[4], Message("Не указано название файла анимации"));
    EXPECT_EQ(events[5], SetVariable("GetIniValueData", "none"));
  }
}

// A reply goes out in slices; the line is the one a single conversion
// gives, byte for byte, whatever the slices cut: escapes, pairs, halves of
// pairs.
TEST(ConsoleOutput, LongRepliesAreWrittenExactlyAsShortOnes) {
  const std::u16string pair = u"\U0001F384";
  std::u16string mixed;
  while (mixed.size() < 150000) mixed += u"a\"\\\x01\x1f\u007f\u2028Ж" + pair + u"\n\t";
  std::u16string straddling(65535, u'x');
  straddling += pair + u"y";
  const std::u16string cases[] = {
      u"",
      u"plain",
      std::u16string(1, char16_t(0xD800)),
      u"a" + std::u16string(1, char16_t(0xDC00)) + u"b" + std::u16string(1, char16_t(0xD83D)),
      mixed,
      straddling,
      std::u16string(65535, u'x') + std::u16string(1, char16_t(0xD800)) + u"z",
  };
  for (const std::u16string &value : cases) {
    std::ostringstream sliced, whole;
    console::ConsoleHost slicing(sliced, "/nowhere/tavrin-console");
    console::ConsoleHost reference(whole, "/nowhere/tavrin-console");
    slicing.Player().SetVariable(u"LoadedData", value);
    reference.Emit(nlohmann::ordered_json{
        {"event", "SetVariable"}, {"name", "LoadedData"}, {"value", console::ConsoleHost::ToUtf8(value)}});
    EXPECT_TRUE(sliced.str() == whole.str()) << value.size() << " units";
  }
}

} // namespace
} // namespace tavrin::hosttest
