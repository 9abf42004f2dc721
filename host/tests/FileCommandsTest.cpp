#include <gtest/gtest.h>

#include <set>

#include "HostFixture.h"

namespace hosttest {
namespace {

class FileCommands : public HostTest {
protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteIni("[Params]\nMaximize=0\nMovie=card.swf\n[Extra]\nKey=\"quoted value\"\n");
    Start();
  }
  std::string P(const std::string &relative) const { return (Dir.Path / relative).string(); }
};

const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>";

TEST_F(FileCommands, ListsAFolderInTheReplyDocument) {
  fs::create_directories(Dir.Path / "empty");
  WriteFile(Dir.Path / "one" / "Tom & Jerry's <1>.txt", "x");
  fs::create_directories(Dir.Path / "sub" / "Папка \"2\"");
  WriteFile(Dir.Path / "sub" / ".hidden", "x");
  const std::string one = P("one"), sub = P("sub"), empty = P("empty");
  struct Case {
    std::string args, document;
  } cases[] = {
      {empty, kHeader + "\r\n\t<fileList/>\r\n</result>"},
      {one, kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + one +
                "\\Tom &amp; Jerry's &lt;1&gt;.txt\"/>\r\n\t</fileList>\r\n</result>"},
      // A trailing delimiter gets the separator appended all the same.
      {one + "/", kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + one +
                      "/\\Tom &amp; Jerry's &lt;1&gt;.txt\"/>\r\n\t</fileList>\r\n</result>"},
      {sub, kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + sub +
                "\\Папка &quot;2&quot;\" isFolder=\"true\"/>\r\n\t</fileList>\r\n</result>"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(json(Call("GetDirectoryContent", c.args)), json({SetVariable("GetDirectoryContentData", c.document)}))
        << c.args;
}

TEST_F(FileCommands, ListsEveryEntryOfAFolderOnce) {
  for (const char *name : {"a.txt", "b.dat", "c"}) WriteFile(Dir.Path / "many" / name, "x");
  fs::create_directories(Dir.Path / "many" / "d" / "deeper");
  const std::vector<json> events = Call("getdirectorycontent", P("many"));
  ASSERT_EQ(events.size(), 1u);
  const std::string doc = events[0]["value"];
  std::set<std::string> items;
  for (size_t at = doc.find("<item "); at != std::string::npos; at = doc.find("<item ", at + 1))
    items.insert(doc.substr(at, doc.find("/>", at) - at));
  const std::string many = P("many");
  EXPECT_EQ(items, (std::set<std::string>{"<item name=\"" + many + "\\a.txt\"", "<item name=\"" + many + "\\b.dat\"",
                                          "<item name=\"" + many + "\\c\"",
                                          "<item name=\"" + many + "\\d\" isFolder=\"true\""}));
}

TEST_F(FileCommands, ListingAMissingFolderFailsWithoutReply) {
  const std::vector<json> events = Call("GetDirectoryContent", P("nowhere"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "Error");
}

TEST_F(FileCommands, CreatesFoldersUnderTheExecutablesFolder) {
  const std::string absolute = P("abs/x/y");
  struct Case {
    std::string args;
    fs::path created;
  } cases[] = {
      {"cards\\2024", Dir.Path / "cards" / "2024"},
      {"a/b/../c", Dir.Path / "a" / "c"},
      {absolute, absolute},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(json(Call("CreateDirectory", c.args)), json::array());
    EXPECT_TRUE(fs::is_directory(c.created)) << c.args;
  }
  EXPECT_FALSE(fs::exists(Dir.Path / "a" / "b"));
  // An existing folder, or a file in the way, is no error either.
  WriteFile(Dir.Path / "file", "x");
  EXPECT_EQ(json(Send({Command("CreateDirectory", "cards"), Command("CreateDirectory", "file/sub")})), json::array());
}

TEST_F(FileCommands, DeletesFilesAndFoldersAsTheFlagSays) {
  struct Case {
    const char *what;
    std::string args;
    fs::path target;
    bool remains;
  } cases[] = {
      {"a file", P("w/a.txt"), Dir.Path / "w" / "a.txt", false},
      {"a full folder without the flag", P("w/full"), Dir.Path / "w" / "full", true},
      {"a full folder with a flag other than true", P("w/full") + "|yes", Dir.Path / "w" / "full", true},
      {"a full folder with TRUE", P("w/full") + "|TRUE", Dir.Path / "w" / "full", false},
      {"an empty folder without the flag", P("w/empty"), Dir.Path / "w" / "empty", false},
  };
  for (const Case &c : cases) {
    WriteFile(Dir.Path / "w" / "a.txt", "x");
    WriteFile(Dir.Path / "w" / "full" / "inner" / "ro.txt", "x");
    fs::permissions(Dir.Path / "w" / "full" / "inner" / "ro.txt", fs::perms::owner_read);
    fs::create_directories(Dir.Path / "w" / "empty");
    EXPECT_EQ(json(Call("DeleteFile", c.args)), json::array()) << c.what;
    EXPECT_EQ(fs::exists(c.target), c.remains) << c.what;
  }
  EXPECT_EQ(json(Call("DeleteFile", P("w/none"))), json::array());
  EXPECT_TRUE(fs::exists(Dir.Path / "w"));
}

TEST_F(FileCommands, CopiesFilesAndFoldersAsTheFlagSays) {
  struct Case {
    const char *what;
    std::string args;
    fs::path check;
    std::string content;  // expected content of Check ("" : must not exist)
  } cases[] = {
      {"file to a new name in a new folder", P("src.txt") + "|" + P("new/dir/copy.txt"), Dir.Path / "new/dir/copy.txt",
       "source"},
      {"file onto an existing one without the flag", P("src.txt") + "|" + P("old.txt"), Dir.Path / "old.txt", "old"},
      {"file onto an existing one with the flag", P("src.txt") + "|" + P("old.txt") + "|True", Dir.Path / "old.txt",
       "source"},
      {"file onto a read-only one with the flag", P("src.txt") + "|" + P("ro.txt") + "|true", Dir.Path / "ro.txt",
       "source"},
      {"file onto itself with the flag", P("src.txt") + "|" + P("src.txt") + "|true", Dir.Path / "src.txt", "source"},
      {"folder to a new target", P("tree") + "|" + P("copy"), Dir.Path / "copy/s/deep.txt", "deep"},
      {"folder onto an existing one without the flag", P("tree") + "|" + P("existing"),
       Dir.Path / "existing/s/deep.txt", ""},
      {"folder merged into an existing one with the flag", P("tree") + "|" + P("existing") + "|TRUE",
       Dir.Path / "existing/s/deep.txt", "deep"},
      {"folder onto an existing file without the flag", P("tree") + "|" + P("old.txt"), Dir.Path / "old.txt", "old"},
      {"folder into itself with the flag", P("tree") + "|" + P("tree/s/inside") + "|true",
       Dir.Path / "tree/s/inside", ""},
      {"missing source", P("none") + "|" + P("none2") + "|true", Dir.Path / "none2", ""},
  };
  for (const Case &c : cases) {
    WriteFile(Dir.Path / "src.txt", "source");
    WriteFile(Dir.Path / "old.txt", "old");
    WriteFile(Dir.Path / "ro.txt", "ro");
    fs::permissions(Dir.Path / "ro.txt", fs::perms::owner_read);
    WriteFile(Dir.Path / "tree" / "top.txt", "top");
    WriteFile(Dir.Path / "tree" / "s" / "deep.txt", "deep");
    WriteFile(Dir.Path / "existing" / "mine.txt", "mine");
    EXPECT_EQ(json(Call("CopyFile", c.args)), json::array()) << c.what;
    if (c.content.empty())
      EXPECT_FALSE(fs::exists(c.check)) << c.what;
    else
      EXPECT_EQ(ReadFile(c.check), c.content) << c.what;
    EXPECT_EQ(ReadFile(Dir.Path / "existing" / "mine.txt"), "mine") << c.what;
    EXPECT_EQ(ReadFile(Dir.Path / "src.txt"), "source") << c.what;
  }
}

TEST_F(FileCommands, ReadsAnySettingFreshFromDisk) {
  struct Case {
    const char *args, *value;
  } cases[] = {
      {"Params|Movie", "card.swf"},   {"params|MOVIE|other", "card.swf"}, {"X|Y|none", "none"},
      {"Params|Missing", ""},         {"Extra|Key", "quoted value"},     {"Extra||Key", "quoted value"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(json(Call("GetIniValue", c.args)), json({SetVariable("GetIniValueData", c.value)})) << c.args;

  WriteIni("[Params]\nMovie=changed.swf\n");
  EXPECT_EQ(json(Call("GetIniValue", "Params|Movie")), json({SetVariable("GetIniValueData", "changed.swf")}));
  fs::remove(IniName());
  EXPECT_EQ(json(Call("GetIniValue", "Params|Movie|gone")), json({SetVariable("GetIniValueData", "gone")}));
}

}  // namespace
}  // namespace hosttest
