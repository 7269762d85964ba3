// Window placements saved and restored on real (headless) windows, and
// fonts read from the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Messages.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Built before main runs, so GetRegistryRoot has to work during static initialisation.
const std::string kPlacementKey = std::string(GetRegistryRoot()) + "\\WindowPlacement";

struct Box {
  LONG left, top, right, bottom;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "{" << b.left << "," << b.top << "," << b.right << "," << b.bottom << "}";
}
Box Rect(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  return Box{r.left, r.top, r.right, r.bottom};
}

class WindowPlacementTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The settings cache outlives a single test, so it is cleared here to keep values from an
    // earlier one out.
    ResetRegistrySettingsCacheForTesting();
  }
  HWND Make(RECT rect, DWORD style = WS_POPUP) { return qvtest::MakeWindow(&log, rect, style); }
  qvtest::MessageLog log;
};

TEST_F(WindowPlacementTest, AWindowComesBackWhereItWasSaved) {
  HWND mini = Make(RECT{100, 120, 400, 320}, WS_POPUP | WS_VISIBLE);
  SaveWindowPlacement(mini, "MiniModeDlg");
  DestroyWindow(mini);

  HWND again = Make(RECT{0, 0, 50, 50});
  // The window is made hidden and elsewhere, so both its place and its visibility must come from
  // the saved record.
  RestoreWindowPlacement(again, "MiniModeDlg");
  EXPECT_EQ(Rect(again), (Box{100, 120, 400, 320}));
  EXPECT_TRUE(IsWindowVisible(again));

  // A maximised window keeps its normal rectangle for later.
  ShowWindow(again, SW_MAXIMIZE);
  // Saved while maximised, the record has to hold two things: the maximised state and the normal
  // rectangle. The third window starts at 50 by 50, so the rectangle it shows after SW_RESTORE can
  // only come from that record.
  SaveWindowPlacement(again, "MiniModeDlg");
  HWND third = Make(RECT{0, 0, 50, 50});
  RestoreWindowPlacement(third, "MiniModeDlg");
  EXPECT_TRUE(IsZoomed(third));
  ShowWindow(third, SW_RESTORE);
  EXPECT_EQ(Rect(third), (Box{100, 120, 400, 320}));
}

TEST_F(WindowPlacementTest, NothingUsableStoredShowsTheWindowWhereItIs) {
  HWND fresh = Make(RECT{30, 40, 130, 140});
  RestoreWindowPlacement(fresh, "PocketDlg");  // no key at all
  EXPECT_TRUE(IsWindowVisible(fresh));
  EXPECT_EQ(Rect(fresh), (Box{30, 40, 130, 140}));

  RegKey key(HKEY_CURRENT_USER, kPlacementKey.c_str(), KEY_ALL_ACCESS, true);
  // The first byte makes the length field read 40, which agrees with the size of this record but
  // falls short of the 44 bytes of a WINDOWPLACEMENT. Such a record is ignored, and the window is
  // still shown.
  const BYTE short_record[40] = {40};
  ASSERT_TRUE(key.WriteBinary("HelpWnd2", short_record, sizeof short_record));
  HWND help = Make(RECT{60, 70, 160, 170});
  RestoreWindowPlacement(help, "HelpWnd2");
  EXPECT_TRUE(IsWindowVisible(help));
  EXPECT_EQ(Rect(help), (Box{60, 70, 160, 170}));
}

TEST_F(WindowPlacementTest, APlacementOffEveryScreenIsBroughtBack) {
  // Saved on a second monitor that is gone now.
  platform::headless::SetScreens({{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true},
                                  {RECT{1280, 0, 2560, 1024}, RECT{1280, 0, 2560, 1024}, false}});
  HWND pocket = Make(RECT{2000, 300, 2300, 500}, WS_POPUP | WS_VISIBLE);
  SaveWindowPlacement(pocket, "PocketDlg");
  DestroyWindow(pocket);
  // The second monitor has to go after the save and before the restore, so that the stored place
  // lies on no screen.
  platform::headless::SetScreens({{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});

  HWND back = Make(RECT{0, 0, 10, 10});
  RestoreWindowPlacement(back, "PocketDlg");
  // The window moves only as far as needed and keeps its size: 300 wide, it ends flush at 1280 and
  // so starts at 980. The top already fits and stays at 300.
  EXPECT_EQ(Rect(back), (Box{980, 300, 1280, 500}));

  // One partly on screen stays where the user put it.
  HWND partly = Make(RECT{1200, 900, 1500, 1100}, WS_POPUP | WS_VISIBLE);
  SaveWindowPlacement(partly, "Partly");
  HWND partly_again = Make(RECT{0, 0, 10, 10});
  RestoreWindowPlacement(partly_again, "Partly");
  // Only 80 of its 300 columns are on the screen, and that is enough to leave it alone.
  EXPECT_EQ(Rect(partly_again), (Box{1200, 900, 1500, 1100}));
}

TEST_F(WindowPlacementTest, ReadFontGivesAFontOfTheStoredRecord) {
  RegKey key(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  LOGFONT stored;
  // A negative height asks for the height of the characters, a positive one for that of the whole
  // cell, so the sign has to survive storage.
  stored.lfHeight = -14;
  stored.lfWeight = FW_BOLD;
  std::strcpy(stored.lfFaceName, "Tahoma");
  ASSERT_TRUE(key.WriteFont("TattooFont", stored));

  HFONT font = nullptr;
  // ReadFont makes a new font that belongs to the caller, hence the DeleteObject below.
  ASSERT_TRUE(key.ReadFont("TattooFont", &font));
  ASSERT_NE(font, nullptr);
  LOGFONT back;
  ASSERT_EQ(GetObject(font, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfHeight, -14);
  EXPECT_EQ(back.lfWeight, FW_BOLD);
  EXPECT_STREQ(back.lfFaceName, "Tahoma");
  DeleteObject(font);

  HFONT none = nullptr;
  EXPECT_FALSE(key.ReadFont("Missing", &none));
  EXPECT_EQ(none, nullptr);
  // A key that was never opened fails the same way as a missing value.
  RegKey closed;
  EXPECT_FALSE(closed.ReadFont("TattooFont", &none));
}

}  // namespace
