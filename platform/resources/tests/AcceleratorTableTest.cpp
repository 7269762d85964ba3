/*
 * Feeds accelerator source text to ParseAcceleratorTable and checks both outcomes: the ACCEL-style
 * entries of a good table, in source order, and the exact "file:line: message" text for bad ones.
 * Both tests are driven by a table of cases, so a new key name or fault needs one more row.
 */
#include "platform/resources/AcceleratorTable.h"

#include <gtest/gtest.h>

namespace {

using platform::ParseAcceleratorTable;
using platform::ResourceParseError;

TEST(AcceleratorTableTest, ReadsKeysAndModifiers) {
  ResourceParseError error;
  auto table = ParseAcceleratorTable(
      "accelerators 104\n"
      "  32848 Ctrl+Shift+Alt+H\n"
      "  32803 ctrl+insert\n"
      "  32802 Shift+Insert\n"
      "  32801 Delete\n"
      "  0x10 Alt+F4\n"
      "  11 F12\n"
      "  12 Ctrl+7\n"
      "  13 Shift+Tab\n"
      "  14 PageDown\n"
      "  15 Escape\n",
      "t.acc", &error);
  ASSERT_TRUE(table) << error.ToString();
  EXPECT_EQ(table->id, 104u);
  struct Expected {
    BYTE fVirt;
    WORD key;
    WORD cmd;
  };
  // Letters and digits use their character codes as virtual keys, while named keys have codes of
  // their own: F1 is 0x70, so F4 is 0x73 and F12 is 0x7B. Modifier names are read in either case,
  // and a command may be decimal or hex.
  const Expected expected[] = {
      {FVIRTKEY | FCONTROL | FSHIFT | FALT, 'H', 32848},
      {FVIRTKEY | FCONTROL, 0x2D, 32803},
      {FVIRTKEY | FSHIFT, 0x2D, 32802},
      {FVIRTKEY, 0x2E, 32801},
      {FVIRTKEY | FALT, 0x73, 0x10},
      {FVIRTKEY, 0x7B, 11},
      {FVIRTKEY | FCONTROL, '7', 12},
      {FVIRTKEY | FSHIFT, 0x09, 13},
      {FVIRTKEY, 0x22, 14},
      {FVIRTKEY, 0x1B, 15},
  };
  // Must stop the test on a mismatch, since the loop indexes entries by the expected count.
  ASSERT_EQ(table->entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(table->entries[i].fVirt, expected[i].fVirt);
    EXPECT_EQ(table->entries[i].key, expected[i].key);
    EXPECT_EQ(table->entries[i].cmd, expected[i].cmd);
  }
}

TEST(AcceleratorTableTest, BadInputNamesFileLineAndFault) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"menu 1\n", 1, "the file starts with 'accelerators'"},
      {"accelerators 0\n", 1, "malformed id"},
      {"accelerators 1\n  5 Ctrl+Hyper+X\n", 2, "unknown key 'Ctrl+Hyper+X'"},
      {"accelerators 1\n  5 Ctrl+Ctrl+X\n", 2, "unknown key 'Ctrl+Ctrl+X'"},
      {"accelerators 1\n  5 F25\n", 2, "unknown key 'F25'"},
      {"accelerators 1\n  5 Ctrl+\n", 2, "unknown key 'Ctrl+'"},
      {"accelerators 1\n  5x Delete\n", 2, "malformed number '5x'"},
      {"accelerators 1\n  5 Delete extra\n", 2, "expected '<command> <key>'"},
      {"accelerators 1\n  5 Ctrl+A\n\n  6 ctrl+a\n", 4, "key 'ctrl+a' is given twice"},
      {"accelerators 1\n5 Delete\n", 2, "entries must be indented"},
  };
  for (const Case& c : cases) {
    ResourceParseError error;
    EXPECT_FALSE(ParseAcceleratorTable(c.text, "bad.acc", &error)) << c.text;
    EXPECT_EQ(error.ToString(), "bad.acc:" + std::to_string(c.line) + ": " + c.message) << c.text;
  }
}

}  // namespace
