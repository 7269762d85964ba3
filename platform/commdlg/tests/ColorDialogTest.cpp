// ChooseColor driven headless: typed channels, a palette click, custom
// colours and cancel.
#include <gtest/gtest.h>

#include "platform/commdlg/ColorDialog.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/dialog/Dialog.h"
#include "platform/controls/CommonControls.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/DialogDriver.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Runs ChooseColor modally while a callback given to the driver beforehand plays the user. Each
// callback edits or clicks, then posts IDOK or IDCANCEL, and the test checks the CHOOSECOLOR once
// the call returns. OnNext must come first, since ChooseColor does not return until the dialog
// ends.
class ColorDialogTest : public qvtest::WindowTest {
 protected:
  qvtest::DialogDriver driver;
};

// Order matters here: the custom colour is added after green becomes 200 but before the hex field
// is typed, so slot 0 holds (0x12, 200, 0x56) while the result is 0A0B0C. The filled slot 3 shows
// that adding leaves other slots alone.
TEST_F(ColorDialogTest, FieldsAndPaletteSetTheColour) {
  COLORREF custom[16] = {};
  custom[3] = RGB(1, 2, 3);
  CHOOSECOLOR cc;
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(0x12, 0x34, 0x56);
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  char hexSeen[16] = {};
  driver.OnNext(kColorDialogHexId, [&](HWND dialog) {
    GetDlgItemText(dialog, kColorDialogHexId, hexSeen, sizeof hexSeen);
    SetDlgItemText(dialog, kColorDialogGreenId, "200");
    SendMessage(dialog, WM_COMMAND, kColorDialogAddCustomId, 0);
    SetDlgItemText(dialog, kColorDialogHexId, "#0A0B0C");
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_STREQ(hexSeen, "123456") << "CC_RGBINIT starts at the given colour";
  EXPECT_EQ(cc.rgbResult, RGB(0x0A, 0x0B, 0x0C));
  EXPECT_EQ(custom[0], RGB(0x12, 200, 0x56)) << "added to the first custom slot";
  EXPECT_EQ(custom[3], RGB(1, 2, 3));
}

TEST_F(ColorDialogTest, AClickOnTheLastBasicCellChoosesWhite) {
  CHOOSECOLOR cc;
  cc.lStructSize = sizeof cc;
  driver.OnNext(kColorDialogHexId, [](HWND dialog) {
    ShowWindow(dialog, SW_SHOW);
    qvtest::Pump();
    HWND palette = GetDlgItem(dialog, kColorDialogPaletteId);
    // Centre of cell 47 with 8 cells of 20 by 16 to a row: column 7, row 5, so x = 150 and y = 88.
    POINT point{47 % 8 * 20 + 10, 47 / 8 * 16 + 8};
    ASSERT_EQ(platform::ColorDialogCellAt(point), 47);
    // The point is relative to the palette, but the click takes screen coordinates.
    ClientToScreen(palette, &point);
    platform::testinput::Click(point);
    qvtest::Pump();
    platform::SavePng(dialog, qvtest::SnapshotPath("commdlg-color"));
    PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  ASSERT_TRUE(ChooseColor(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 255, 255));
  EXPECT_EQ(platform::ColorDialogBasicColor(47), RGB(255, 255, 255));
}

// Red is edited first, so an unchanged (9, 9, 9) proves that the edit was dropped.
TEST_F(ColorDialogTest, CancelKeepsTheColour) {
  CHOOSECOLOR cc;
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(9, 9, 9);
  driver.OnNext(kColorDialogHexId, [](HWND dialog) {
    SetDlgItemText(dialog, kColorDialogRedId, "100");
    PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_FALSE(ChooseColor(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(cc.rgbResult, RGB(9, 9, 9));
}

}  // namespace
