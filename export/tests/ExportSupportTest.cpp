// Where the export's support files are found: the current folder, then the
// card's folder, then the installed program's share/tavrin/support.
#include <gtest/gtest.h>

#include "ExportSupport.h"
#include "ExportTestSupport.h"

using namespace tavrin;
using namespace tavrin::exporter;

using namespace exporttest;

namespace {

// Which of the three places hold the file, and where it is taken from.
enum Place { kNowhere, kCurrent, kCard, kInstalled };

// Where the file is put before the search, and which copy the search must return.
struct LookupCase {
  const char *name;
  bool inCurrent, inCard, inInstalled;
  Place expected;
};

const LookupCase kLookups[] = {
    {"AllThree", true, true, true, kCurrent},          {"CurrentAndInstalled", true, false, true, kCurrent},
    {"CardAndInstalled", false, true, true, kCard},    {"CardOnly", false, true, false, kCard},
    {"InstalledOnly", false, false, true, kInstalled}, {"Nowhere", false, false, false, kNowhere},
};

// googletest finds this overload by argument type and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const LookupCase &c, std::ostream *out) { *out << c.name; }

// Stands a folder under Root in for the installed one, so the search never depends on a real
// installation and TearDown removes it with the rest.
class SupportLookup : public ScratchFolder, public ::testing::WithParamInterface<LookupCase> {
protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    Installed = Root / "usr" / "share" / "tavrin" / "support";
    fs::create_directories(Installed);
  }
  std::string InstalledFolder() const { return Installed.string() + "/"; }

  fs::path Installed;
};

TEST_P(SupportLookup, TakesTheFirstPlaceThatHasTheFile) {
  const LookupCase &c = GetParam();
  const std::string name = ManifestFileName;
  // Each copy holds the name of its place, so the content shows which one was found.
  if (c.inCurrent) WriteFile(Work / name, "current");
  if (c.inCard) WriteFile(App / name, "card");
  if (c.inInstalled) WriteFile(Installed / name, "installed");

  const std::string found = FindSupportFile(name, AppFolder(), InstalledFolder());
  switch (c.expected) {
  case kCurrent: EXPECT_EQ(found, name); break;
  case kCard: EXPECT_EQ(found, AppFolder() + name); break;
  case kInstalled: EXPECT_EQ(found, InstalledFolder() + name); break;
  // The bare name comes back here as well as for the current folder, so the result alone does not
  // tell whether the file exists.
  case kNowhere: EXPECT_EQ(found, name); break;
  }
  if (c.expected != kNowhere) {
    // Indexed by Place, so the order must follow the enum: kCard is 2 and selects "card".
    const char *content[] = {"", "current", "card", "installed"};
    EXPECT_EQ(ReadFile(found), content[c.expected]);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, SupportLookup, ::testing::ValuesIn(kLookups),
                         [](const ::testing::TestParamInfo<LookupCase> &info) { return info.param.name; });

TEST_F(SupportLookup, FoldersWithoutTrailingDelimiterAreJoined) {
  WriteFile(Installed / RubricatorFileName, "installed");
  // The delimiter is added when the folder lacks one.
  EXPECT_EQ(FindSupportFile(RubricatorFileName, App.string(), Installed.string()),
            Installed.string() + "/" + RubricatorFileName);
}

TEST_F(SupportLookup, AFolderOfTheFileNameIsPassedOver) {
  // A directory bears the wanted name in the card's folder; only a file counts, so the search
  // moves on to the installed folder.
  fs::create_directories(App / ResourceFileName);
  WriteFile(Installed / ResourceFileName, "installed");
  EXPECT_EQ(FindSupportFile(ResourceFileName, AppFolder(), InstalledFolder()), InstalledFolder() + ResourceFileName);
}

} // namespace
