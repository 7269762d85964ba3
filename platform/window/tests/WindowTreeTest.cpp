// The tree, classes and superclassing, styles, geometry, z-order with the
// topmost band, minimize and maximize, enabling and placement.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

class WindowTreeTest : public qvtest::WindowTest {
 protected:
  // gtest builds a new fixture for each test, so message counts start from zero every time.
  // Windows made with &log share this one log.
  MessageLog log;
};

// Collects the top-level windows in the order EnumWindows visits them, which is front to back, so
// a whole z-order can be compared with one vector.
std::vector<HWND> TopLevels() {
  std::vector<HWND> out;
  // EnumWindows takes a plain function pointer, so the lambda captures nothing and gets the vector
  // through the LPARAM. Returning TRUE keeps the enumeration going; FALSE would cut the list
  // short.
  EnumWindows(
      [](HWND hwnd, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

TEST_F(WindowTreeTest, ZOrderKeepsTheTopmostBandAndOwnedWindowsAboveTheirOwner) {
  // These flags leave only the z-order to change: the zero position and size passed below are
  // ignored and no activation can reorder the windows.
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  HWND a = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE);
  HWND topmost = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, WS_EX_TOPMOST);
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{topmost, b, a})) << "new windows below the band";
  // The last argument makes a the owner. A WS_POPUP window stays top-level, so it shows up in
  // TopLevels() next to its owner.
  HWND owned = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE, 0, a);
  // HWND_TOP for a window outside the topmost band means the top of the ordinary windows. Here a
  // passes b but stays below topmost, and owned moves along to remain above a.
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, keep);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{topmost, owned, a, b}));
  // HWND_TOPMOST both moves b and gives it the extended style, so b enters the band at its front,
  // ahead of the older topmost window.
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, keep);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{b, topmost, owned, a}));
  EXPECT_TRUE(GetWindowLongPtr(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Leaving the band puts b at the front of the ordinary windows, directly behind topmost, and not
  // back where it was before.
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{topmost, b, owned, a}));
  SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, keep);
  EXPECT_EQ(TopLevels().back(), b);
  // The second argument is the window to be placed behind, so a lands just below b.
  // SWP_NOOWNERZORDER leaves owned where it is; the order goes from topmost, owned, a, b to
  // topmost, owned, b, a.
  SetWindowPos(a, b, 0, 0, 0, 0, keep | SWP_NOOWNERZORDER);
  EXPECT_EQ(TopLevels(), (std::vector<HWND>{topmost, owned, b, a}));
  EXPECT_EQ(GetWindow(owned, GW_OWNER), a);
  EXPECT_EQ(GetParent(owned), a) << "a popup's parent is its owner";
  EXPECT_EQ(GetAncestor(owned, GA_ROOTOWNER), a);
  // The frontmost window under a point; hidden ones do not count.
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), topmost);
  // All four windows cover the point, so hiding the front one reveals the next in z-order, which
  // is owned.
  ShowWindow(topmost, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{5, 5}), owned);
}

TEST_F(WindowTreeTest, GeometryOfNestedChildrenAndFrames) {
  // No WS_VISIBLE here: the visibility check on the button further down depends on this window
  // staying hidden.
  HWND top = qvtest::MakeWindow(&log, RECT{100, 50, 400, 350}, WS_POPUP | WS_BORDER);
  HWND panel = qvtest::MakeWindow(&log, RECT{10, 20, 110, 120}, WS_CHILD | WS_VISIBLE,
                                  WS_EX_CLIENTEDGE, top);
  HWND button = qvtest::MakeWindow(&log, RECT{5, 5, 25, 15}, WS_CHILD | WS_VISIBLE, 0, panel);
  RECT rect;
  GetWindowRect(button, &rect);
  // 100 + border 1 + 10 + client edge 2 + 5.
  EXPECT_EQ(rect.left, 118);
  EXPECT_EQ(rect.top, 50 + 1 + 20 + 2 + 5);
  // A client rect starts at 0, so right is the width: the panel is 110 - 10 = 100 wide, less a
  // client edge of 2 on both sides.
  GetClientRect(panel, &rect);
  EXPECT_EQ(rect.right, 96);
  POINT point{0, 0};
  ClientToScreen(button, &point);
  EXPECT_EQ(point.x, 118);
  POINT back = point;
  // The client origin of top is at 100 + 1 = 101, so screen x 118 becomes 17. Mapping x 1 from the
  // button, which has no frame, then gives 17 + 1 = 18.
  ScreenToClient(top, &back);
  EXPECT_EQ(back.x, 17);
  POINT mapped{1, 1};
  MapWindowPoints(button, top, &mapped, 1);
  EXPECT_EQ(mapped.x, 18);
  // The point is in client coordinates of top and falls inside the panel's 10..110 by 20..120. A
  // point in the client area that hits no child answers with the parent itself.
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{15, 25}, CWP_ALL), panel);
  EXPECT_EQ(ChildWindowFromPointEx(top, POINT{200, 200}, CWP_ALL), top);
  EXPECT_TRUE(IsChild(top, button));
  EXPECT_FALSE(IsChild(button, top));
  EXPECT_EQ(GetAncestor(button, GA_ROOT), top);
  EXPECT_FALSE(IsWindowVisible(button)) << "its top-level is hidden";
  RECT adjusted{0, 0, 100, 100};
  // The client edge takes 2 of the 5 on each side and the sizing frame the other 3. The vertical
  // scroll bar adds 17 on the right only. FALSE means no menu bar.
  AdjustWindowRectEx(&adjusted, WS_THICKFRAME | WS_VSCROLL, FALSE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(adjusted.left, -5);
  EXPECT_EQ(adjusted.right, 100 + 5 + 17);
  // SetParent moves a child under another window and refuses a cycle.
  EXPECT_EQ(SetParent(button, top), panel);
  EXPECT_EQ(GetParent(button), top);
  EXPECT_EQ(SetParent(top, button), nullptr);
}

LRESULT g_base_answer_proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return 11;
  return DefWindowProc(hwnd, message, wParam, lParam);
}
// Holds the base class's procedure for SuperclassProc. It must be set before a window of the
// derived class is made, because creation already sends messages through it.
WNDPROC g_super = nullptr;
LRESULT SuperclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) return 22;
  return CallWindowProc(g_super, hwnd, message, wParam, lParam);
}

TEST_F(WindowTreeTest, SuperclassingCopiesAClassAndCallsItsProcedure) {
  WNDCLASSEX base;
  base.lpfnWndProc = &g_base_answer_proc;
  base.style = CS_DBLCLKS;
  base.cbWndExtra = 16;
  base.lpszClassName = "QvBaseClass";
  ASSERT_NE(RegisterClassEx(&base), 0);
  WNDCLASSEX info;
  ASSERT_TRUE(GetClassInfoEx(nullptr, "QvBaseClass", &info));
  // Save the base procedure before the next line overwrites the field; otherwise SuperclassProc
  // would have nothing but itself to forward to.
  g_super = info.lpfnWndProc;
  info.lpfnWndProc = &SuperclassProc;
  info.lpszClassName = "QvSuperClass";
  ASSERT_NE(RegisterClassEx(&info), 0);
  HWND hwnd = CreateWindowEx(0, "QvSuperClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  // WM_USER is not handled by SuperclassProc, so 11 shows that the message reached the base
  // procedure; 22 comes from the derived one.
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 11);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 22);
  // SetWindowLongPtr returns the old value, 0 in fresh extra bytes. With 8-byte values, offset 8
  // is the last slot that fits in the 16 bytes set on the base class.
  EXPECT_EQ(SetWindowLongPtr(hwnd, 8, 5), 0) << "extra bytes come with the copy";
  EXPECT_EQ(GetWindowLongPtr(hwnd, 8), 5);
  // A child window needs a parent.
  EXPECT_EQ(CreateWindowEx(0, "QvSuperClass", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  DestroyWindow(hwnd);
}

WNDPROC g_dialog_base = nullptr;
LRESULT DialogSuperclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 2) return 33;
  return CallWindowProc(g_dialog_base, hwnd, message, wParam, lParam);
}

// The dialog class exists before anyone registers a class, by name and by
// atom, carries the dialog's extra bytes, can be superclassed and stays.
TEST_F(WindowTreeTest, TheDialogClassIsThereFromTheStart) {
  for (const char* name : {"#32770", WC_DIALOG}) {
    HWND dialog = CreateWindowEx(0, name, "Dialog", WS_POPUP | WS_CAPTION, 10, 10, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(dialog, nullptr);
    // Offset 16 follows the message result and the dialog procedure, each 8 bytes wide in a 64-bit
    // dialog.
    EXPECT_EQ(SetWindowLongPtr(dialog, 16, 7), 0) << "the dialog's user slot";
    EXPECT_EQ(GetWindowLongPtr(dialog, 16), 7);
    EXPECT_EQ(SendMessage(dialog, WM_USER, 0, 0), 0) << "unknown messages answer as by default";
    DestroyWindow(dialog);
  }
  WNDCLASSEX info;
  ASSERT_TRUE(GetClassInfoEx(nullptr, "#32770", &info));
  EXPECT_EQ(info.cbWndExtra, DLGWINDOWEXTRA);
  EXPECT_TRUE(info.style & CS_DBLCLKS);
  g_dialog_base = info.lpfnWndProc;
  info.lpfnWndProc = &DialogSuperclassProc;
  info.lpszClassName = "QvDialogSuperClass";
  ASSERT_NE(RegisterClassEx(&info), 0);
  HWND hwnd = CreateWindowEx(0, "QvDialogSuperClass", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 0, 0), 33);
  SetWindowText(hwnd, "title");
  char text[16] = {};
  // WM_GETTEXT returns the characters copied without the terminating null, so "title" gives 5.
  EXPECT_EQ(SendMessage(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 5)
      << "the base procedure keeps the default text handling";
  DestroyWindow(hwnd);
  // The window has to be destroyed first, since a class with live windows cannot be unregistered.
  EXPECT_TRUE(UnregisterClass("QvDialogSuperClass", nullptr));
  EXPECT_FALSE(UnregisterClass("#32770", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Besides proving that the class survived, this refills info with the dialog's own description,
  // which the next registration uses under a new name.
  EXPECT_TRUE(GetClassInfoEx(nullptr, "#32770", &info));

  info.lpszClassName = "QvBuiltInLike";
  // A class registered this way is protected like the dialog class: a second registration under
  // the same name returns 0, and unregistering it is denied.
  ASSERT_NE(RegisterSystemClass(&info), 0);
  EXPECT_EQ(RegisterSystemClass(&info), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_FALSE(UnregisterClass("QvBuiltInLike", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(WindowTreeTest, MinimizeMaximizeRestoreAndPlacement) {
  if (std::string(platform::Backend().name()) == "x11") {
    GTEST_SKIP() << "asserts the headless default work area";
  }
  HWND a = qvtest::MakeWindow(&log, RECT{100, 100, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ShowWindow(a, SW_MAXIMIZE);
  RECT rect;
  GetWindowRect(a, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.bottom, 984) << "the work area";
  EXPECT_TRUE(IsZoomed(a));
  // The log may hold earlier WM_SIZE messages, so only the latest is checked.
  EXPECT_EQ(log.Only(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
  WINDOWPLACEMENT placement;
  ASSERT_TRUE(GetWindowPlacement(a, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The normal rect keeps the size from before maximizing, 100 to 400, although the window now
  // fills the work area.
  EXPECT_EQ(placement.rcNormalPosition.left, 100);
  EXPECT_EQ(placement.rcNormalPosition.right, 400);

  ShowWindow(a, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(a));
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetActiveWindow(), nullptr) << "minimizing the only window deactivates it";
  ASSERT_TRUE(GetWindowPlacement(a, &placement));
  EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  EXPECT_EQ(placement.rcNormalPosition.left, 100);

  ShowWindow(a, SW_RESTORE);
  GetWindowRect(a, &rect);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.right, 400);
  EXPECT_FALSE(IsIconic(a));

  // A placement applies its normal rect and show state to another window.
  HWND b = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_OVERLAPPEDWINDOW);
  placement.showCmd = SW_SHOWMAXIMIZED;
  placement.rcNormalPosition = RECT{30, 40, 330, 240};
  ASSERT_TRUE(SetWindowPlacement(b, &placement));
  EXPECT_TRUE(IsZoomed(b));
  EXPECT_TRUE(IsWindowVisible(b));
  // Restoring reveals the normal rect that the placement stored while b was maximized.
  ShowWindow(b, SW_RESTORE);
  GetWindowRect(b, &rect);
  EXPECT_EQ(rect.left, 30);
  EXPECT_EQ(rect.bottom, 240);
}

TEST_F(WindowTreeTest, DisablingClearsTheFocusAndSendsWmEnable) {
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND edit = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_CHILD | WS_VISIBLE, 0, top);
  SetFocus(edit);
  // EnableWindow returns whether the window was disabled before, not whether the call succeeded.
  // The focus is in the child, yet disabling its parent clears it.
  EXPECT_FALSE(EnableWindow(top, FALSE)) << "was enabled";
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_FALSE(IsWindowEnabled(top));
  EXPECT_EQ(log.Only(WM_ENABLE).back().wParam, static_cast<WPARAM>(FALSE));
  EXPECT_TRUE(EnableWindow(top, TRUE)) << "was disabled";
  // Both windows write to the same log, so a count of 2 also shows that the child received no
  // WM_ENABLE of its own.
  EXPECT_EQ(log.Count(WM_ENABLE), 2u);
  EXPECT_FALSE(EnableWindow(top, TRUE));
  EXPECT_EQ(log.Count(WM_ENABLE), 2u) << "no change, no message";
}

}  // namespace
