// STATIC: clicks through or to the parent by SS_NOTIFY, owner drawing,
// alignment, painting into a given DC, and the look.
#include <gtest/gtest.h>

#include "platform/controls/tests/ControlTestSupport.h"

namespace {

using qvtest::ControlTest;
namespace input = platform::testinput;

using StaticTest = ControlTest;

// Exercises STATIC controls through the shared ControlTest fixture: one group checks which
// messages reach the parent, the other what ends up in the pixels. Codes yields the notifications
// heard and Forget drops them between steps, while parent_brush and watch let a test steer or
// observe the parent's side of painting. Queued input and painting take effect only once Pump or
// PaintAll has run.
TEST_F(StaticTest, ClicksFallThroughWithoutNotify) {
  HWND label = Make("STATIC", "Label", SS_LEFT, RECT{10, 10, 110, 30});
  input::Click(At(label, 5, 5));
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_LBUTTONDOWN), 1u) << "the frame got the click";
  EXPECT_TRUE(Codes().empty());
  // HTTRANSPARENT makes the hit test go on to the window beneath, which is how the frame came to
  // get the click.
  EXPECT_EQ(SendMessage(label, WM_NCHITTEST, 0, 0), HTTRANSPARENT);

  // Adding the style later, as subclassed links do, takes effect at once.
  SetWindowLongPtr(label, GWL_STYLE, GetWindowLongPtr(label, GWL_STYLE) | SS_NOTIFY);
  Forget();
  input::Click(At(label, 5, 5));
  qvtest::Pump();
  // Without this gap the earlier click at the same point could pair with the next press and be
  // taken for a double click.
  platform::AdvanceClock(GetDoubleClickTime() + 1);
  input::DoubleClick(At(label, 5, 5));
  qvtest::Pump();
  // The total is still the one click from before SS_NOTIFY was added.
  EXPECT_EQ(log.Count(WM_LBUTTONDOWN), 1u) << "no more clicks reach the frame";
  EXPECT_EQ(Codes(), (std::vector<WORD>{STN_CLICKED, STN_CLICKED, STN_DBLCLK}));

  Forget();
  EnableWindow(label, FALSE);
  EnableWindow(label, TRUE);
  EXPECT_EQ(Codes(), (std::vector<WORD>{STN_DISABLE, STN_ENABLE}));
  EXPECT_EQ(SendMessage(label, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(StaticTest, OwnerDrawAsksColoursThenDraws) {
  std::vector<UINT> order;
  DRAWITEMSTRUCT item;
  watch = [&](UINT message, WPARAM, LPARAM l) {
    // The struct is copied because the pointer is good only while the message is being handled.
    if (message == WM_DRAWITEM) item = *reinterpret_cast<DRAWITEMSTRUCT*>(l);
    if (message == WM_DRAWITEM || message == WM_CTLCOLORSTATIC) order.push_back(message);
  };
  HWND link =
      Make("STATIC", "link", SS_OWNERDRAW | SS_NOTIFY | WS_DISABLED, RECT{10, 10, 110, 30}, 9);
  qvtest::Pump();
  EXPECT_EQ(order, (std::vector<UINT>{WM_CTLCOLORSTATIC, WM_DRAWITEM}));
  EXPECT_EQ(item.CtlType, ODT_STATIC);
  EXPECT_EQ(item.CtlID, 9u);
  EXPECT_EQ(item.itemAction, ODA_DRAWENTIRE);
  EXPECT_EQ(item.itemState, ODS_DISABLED);
  EXPECT_EQ(item.hwndItem, link);
}

// The leftmost and rightmost dark columns of the control's pixels.
std::pair<int, int> InkColumns(HWND hwnd) {
  auto image = platform::Snapshot(hwnd);
  // Both stay -1 when no pixel is dark enough to count as ink.
  int first = -1;
  int last = -1;
  for (uint32_t x = 0; x < image.GetWidth(); ++x) {
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      if (image.GetPixelColor(x, y).red < 128) {
        if (first < 0) first = static_cast<int>(x);
        last = static_cast<int>(x);
        // One dark pixel settles the column, so the rest of it is skipped.
        break;
      }
    }
  }
  return {first, last};
}

TEST_F(StaticTest, AlignmentPlacesTheText) {
  // A white background keeps the ink threshold of 128 from matching anything but the text.
  parent_brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  HWND left = Make("STATIC", "Text", SS_LEFT, RECT{0, 0, 200, 20}, 1);
  HWND center = Make("STATIC", "Text", SS_CENTER, RECT{0, 30, 200, 50}, 2);
  HWND right = Make("STATIC", "Text", SS_RIGHT, RECT{0, 60, 200, 80}, 3);
  HWND simple = Make("STATIC", "Text", SS_SIMPLE, RECT{0, 90, 200, 110}, 4);
  PaintAll();
  auto [l0, l1] = InkColumns(left);
  auto [c0, c1] = InkColumns(center);
  auto [r0, r1] = InkColumns(right);
  int s0 = InkColumns(simple).first;
  // Blank output would give -1, which the next check alone would accept.
  ASSERT_GE(l0, 0);
  EXPECT_LT(l0, 3);
  // The middle of the ink should lie near the middle of the 200-pixel control.
  EXPECT_NEAR((c0 + c1) / 2, 100, 3);
  EXPECT_GT(r1, 196);
  EXPECT_EQ(s0, l0);
  EXPECT_EQ(l1 - l0, r1 - r0) << "the same text, moved";
  EXPECT_EQ(l1 - l0, c1 - c0);
}

TEST_F(StaticTest, PaintsIntoAGivenDc) {
  HWND label = Make("STATIC", "Text", SS_LEFT, RECT{0, 0, 60, 20});
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap is made from the screen DC because a fresh memory DC holds a monochrome bitmap and
  // would yield another one.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 20);
  HGDIOBJ old = SelectObject(memory, bitmap);
  parent_brush = CreateSolidBrush(RGB(0, 0, 200));
  SendMessage(label, WM_PAINT, reinterpret_cast<WPARAM>(memory), 0);
  // Column 58 of 60 lies to the right of the short left-aligned text, so it shows background only.
  EXPECT_EQ(GetPixel(memory, 58, 1), RGB(0, 0, 200)) << "filled with the parent's brush";
  SendMessage(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), 0);
  EXPECT_EQ(GetPixel(memory, 58, 18), RGB(0, 0, 200));
  // The bitmap has to be deselected before it is deleted, and the brush is kept until both
  // messages have painted with it.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(parent_brush);
  parent_brush = nullptr;
}

// Only the saving is checked. The picture is for the eye, with one box for each alignment, prefix,
// wrapping, disabled or ellipsis case.
TEST_F(StaticTest, Snapshot) {
  Make("STATIC", "Left aligned text that wraps onto a second line", SS_LEFT, RECT{10, 10, 160, 50},
       1);
  Make("STATIC", "Centred", SS_CENTER, RECT{10, 60, 160, 80}, 2);
  Make("STATIC", "Right", SS_RIGHT, RECT{10, 90, 160, 110}, 3);
  Make("STATIC", "&Prefix && no wrap at all here", SS_LEFTNOWORDWRAP, RECT{10, 120, 160, 140}, 4);
  Make("STATIC", "&No prefix", SS_NOPREFIX, RECT{10, 150, 160, 170}, 5);
  Make("STATIC", "Disabled", SS_LEFT | WS_DISABLED, RECT{10, 180, 160, 200}, 6);
  Make("STATIC", "A long text cut with an ellipsis", SS_LEFT | SS_ENDELLIPSIS,
       RECT{10, 210, 160, 230}, 7);
  PaintAll();
  EXPECT_TRUE(SaveSnapshot("statics.png"));
}

}  // namespace
