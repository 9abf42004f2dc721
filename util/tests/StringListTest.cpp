#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Platform.h"
#include "Streams.h"
#include "StringList.h"

using namespace tavrin;
using namespace tavrin::files;
using namespace tavrin::text;

namespace {

TEST(StringListTest, SortedListKeepsOrderAndFindsIgnoringCase) {
  text::StringList list;
  list.SetSorted(true);
  for (const char *s : {"b", "C", "a", "B"}) list.Add(s);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"a", "b", "C"})); // 'B' ignored as a duplicate
  EXPECT_EQ(list.IndexOf("c"), 2);
  EXPECT_EQ(list.IndexOf("A"), 0);
  EXPECT_EQ(list.IndexOf("d"), -1);
  int32_t at = -1;
  EXPECT_FALSE(list.Find("bb", at));
  EXPECT_EQ(at, 2);

  list.SetDuplicates(text::DuplicateMode::kError);
  EXPECT_THROW(list.Add("A"), text::StringListError);
  list.SetDuplicates(text::DuplicateMode::kAccept);
  list.Add("A");
  EXPECT_EQ(list.Count(), 4);
  EXPECT_THROW(list.Insert(0, "x"), text::StringListError);
}

TEST(StringListTest, UnsortedListAndCaseSensitivity) {
  text::WideStringList list;
  list.Add(u"\u0416\u0443\u043A"); // 'Жук'
  list.Add(u"x");
  EXPECT_EQ(list.IndexOf(u"\u0436\u0423\u041A"), 0);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(u"\u0436\u0423\u041A"), -1);
  EXPECT_EQ(list.IndexOf(u"x"), 1);
  list.Insert(1, u"m");
  list.Delete(0);
  EXPECT_EQ(list.Items(), (std::vector<std::u16string>{u"m", u"x"}));
  EXPECT_THROW(list.Get(2), text::StringListError);
  EXPECT_THROW(list.Delete(-1), text::StringListError);
}

// Names the locale's collation takes for one but which are different names,
// each with a form in other letter case. The last one folds to "sun" while
// the collation keeps the long s apart from 's': a sorted list must still
// find it by any letter case.
const struct {
  const char16_t *Name, *OtherCase;
} kDistinctNames[] = {
    {u"card.txt", u"CARD.TXT"},
    {u"Ca\u00ADrd.txt", u"cA\u00ADRD.TXT"},
    {u"Ca\u200Brd.txt", u"CA\u200BRD.txt"},
    {u"Ca\u2060rd.txt", u"ca\u2060rd.TXT"},
    {u"\uFF23ard.txt", u"\uFF43ARD.txt"},
    {u"file.txt", u"FILE.txt"},
    {u"\uFB01le.txt", u"\uFB01LE.TXT"},
    {u"Aa.txt", u"aA.TXT"},
    {u"\u00E5.txt", u"\u00C5.TXT"},
    {u"stra\u00DFe", u"STRA\u1E9EE"},
    {u"strasse", u"STRASSE"},
    {u"caf\u00E9", u"CAF\u00C9"},
    {u"cafe\u0301", u"CAFE\u0301"},
    {u"\u017Fun", u"SUN"},
};

// Every list form: wide and 8-bit (UTF-8 as the ANSI page), sorted and not.
template <class List> void CheckDistinctNames(const std::function<typename List::StringType(const char16_t *)> &text) {
  for (bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "unsorted");
    List list;
    list.SetSorted(sorted);
    list.SetDuplicates(text::DuplicateMode::kError);
    for (const auto &n : kDistinctNames) list.Add(text(n.Name)); // none is a duplicate
    ASSERT_EQ(list.Count(), static_cast<int32_t>(std::size(kDistinctNames)));
    for (const auto &n : kDistinctNames) {
      const int32_t index = list.IndexOf(text(n.OtherCase));
      ASSERT_GE(index, 0);
      EXPECT_EQ(list[index], text(n.Name));
      if (sorted) {
        EXPECT_THROW(list.Add(text(n.OtherCase)), text::StringListError);
      }
    }
    if (sorted) {
      for (int32_t i = 1; i < list.Count(); ++i) EXPECT_LT(list.CompareStrings(list[i - 1], list[i]), 0) << i;
    }
  }
}

TEST(StringListTest, DifferentNamesStayApartAndAnyLetterCaseFindsTheirItem) {
  CheckDistinctNames<text::WideStringList>([](const char16_t *s) { return std::u16string(s); });
  os::SetAnsiCodePage(os::CP_UTF8);
  CheckDistinctNames<text::StringList>([](const char16_t *s) { return os::WideToMultiByte(os::CP_UTF8, s); });
  os::SetAnsiCodePage(0);
}

} // namespace
