/*
 * Checks the 8-bit and wide string lists: sorted order, duplicates, lookup with and without case,
 * and errors for bad indexes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RuvClasses.h"

namespace {

TEST(StringListTest, SortedListKeepsOrderAndFindsIgnoringCase) {
  TStringList list;
  list.SetSorted(true);
  for (const char *s : {"b", "C", "a", "B"}) list.Add(s);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"a", "b", "C"}));  // 'B' ignored as a duplicate
  EXPECT_EQ(list.IndexOf("c"), 2);
  EXPECT_EQ(list.IndexOf("A"), 0);
  EXPECT_EQ(list.IndexOf("d"), -1);
  int32_t at = -1;
  EXPECT_FALSE(list.Find("bb", at));
  // A failed Find gives the place for inserting: "bb" belongs after "b" at 1 and before "C".
  EXPECT_EQ(at, 2);

  list.SetDuplicates(dupError);
  EXPECT_THROW(list.Add("A"), EStringListError);
  list.SetDuplicates(dupAccept);
  list.Add("A");
  EXPECT_EQ(list.Count(), 4);
  // Inserting at a chosen index could break the order, so a sorted list refuses it.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
}

TEST(StringListTest, UnsortedListAndCaseSensitivity) {
  TWideStringList list;
  list.Add(u"\u0416\u0443\u043A");  // 'Жук'
  list.Add(u"x");
  EXPECT_EQ(list.IndexOf(u"\u0436\u0423\u041A"), 0);
  // The setting affects lookups in items already stored.
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(u"\u0436\u0423\u041A"), -1);
  EXPECT_EQ(list.IndexOf(u"x"), 1);
  list.Insert(1, u"m");
  list.Delete(0);
  EXPECT_EQ(list.Items(), (std::vector<WideString>{u"m", u"x"}));
  EXPECT_THROW(list.Get(2), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
}

}  // namespace
