// The open-window registry with modeless skinned windows on the headless
// backend: order, z-order, focus of the next window, and closing.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/WindowRegistry.h"
#include "ui/tests/SkinnedTestDialog.h"

namespace {

namespace input = platform::testinput;
using uitest::ModelessTestWindow;

// Fixture for tests of the one registry that every test in the process shares, so each test has to
// start and end with no entries. `Open` creates and registers the windows, and `windows` keeps
// their objects alive even after their HWNDs are destroyed, which lets a test read what a closed
// window recorded.
class WindowRegistryTest : public uitest::SkinnedWindowTest {
 protected:
  void SetUp() override {
    SkinnedWindowTest::SetUp();
    // An entry left by an earlier test would shift every index checked here, so the test body does
    // not run unless the list is empty.
    ASSERT_EQ(registry().Count(), 0);
  }
  void TearDown() override {
    // The objects go before the base class tears down, and their destruction alone has to empty
    // the registry.
    windows.clear();
    EXPECT_EQ(registry().Count(), 0) << "window objects leave the registry when they go";
    SkinnedWindowTest::TearDown();
  }
  static ui::CWindowRegistry& registry() { return ui::CWindowRegistry::Instance(); }

  // A modeless window registered at the back, placed apart from the others.
  ModelessTestWindow* Open(bool visible = true) {
    // The vector holds pointers, so the raw pointers handed to tests stay valid when it grows.
    windows.push_back(std::make_unique<ModelessTestWindow>());
    ModelessTestWindow* window = windows.back().get();
    HWND hwnd = window->Create(nullptr);
    int n = static_cast<int>(windows.size());
    // The count includes the new window: the first goes to (40, 30), the second to (80, 60). Size,
    // z-order and activation are left alone, so placing a window does not disturb the stacking
    // under test.
    SetWindowPos(hwnd, nullptr, 40 * n, 30 * n, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!visible) ShowWindow(hwnd, SW_HIDE);
    registry().Add(window, false);
    qvtest::Pump();
    return window;
  }
  // The next window down in z-order, which is separate from the registry's list order.
  static HWND Below(HWND hwnd) { return GetWindow(hwnd, GW_HWNDNEXT); }
  static HWND ActiveOf(const ModelessTestWindow* window) { return window->m_hWnd; }

  std::vector<std::unique_ptr<ModelessTestWindow>> windows;
};

TEST_F(WindowRegistryTest, EntriesAreUniqueAndKeptInOrder) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  EXPECT_FALSE(registry().Add(a, true)) << "already registered";
  EXPECT_EQ(registry().Count(), 2);
  EXPECT_EQ(registry().GetAt(0), a);
  EXPECT_EQ(registry().GetAt(1), b);
  EXPECT_EQ(registry().GetAt(2), nullptr);
  EXPECT_EQ(registry().GetAt(-1), nullptr);

  // A window brought forward that was never added joins at the front.
  ModelessTestWindow stranger;
  // This object is a local outside `windows`, so it is gone before TearDown counts the entries.
  stranger.Create(nullptr);
  qvtest::Pump();
  registry().BringToFront(&stranger);
  EXPECT_EQ(registry().GetAt(0), &stranger);
  EXPECT_EQ(registry().Count(), 3);
  EXPECT_TRUE(registry().Remove(&stranger));
  // A second removal finds nothing and reports false.
  EXPECT_FALSE(registry().Remove(&stranger));
}

TEST_F(WindowRegistryTest, RemovingTheFrontWindowFocusesTheNextOne) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  ModelessTestWindow* c = Open();
  SetActiveWindow(c->m_hWnd);
  qvtest::Pump();
  // Not the front window: the focus stays.
  EXPECT_TRUE(registry().Remove(b));
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), c->m_hWnd);
  // The front window: the next one comes up with the focus.
  EXPECT_TRUE(registry().Remove(a));
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), c->m_hWnd);
  // The focus may sit on a control inside the window, so its root window is compared.
  EXPECT_EQ(GetAncestor(GetFocus(), GA_ROOT), c->m_hWnd);
  EXPECT_EQ(registry().GetAt(0), c);
}

TEST_F(WindowRegistryTest, BringingAWindowForwardStacksTheVisibleOthersBehindItInListOrder) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  ModelessTestWindow* hidden = Open(false);
  ModelessTestWindow* c = Open();
  SetWindowPos(c->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetWindowPos(b->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The list goes from a, b, hidden, c to c, a, b, hidden: only c moves and the others keep their
  // relative order. On screen b must follow a directly, so the hidden window may not lie between
  // the visible ones.
  registry().BringToFront(c);
  EXPECT_EQ(registry().GetAt(0), c);
  EXPECT_EQ(registry().GetAt(1), a);
  EXPECT_EQ(registry().GetAt(2), b);
  EXPECT_EQ(registry().GetAt(3), hidden);
  EXPECT_EQ(Below(c->m_hWnd), a->m_hWnd);
  EXPECT_EQ(Below(a->m_hWnd), b->m_hWnd);
}

TEST_F(WindowRegistryTest, ActivationFromAnotherApplicationRestacksBehindTheWindow) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  ModelessTestWindow* c = Open();
  // The click must arrive while another application is active, because this test covers the return
  // from outside. The list then goes from a, b, c to b, a, c, and the z-order follows it.
  input::ActivateOtherApplication();
  qvtest::Pump();
  // A click on b's body where no control is and c does not cover it.
  POINT body{10, 200};
  // The left edges of b and c are at 80 and 120, so a client x of 10 in b stays left of c.
  ClientToScreen(b->m_hWnd, &body);
  input::Click(body);
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), b->m_hWnd);
  EXPECT_EQ(registry().GetAt(0), b);
  EXPECT_EQ(Below(b->m_hWnd), a->m_hWnd);
  EXPECT_EQ(Below(a->m_hWnd), c->m_hWnd);
}

TEST_F(WindowRegistryTest, ShowHideAndEnableReachEveryLiveWindow) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  ModelessTestWindow* gone = Open();
  // Only the HWND goes; the object lives on in `windows`, so the calls below run with a window
  // object that has no window.
  DestroyWindow(gone->m_hWnd);
  registry().HideAll();
  EXPECT_FALSE(IsWindowVisible(a->m_hWnd));
  EXPECT_FALSE(IsWindowVisible(b->m_hWnd));
  registry().ShowAll();
  EXPECT_TRUE(IsWindowVisible(a->m_hWnd));
  EXPECT_TRUE(IsWindowVisible(b->m_hWnd));
  registry().EnableAll(false);
  EXPECT_FALSE(IsWindowEnabled(a->m_hWnd));
  EXPECT_FALSE(IsWindowEnabled(b->m_hWnd));
  registry().EnableAll(true);
  EXPECT_TRUE(IsWindowEnabled(b->m_hWnd));
  registry().FocusFirst();
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), a->m_hWnd);
}

TEST_F(WindowRegistryTest, ClosingAllPostsTheCloseRequestToLiveWindowsOnly) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  ModelessTestWindow* gone = Open();
  ModelessTestWindow* keep = Open();
  DestroyWindow(gone->m_hWnd);
  registry().CloseAllExcept(keep);
  // The entries are dropped at once, but the close requests are posted, so the windows themselves
  // go only when the queue is pumped.
  EXPECT_EQ(registry().Count(), 1);
  EXPECT_EQ(registry().GetAt(0), keep);
  qvtest::Pump();
  for (ModelessTestWindow* closed : {a, b}) {
    ASSERT_EQ(closed->closes.size(), 1u);
    EXPECT_EQ(closed->closes[0], (std::pair<WPARAM, bool>{1, false}));
    EXPECT_EQ(closed->m_hWnd, nullptr) << "destroyed";
  }
  EXPECT_TRUE(gone->closes.empty());
  EXPECT_TRUE(keep->closes.empty());
  EXPECT_TRUE(IsWindow(keep->m_hWnd));

  // With null no window is spared, so the one kept above is closed too.
  registry().CloseAllExcept(nullptr);
  EXPECT_EQ(registry().Count(), 0);
  qvtest::Pump();
  EXPECT_EQ(keep->m_hWnd, nullptr);
}

TEST_F(WindowRegistryTest, TheCloseButtonAsksTheWindowToCloseAndLeaveTheRegistry) {
  ModelessTestWindow* a = Open();
  ModelessTestWindow* b = Open();
  SetActiveWindow(a->m_hWnd);
  registry().BringToFront(a);
  qvtest::Pump();
  RECT close;
  GetWindowRect(GetDlgItem(a->m_hWnd, uitest::kCloseId), &close);
  // GetWindowRect gives screen coordinates, so the middle of the button can be clicked without
  // conversion.
  input::Click(POINT{(close.left + close.right) / 2, (close.top + close.bottom) / 2});
  qvtest::Pump();
  // The fixture still owns the object, so its record can be read after its window is destroyed.
  ASSERT_EQ(a->closes.size(), 1u);
  EXPECT_EQ(a->closes[0], (std::pair<WPARAM, bool>{1, true}));
  EXPECT_EQ(a->m_hWnd, nullptr);
  EXPECT_EQ(registry().Count(), 1);
  EXPECT_EQ(registry().GetAt(0), b);
  EXPECT_EQ(GetActiveWindow(), b->m_hWnd) << "the next window has the focus";
}

TEST_F(WindowRegistryTest, AWindowObjectThatGoesAwayLeavesTheRegistry) {
  ModelessTestWindow* a = Open();
  Open();
  // Erasing deletes the second object without a call to Remove. HideAll below would reach a
  // deleted object if its entry had stayed.
  windows.erase(windows.begin() + 1);
  EXPECT_EQ(registry().Count(), 1);
  EXPECT_EQ(registry().GetAt(0), a);
  registry().HideAll();
  EXPECT_FALSE(IsWindowVisible(a->m_hWnd));
}

}  // namespace
