/*
 * Parses inline menu text with ParseMenuTemplate and checks the tree it builds, in which
 * indentation alone decides the parent of each line. The good case walks down three levels and
 * back up; the bad cases each expect no menu and one exact message with file and line.
 */
#include "platform/resources/MenuTemplate.h"

#include <gtest/gtest.h>

namespace {

using platform::MenuItemTemplate;
using platform::ParseMenuTemplate;
using platform::ResourceParseError;

TEST(MenuTemplateTest, NestsPopupsByIndentation) {
  ResourceParseError error;
  // A line belongs to the nearest popup above it that is indented less. "After" has the
  // indentation of "More", so it closes both "Empty" and "More" and becomes the fourth child of
  // "Main Menu".
  auto menu = ParseMenuTemplate(
      "menu 198\n"
      "  popup \"Main Menu\"\n"
      "    item 32833 \"&Open\\tCtrl+O\" default\n"
      "    separator\n"
      "    popup \"More\" grayed\n"
      "      item 7 \"Deep\" checked grayed\n"
      "      popup \"Empty\"\n"
      "    item 0x8000 \"After\"   # back one level\n"
      "  item 9 \"Top\"\n",
      "m.menu", &error);
  ASSERT_TRUE(menu) << error.ToString();
  EXPECT_EQ(menu->id, 198u);
  ASSERT_EQ(menu->items.size(), 2u);
  const MenuItemTemplate& main = menu->items[0];
  EXPECT_EQ(main.flags, MF_POPUP);
  EXPECT_EQ(main.text, "Main Menu");
  // Asserted, because the references and indexes below need these children to exist.
  ASSERT_EQ(main.children.size(), 4u);
  EXPECT_EQ(main.children[0].id, 32833u);
  EXPECT_EQ(main.children[0].text, "&Open\tCtrl+O");
  EXPECT_EQ(main.children[0].flags, MFS_DEFAULT);
  EXPECT_EQ(main.children[1].flags, MF_SEPARATOR);
  const MenuItemTemplate& more = main.children[2];
  EXPECT_EQ(more.flags, MF_POPUP | MF_GRAYED);
  ASSERT_EQ(more.children.size(), 2u);
  EXPECT_EQ(more.children[0].flags, MF_CHECKED | MF_GRAYED);
  EXPECT_EQ(more.children[0].id, 7u);
  EXPECT_EQ(more.children[1].flags, MF_POPUP);
  // A popup followed by a shallower line is valid and simply has no children.
  EXPECT_TRUE(more.children[1].children.empty());
  EXPECT_EQ(main.children[3].id, 0x8000u);
  EXPECT_EQ(menu->items[1].text, "Top");
  // MF_STRING is 0, so a plain item has no flag bits set.
  EXPECT_EQ(menu->items[1].flags, MF_STRING);
}

TEST(MenuTemplateTest, BadInputNamesFileLineAndFault) {
  struct Case {
    const char* text;
    int line;
    const char* message;
  };
  // In the indentation case the popup sits at 2 and its items at 4, so a line at 3 fits neither
  // level.
  const Case cases[] = {
      {"popup \"x\"\n", 1, "the file starts with 'menu'"},
      {"menu x1\n", 1, "malformed id"},
      {"menu 1\n  popup \"a\"\n    item 1 \"b\"\n   item 2 \"c\"\n", 4,
       "indentation matches no enclosing popup"},
      {"menu 1\n  item 1 \"a\"\nitem 2 \"b\"\n", 3, "line is outside the menu"},
      {"menu 1\n  item 1x \"a\"\n", 2, "malformed number '1x'"},
      {"menu 1\n  item 1 \"a\" bold\n", 2, "unknown item flag 'bold'"},
      {"menu 1\n  item 1\n", 2, "expected a quoted string"},
      {"menu 1\n  popup \"a\n", 2, "unterminated string"},
      {"menu 1\n  separator 3\n", 2, "unexpected '3'"},
      {"menu 1\n  control 1\n", 2, "unknown keyword 'control'"},
  };
  for (const Case& c : cases) {
    ResourceParseError error;
    EXPECT_FALSE(ParseMenuTemplate(c.text, "bad.menu", &error)) << c.text;
    EXPECT_EQ(error.ToString(), "bad.menu:" + std::to_string(c.line) + ": " + c.message) << c.text;
  }
}

}  // namespace
