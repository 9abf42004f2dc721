// tavrin-console run as a user runs it: a copy of the program in a folder
// with its settings file, a few lines on standard input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "HostFixture.h"

namespace hosttest {
namespace {

class ConsoleProgram : public HostTest {
protected:
  // Runs the copied program with Input on standard input; returns its exit
  // code and fills Events.
  int Run(const std::string &input, std::vector<json> &events) {
    const fs::path program = Dir.Path / "tavrin-console";
    if (!fs::exists(program)) fs::copy_file(TAVRIN_CONSOLE_EXE, program);
    WriteFile(Dir.Path / "input.jsonl", input);
    const std::string command = "'" + program.string() + "' < '" + (Dir.Path / "input.jsonl").string() + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    events = ParseEvents(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ConsoleProgram, ServesTheMovieUntilQuit) {
  WriteFile(Dir.Path / "card.swf", "FWS");
  WriteIni("[Params]\nMovie=card.swf\nCaption=Карточка\nMaximize=0\nWidth=800\nHeight=600\n[Card]\nLevel=3\n");
  const std::string data = (Dir.Path / "card.dat").string();
  std::vector<json> events;
  const int code = Run(
      "{\"fscommand\":\"GetIniValue\",\"args\":\"Card|Level\"}\n"
      "not json\n"
      "\n"
      "{\"fscommand\":\"SaveData\",\"args\":\"" + data + "|Привет\"}\r\n"
      "{\"fscommand\":\"LoadData\",\"args\":\"" + data + "\"}\n"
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
      {{"event", "SaveFileDialog"}, {"title", "Save"}, {"fileName", "x.txt"}, {"filter", "Все файлы|*.*"},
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
  const int code = Run(
      "[1,2]\n"
      "{\"fscommand\":5}\n"
      "{\"fscommand\":\"Quit\",\"args\":7}\n"
      "{\"fscommand\":\"Quit\",\"arg\":\"\"}\n"
      "{\"answer\":{\"open\":\"/a\"}}\n"
      "{\"answer\":{\"print\":null}}\n"
      "{\"something\":1}\n",
      events);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(events.size(), 5u + 7u);  // no settings file: five start-up events
  EXPECT_EQ(events[4], Message("Не указано название файла анимации"));
  for (size_t i = 5; i < events.size(); ++i) EXPECT_EQ(events[i]["event"], "Error") << events[i];
}

}  // namespace
}  // namespace hosttest
