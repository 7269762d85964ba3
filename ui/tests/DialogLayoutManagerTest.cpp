// The layout manager on a real dialog window with child controls.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/layout/DialogLayoutManager.h"

namespace {

using ui::CDialogLayoutManager;

// Fixture with a 300 x 200 popup as the dialog. A test creates controls with ids, anchors them
// through a manager, resizes the dialog and compares where the controls ended up. The popup has no
// frame, so its window size is also its client size and the expected numbers can be worked out
// directly from the Resize arguments.
class DialogLayoutManagerTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    dialog.m_hWnd = qvtest::MakeWindow(&log, RECT{50, 50, 350, 250}, WS_POPUP | WS_VISIBLE);
  }
  // Anchors name controls by id, so the id is set here, before a manager gets to look for it. The
  // rectangle is in the dialog's client coordinates.
  HWND Control(int id, RECT rect) {
    HWND hwnd = qvtest::MakeWindow(&log, rect, WS_CHILD | WS_VISIBLE, 0, dialog);
    ::SetWindowLongPtr(hwnd, GWLP_ID, id);
    return hwnd;
  }
  // Windows report their place on the screen; mapping the RECT as two points brings both corners
  // back to the coordinates that Control takes.
  RECT Where(HWND control) {
    RECT rect;
    ::GetWindowRect(control, &rect);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // Only the size changes. The layout is expected to follow from the resulting WM_SIZE, so tests
  // don't call the manager after this.
  void Resize(int width, int height) {
    ::SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    qvtest::Pump();
  }
  static void ExpectRect(RECT expected, RECT got) {
    EXPECT_EQ(expected.left, got.left);
    EXPECT_EQ(expected.top, got.top);
    EXPECT_EQ(expected.right, got.right);
    EXPECT_EQ(expected.bottom, got.bottom);
  }

  qvtest::MessageLog log;
  platform::Window dialog;
};

TEST_F(DialogLayoutManagerTest, ControlsFollowTheDialogOnEverySize) {
  HWND ok = Control(1, RECT{210, 165, 290, 190});
  HWND list = Control(2, RECT{10, 10, 290, 155});
  HWND note = Control(3, RECT{10, 165, 200, 190});
  CDialogLayoutManager manager(&dialog);
  // In a 500 x 400 dialog the right edge lands at 490 and the bottom at 390. The control was not
  // added first and keeps its 80 x 25 size, so it moves to 410, 365.
  manager.SetAnchor(1, ui::kSideRight | ui::kSideBottom, ui::kAnchorSameEdge, -10);
  // Unlike the button, the list is added before it is anchored: its left and top stay at 10 and it
  // stretches instead of moving.
  manager.AddControl(2);
  manager.SetAnchor(2, ui::kSideRight, ui::kAnchorSameEdge, -10);
  // The list's bottom hangs on the button's top: 365 - 10 = 355. The button therefore has to be
  // solved before the list.
  manager.SetAnchor(2, ui::kSideBottom, ui::kAnchorOppositeEdge, -10, 1);
  manager.AddControl(3);
  // Same edge with offset 0 aligns the two tops at 365; the note keeps its height of 25.
  manager.SetAnchor(3, ui::kSideTop, ui::kAnchorSameEdge, 0, 1);

  Resize(500, 400);
  ExpectRect({410, 365, 490, 390}, Where(ok));
  ExpectRect({10, 10, 490, 355}, Where(list));
  ExpectRect({10, 365, 200, 390}, Where(note));
  EXPECT_GE(log.Count(WM_SIZE), 1u) << "the dialog's own procedure still gets WM_SIZE";

  // Minimized (zero size): nothing moves.
  EXPECT_EQ(1, manager.ApplyLayout(0, 0));
  ExpectRect({410, 365, 490, 390}, Where(ok));

  // Detached: the dialog's procedure is its own again and sizes move nothing.
  WNDPROC managed = reinterpret_cast<WNDPROC>(::GetWindowLongPtr(dialog, GWLP_WNDPROC));
  manager.Detach();
  EXPECT_NE(managed, reinterpret_cast<WNDPROC>(::GetWindowLongPtr(dialog, GWLP_WNDPROC)));
  Resize(300, 200);
  ExpectRect({410, 365, 490, 390}, Where(ok));
}

TEST_F(DialogLayoutManagerTest, CycleLeavesTheLayoutAsItWas) {
  HWND a = Control(1, RECT{10, 10, 50, 30});
  HWND b = Control(2, RECT{60, 10, 100, 30});
  HWND c = Control(3, RECT{10, 100, 50, 120});
  CDialogLayoutManager manager(&dialog);
  // This anchor can be solved by itself and would put control 3 at 350 to 390 in a 400 wide
  // dialog. It is here to show that the cycle between 1 and 2 holds back unrelated controls too.
  manager.SetAnchor(3, ui::kSideRight, ui::kAnchorSameEdge, -10);
  manager.SetAnchor(1, ui::kSideLeft, ui::kAnchorOppositeEdge, 10, 2);
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorOppositeEdge, 10, 1);
  Resize(400, 300);
  ExpectRect({10, 10, 50, 30}, Where(a));
  ExpectRect({60, 10, 100, 30}, Where(b));
  // A failing layout moves no control at all.
  ExpectRect({10, 100, 50, 120}, Where(c));
  // Resizing gives no result to look at, so the failure is read from an explicit Relayout.
  EXPECT_EQ(0, manager.Relayout());
}

TEST_F(DialogLayoutManagerTest, AnchoringToCurrentPositionsKeepsDistances) {
  HWND field = Control(1, RECT{20, 40, 200, 60});
  HWND button = Control(2, RECT{210, 40, 280, 60});
  CDialogLayoutManager manager(&dialog);
  manager.AddAllChildren(true);
  ASSERT_EQ(1, manager.AnchorToCurrentPosition(2, ui::kSideLeft | ui::kSideRight, ui::kAnchorSameEdge));
  ASSERT_EQ(1, manager.AnchorToCurrentPosition(1, ui::kSideRight, ui::kAnchorOppositeEdge, 2));
  // Percent can't be taken from a current position. The refusal leaves the anchor set just before
  // untouched, as the values read back show.
  EXPECT_EQ(0, manager.AnchorToCurrentPosition(1, ui::kSideRight, ui::kAnchorPercent, 2));
  int mode = 0, value = 0, reference = 0;
  manager.GetAnchor(1, ui::kSideRight, &mode, &value, &reference);
  EXPECT_EQ(ui::kAnchorOppositeEdge, mode);
  // The field's right edge is at 200 and the button's left at 210, which gives 200 - 210 = -10.
  EXPECT_EQ(-10, value);
  EXPECT_EQ(2, reference);

  Resize(400, 200);
  // Same edge: the left stays 210 from the dialog's left, the right 20
  // before the dialog's right; the field ends 10 before the button.
  ExpectRect({210, 40, 380, 60}, Where(button));
  ExpectRect({20, 40, 200, 60}, Where(field));
  // Without a reference the opposite edge is the dialog's right: 500 - 90 = 410. The button's
  // right stays 20 before the edge at 480, and the field follows to 410 - 10 = 400, widening
  // because its left stays at 20.
  manager.SetAnchor(2, ui::kSideLeft, ui::kAnchorOppositeEdge, -90);
  Resize(500, 200);
  ExpectRect({410, 40, 480, 60}, Where(button));
  ExpectRect({20, 40, 400, 60}, Where(field));
}

TEST_F(DialogLayoutManagerTest, OpaqueControlsAreCutFromTheClipRegion) {
  HWND shown = Control(1, RECT{10, 10, 60, 60});
  HWND hidden = Control(2, RECT{100, 10, 150, 60});
  HWND kept = Control(3, RECT{200, 10, 250, 60});
  CDialogLayoutManager manager(&dialog);
  manager.AddAllChildren(true);
  manager.SetOpaque(1, 0, false);
  manager.SetOpaque(2, 0, false);
  // Same as the control before it except for the last flag, which keeps the area cut out while the
  // control is hidden.
  manager.SetOpaque(3, 0, true);
  ::ShowWindow(hidden, SW_HIDE);
  ::ShowWindow(kept, SW_HIDE);
  // Runs after two controls were hidden, so the region reflects their visibility at this moment.
  ASSERT_NE(0, manager.Relayout());
  HRGN clip = manager.ClipRegion();
  ASSERT_NE(nullptr, clip);
  EXPECT_FALSE(::PtInRegion(clip, 30, 30)) << "visible opaque control is cut out";
  EXPECT_TRUE(::PtInRegion(clip, 120, 30)) << "hidden opaque control is not";
  EXPECT_FALSE(::PtInRegion(clip, 220, 30)) << "unless it keeps its cut";
  EXPECT_TRUE(::PtInRegion(clip, 5, 100));

  manager.RebuildClipRegion(RECT{0, 0, 300, 200});
  // Fetched again, because the earlier handle need not be the current region after a rebuild.
  clip = manager.ClipRegion();
  ASSERT_NE(nullptr, clip);
  EXPECT_TRUE(::PtInRegion(clip, 30, 30)) << "rebuilding cuts only controls with both flags";
  EXPECT_FALSE(::PtInRegion(clip, 220, 30));
  (void)shown;
}

}  // namespace
