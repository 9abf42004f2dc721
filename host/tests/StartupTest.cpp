#include <gtest/gtest.h>

#include <optional>

#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

class Startup : public HostTest {};

json ClientSize(int width, int height) { return {{"event", "ClientSize"}, {"width", width}, {"height", height}}; }
json Menu(bool on) { return {{"event", "Menu"}, {"value", on}}; }
json Caption(const std::string &text) { return {{"event", "Caption"}, {"text", text}}; }
const json kNoMovie = Message("Не указано название файла анимации");

TEST_F(Startup, AppliesTheSettingsFile) {
  WriteFile(Dir.Path / "card.swf", "FWS");
  fs::create_directory(Dir.Path / "folder.swf");
  WriteFile(Dir.Path / "abs" / "x.swf", "FWS");
  const std::string folder = Folder();
  const json play = Event("Play");
  const json maximize = Event("Maximize");
  const json fixed = {{"event", "Sizeable"}, {"value", false}};
  struct Case {
    const char *what;
    std::optional<std::string> ini; // nullopt: no settings file
    json events;
  } cases[] = {
      {"no settings file: defaults, maximised, no movie",
       std::nullopt,
       {Menu(true), Caption(""), ClientSize(680, 412), maximize, kNoMovie}},
      {"empty settings file", "", {Menu(true), Caption(""), ClientSize(680, 412), maximize, kNoMovie}},
      {"movie beside the executable, sizes in hexadecimal, fixed border",
       "[Params]\nMovie=card.swf\nShowContextMenu=0\nCaption=Карточка\nWidth=0x320\nHeight=$258\n"
       "Sizeable=0\nMaximize=0\n",
       {Menu(false),
        Caption("Карточка"),
        ClientSize(800, 600),
        fixed,
        {{"event", "Movie"}, {"path", testsys::NativePath(folder + "/card.swf")}},
        play}},
      {"texts are no integers: booleans and numbers keep their defaults",
       "[params]\nsizeable=false\nmaximize=no\nshowcontextmenu=false\nwidth=wide\nheight=\n",
       {Menu(true), Caption(""), ClientSize(680, 412), maximize, kNoMovie}},
      {"absolute movie path used unchanged",
       "[Params]\nMovie=" + folder + "/abs/x.swf\nMaximize=0\n",
       {Menu(true), Caption(""), ClientSize(680, 412), {{"event", "Movie"}, {"path", folder + "/abs/x.swf"}}, play}},
      {"a movie naming a folder is not found, named by its resolved path",
       "[Params]\nMovie=folder.swf\nMaximize=0\n",
       {Menu(true), Caption(""), ClientSize(680, 412),
        Message("Не найден файл \"" + testsys::NativePath(folder + "/folder.swf") + "\"")}},
      {"missing movie",
       "[Params]\nMovie=sub/none.swf\nMaximize=1\n",
       {Menu(true), Caption(""), ClientSize(680, 412), maximize,
        Message("Не найден файл \"" + testsys::NativePath(folder + "/") + "sub/none.swf\"")}},
  };
  for (const Case &c : cases) {
    fs::remove(IniName());
    if (c.ini) WriteIni(*c.ini);
    EXPECT_EQ(json(Start()), c.events) << c.what;
  }
}

TEST_F(Startup, KeepsTheRawMovieSettingAndTheSettingsFileName) {
  WriteIni("[Params]\nMovie = card.swf \n");
  Start();
  EXPECT_EQ(Host().Card().Movie(), "card.swf");
  EXPECT_EQ(Host().Card().IniFileName(), IniName().string());
}

TEST_F(Startup, PresetSettingsFileNameIsKept) {
  WriteFile(Dir.Path / "other.ini", "[Params]\nCaption=other\nMaximize=0\n");
  std::ostringstream out;
  console::ConsoleHost host(out, ExeName().string());
  host.Card().SetIniFileName((Dir.Path / "other.ini").string());
  host.Card().Start();
  EXPECT_EQ(host.Window().Caption(), u"other");
}

TEST_F(Startup, ExecutableWithExtensionGetsItReplaced) {
  WriteFile(Dir.Path / "app.v2.ini", "[Params]\nCaption=dotted\n");
  WriteFile(Dir.Path / "app.v2.bin.ini", "[Params]\nCaption=wrong\n");
  std::ostringstream out;
  console::ConsoleHost host(out, (Dir.Path / "app.v2.bin").string());
  host.Card().Start();
  EXPECT_EQ(host.Card().IniFileName(), (Dir.Path / "app.v2.ini").string());
  EXPECT_EQ(host.Window().Caption(), u"dotted");
}

TEST_F(Startup, CodePageSettingDecodesTheSettingsTexts) {
  // "Привет" in code page 1251.
  WriteIni("[Params]\nCodePage=1251\nCaption=\xCF\xF0\xE8\xE2\xE5\xF2\nMaximize=0\n");
  const std::vector<json> events = Start();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[1], Caption("Привет"));
  // A caption from the movie is narrowed to that page too.
  EXPECT_EQ(json(Call("SetWindowCaption", "Да 日本")),
            json({Caption("Да ??"), {{"event", "Title"}, {"text", "Да ??"}}}));
}

// ---- The movie check ----

// The start-up of the desktop program: the movie named on the command line,
// checked before it is played.
class MovieCheck : public HostTest {
protected:
  std::vector<json> StartWith(const fs::path &movie) {
    std::ostringstream out;
    console::ConsoleHost host(out, ExeName().string());
    host.Card().SetMovieFile(movie.string());
    host.Card().SetMovieCheck(MovieProblem);
    host.Card().Start();
    return ParseEvents(out.str());
  }
  // A file of Size bytes that holds no data (sparse); the disk keeps none of it.
  void MakeEmptyFile(const fs::path &path, int64_t size) {
    const int fd = os::CreateFile(path.string(), os::GENERIC_READ | os::GENERIC_WRITE, 0, os::CREATE_NEW, 0);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::SetFileSize(fd, size));
    os::CloseFile(fd);
  }
};

// The header is checked before anything else is read: a file that is no
// movie is refused at once, however long (a 2 GiB file, never held whole)
// or endless (/proc/self/pagemap) it is. A file with a movie's header is
// read and parsed. The start-ups run in a child with a time limit, which
// reports the most memory it held.
TEST_F(MovieCheck, RefusesANonMovieByItsHeader) {
  MakeEmptyFile(Dir.Path / "big.bin", int64_t{2} << 30);
  // Signature, version 8, 15 bytes; an empty frame rectangle, 12 frames a
  // second, one frame; the End tag.
  WriteFile(Dir.Path / "card.swf", std::string("FWS\x08\x0F\0\0\0\0\0\x0C\x01\0\0\0", 15));
  WriteFile(Dir.Path / "cut.swf", std::string("FWS\x08\x0F\0\0\0\xFF", 9));
  WriteFile(Dir.Path / "short.swf", "FWS\x08");
  const auto notAMovie = [](const fs::path &path) {
    return Message("Файл \"" + path.string() + "\" не является роликом Flash (SWF)");
  };
  const struct Case {
    fs::path movie;
    json last; // the last event of the start-up
  } cases[] = {
      {Dir.Path / "big.bin", notAMovie(Dir.Path / "big.bin")},
      {"/proc/self/pagemap", notAMovie("/proc/self/pagemap")},
      {Dir.Path / "short.swf", notAMovie(Dir.Path / "short.swf")},
      {Dir.Path / "cut.swf",
       Message("Ролик \"" + (Dir.Path / "cut.swf").string() + "\" повреждён или записан не полностью")},
      {Dir.Path / "card.swf", Event("Play")},
  };
  const childtest::Result result = childtest::RunInChild(childtest::Options{}, [&] {
    std::string failures;
    for (const Case &c : cases) {
      const std::vector<json> events = StartWith(c.movie);
      if (events.empty() || events.back() != c.last)
        failures += c.movie.string() + ": " + (events.empty() ? "nothing" : events.back().dump()) + "; ";
    }
    return failures;
  });
  EXPECT_EQ(result.Failure, "");
  EXPECT_LT(result.PeakMemoryBytes, int64_t{1} << 30);
}

TEST(DefaultApplicationTitle, IsTheFileNameUpToItsFirstDotWithTheRestInLowerCase) {
  EXPECT_EQ(DefaultApplicationTitle("/opt/app/TAVRIN.bin"), u"Tavrin");
  EXPECT_EQ(DefaultApplicationTitle("/opt/app/tavrin-Console"), u"tavrin-console");
  EXPECT_EQ(DefaultApplicationTitle("/x/ПРОГРАММА.v2.exe"), u"Программа");
  EXPECT_EQ(DefaultApplicationTitle("/x/.hidden"), u"");
}

} // namespace
} // namespace tavrin::hosttest
