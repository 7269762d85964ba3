/*
 * Runs tables of good and bad strings through the address check, the file name check, the list
 * item counter and the string search. Each row pairs an input with the result it must give, so a
 * new rule is pinned by adding a row. A failing row prints its own input, with a null pointer
 * swapped for a word because streaming a null char pointer is undefined.
 */
#include "foundation/TextChecks.h"

#include <gtest/gtest.h>

namespace {

TEST(TextChecksTest, EmailAddresses) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"ann@example.com", true},
      {"Ann Lee <ann@example.com>", true},
      {"<ann@example.com>", true},
      {"ann lee@example.com", false},
      {"ann@ex@ample.com", false},
      {"ann@example.com.", false},
      {"ann.lee@example", false},
      {"@example.com", false},
      {".ann@example.com", false},
      {"Ann >ann@example.com<", false},
      {"Ann <ann@example.com", false},
      {"Ann <<ann@example.com>>", false},
      {"annexample.com", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << (c.text ? c.text : "null");
}

TEST(TextChecksTest, FileNames) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"Beach 2024.jpg", true}, {"", true},      {nullptr, false}, {"why?.jpg", false},
               {"a/b", false},           {"a\\b", false}, {"c:x", false},   {"*", false},
               {"\"q\"", false},         {"<x>", false},  {"a|b", false}};
  for (const Case& c : cases)
    EXPECT_EQ(IsValidFileName(c.name), c.valid) << (c.name ? c.name : "null");
}

// Pieces made only of blanks do not count: the first row splits into an address, a single space
// and another address, which gives 2. In the same way the three blank pieces of the fourth row
// give 0.
TEST(TextChecksTest, CountListItems) {
  struct Case {
    const char* list;
    const char* delimiters;
    int count;
  } cases[] = {
      {"ann@x.com; ;bob@y.org", ",;", 2},
      {"a,b,c", ",", 3},
      {"a, b;c", ",;", 3},
      {" ,\t, ", ",", 0},
      {"a,,b,", ",", 2},
      {"single", ",", 1},
      {"", ",", 0},
      {"a,b", "", 0},
      {nullptr, ",", 0},
      {"a,b", nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountListItems(c.list, c.delimiters), c.count) << (c.list ? c.list : "null");
}

TEST(TextChecksTest, ContainsString) {
  std::vector<std::string> list{"Beach", "Forest"};
  EXPECT_TRUE(ContainsString(list, "Forest"));
  // The comparison is exact, so a difference in case alone makes it a different string.
  EXPECT_FALSE(ContainsString(list, "forest"));
  EXPECT_FALSE(ContainsString({}, ""));
}

}  // namespace
