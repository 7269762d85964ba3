/*
 * Exercises ParseDialogTemplate on small templates written inline, then the conversion of dialog
 * units to pixels. Good input is compared field by field, with styles given as raw numbers so that
 * the name lookup is tested too. Bad input must yield no template and one exact message with its
 * file and line. The rules on control ids get the most cases, since two ids may clash without
 * being equal.
 */
#include "platform/resources/DialogTemplate.h"

#include <gtest/gtest.h>

namespace {

using platform::ParseDialogTemplate;
using platform::ResourceParseError;

// WS_CHILD (0x40000000) and WS_VISIBLE (0x10000000), the bits a control starts with before its own
// style expression is applied.
constexpr DWORD kChildVisible = 0x50000000;

TEST(DialogTemplateTest, ReadsHeaderAndControlsInOrder) {
  ResourceParseError error;
  auto dialog = ParseDialogTemplate(
      "# a test box\n"
      "dialog 0x1D0 200 0x64   # trailing comment\n"
      "  font \"MS Shell Dlg\" 8\n"
      "  style WS_POPUP | WS_CAPTION | DS_SETFONT | 0x4\n"
      "  exstyle WS_EX_TOOLWINDOW\n"
      "  caption \"Say \\\"hi\\\"\\tnow # not a comment\"\n"
      "  class \"SkinBox\"\n"
      "\n"
      "  control 1 BUTTON \"&OK\" 10 20 50 14 BS_DEFPUSHBUTTON | WS_TABSTOP\n"
      "  control -1 STATIC \"Label\\nTwo\" 0 -4 30 8\n"
      "  control 0xFFFF static \"Other label\" 1 2 3 4 NOT WS_VISIBLE | SS_RIGHT\n"
      "  control 300 SysListView32 \"\" 5 6 7 8 LVS_REPORT | WS_BORDER exstyle WS_EX_CLIENTEDGE\n"
      "  control 301 \"#32770\" \"\" 0 0 1 1 NOT WS_VISIBLE | NOT WS_CHILD | WS_POPUP\n",
      "box.dlg", &error);
  ASSERT_TRUE(dialog) << error.ToString();
  EXPECT_EQ(dialog->id, 0x1D0u);
  EXPECT_EQ(dialog->cx, 200);
  EXPECT_EQ(dialog->cy, 100);
  EXPECT_EQ(dialog->fontFace, "MS Shell Dlg");
  EXPECT_EQ(dialog->fontPoints, 8);
  // In source order: WS_POPUP, WS_CAPTION, DS_SETFONT and the bare number 0x4. A dialog's style
  // starts from zero, unlike a control's.
  EXPECT_EQ(dialog->style, 0x80000000u | 0x00C00000u | 0x40u | 0x4u);
  EXPECT_EQ(dialog->exStyle, 0x80u);
  // A # inside quotes is text, while the one after the header's numbers starts a comment.
  EXPECT_EQ(dialog->caption, "Say \"hi\"\tnow # not a comment");
  EXPECT_EQ(dialog->className, "SkinBox");

  struct Expected {
    DWORD id;
    const char* className;
    const char* text;
    SHORT x, y, cx, cy;
    DWORD style, exStyle;
  };
  // NOT clears only the one term after it. Control 301 starts at 0x50000000, drops to 0x40000000
  // without WS_VISIBLE and to 0 without WS_CHILD, then gains WS_POPUP for 0x80000000. The id -1 is
  // kept as 0xFFFFFFFF and 0xFFFF as itself, so the two stay distinct in the result, and class
  // names keep the case they were written in.
  const Expected expected[] = {
      {1, "BUTTON", "&OK", 10, 20, 50, 14, kChildVisible | 0x1 | 0x10000, 0},
      {0xFFFFFFFF, "STATIC", "Label\nTwo", 0, -4, 30, 8, kChildVisible, 0},
      {0xFFFF, "static", "Other label", 1, 2, 3, 4, 0x40000000 | 0x2, 0},
      {300, "SysListView32", "", 5, 6, 7, 8, kChildVisible | 0x1 | 0x00800000, 0x200},
      {301, "#32770", "", 0, 0, 1, 1, 0x80000000, 0},
  };
  // Guards the indexing below: a missing control must end the test, not read past the items.
  ASSERT_EQ(dialog->items.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const auto& item = dialog->items[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(item.id, e.id);
    EXPECT_EQ(item.className, e.className);
    EXPECT_EQ(item.text, e.text);
    EXPECT_EQ(item.x, e.x);
    EXPECT_EQ(item.y, e.y);
    EXPECT_EQ(item.cx, e.cx);
    EXPECT_EQ(item.cy, e.cy);
    EXPECT_EQ(item.style, e.style);
    EXPECT_EQ(item.exStyle, e.exStyle);
  }
}

// A header alone is a complete template. The class falls back to "#32770", the system dialog
// class, and a null error pointer is accepted when parsing succeeds.
TEST(DialogTemplateTest, DefaultsAreMinimal) {
  auto dialog = ParseDialogTemplate("dialog 5 10 20\n", "d.dlg", nullptr);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->className, "#32770");
  EXPECT_EQ(dialog->style, 0u);
  EXPECT_TRUE(dialog->fontFace.empty());
  EXPECT_TRUE(dialog->items.empty());
}

TEST(DialogTemplateTest, BadInputNamesFileLineAndFault) {
  struct Case {
    const char* body;  // after "dialog 7 100 100\n"
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"style WS_POPUP | WS_BOGUS\n", 2, "unknown style name 'WS_BOGUS'"},
      {"control 5 BUTTON \"a\" 0 0 1 1\ncontrol 5 EDIT \"\" 0 0 1 1\n", 3,
       "control id 5 is given twice"},
      {"control 1 BUTTON \"a\" 0 0 1 1\n\ncontrol 65537 BUTTON \"b\" 0 0 1 1\n", 4,
       "control id 65537 overlaps id 1 in its low 16 bits"},
      {"control 0x20 BUTTON \"a\" 0 0 1 1\ncontrol 65535 STATIC \"b\" 0 0 1 1\n"
       "control 0xFFFF0020 BUTTON \"c\" 0 0 1 1\n",
       4, "control id 0xFFFF0020 overlaps id 32 in its low 16 bits"},
      {"control 0x10 BUTTON \"a\" 0 0 1 1\ncontrol 16 BUTTON \"b\" 0 0 1 1\n", 3,
       "control id 16 is given twice"},
      {"control -2 BUTTON \"a\" 0 0 1 1\n", 2, "number -2 is out of range"},
      {"caption \"open\n", 2, "unterminated string"},
      {"caption \"bad \\q escape\"\n", 2, "bad escape in string"},
      {"control 1 RICHEDIT \"\" 0 0 1 1\n", 2, "unknown control class 'RICHEDIT'"},
      {"control 1 BUTTON \"\" 0 0 1x 1\n", 2, "malformed number '1x'"},
      {"control 1 BUTTON \"\" 0 0 1 1 0xZZ\n", 2, "malformed number '0xZZ'"},
      {"control 1 BUTTON \"\" 0 0 1\n", 2, "missing number at the end"},
      {"control 1 BUTTON \"\" 0 0 1 1 WS_TABSTOP |\n", 2, "style expression ends with '|'"},
      {"control 1 BUTTON \"\" 0 0 1 1 WS_TABSTOP WS_GROUP\n", 2, "expected '|' before 'WS_GROUP'"},
      {"control 1 BUTTON \"\" 0 0 1 1 NOT\n", 2, "NOT needs a style after it"},
      {"control 1 BUTTON \"\" 0 0 1 1 exstyle\n", 2, "'exstyle' needs a value"},
      {"control 1 BUTTON \"\" 0 0 1 1\nfont \"x\" 8\n", 3, "'font' after the controls"},
      {"caption \"a\"\ncaption \"b\"\n", 3, "'caption' given twice"},
      {"font \"x\" 8 9\n", 2, "unexpected '9'"},
      {"  menu 3\n", 2, "unknown keyword 'menu'"},
      {"\tcaption \"a\"\n", 2, "indent with spaces, not tabs"},
  };
  for (const Case& c : cases) {
    ResourceParseError error;
    auto dialog =
        ParseDialogTemplate(std::string("dialog 7 100 100\n") + c.body, "bad.dlg", &error);
    EXPECT_FALSE(dialog) << c.body;
    EXPECT_EQ(error.ToString(), "bad.dlg:" + std::to_string(c.line) + ": " + c.message) << c.body;
  }
  // These inputs replace the header itself, so they cannot use the loop above.
  ResourceParseError error;
  EXPECT_FALSE(
      ParseDialogTemplate("# only a comment\ncontrol 1 BUTTON \"\" 0 0 1 1\n", "x.dlg", &error));
  EXPECT_EQ(error.ToString(), "x.dlg:2: a template starts with 'dialog'");
  EXPECT_FALSE(ParseDialogTemplate("dialog 0 1 1\n", "x.dlg", &error));
  EXPECT_EQ(error.ToString(), "x.dlg:1: number 0 is out of range");
}

// Static labels may share -1; written as 65535 they are the same id.
TEST(DialogTemplateTest, StaticIdMayRepeat) {
  // Neither the repeat nor the clash in the low 16 bits is an error for this id, though both are
  // for ordinary ones.
  auto dialog = ParseDialogTemplate(
      "dialog 7 9 9\n control -1 STATIC \"a\" 0 0 1 1\n control 65535 STATIC \"b\" 0 0 1 1\n",
      "s.dlg", nullptr);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->items.size(), 2u);
}

TEST(DialogTemplateTest, DialogUnitsConvertWithFixedBaseUnits) {
  // x * 6 / 4 and y * 13 / 8, rounded half away from zero as MulDiv does.
  RECT px = platform::DialogUnitsToPixels({167, 201, 236, 215});
  EXPECT_EQ(px.left, 251);  // 250.5
  EXPECT_EQ(px.top, 327);   // 326.625
  EXPECT_EQ(px.right, 354);
  EXPECT_EQ(px.bottom, 349);  // 349.375
  // Negative values show the rounding direction: truncation would give -4 and -6 here, and
  // rounding halves upward would too.
  RECT neg = platform::DialogUnitsToPixels({-3, -4, 0, 0});
  EXPECT_EQ(neg.left, -5);  // -4.5
  EXPECT_EQ(neg.top, -7);   // -6.5
}

}  // namespace
