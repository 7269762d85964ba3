// Invalidation, WM_PAINT order and Win32's clipping rules, seen through a
// drawing layer that fills each DC's clip with its window's colour.
#include <cairo.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::window_core::WindowDcRequest;
using qvtest::MessageLog;

// Fills the whole clip of every DC at once with the window's colour.
class FillingDrawing : public platform::window_core::WindowDrawing {
 public:
  // Colours are 0xRRGGBB. A window without an entry still gets a DC and is recorded, but nothing
  // is drawn for it.
  std::map<HWND, uint32_t> colours;
  // Windows in the order in which DCs were asked for, which lets a test see who repainted. Tests
  // clear it before the step they look at.
  std::vector<HWND> acquired;

  // Painting happens here, when the DC is handed out, and not when a window draws. What the store
  // shows afterwards is exactly the clip the window manager computed, so a wrong clip turns up as
  // a wrong pixel.
  HDC AcquireWindowDC(const WindowDcRequest& request) override {
    acquired.push_back(request.hwnd);
    if (request.store && colours.count(request.hwnd)) {
      cairo_t* cr = cairo_create(request.store);
      int count = cairo_region_num_rectangles(request.clip);
      // A clip may consist of several rectangles, for example around an excluded child. They are
      // gathered into one path and filled together.
      for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(request.clip, i, &r);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      }
      uint32_t c = colours[request.hwnd];
      // Cairo takes channels from 0 to 1: 0x00FF00 becomes (0, 1, 0).
      cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                           (c & 0xFF) / 255.0);
      cairo_fill(cr);
      cairo_destroy(cr);
    }
    // Counting up before multiplying gives 16, 32, 48 and so on, so no handle is null and none
    // repeats. They are mere numbers and must not be used as real DCs.
    return reinterpret_cast<HDC>(++next_ * 16);
  }
  bool ReleaseWindowDC(HDC) override { return true; }
  // Only counts. Drawing here would cover the colour that AcquireWindowDC has put down.
  void FillWithClassBrush(HDC, const RECT&, HBRUSH) override { ++erased; }
  int erased = 0;

 private:
  uintptr_t next_ = 0;
};

class PaintingTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    platform::window_core::SetWindowDrawing(&drawing);
  }
  void TearDown() override {
    // The base teardown runs while the drawing is still installed. The registration is dropped
    // after it, before the `drawing` member is destroyed, so no pointer to it stays behind.
    WindowTest::TearDown();
    platform::window_core::SetWindowDrawing(nullptr);
  }

  // Takes a new snapshot on each call and packs the pixel as 0xRRGGBB, the form used in `colours`.
  // Coordinates are relative to the window passed in.
  uint32_t Pixel(HWND top, int x, int y) {
    platform::Image image = platform::Snapshot(top);
    auto c = image.GetPixelColor(x, y);
    return (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
  }

  FillingDrawing drawing;
  MessageLog log;
};

TEST_F(PaintingTest, PaintOrderIsParentFirstThenSiblingsBackToFront) {
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND first = qvtest::MakeWindow(&log, RECT{10, 10, 60, 60}, WS_CHILD | WS_VISIBLE, 0, top);
  HWND second = qvtest::MakeWindow(&log, RECT{40, 40, 90, 90}, WS_CHILD | WS_VISIBLE, 0, top);
  qvtest::Pump();
  std::vector<HWND> painted;
  for (const auto& seen : log.Only(WM_PAINT))
    painted.push_back(seen.hwnd);
  // Children are created below their older siblings: `second` is at the
  // back and is painted before `first`.
  EXPECT_EQ(painted, (std::vector<HWND>{top, second, first}));
  // GW_CHILD gives the child at the top of the z-order, which is the older one here.
  EXPECT_EQ(GetWindow(top, GW_CHILD), first);
  EXPECT_EQ(log.Only(WM_NCPAINT).size(), 3u);
  EXPECT_EQ(log.Only(WM_ERASEBKGND).size(), 3u);

  // Validated windows are not painted again; an invalidated one is.
  InvalidateRect(second, nullptr, FALSE);
  qvtest::Pump();
  EXPECT_EQ(log.Only(WM_PAINT).back().hwnd, second);
  // Three from the first pass and one for `second`: neither its parent nor its sibling was drawn
  // again.
  EXPECT_EQ(log.Only(WM_PAINT).size(), 4u);
  EXPECT_EQ(log.Only(WM_ERASEBKGND).size(), 3u) << "invalidated without erase";
  RECT update;
  EXPECT_FALSE(GetUpdateRect(second, &update, FALSE));
}

TEST_F(PaintingTest, ClippingWithAndWithoutClipChildren) {
  for (DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
    HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE | clip);
    HWND child = qvtest::MakeWindow(&log, RECT{20, 20, 60, 60}, WS_CHILD | WS_VISIBLE, 0, top);
    // The colours must be set before Pump, because the fill happens while the WM_PAINT messages
    // are handled.
    drawing.colours[top] = 0x0000FF;
    drawing.colours[child] = 0xFF0000;
    qvtest::Pump();
    EXPECT_EQ(Pixel(top, 5, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(top, 30, 30), 0xFF0000u);

    // Repainting only the parent: without WS_CLIPCHILDREN the invalidation
    // reaches the child too (it repaints after its parent); with it, the
    // parent's DC excludes the child and the child is left alone.
    drawing.colours[top] = 0x00FF00;
    // Forgets the DCs of the first painting, so the list holds only what the invalidation causes.
    drawing.acquired.clear();
    InvalidateRect(top, nullptr, TRUE);
    qvtest::Pump();
    if (clip) {
      EXPECT_EQ(drawing.acquired, (std::vector<HWND>{top}));
    } else {
      EXPECT_EQ(drawing.acquired, (std::vector<HWND>{top, child}));
    }
    EXPECT_EQ(Pixel(top, 5, 5), 0x00FF00u);
    // Red in both passes, but for different reasons: without the style the child repaints over its
    // parent, with it the parent's DC leaves the child's area out.
    EXPECT_EQ(Pixel(top, 30, 30), 0xFF0000u);

    // A parent painting between two child repaints shows where its DC was
    // clipped: over the child only without WS_CLIPCHILDREN.
    drawing.colours[child] = 0x000000;
    // Getting a DC is enough to fill its clip with the parent's green. The queue is not pumped
    // before the check, so the child has no chance to repaint.
    HDC dc = GetDC(top);
    ReleaseDC(top, dc);
    // (30,30) lies in the child. Black would mean that the child had repainted; green shows the
    // parent drew over it, and red that its DC was clipped.
    EXPECT_EQ(Pixel(top, 30, 30), clip ? 0xFF0000u : 0x00FF00u);
    DestroyWindow(top);
  }
}

TEST_F(PaintingTest, ClipSiblingsGivesWayToTheSiblingAbove) {
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
  HWND above = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_CHILD | WS_VISIBLE, 0, top);
  // Created later, so it lies beneath `above`; the two overlap from 25 to 50 in both directions.
  HWND below = qvtest::MakeWindow(&log, RECT{25, 25, 75, 75},
                                  WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, top);
  drawing.colours[top] = 0x000000;
  drawing.colours[above] = 0x0000FF;
  drawing.colours[below] = 0xFF0000;
  qvtest::Pump();
  EXPECT_EQ(Pixel(top, 30, 30), 0x0000FFu) << "the sibling above keeps the overlap";
  EXPECT_EQ(Pixel(top, 60, 60), 0xFF0000u);
  // Snapshots of a child are its rect in the top-level's store.
  platform::Image image = platform::Snapshot(below);
  ASSERT_TRUE(image.IsValid());
  EXPECT_EQ(image.GetWidth(), 50u);
  // Counted from the child's own corner: (30,30) is (55,55) in the top-level window, beyond the
  // sibling above, so the child's red shows.
  auto c = image.GetPixelColor(30, 30);
  EXPECT_EQ(c.red, 255);
  EXPECT_FALSE(platform::Snapshot(nullptr).IsValid());
}

TEST_F(PaintingTest, AShapeCutsHitTestsAndSnapshots) {
  HWND top = qvtest::MakeWindow(&log, RECT{100, 100, 200, 200}, WS_POPUP | WS_VISIBLE);
  drawing.colours[top] = 0x00FF00;
  // The shape is in window coordinates and keeps the left half. Screen x = 120 is column 20,
  // inside it; x = 170 is column 70, outside, so the hit test there finds no window.
  cairo_rectangle_int_t half{0, 0, 50, 100};
  ASSERT_TRUE(
      platform::window_core::SetWindowShape(top, cairo_region_create_rectangle(&half), true));
  qvtest::Pump();
  EXPECT_EQ(WindowFromPoint(POINT{120, 150}), top);
  EXPECT_EQ(WindowFromPoint(POINT{170, 150}), nullptr);
  platform::Image image = platform::Snapshot(top);
  EXPECT_EQ(image.GetPixelColor(10, 10).alpha, 255);
  // Outside the shape the snapshot is fully transparent, although the drawing was asked to fill
  // the whole window.
  EXPECT_EQ(image.GetPixelColor(70, 10).alpha, 0);
  cairo_region_t* copy = platform::window_core::CopyWindowShape(top);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(cairo_region_num_rectangles(copy), 1);
  // CopyWindowShape hands the caller a region of its own, which has to be destroyed here.
  cairo_region_destroy(copy);
  DestroyWindow(top);
  EXPECT_FALSE(platform::window_core::SetWindowShape(top, nullptr, false));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  std::string path = (world.Root() / "shot.png").string();
  EXPECT_FALSE(platform::SavePng(top, path));
}

TEST_F(PaintingTest, LayeredAlphaAppliesToSnapshots) {
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 20, 20}, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
  HWND plain = qvtest::MakeWindow(&log, RECT{0, 0, 20, 20}, WS_POPUP | WS_VISIBLE);
  drawing.colours[top] = 0xFFFFFF;
  qvtest::Pump();
  ASSERT_TRUE(SetLayeredWindowAttributes(top, 0, 153, LWA_ALPHA));
  EXPECT_EQ(platform::Snapshot(top).GetPixelColor(5, 5).alpha, 153);
  // The alpha is applied to the snapshot without darkening the colour: white at 153 still reads
  // 255 in red.
  EXPECT_EQ(platform::Snapshot(top).GetPixelColor(5, 5).red, 255);
  EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 10, LWA_ALPHA)) << "not layered";
  // A call with only LWA_COLORKEY is refused, and the alpha of 10 passed with it must not replace
  // the 153 set before.
  EXPECT_FALSE(SetLayeredWindowAttributes(top, 0, 10, LWA_COLORKEY));
  EXPECT_EQ(platform::Snapshot(top).GetPixelColor(5, 5).alpha, 153) << "unchanged";
}

TEST_F(PaintingTest, TheDefaultDrawingHandsOutUniqueDcs) {
  // Passing null removes the fixture's drawing and brings back the default one, whose handles are
  // under test here.
  platform::window_core::SetWindowDrawing(nullptr);
  HWND top = qvtest::MakeWindow(&log, RECT{0, 0, 10, 10}, WS_POPUP | WS_VISIBLE);
  HDC a = GetDC(top);
  HDC b = GetDC(top);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(ReleaseDC(top, a), 1);
  // A handle is good for one release. The failed second one must leave `b` alone, which the next
  // line checks.
  EXPECT_EQ(ReleaseDC(top, a), 0) << "released twice";
  EXPECT_EQ(ReleaseDC(top, b), 1);
}

// A window whose WM_PAINT only validates, each way Win32 offers.
enum class Validation { kRectNull, kRgnNull, kClientRect, kDefault };
// Globals, because a window procedure is a plain function and has no access to the fixture. They
// must be set before CreateWindowEx, which already sends messages to the procedure.
Validation g_validation;
int g_paints;
int g_frames;

// Never calls BeginPaint itself, so in the first three modes the validation alone must clear the
// update region. If it did not, WM_PAINT would stay due and g_paints would go past 1.
LRESULT ValidatingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Counted but not answered: WM_NCPAINT still goes on to DefWindowProc on the next line.
  if (message == WM_NCPAINT) ++g_frames;
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  ++g_paints;
  RECT client;
  GetClientRect(hwnd, &client);
  switch (g_validation) {
    case Validation::kRectNull: ValidateRect(hwnd, nullptr); break;
    case Validation::kRgnNull: ValidateRgn(hwnd, nullptr); break;
    case Validation::kClientRect: ValidateRect(hwnd, &client); break;
    // Returns directly, leaving the validation to the default handling of WM_PAINT.
    case Validation::kDefault: return DefWindowProc(hwnd, message, wParam, lParam);
  }
  return 0;
}

TEST_F(PaintingTest, ValidatingInWmPaintEndsThePainting) {
  WNDCLASSEX info{};
  info.lpfnWndProc = &ValidatingProc;
  info.lpszClassName = "QvValidatingClass";
  RegisterClassEx(&info);  // may exist from an earlier test
  const std::pair<Validation, const char*> cases[] = {
      {Validation::kRectNull, "ValidateRect(NULL)"},
      {Validation::kRgnNull, "ValidateRgn(NULL)"},
      {Validation::kClientRect, "ValidateRect(client)"},
      {Validation::kDefault, "DefWindowProc"},
  };
  for (const auto& [validation, name] : cases) {
    g_validation = validation;
    // Reset for each way of validating, so the expected counts start from zero with each new
    // window.
    g_paints = 0;
    g_frames = 0;
    // A framed window: showing it leaves both the frame and the client due.
    HWND hwnd = CreateWindowEx(0, "QvValidatingClass", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               80, 60, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    qvtest::Pump();
    EXPECT_EQ(g_paints, 1) << name;
    EXPECT_EQ(g_frames, 1) << name << ": the frame is still drawn";
    RECT update;
    EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE)) << name;
    // Another invalidation brings exactly one more WM_PAINT.
    InvalidateRect(hwnd, nullptr, TRUE);
    qvtest::Pump();
    // The counter is not reset after the first Pump, so 2 means one painting for the show and one
    // for the new invalidation.
    EXPECT_EQ(g_paints, 2) << name;
    DestroyWindow(hwnd);
  }
}

}  // namespace
