/*
 * Pins down how arguments turn into an action, operands, a browser choice and an error text, and
 * how a card's path turns into the program name, movie and folder a host works with. The parsing
 * tests are tables of rows that touch no files. The location tests build up a temporary folder,
 * since the result there depends on which settings files exist beside the card.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CardLocation.h"
#include "CommandLine.h"
#include "HostFixture.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

// The first of --help and --version decides the action, but parsing goes on after it, so a bad
// option further along still makes a usage error. The wording depends on the limit: with no
// operand allowed 'x' is an unexpected argument, with one allowed the second, 'b.swf', is an extra
// operand.
TEST(CommandLine, OptionsOperandsAndUsageErrors) {
  using A = CommandLine::Action;
  struct Case {
    std::vector<std::string> args;
    size_t maxOperands;
    A action;
    std::vector<std::string> operands;
    std::string error;
  } cases[] = {
      {{}, 1, A::kRun, {}, ""},
      {{"card.swf"}, 1, A::kRun, {"card.swf"}, ""},
      {{"--help"}, 1, A::kHelp, {}, ""},
      {{"card.swf", "--version"}, 1, A::kVersion, {"card.swf"}, ""},
      {{"--version", "--help"}, 1, A::kVersion, {}, ""},
      {{"--bogus"}, 1, A::kUsageError, {}, "unrecognized option '--bogus'"},
      {{"-x"}, 1, A::kUsageError, {}, "invalid option '-x'"},
      {{"--help", "--bogus"}, 1, A::kUsageError, {}, "unrecognized option '--bogus'"},
      {{"a.swf", "b.swf"}, 1, A::kUsageError, {"a.swf", "b.swf"}, "extra operand 'b.swf'"},
      {{"x"}, 0, A::kUsageError, {"x"}, "unexpected argument 'x'"},
      // After "--" everything is an operand; a lone "-" always is.
      {{"--", "--help"}, 1, A::kRun, {"--help"}, ""},
      {{"-"}, 1, A::kRun, {"-"}, ""},
  };
  for (const Case &c : cases) {
    const CommandLine line = ParseCommandLine(c.args, c.maxOperands);
    EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
    // A usage error row that lists no operands leaves them unchecked; the rows about surplus
    // operands list theirs, and the surplus one is kept too.
    if (c.action != A::kUsageError || !c.operands.empty()) {
      EXPECT_EQ(line.operands, c.operands) << testing::PrintToString(c.args);
    }
    EXPECT_EQ(line.error, c.error) << testing::PrintToString(c.args);
  }
}

// The value comes only after '=': in "--browser card.swf" the browser stays empty and card.swf is
// not taken for its name. An empty value after '=' is an error, yet inBrowser is set all the same.
TEST(CommandLine, TheBrowserOptionWhereTheProgramTakesIt) {
  using A = host::CommandLine::Action;
  const struct {
    std::vector<std::string> args;
    bool browserOption;
    A action;
    bool inBrowser;
    std::string browser;
  } cases[] = {
      {{"--browser", "card.swf"}, true, A::kRun, true, ""},
      {{"card.swf", "--browser=none"}, true, A::kRun, true, "none"},
      {{"--browser=/opt/edge/msedge", "card.swf"}, true, A::kRun, true, "/opt/edge/msedge"},
      {{"--browser="}, true, A::kUsageError, true, ""},
      {{"--", "--browser"}, true, A::kRun, false, ""},
      {{"--browser"}, false, A::kUsageError, false, ""},
      {{"--browsers"}, true, A::kUsageError, false, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args.front());
    const host::CommandLine line = host::ParseCommandLine(c.args, 1, c.browserOption);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.inBrowser, c.inBrowser);
    EXPECT_EQ(line.browser, c.browser);
  }
}

class LocateCardTest : public testing::Test {
protected:
  void Touch(const std::string &name) { std::ofstream(Dir.Path / Utf8Path(name)) << "x"; }
  // Name (UTF-8, with '/') in the folder, as the system writes paths.
  std::string In(const std::string &name) const { return U8(Dir.Path) + testsys::NativePath("/" + name); }
  TempDir Dir;
};

TEST_F(LocateCardTest, AMovieTakesTheSettingsBesideItThenTheFoldersThenNone) {
  fs::create_directory(Dir.Path / Utf8Path("урок"));
  Touch("урок/lesson.swf");

  // No settings at all: the folder's tavrin.ini, which does not exist, gives
  // the defaults.
  CardLocation none = LocateCard(In("урок/lesson.swf"), "/usr/bin/tavrin");
  EXPECT_EQ(none.exeName, In("урок/tavrin"));
  EXPECT_EQ(none.movie, In("урок/lesson.swf"));
  EXPECT_EQ(none.folder, In("урок"));

  Touch("урок/tavrin.ini");
  EXPECT_EQ(LocateCard(In("урок/lesson.swf"), "/usr/bin/tavrin").exeName, In("урок/tavrin"));

  // Written last, with tavrin.ini still there, so the changed name shows that the movie's own
  // settings come first.
  Touch("урок/lesson.ini");
  EXPECT_EQ(LocateCard(In("урок/lesson.swf"), "/usr/bin/tavrin").exeName, In("урок/lesson"));
}

// The extension is matched in capitals too and dropped, so card.INI gives the name card.
TEST_F(LocateCardTest, ASettingsFileStandsWhereTheProgramWouldBe) {
  Touch("card.INI");
  const CardLocation location = LocateCard(In("card.INI"), "/usr/bin/tavrin");
  EXPECT_EQ(location.exeName, In("card"));
  EXPECT_EQ(location.movie, "");
  EXPECT_EQ(location.folder, Dir.Path.string());
}

TEST_F(LocateCardTest, RelativeCardsAreTakenFromTheCurrentFolderAndNoCardKeepsTheProgram) {
  Touch("movie.swf");
  const fs::path before = fs::current_path();
  fs::current_path(Dir.Path);
  const CardLocation relative = LocateCard("movie.swf", "/usr/bin/tavrin");
  // The current folder belongs to the whole process, so it is put back before the first check.
  fs::current_path(before);
  EXPECT_EQ(relative.movie, In("movie.swf"));

  const CardLocation none = LocateCard("", "/opt/tavrin/bin/tavrin");
  EXPECT_EQ(none.exeName, "/opt/tavrin/bin/tavrin");
  EXPECT_EQ(none.movie, "");
  EXPECT_EQ(none.folder, "");
}

} // namespace
} // namespace tavrin::hosttest
