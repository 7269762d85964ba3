// A transparent child that changes its look on hover is repainted through
// its parent: the parent repaints the area and the child draws into the
// parent's buffer; the child's own window paints nothing.
#include <gtest/gtest.h>

#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/skin/TransparentChild.h"
#include "ui/tests/SkinParent.h"

namespace {

using uitest::SkinParent;

constexpr COLORREF kHot = RGB(250, 200, 0);

// A hover spot: nothing of its own when cold, a filled square when hot.
class HoverSpot : public platform::WindowImpl<HoverSpot>, public ui::IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(HoverSpot)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_ERASEBKGND, OnErase)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  MSG_MAP_END()

  void PaintOnParent(HDC backBuffer, HWND parent) override {
    composition_.PaintOnParent(m_hWnd, backBuffer, parent, [this](HDC dc, SIZE size) {
      if (!hot_) return;
      RECT inner{4, 4, size.cx - 4, size.cy - 4};
      HBRUSH brush = ::CreateSolidBrush(kHot);
      ::FillRect(dc, &inner, brush);
      ::DeleteObject(brush);
    });
  }
  bool IntersectsRect(const RECT& screenRect) override { return ui::ChildIntersects(m_hWnd, screenRect); }
  void ResetBackground() override { composition_.Reset(); }

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    // BeginPaint and EndPaint validate, and also settle a pending frame paint.
    PAINTSTRUCT paint;
    ::BeginPaint(m_hWnd, &paint);
    ::EndPaint(m_hWnd, &paint);
    return 0;
  }
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&) {
    if (!hot_) {
      hot_ = true;
      TRACKMOUSEEVENT track{};
      track.cbSize = sizeof(track);
      track.dwFlags = TME_LEAVE;
      track.hwndTrack = m_hWnd;
      ::TrackMouseEvent(&track);
      composition_.Refresh(m_hWnd);
    }
    return 0;
  }
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
    hot_ = false;
    composition_.Refresh(m_hWnd);
    return 0;
  }

  bool hot_ = false;
  ui::CCachedComposition composition_;
};

class TransparentHoverTest : public qvtest::WindowTest {};

COLORREF At(HWND hwnd, int x, int y) {
  auto c = platform::Snapshot(hwnd).GetPixelColor(x, y);
  return RGB(c.red, c.green, c.blue);
}

TEST_F(TransparentHoverTest, HoverRepaintsThroughTheParent) {
  SkinParent parent;
  HWND hwnd = parent.Open(200, 120);
  HoverSpot spot;
  ASSERT_TRUE(spot.Create(hwnd, RECT{50, 30, 110, 70}, nullptr, WS_CHILD | WS_VISIBLE));
  parent.children = {&spot};
  qvtest::Pump();
  EXPECT_EQ(SkinParent::BandAt(50), At(hwnd, 80, 50)) << "cold: the skin shows through";
  EXPECT_EQ(SkinParent::BandAt(35), At(hwnd, 52, 35));

  int paints = parent.paints;
  platform::testinput::MoveTo(POINT{100 + 80, 100 + 50});
  qvtest::Pump();
  EXPECT_GT(parent.paints, paints);
  EXPECT_EQ(kHot, At(hwnd, 80, 50));
  EXPECT_EQ(SkinParent::BandAt(35), At(hwnd, 52, 35)) << "the skin still shows around the square";

  platform::testinput::MoveTo(POINT{100 + 10, 100 + 10});
  qvtest::Pump();
  EXPECT_EQ(SkinParent::BandAt(50), At(hwnd, 80, 50)) << "cold again";
}

}  // namespace
