/*
 * Tests the resource lookups and then the real resources compiled into the program. Some cases use
 * inline text or ids that cannot exist; others run each embedded string, dialog, menu and
 * accelerator table through its parser, so a mistake in a resource file fails here before a user
 * opens the dialog. The last test covers the Load functions, which return shared pointers and
 * report failure through GetLastError.
 */
#include "platform/resources/Resources.h"

#include <gtest/gtest.h>

#include "platform/CString.h"
#include "platform/Win32Errors.h"
#include "platform/resources/AcceleratorTable.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/MenuTemplate.h"

extern "C" const char* qv_resource_strings();

TEST(ResourcesTest, CompiledStringTableIsWellFormed) {
  std::vector<std::string> errors;
  platform::ParseStringTable(qv_resource_strings(), &errors);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST(ResourcesTest, ParsesEscapesAndReportsBadLines) {
  std::vector<std::string> errors;
  // Two lines are faulty: one has no tab, and the second 8 gives a different text, so the first,
  // "A", stays.
  auto table = platform::ParseStringTable(
      "# comment\n\n7\tTwo\\nlines \\\"quoted\\\"\\r\\t\\\\\nnot a line\n8\tA\n8\tB\n", &errors);
  EXPECT_EQ(table.at(7), "Two\nlines \"quoted\"\r\t\\");
  EXPECT_EQ(table.at(8), "A");
  EXPECT_EQ(errors.size(), 2u);
}

TEST(ResourcesTest, MissingEntriesAreEmpty) {
  // This id fits in uint32_t but has ten digits, and the parser accepts at most nine, so no string
  // table can contain it.
  EXPECT_EQ(platform::FindString(4000000000u), nullptr);
  CString s("x");
  // A failed load must also clear the old "x", not leave it in place.
  EXPECT_FALSE(s.LoadString(4000000000u));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_TRUE(platform::FindResource("PNG", 4000000000u).empty());
}

// Every embedded dialog, menu and accelerator table parses and declares the
// id its file is named by; a failure names the file and line.
TEST(ResourcesTest, EveryTextResourceParses) {
  using platform::ResourceParseError;
  // Returns how many resources of the type exist, so the callers can insist on more than zero;
  // otherwise an empty build would pass unnoticed.
  auto check = [](const char* type, auto parse) {
    for (uint32_t id : platform::ResourceIds(type)) {
      auto bytes = platform::FindResource(type, id);
      std::string file = "shell/resources/" + platform::resource_text::FileName(type, id);
      ResourceParseError error;
      auto parsed =
          parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file,
                &error);
      if (!parsed) {
        ADD_FAILURE() << error.ToString();
        // Goes on to the next id so that one run lists the broken files together.
        continue;
      }
      EXPECT_EQ(parsed->id, id) << file << ": declares another id";
    }
    return platform::ResourceIds(type).size();
  };
  EXPECT_GT(check("DIALOG", platform::ParseDialogTemplate), 0u);
  EXPECT_GT(check("MENU", platform::ParseMenuTemplate), 0u);
  EXPECT_GT(check("ACCELERATOR", platform::ParseAcceleratorTable), 0u);
}

TEST(ResourcesTest, LoadedTemplatesAreCachedAndMissingOnesFail) {
  const platform::DialogTemplate* dialog = platform::LoadDialogTemplate(1004);
  ASSERT_NE(dialog, nullptr);
  // Comparing addresses, not contents, proves that the second call did not parse again.
  EXPECT_EQ(platform::LoadDialogTemplate(1004), dialog);
  ASSERT_EQ(dialog->items.size(), 4u);
  // The leading space and the double space are part of the text and must survive parsing.
  EXPECT_EQ(dialog->items[3].text, " Loading new update information,  please wait");

  ASSERT_NE(platform::LoadMenuTemplate(461), nullptr);
  EXPECT_EQ(platform::LoadMenuTemplate(461)->items.at(0).children.at(6).id, 32836u);
  ASSERT_NE(platform::LoadAcceleratorTable(104), nullptr);
  EXPECT_EQ(platform::LoadAcceleratorTable(104)->entries.size(), 17u);

  // Cleared before each call so that an error left by an earlier one cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(platform::LoadDialogTemplate(65000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(platform::LoadMenuTemplate(65000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  EXPECT_EQ(platform::LoadAcceleratorTable(65000), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}
