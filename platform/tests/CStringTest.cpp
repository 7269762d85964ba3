/*
 * Checks formatting, searching, slicing and tokenizing, mostly with arguments at or past the ends
 * of the string.
 */
#include "platform/CString.h"

#include <gtest/gtest.h>

TEST(CStringTest, FormatGrowsPastSmallBuffer) {
  CString s;
  s.Format("%s-%d", std::string(1000, 'x').c_str(), 42);
  EXPECT_EQ(s.GetLength(), 1003);
  EXPECT_EQ(s.Right(3), "-42");
  s.AppendFormat("%c", '!');
  EXPECT_EQ(s.Right(2), "2!");
}

TEST(CStringTest, SearchAndSlicesClampOutOfRangeArguments) {
  CString s("a#b#c");
  EXPECT_EQ(s.Find('#'), 1);
  // The result counts from the start of the string, not from the start position 2.
  EXPECT_EQ(s.Find('#', 2), 3);
  EXPECT_EQ(s.Find('#', 99), -1);
  EXPECT_EQ(s.ReverseFind('#'), 3);
  EXPECT_EQ(s.Left(99), "a#b#c");
  EXPECT_EQ(s.Mid(4, 99), "c");
  EXPECT_EQ(s.Mid(99), "");
  EXPECT_EQ(s.Right(-1), "");
}

TEST(CStringTest, TrimReplaceAndTokenize) {
  CString s("  Hello World \t");
  // Trim changes s itself, as the comparison after Replace shows.
  EXPECT_EQ(s.Trim(), "Hello World");
  EXPECT_EQ(s.Replace("o", "00"), 2);
  EXPECT_EQ(s, "Hell00 W00rld");
  EXPECT_EQ(s.CompareNoCase("HELL00 w00RLD"), 0);

  CString path("/a//b/c");
  int pos = 0;
  std::vector<std::string> parts;
  // pos is both the cursor and the end mark. The last token "c" still leaves it other than -1;
  // only the call that finds nothing sets -1. Empty pieces between slashes are skipped.
  for (CString t = path.Tokenize("/", pos); pos != -1; t = path.Tokenize("/", pos)) {
    parts.push_back(t.str());
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
}
