/*
 * Checks the compiled-in string table, the parser that reads it, and lookups of ids that have no
 * entry.
 */
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>

#include "platform/CString.h"

extern "C" const char* qv_resource_strings();

TEST(ResourcesTest, CompiledStringTableIsWellFormed) {
  std::vector<std::string> errors;
  platform::ParseStringTable(qv_resource_strings(), &errors);
  // The message is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(ResourcesTest, ParsesEscapesAndReportsBadLines) {
  std::vector<std::string> errors;
  // The two errors are the line without an id and the second 8, whose first text stays.
  auto table = platform::ParseStringTable(
      "# comment\n\n7\tTwo\\nlines \\\"quoted\\\"\\r\\t\\\\\nnot a line\n8\tA\n8\tB\n", &errors);
  EXPECT_EQ(table.at(7), "Two\nlines \"quoted\"\r\t\\");
  EXPECT_EQ(table.at(8), "A");
  EXPECT_EQ(errors.size(), 2u);
}

TEST(ResourcesTest, MissingEntriesAreEmpty) {
  EXPECT_EQ(platform::FindString(4000000000u), nullptr);
  CString s("x");
  EXPECT_FALSE(s.LoadString(4000000000u));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(platform::FindResource("PNG", 4000000000u).empty());
}
