/*
 * Sends file and settings commands to a console host and checks both the events that come back and
 * what is left on disk. SetUp starts the host in a temporary folder; a test then lays out files,
 * sends commands through Call or Send, and compares the events as a JSON array, where an empty
 * array means that the host said nothing. Deleting and copying are silent even when they leave the
 * target as it was, so their tests must look at the disk as well. Two tests need a root folder or
 * a disk of their own and do their commands in a child process.
 */
#include <gtest/gtest.h>

#include <set>

#include "HostFixture.h"
#include "TestSystem.h"

using namespace tavrin;
using namespace tavrin::host;

namespace tavrin::hosttest {
namespace {

class FileCommands : public HostTest {
protected:
  // The settings file has to exist before Start, which runs the host's start-up. The start-up
  // events are dropped here, so the tests see just the events of their own commands.
  void SetUp() override {
    HostTest::SetUp();
    WriteIni("[Params]\nMaximize=0\nMovie=card.swf\n[Extra]\nKey=\"quoted value\"\n");
    Start();
  }
  // Gives the absolute UTF-8 path of a name in the temporary folder, the form in which command
  // arguments and expected replies hold it.
  std::string P(const std::string &relative) const { return U8(Dir.Path / Utf8Path(relative)); }
};

// Stops right after the opening tag with no line break, so the expected texts below begin with
// their own "\r\n\t".
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<result>";

TEST_F(FileCommands, ListsAFolderInTheReplyDocument) {
  fs::create_directories(Dir.Path / "empty");
  // Windows allows no quote or angle bracket in a name.
  WriteFile(Dir.Path / "one" / (testsys::kWindows ? "Tom & Jerry's (1).txt" : "Tom & Jerry's <1>.txt"), "x");
  const std::string tom = testsys::kWindows ? "Tom &amp; Jerry's (1).txt" : "Tom &amp; Jerry's &lt;1&gt;.txt";
  const std::string quoted = testsys::kWindows ? "Папка «2»" : "Папка \"2\"";
  fs::create_directories(Dir.Path / "sub" / Utf8Path(quoted));
  // The expected document for "sub" holds just the folder, so this file checks that a name
  // starting with a dot is left out.
  WriteFile(Dir.Path / "sub" / ".hidden", "x");
  const std::string one = P("one"), sub = P("sub"), empty = P("empty");
  struct Case {
    std::string args, document;
  } cases[] = {
      {empty, kHeader + "\r\n\t<fileList/>\r\n</result>"},
      {one,
       kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + one + "\\" + tom + "\"/>\r\n\t</fileList>\r\n</result>"},
      // A trailing delimiter gets the separator appended all the same.
      {one + "/",
       kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + one + "/\\" + tom + "\"/>\r\n\t</fileList>\r\n</result>"},
      {sub, kHeader + "\r\n\t<fileList>\r\n\t\t<item name=\"" + sub + "\\" +
                (testsys::kWindows ? "Папка «2»" : "Папка &quot;2&quot;") +
                "\" isFolder=\"true\"/>\r\n\t</fileList>\r\n</result>"},
  };
  // The whole event list is compared, so an extra event fails the case as much as a wrong document
  // does.
  for (const Case &c : cases)
    EXPECT_EQ(json(Call("GetDirectoryContent", c.args)), json({SetVariable("GetDirectoryContentData", c.document)}))
        << c.args;
}

// The order of entries depends on the file system, so the items are gathered in a set. The command
// name is in lower case here and must be found all the same.
TEST_F(FileCommands, ListsEveryEntryOfAFolderOnce) {
  for (const char *name : {"a.txt", "b.dat", "c"}) WriteFile(Dir.Path / "many" / name, "x");
  // The inner folder checks that the listing stays on one level: "d" is expected, "d\deeper" is
  // not.
  fs::create_directories(Dir.Path / "many" / "d" / "deeper");
  const std::vector<json> events = Call("getdirectorycontent", P("many"));
  ASSERT_EQ(events.size(), 1u);
  const std::string doc = events[0]["value"];
  std::set<std::string> items;
  // Cuts out the text from "<item " up to, but without, the closing "/>", which is why the
  // expected strings below end at the last quote.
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

// Relative names are resolved against the executable's folder and both kinds of slash divide them.
// "a/b/../c" is reduced to "a/c" before anything is made, so "a/b" must not appear on the way.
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
  // "file/sub" cannot be made because "file" is a regular file. Both commands go in one Send, so
  // the empty array covers the two of them.
  EXPECT_EQ(json(Send({Command("CreateDirectory", "cards"), Command("CreateDirectory", "file/sub")})), json::array());
}

// A folder with content goes only with the flag "true", in whatever letter case; "yes" counts as
// no flag. Files and empty folders need no flag.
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
  // The tree is laid out again for each case, since the case before may have deleted part of it. A
  // read-only file left from an earlier round may refuse the write, but WriteFile checks no stream
  // error and the old content serves as well.
  for (const Case &c : cases) {
    WriteFile(Dir.Path / "w" / "a.txt", "x");
    WriteFile(Dir.Path / "w" / "full" / "inner" / "ro.txt", "x");
    // Deleting with the flag must get past a read-only file deep in the tree.
    fs::permissions(Dir.Path / "w" / "full" / "inner" / "ro.txt", fs::perms::owner_read);
    fs::create_directories(Dir.Path / "w" / "empty");
    EXPECT_EQ(json(Call("DeleteFile", c.args)), json::array()) << c.what;
    EXPECT_EQ(fs::exists(c.target), c.remains) << c.what;
  }
  // A missing target is silent too, and the parent folder stays although its content was deleted.
  EXPECT_EQ(json(Call("DeleteFile", P("w/none"))), json::array());
  EXPECT_TRUE(fs::exists(Dir.Path / "w"));
}

// The flag allows overwriting a file and merging into a folder; without it an existing target
// keeps its content. The order of the cases matters: files made by a copy stay for later rounds,
// so the refused copy onto "existing" must come before the merge that creates
// "existing/s/deep.txt".
TEST_F(FileCommands, CopiesFilesAndFoldersAsTheFlagSays) {
  struct Case {
    const char *what;
    std::string args;
    fs::path check;
    std::string content; // expected content of Check ("" : must not exist)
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
      {"folder into itself with the flag", P("tree") + "|" + P("tree/s/inside") + "|true", Dir.Path / "tree/s/inside",
       ""},
      {"missing source", P("none") + "|" + P("none2") + "|true", Dir.Path / "none2", ""},
  };
  // Writing the sources and targets again undoes earlier overwrites. Without it, "old.txt" would
  // still hold "source" when the case of a folder copied onto a file expects "old".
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
    // A merge adds to the target folder and must not clear what was there.
    EXPECT_EQ(ReadFile(Dir.Path / "existing" / "mine.txt"), "mine") << c.what;
    // Guards the source too, above all when a file is copied onto itself, where opening the target
    // for writing first would empty it.
    EXPECT_EQ(ReadFile(Dir.Path / "src.txt"), "source") << c.what;
  }
}

// A link to a folder is deleted as a link, with the flag or without it,
// and so is a link inside a folder deleted with the flag; what they point
// to keeps every file.
TEST_F(FileCommands, DeletingALinkToAFolderLeavesTheFolderAlone) {
  TAVRIN_POSIX_ONLY("symbolic links");
  WriteFile(Dir.Path / "outside" / "keep.txt", "keep");
  WriteFile(Dir.Path / "outside" / "sub" / "keep2.txt", "keep");
  // The link is what a round creates, and the other path is what must vanish. They differ in the
  // last case, where the link lies inside the deleted folder "w".
  struct Case {
    std::string args;
    fs::path link, gone;
  } cases[] = {
      {P("link") + "|true", Dir.Path / "link", Dir.Path / "link"},
      {P("link"), Dir.Path / "link", Dir.Path / "link"},
      {P("link") + "/|TRUE", Dir.Path / "link", Dir.Path / "link"},
      {P("w") + "|true", Dir.Path / "w" / "inner", Dir.Path / "w"},
  };
  for (const Case &c : cases) {
    fs::create_directories(c.link.parent_path());
    // Throws if the link is still there, so a round relies on the one before having removed it.
    fs::create_directory_symlink(Dir.Path / "outside", c.link);
    EXPECT_EQ(json(Call("DeleteFile", c.args)), json::array()) << c.args;
    // symlink_status looks at the link itself. A plain exists would follow it and report a link
    // with a lost target as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.gone))) << c.args;
    EXPECT_EQ(ReadFile(Dir.Path / "outside" / "keep.txt"), "keep") << c.args;
    EXPECT_EQ(ReadFile(Dir.Path / "outside" / "sub" / "keep2.txt"), "keep") << c.args;
  }
}

// Folders of one or two letters are made like any other, right under the
// root too (the host runs with its folder as the root of a child process).
TEST_F(FileCommands, MakesFoldersWithShortNames) {
  WriteFile(Dir.Path / "src.txt", "source");
  WriteFile(Dir.Path / "tree" / "s" / "f.txt", "f");
  childtest::Options options;
  // With the temporary folder as its root, the child sees "/x" where the parent sees "x" in that
  // folder; the parent's checks at the end rely on this.
  options.RootAt = Folder();
  EXPECT_CHILD_PASSES(options, [] {
    std::ostringstream out;
    // The child builds its own host because the fixture's one was given the path as seen from
    // outside the new root. Here the executable's folder is "/", so relative targets such as
    // "ab/cd.txt" land right under the root.
    console::ConsoleHost host(out, "/tavrin-console");
    host.Card().Start();
    for (const char *line :
         {R"({"fscommand":"CreateDirectory","args":"/x"})", R"({"fscommand":"CopyFile","args":"/src.txt|a\\b\\c.txt"})",
          R"({"fscommand":"CopyFile","args":"/src.txt|ab/cd.txt"})", R"({"fscommand":"CopyFile","args":"/tree|q/r"})"})
      host.ServeLine(line);
    // An empty string means success to the parent; otherwise the child's whole output becomes the
    // failure text.
    return out.str().find("\"Error\"") == std::string::npos ? std::string() : out.str();
  });
  EXPECT_TRUE(fs::is_directory(Dir.Path / "x"));
  EXPECT_EQ(ReadFile(Dir.Path / "a" / "b" / "c.txt"), "source");
  EXPECT_EQ(ReadFile(Dir.Path / "ab" / "cd.txt"), "source");
  EXPECT_EQ(ReadFile(Dir.Path / "q" / "r" / "s" / "f.txt"), "f");
}

// On a full disk, saving and copying over a file fail and leave it whole;
// the save says why, and the host goes on serving.
TEST_F(FileCommands, OverwritesOnAFullDiskLeaveTheOldDataWhole) {
  fs::create_directories(Dir.Path / "disk");
  // Lies outside the small disk, so that reading the source works and only writing the copy can
  // run out of room.
  WriteFile(Dir.Path / "big.txt", std::string(200 * 1024, 'b'));
  const std::string disk = P("disk"), big = P("big.txt");
  childtest::Options options;
  options.TmpfsAt = disk;
  options.TmpfsBytes = 256 * 1024;
  EXPECT_CHILD_PASSES(options, [this, &disk, &big] {
    std::string failures;
    // Written inside the child, since the small disk is there only for the child.
    for (const char *name : {"/card.txt", "/linked.txt"}) WriteFile(disk + name, std::string("old ") + name);
    // A second name for the same data shows whether the overwrite reached the shared content:
    // "second.txt" must keep the old text as well.
    fs::create_hard_link(disk + "/linked.txt", disk + "/second.txt");
    // Either new content alone, 100 or 200 KB, is smaller than the 256 KB disk, so the disk must
    // be filled first for the writes to fail.
    if (!childtest::FillDisk(disk + "/filler")) failures += "filling the disk; ";
    const std::string text(100 * 1024, 'n');
    const json diskFull = {{"event", "Error"}, {"text", "Stream write error: No space left on device"}};
    const json reply = SetVariable("GetAppDirectoryData", os::ToNative(Folder() + "/"));
    for (const char *name : {"/card.txt", "/linked.txt"}) {
      const std::vector<json> events =
          Send({Command("SaveData", disk + name + "|" + text), Command("CopyFile", big + "|" + disk + name + "|true"),
                Command("GetAppDirectory", "")});
      // Three commands give two events: the save reports the full disk, the copy fails without a
      // word, and the last reply proves that the host still serves.
      if (json(events) != json({diskFull, reply})) failures += json(events).dump() + "; ";
      if (ReadFile(disk + name) != std::string("old ") + name) failures += std::string(name) + " changed; ";
    }
    if (ReadFile(disk + "/second.txt") != "old /linked.txt") failures += "second.txt changed; ";
    // The four entries are the three names made above and the filler, so a partly written
    // temporary file left behind would be counted.
    if (std::distance(fs::directory_iterator(disk), fs::directory_iterator()) != 4) failures += "files left; ";
    return failures;
  });
}

// The argument is section, key and an optional default. Empty parts are skipped: "Extra||Key"
// still finds the key, where counting by position would take "Key" for the default. Quotes around
// a value are removed.
TEST_F(FileCommands, ReadsAnySettingFreshFromDisk) {
  struct Case {
    const char *args, *value;
  } cases[] = {
      {"Params|Movie", "card.swf"}, {"params|MOVIE|other", "card.swf"}, {"X|Y|none", "none"},
      {"Params|Missing", ""},       {"Extra|Key", "quoted value"},      {"Extra||Key", "quoted value"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(json(Call("GetIniValue", c.args)), json({SetVariable("GetIniValueData", c.value)})) << c.args;

  // The host is already running, so the new value shows that the file is read at the call and not
  // kept from start-up. Once the file is removed, the default answers.
  WriteIni("[Params]\nMovie=changed.swf\n");
  EXPECT_EQ(json(Call("GetIniValue", "Params|Movie")), json({SetVariable("GetIniValueData", "changed.swf")}));
  fs::remove(IniName());
  EXPECT_EQ(json(Call("GetIniValue", "Params|Movie|gone")), json({SetVariable("GetIniValueData", "gone")}));
}

} // namespace
} // namespace tavrin::hosttest
