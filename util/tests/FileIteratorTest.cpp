// The folder iterator: attribute and mask filters, recursion order, restart
// and the error for a missing folder.
#include <gtest/gtest.h>

#include "Platform.h"
#include "FileIterator.h"
#include "FileOps.h"
#include "FileTestSupport.h"
#include "TestSystem.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

using namespace filetest;

namespace {

// Builds one tree for all tests, with a visible and a hidden entry of each kind: files a.txt and
// .h.txt, folders sub and .hsub. Folder ends in a backslash, so cutting it off a full name leaves
// a relative one.
class FileIteratorTest : public ScratchFolder {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Write("d/a.txt", "a");
    Write("d/.h.txt", "hidden");
    Write("d/sub/b.txt", "b");
    Write("d/sub/c.doc", "c");
    Write("d/.hsub/x.txt", "in a hidden folder");
    Folder = files::ToBackslashes(Path("d")) + "\\";
  }

  // Full names of every entry yielded, relative to the folder.
  std::vector<std::string> Walk(files::FileIterator &it) const {
    // Drains the iterator, so the tests can compare whole walks, order included. Each name must
    // start with Folder before that prefix is cut off. Once Next has returned false, there must be
    // no current entry.
    std::vector<std::string> names;
    while (it.Next()) {
      const files::FileSearchInfo *info = it.GetCurrent();
      EXPECT_NE(info, nullptr);
      const std::string full = info->FullName();
      EXPECT_EQ(full.substr(0, Folder.size()), Folder);
      names.push_back(full.substr(Folder.size()));
    }
    EXPECT_EQ(it.GetCurrent(), nullptr);
    return names;
  }

  std::string Folder;
};

} // namespace

TEST_F(FileIteratorTest, YieldsWhatPassesTheAttributeAndMaskFilters) {
  // Attributes add kinds of entries: plain files pass even with 0, faDirectory lets folders
  // through and faHidden the dot names. Recursion does not depend on a folder being listed: with
  // attributes 0, sub itself is absent, yet sub\b.txt is found. Blanks around a mask in the list
  // are ignored.
  struct Case {
    const char *mask;
    bool recursive;
    uint32_t attributes;
    std::vector<std::string> expected;
  } cases[] = {
      {"*.*", false, faDirectory, {"a.txt", "sub"}},
      {"*.*", false, 0, {"a.txt"}},
      {"*.*", false, faHidden | faDirectory, {".h.txt", ".hsub", "a.txt", "sub"}},
      {"*.txt", false, faDirectory, {"a.txt"}},
      {" *.doc , *.TXT", true, 0, {"a.txt", "sub\\b.txt", "sub\\c.doc"}},
      {"", false, faDirectory, {"a.txt", "sub"}}, // no masks: every name
      {" ", false, faDirectory, {}},              // one blank mask: no name
      // Recursion: the folder's own entries first, then each sub-folder.
      {"*.*", true, faDirectory, {"a.txt", "sub", "sub\\b.txt", "sub\\c.doc"}},
      // Hidden folders are entered only when hidden entries are asked for.
      {"*.txt", true, faHidden, {".h.txt", "a.txt", ".hsub\\x.txt", "sub\\b.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "mask '" << c.mask << "' attributes " << c.attributes
                                    << (c.recursive ? " recursive" : ""));
    files::FileIteratorPtr it = files::CreateIterator(Folder, c.mask, c.recursive, c.attributes, ',');
    EXPECT_EQ(Walk(*it), c.expected);
  }
}

TEST_F(FileIteratorTest, MaskListDropsDuplicatesIgnoringCase) {
  auto it = files::CreateIterator(Folder, "*.txt, *.TXT", false, 0, ',');
  // The cast is unchecked, so it relies on CreateIterator having made a MaskedFileIterator for
  // this mask.
  const auto &masks = std::static_pointer_cast<files::MaskedFileIterator>(it)->Masks();
  ASSERT_EQ(masks.Count(), 1);
  // Of the two spellings, the first one stays.
  EXPECT_EQ(masks[0], "*.txt");
}

TEST_F(FileIteratorTest, EntriesCarryTheirSearchRecord) {
  auto it = files::CreateIterator(Folder, "*.*", false, faDirectory, ',');
  ASSERT_TRUE(it->Next());
  const files::FileSearchInfo *info = it->GetCurrent();
  EXPECT_EQ(info->Name(), "a.txt");
  // SetUp wrote the single byte "a" into this file.
  EXPECT_EQ(info->Size(), 1);
  EXPECT_EQ(info->Attr() & faDirectory, 0u);
  EXPECT_EQ(info->FullName(), Folder + "a.txt");
  ASSERT_TRUE(it->Next());
  EXPECT_EQ(it->GetCurrent()->Name(), "sub");
  EXPECT_NE(it->GetCurrent()->Attr() & faDirectory, 0u);
  EXPECT_EQ(it->GetCurrent()->FullName(), Folder + "sub");
}

TEST_F(FileIteratorTest, FinishedOrResetIteratorStartsAgain) {
  auto it = files::CreateIterator(Folder, "*.*", true, faDirectory, ',');
  // Before the first Next there is no current entry.
  EXPECT_EQ(it->GetCurrent(), nullptr);
  const std::vector<std::string> first = Walk(*it);
  // The first walk ran to its end, so the following Next starts over without a Reset.
  EXPECT_EQ(Walk(*it), first);
  // Reset in the middle of a sub-folder.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(it->Next());
  // The full order is a.txt, sub, sub\b.txt, sub\c.doc, so three steps end inside sub, with the
  // walk of the outer folder still unfinished.
  EXPECT_EQ(it->GetCurrent()->FullName(), Folder + "sub\\b.txt");
  it->Reset();
  EXPECT_EQ(it->GetCurrent(), nullptr);
  EXPECT_EQ(Walk(*it), first);
}

TEST_F(FileIteratorTest, LinkToAnOuterFolderIsListedButNotEntered) {
  TAVRIN_POSIX_ONLY("symbolic links");
  // The link points to d, which contains it; entering it would lead to sub\loop\sub\loop and so on
  // without end. The link is yielded as an entry, and nothing below it is.
  std::filesystem::create_directory_symlink(Path("d"), Path("d/sub/loop"));
  auto it = files::CreateIterator(Folder, "*.*", true, faDirectory, ',');
  EXPECT_EQ(Walk(*it), (std::vector<std::string>{"a.txt", "sub", "sub\\b.txt", "sub\\c.doc", "sub\\loop"}));
}

TEST_F(FileIteratorTest, MissingFolderRaisesTheSystemErrorOnEveryNext) {
  auto it = files::CreateIterator(Folder + "missing", "*.*", false, faDirectory, ',');
  const std::string expected = "System Error.  Code: 3.\r\n" + testsys::AnsiText(os::SysErrorMessage(3));
  // Asked twice, because a failed Next must not leave the iterator looking finished: the second
  // call has to raise the same error, not return false.
  for (int i = 0; i < 2; ++i) {
    try {
      it->Next();
      ADD_FAILURE() << "no error";
    } catch (const SystemError &e) {
      EXPECT_EQ(e.Message(), expected);
      EXPECT_EQ(e.Code(), 3u);
    }
  }
  // Once the folder exists, a reset walk finds it.
  Write("d/missing/now.txt", "");
  // The iterator was made while the folder was missing, so Reset has to make it look at the disk
  // again.
  it->Reset();
  EXPECT_TRUE(it->Next());
  EXPECT_EQ(it->GetCurrent()->Name(), "now.txt");
}
