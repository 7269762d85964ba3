// The main player window's dialog and the art its buttons and grips are
// dressed with, as the window will attach them.
#include <gtest/gtest.h>

#include <string>

#include "platform/resources/DialogTemplate.h"
#include "ui/skin/SkinPicture.h"

namespace {

constexpr int kNoPicture = 0;

struct Item {
  DWORD id;
  const char* className;
  const char* text;
  UINT png;
  // Size of one frame of the picture, and how many frames it stacks.
  unsigned width, height, frames;
};

// Each control with the picture it is dressed with and the size the window
// gives it.
constexpr Item kItems[] = {
    {693, "BUTTON", "", kNoPicture, 0, 0, 0},    {698, "BUTTON", "", kNoPicture, 0, 0, 0},
    {694, "BUTTON", "", kNoPicture, 0, 0, 0},    {700, "BUTTON", "", kNoPicture, 0, 0, 0},
    {699, "BUTTON", "", 1003, 24, 21, 4},        {702, "BUTTON", "", 1006, 24, 21, 4},
    {701, "BUTTON", "", 1007, 24, 21, 4},        {512, "BUTTON", ">", 1020, 23, 21, 4},
    {504, "BUTTON", "<", 1021, 22, 21, 4},       {506, "BUTTON", "||", 1032, 22, 21, 4},
    {508, "BUTTON", "Create", 1015, 66, 21, 4},  {510, "BUTTON", "Invite", 1016, 62, 21, 4},
    {517, "BUTTON", "Network", 1017, 84, 21, 4}, {623, "BUTTON", "Loops", 1018, 80, 21, 4},
    {516, "BUTTON", "Options", 1019, 74, 21, 4}, {624, "STATIC", "", kNoPicture, 0, 0, 0},
    {646, "STATIC", "", 283, 11, 16, 1},         {647, "STATIC", "", 282, 11, 16, 1},
};

const platform::DialogItemTemplate* FindItem(const platform::DialogTemplate& dialog, DWORD id) {
  for (const platform::DialogItemTemplate& item : dialog.items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

TEST(PlayerWindowResourcesTest, EveryControlIsThereWithItsPictureAtTheSizeTheWindowGivesIt) {
  std::string why;
  const platform::DialogTemplate* dialog = platform::LoadDialogTemplate(105, &why);
  ASSERT_TRUE(dialog) << why;
  EXPECT_EQ(dialog->caption, "Quorvale Player");
  EXPECT_EQ(dialog->className, "#32770");
  const RECT pixels = platform::DialogUnitsToPixels({0, 0, dialog->cx, dialog->cy});
  EXPECT_EQ(pixels.right, 867) << "the window's least width";
  EXPECT_NEAR(pixels.bottom, 209, 1) << "its height without the tray";

  for (const Item& expected : kItems) {
    SCOPED_TRACE(expected.id);
    const platform::DialogItemTemplate* item = FindItem(*dialog, expected.id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->className, expected.className);
    EXPECT_EQ(item->text, expected.text);
    if (expected.png == kNoPicture) continue;
    ui::SkinPicture picture = ui::LoadSkinPng(expected.png);
    ASSERT_TRUE(ui::IsValidPicture(picture)) << "PNG " << expected.png;
    EXPECT_EQ(picture->GetWidth(), expected.width);
    EXPECT_EQ(picture->GetHeight(), expected.height * expected.frames);
  }
}

TEST(PlayerWindowResourcesTest, TheButtonRowFitsBelowTheDisplayAndInsideTheWindow) {
  const platform::DialogTemplate* dialog = platform::LoadDialogTemplate(105);
  ASSERT_TRUE(dialog);
  // The display runs from one pixel under the 22-pixel caption to 164
  // pixels under it; the row's controls start below it.
  for (DWORD id : {646, 701, 702, 508, 510, 623, 517, 516, 504, 506, 512, 624, 647}) {
    SCOPED_TRACE(id);
    const platform::DialogItemTemplate* item = FindItem(*dialog, id);
    ASSERT_TRUE(item);
    const RECT r =
        platform::DialogUnitsToPixels({item->x, item->y, static_cast<LONG>(item->x + item->cx),
                                       static_cast<LONG>(item->y + item->cy)});
    EXPECT_GE(r.top, 22 + 164);
    EXPECT_LE(r.bottom, 210);
    EXPECT_LE(r.right, 867);
  }
}

}  // namespace
