// A skinned window's placement in the registry: the round trip, the
// maximized state, and the on-screen check of a stored placement.
#include <gtest/gtest.h>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/window/HeadlessBackend.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/tests/SkinnedTestDialog.h"

namespace {

using uitest::SkinnedTestWindow;

constexpr const char kName[] = "TestWnd";
// The tests open this key directly, so it must match the place where the window's own save and
// restore keep the value.
constexpr const char kPlacementKey[] = "SOFTWARE\\Quorvale Player\\WindowPlacement";

RECT WindowRect(HWND hwnd) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  return rect;
}

// Gives left, top, right, bottom for failure messages: a 520 x 400 window at (150, 160) reads
// "150,160,670,560".
std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Writes a placement without needing a window, so a case can store rectangles and show states that
// no real window would have to reach first.
void Store(const RECT& normal, UINT showCmd) {
  WINDOWPLACEMENT placement;
  placement.showCmd = showCmd;
  placement.rcNormalPosition = normal;
  SaveWindowPlacement(placement, kName);
}

class SkinnedPlacementTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_EQ(uitest::AddSkinnedDialogTemplate(), "");
  }
  // Pumps the queue before returning, so a rectangle read next is not changed by messages left
  // over from creation.
  HWND Open(SkinnedTestWindow& window) {
    HWND hwnd = window.Create(nullptr);
    qvtest::Pump();
    return hwnd;
  }
};

TEST_F(SkinnedPlacementTest, APlacementRoundTripsThroughTheRegistry) {
  RECT saved{};
  {
    // This window lives only in the inner block. Its destructor destroys the HWND, so the second
    // window can learn the position only from the registry.
    SkinnedTestWindow window;
    HWND hwnd = Open(window);
    SetWindowPos(hwnd, nullptr, 150, 160, 520, 400, SWP_NOZORDER);
    saved = WindowRect(hwnd);
    window.SavePlacement(hwnd, kName);
  }
  RegKey key;
  ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kPlacementKey, KEY_READ));
  // 44 bytes is a whole WINDOWPLACEMENT: three 4-byte fields, two 8-byte points and a 16-byte
  // rectangle.
  EXPECT_EQ(key.GetValueSize(kName), 44);

  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  window.RestorePlacement(hwnd, kName);
  qvtest::Pump();
  RECT restored = WindowRect(hwnd);
  EXPECT_TRUE(EqualRect(&restored, &saved)) << Describe(restored);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(window.IsMaximized());
}

TEST_F(SkinnedPlacementTest, AMaximizedWindowComesBackMaximizedWithItsNormalRectangle) {
  RECT normal{};
  {
    SkinnedTestWindow window;
    HWND hwnd = Open(window);
    SetWindowPos(hwnd, nullptr, 150, 160, 520, 400, SWP_NOZORDER);
    // Must be read before ToggleMaximize, since afterwards GetWindowRect would give the maximized
    // bounds.
    normal = WindowRect(hwnd);
    window.ToggleMaximize();
    window.SavePlacement(hwnd, kName);
  }
  WINDOWPLACEMENT stored;
  // Reads the value back without a window, which separates a fault in saving from one in
  // restoring.
  ASSERT_TRUE(RestoreWindowPlacement(&stored, kName));
  EXPECT_EQ(stored.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_TRUE(EqualRect(&stored.rcNormalPosition, &normal));

  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  window.RestorePlacement(hwnd, kName);
  qvtest::Pump();
  EXPECT_TRUE(window.IsMaximized());
  // Maximized means the work area, not the full 1280 x 1024 screen: the bottom 40 rows stay free.
  RECT work{0, 0, 1280, 984}, now = WindowRect(hwnd);
  EXPECT_TRUE(EqualRect(&now, &work)) << Describe(now);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kRestoreId)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMaximizeId)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMinimizeId)));

  // This window never had the normal rectangle on screen, so leaving the maximized state shows
  // that the restore handed it over as well.
  window.ToggleMaximize();
  now = WindowRect(hwnd);
  EXPECT_TRUE(EqualRect(&now, &normal)) << Describe(now);
}

TEST_F(SkinnedPlacementTest, OnlyAPlacementOnScreenIsApplied) {
  // One 1280 x 1024 screen unless a case adds a second one to the right.
  struct Case {
    const char* what;
    // Apart from the empty one, each rectangle is 400 x 346, so only its position decides. The
    // pairs straddle a limit: 1280 - 1229 = 51 pixels showing is accepted, 1280 - 1230 = 50 is
    // not; on the left, -349 + 400 = 51 passes and -350 + 400 = 50 fails.
    RECT normal;
    UINT showCmd;
    bool secondScreen;
    // When false, the window must keep the rectangle it was created with.
    bool applied;
  } cases[] = {
      {"on screen", {100, 100, 500, 446}, SW_SHOWNORMAL, false, true},
      {"left edge 51 pixels short of the right bound",
       {1229, 100, 1629, 446},
       SW_SHOWNORMAL,
       false,
       true},
      {"left edge 50 pixels short of the right bound",
       {1230, 100, 1630, 446},
       SW_SHOWNORMAL,
       false,
       false},
      {"far right", {3000, 100, 3400, 446}, SW_SHOWNORMAL, false, false},
      {"caption just inside the top", {100, -25, 500, 321}, SW_SHOWNORMAL, false, true},
      {"caption above the top", {100, -26, 500, 320}, SW_SHOWNORMAL, false, false},
      {"right edge 51 pixels in", {-349, 100, 51, 446}, SW_SHOWNORMAL, false, true},
      {"right edge 50 pixels in", {-350, 100, 50, 446}, SW_SHOWNORMAL, false, false},
      {"top 50 pixels above the bottom", {100, 974, 500, 1320}, SW_SHOWNORMAL, false, false},
      {"on a second screen right of the primary",
       {1500, 100, 1900, 446},
       SW_SHOWNORMAL,
       true,
       true},
      {"empty rectangle", {300, 300, 300, 300}, SW_SHOWNORMAL, false, false},
      {"saved hidden", {100, 100, 500, 446}, SW_HIDE, false, true},
      {"saved minimized", {100, 100, 500, 446}, SW_SHOWMINIMIZED, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew on each pass, so a second screen added by one case does not make a later off-screen
    // rectangle acceptable.
    platform::headless::SetScreens(
        {platform::Screen{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}});
    if (c.secondScreen)
      platform::headless::SetScreens(
          {platform::Screen{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true},
           platform::Screen{RECT{1280, 0, 2560, 1024}, RECT{1280, 0, 2560, 984}}});
    Store(c.normal, c.showCmd);
    SkinnedTestWindow window;
    HWND hwnd = Open(window);
    RECT before = WindowRect(hwnd);
    window.RestorePlacement(hwnd, kName);
    qvtest::Pump();
    RECT now = WindowRect(hwnd);
    const RECT& expected = c.applied ? c.normal : before;
    EXPECT_TRUE(EqualRect(&now, &expected)) << Describe(now);
    // Holds for every case: a refused placement still leaves the window showing, and one saved
    // hidden or minimized comes back as a normal visible window.
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));
    EXPECT_FALSE(window.IsMaximized());
    DestroyWindow(hwnd);
  }
}

TEST_F(SkinnedPlacementTest, AMissingOrMisshapenValueLeavesTheWindowWhereItIs) {
  struct Case {
    const char* what;
    int bytes;  // 0: no value at all
  } cases[] = {{"missing", 0}, {"too short", 40}, {"too long", 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegKey key;
    ASSERT_TRUE(key.Open(HKEY_CURRENT_USER, kPlacementKey, KEY_ALL_ACCESS, true));
    // Clears what the previous pass wrote, so "missing" really finds nothing.
    key.DeleteValue(kName);
    if (c.bytes) {
      std::vector<BYTE> junk(static_cast<size_t>(c.bytes), 0x11);
      ASSERT_TRUE(key.WriteBinary(kName, junk.data(), static_cast<DWORD>(junk.size())));
    }
    SkinnedTestWindow window;
    HWND hwnd = Open(window);
    // Hidden first, so the visibility check below proves that RestorePlacement shows the window
    // even with nothing usable to apply.
    ShowWindow(hwnd, SW_HIDE);
    RECT before = WindowRect(hwnd);
    window.RestorePlacement(hwnd, kName);
    qvtest::Pump();
    RECT now = WindowRect(hwnd);
    EXPECT_TRUE(EqualRect(&now, &before)) << Describe(now);
    EXPECT_TRUE(IsWindowVisible(hwnd)) << "shown";
    if (c.bytes) {
      std::unique_ptr<BYTE[]> kept;
      // Only the size is compared: a value that was deleted or replaced by a valid 44-byte one
      // would fail here.
      EXPECT_EQ(key.ReadBinary(kName, &kept), static_cast<DWORD>(c.bytes))
          << "the value is left alone";
    }
    DestroyWindow(hwnd);
  }
}

}  // namespace
