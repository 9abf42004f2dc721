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
  // Runs the copied program with Input on standard input and Args on its
  // command line; returns its exit code and fills Events (and Errors with
  // what it wrote to standard error).
  int Run(const std::string &input, std::vector<json> &events, const std::vector<std::string> &args = {},
          std::string *errors = nullptr) {
    const fs::path program = Dir.Path / testsys::ExecutableName("tavrin-console");
    if (!fs::exists(program)) fs::copy_file(TAVRIN_CONSOLE_EXE, program);
    WriteFile(Dir.Path / "input.jsonl", input);
    // A program that blocks is ended, and one that reads without end may
    // not take all memory (a sanitizer build reserves too much for that).
#if defined(__SANITIZE_ADDRESS__)
    const uint64_t memory = 0;
#else
    const uint64_t memory = uint64_t(4000) << 20;
#endif
    const fs::path stdoutFile = Dir.Path / "stdout.txt", stderrFile = Dir.Path / "stderr.txt";
    const int status = testsys::RunProgram(U8(program), args, U8(Dir.Path / "input.jsonl"), U8(stdoutFile),
                                           U8(stderrFile), 20, memory);
    events = ParseEvents(ReadFile(stdoutFile));
    if (errors) {
      *errors = ReadFile(stderrFile);
      // The standard error of a Windows program ends its lines with CR LF.
      if (testsys::kWindows) std::erase(*errors, '\r');
    }
    return status;
  }
};

TEST_F(ConsoleProgram, ServesTheMovieUntilQuit) {
  WriteFile(Dir.Path / "card.swf", "FWS");
  WriteIni(
      ProgramText("[Params]\nMovie=card.swf\nCaption=Карточка\nMaximize=0\nWidth=800\nHeight=600\n[Card]\nLevel=3\n"));
  const std::string data = JsonEscaped(U8(Dir.Path / "card.dat"));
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
      {{"event", "Movie"}, {"path", testsys::NativePath(Folder() + "/card.swf")}},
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
  TAVRIN_POSIX_ONLY("named pipes and /dev");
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
  const json reply = SetVariable("GetAppDirectoryData", os::ToNative(Folder() + "/"));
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
  TAVRIN_POSIX_ONLY("named pipes");
  const fs::path program = Dir.Path / "tavrin-console";
  for (const char *kind : {"pipe", "device"}) {
    SCOPED_TRACE(kind);
    fs::remove(IniName());
    if (std::string(kind) == "pipe")
      ASSERT_TRUE(testsys::MakeFifo(IniName().string()));
    else
      fs::create_symlink("/dev/zero", IniName());
    std::vector<json> events;
    EXPECT_EQ(Run("{\"fscommand\":\"GetIniValue\",\"args\":\"Params|Caption|none\"}\n", events), 0);
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[4], Message("Не указано название файла анимации"));
    EXPECT_EQ(events[5], SetVariable("GetIniValueData", "none"));
  }
}

// --scorm chooses the version of the packages SaveDLR writes over the
// settings' Scorm key (empty: plain packages); a missing or unknown version
// is a usage error that says which versions there are, and nothing starts.
TEST_F(ConsoleProgram, ScormOptionChoosesThePackagesVersion) {
  const fs::path programFolder = fs::path(TAVRIN_CONSOLE_EXE).parent_path();
  for (const char *name : {"LOM_rubricator.xml", "LOM_resource.xml", "imsmanifest.xml"})
    fs::copy_file(programFolder / name, Dir.Path / name, fs::copy_options::overwrite_existing);
  WriteFile(Dir.Path / "card.swf", "FWS");
  WriteIni("[Params]\nMovie=card.swf\nMaximize=0\nScorm=2004\n");
  const std::string exportLines = "{\"answer\":{\"attributes\":{\"title\":\"Урок\"}}}\n"
                                  "{\"fscommand\":\"SaveDLR\",\"args\":\"" +
                                  JsonEscaped(U8(Dir.Path / "card.txt")) + "|текст\"}\n";
  const std::string usage = "Try 'tavrin-console --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    const char *schemaVersion; // in the package's manifest; nullptr: no package
    bool runtime;              // the package carries tavrin-scorm.js
    std::string errors;
  } cases[] = {
      {{"--scorm=1.2"}, 0, "<schemaversion>1.2</schemaversion>", true, ""},
      {{"--scorm", "2004"}, 0, "<schemaversion>2004 4th Edition</schemaversion>", true, ""},
      {{}, 0, "<schemaversion>2004 4th Edition</schemaversion>", true, ""},
      {{"--scorm="}, 0, "<schemaversion>1.1.4</schemaversion>", false, ""},
      {{"--scorm=2004.1"},
       2,
       nullptr,
       false,
       "tavrin-console: invalid argument '2004.1' for '--scorm' (1.2 or 2004)\n" + usage},
      {{"--scorm"}, 2, nullptr, false, "tavrin-console: option '--scorm' requires an argument\n" + usage},
      {{"--help", "--scorm=12"},
       2,
       nullptr,
       false,
       "tavrin-console: invalid argument '12' for '--scorm' (1.2 or 2004)\n" + usage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(Dir.Path / "card.zip");
    std::vector<json> events;
    std::string errors;
    EXPECT_EQ(Run(exportLines, events, c.args, &errors), c.code);
    EXPECT_EQ(errors, c.errors);
    if (!c.schemaVersion) {
      EXPECT_TRUE(events.empty()) << json(events).dump();
      EXPECT_FALSE(fs::exists(Dir.Path / "card.zip"));
      continue;
    }
    for (const json &event : events) EXPECT_TRUE(event["event"] != "Message" && event["event"] != "Error") << event;
    const std::string manifest = EntryBytes(Dir.Path / "card.zip", "imsmanifest.xml");
    EXPECT_NE(manifest.find(c.schemaVersion), std::string::npos) << manifest;
    const std::string names = EntryNames(Dir.Path / "card.zip");
    EXPECT_EQ(names.find("\ntavrin-scorm.js\n") != std::string::npos, c.runtime) << names;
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
