// Skinned windows from a dialog template, on the headless backend: the
// chrome, moving and resizing with the mouse, the window's own maximize.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/tests/SkinnedTestDialog.h"

namespace {

namespace input = platform::testinput;
using uitest::SkinnedTestWindow;
using uitest::SkinOptions;

constexpr int kCaption = 23;  // the 22-pixel caption picture + 1
// The maximize tests compare against these edges, so they rely on a display whose work area is
// exactly this.
constexpr RECT kWorkArea{0, 0, 1280, 984};

// Takes a new snapshot on each call, so it shows the window as it is now; loops over many pixels
// should share one snapshot instead.
COLORREF Pixel(HWND hwnd, int x, int y) {
  auto c =
      platform::Snapshot(hwnd).GetPixelColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
  return RGB(c.red, c.green, c.blue);
}

// The channels are widened to int before subtracting, so a negative difference is handled by abs.
// The tolerance is inclusive and applies per channel: 78 and 81 match by default, 78 and 82 do
// not.
bool Near(COLORREF a, COLORREF b, int tolerance = 3) {
  return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance &&
         std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

RECT WindowRect(HWND hwnd) {
  RECT rect;
  GetWindowRect(hwnd, &rect);
  return rect;
}

RECT ChildRect(HWND dialog, int id) {
  return ui::RectInParent(dialog, GetDlgItem(dialog, id));
}

POINT ScreenPoint(HWND hwnd, int x, int y) {
  POINT point{x, y};
  ClientToScreen(hwnd, &point);
  return point;
}

// Both points are screen coordinates. Callers work them out before the press, so a window that
// moves under the pointer does not shift the target. The stop halfway gives the window an
// intermediate move to handle before the final one.
void Drag(POINT from, POINT to) {
  input::MoveTo(from);
  input::Press();
  input::MoveTo(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
  input::MoveTo(to);
  input::Release();
  qvtest::Pump();
}

class SkinnedDialogTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The template has to be registered before a window is created from it; an empty string means
    // that no error was reported.
    ASSERT_EQ(uitest::AddSkinnedDialogTemplate(), "");
  }
  // Creates the window and lets its pending messages run, so the callers see it after its first
  // layout and paint.
  HWND Open(SkinnedTestWindow& window) {
    HWND hwnd = window.Create(nullptr);
    qvtest::Pump();
    return hwnd;
  }
};

TEST_F(SkinnedDialogTest, FromATemplateTheChromeIsThereAndDrawn) {
  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_TRUE(window.IsInitialized());
  EXPECT_EQ(window.CaptionHeight(), kCaption);

  // The minimum size grows by the caption, and the window starts from it.
  RECT rect = WindowRect(hwnd);
  EXPECT_EQ(rect.right - rect.left, 400);
  // The caption is added twice on the way to the starting height: 300 + 23 is the minimum, and
  // another 23 gives 346. The later tests count on this 23-pixel slack above the minimum.
  EXPECT_EQ(rect.bottom - rect.top, 300 + 2 * kCaption);
  // The structure starts out zeroed, so a window that left the message unanswered would fail the
  // two checks below.
  MINMAXINFO info{};
  SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 400);
  EXPECT_EQ(info.ptMinTrackSize.y, 300 + kCaption);

  // The resource's controls moved down under the caption: "Photos" sat at
  // 8 dialog units (13 pixels) from the top.
  EXPECT_EQ(ChildRect(hwnd, uitest::kPhotosLabelId).top, 13 + kCaption);

  // Caption buttons: 24 x 21, from the right edge leftwards; the restore
  // button waits for the maximized state.
  RECT close = ChildRect(hwnd, uitest::kCloseId);
  // Close spans 375 to 399, leaving the last column to the black frame. One pixel is left between
  // neighbours, so maximize ends at 374.
  EXPECT_EQ(close.top, 1);
  EXPECT_EQ(close.right, 399);
  EXPECT_EQ(close.right - close.left, 24);
  EXPECT_EQ(close.bottom - close.top, 21);
  RECT maximize = ChildRect(hwnd, uitest::kMaximizeId);
  EXPECT_EQ(maximize.right, close.left - 1);
  EXPECT_EQ(ChildRect(hwnd, uitest::kMinimizeId).right, maximize.left - 1);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMaximizeId)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, uitest::kRestoreId)));
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMinimizeId)));

  // The caption label carries the window title.
  HWND label = GetDlgItem(hwnd, ui::kCaptionLabelId);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(ui::WindowText(label), "Loop Options");
  RECT labelRect = ChildRect(hwnd, ui::kCaptionLabelId);
  EXPECT_EQ(labelRect.left, 30);
  EXPECT_EQ(labelRect.top, 4);
  // The label ends at 300, clear of the row of buttons at the right.
  EXPECT_EQ(labelRect.right, 400 - 100);

  // Pixels: black frame, the skin's grey, the caption and bottom pictures,
  // the grip, the close button's cross and the title's ink.
  platform::Image shot = platform::Snapshot(hwnd);
  // Reads from the single snapshot above, which keeps the pixel loops cheap and makes all the
  // checks look at the same painting.
  auto at = [&](int x, int y) {
    auto c = shot.GetPixelColor(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return RGB(c.red, c.green, c.blue);
  };
  EXPECT_EQ(at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(at(399, 200), RGB(0, 0, 0));
  EXPECT_EQ(at(200, 200), RGB(78, 78, 78));
  EXPECT_EQ(at(200, 1), RGB(0x6a, 0x6a, 0x6a)) << "caption's top line";
  EXPECT_EQ(at(200, 22), RGB(0x1c, 0x1c, 0x1c)) << "caption's bottom line";
  // The window is 346 high and row 345 is frame, so the 20-row bottom strip covers rows 325 to
  // 344. The two checks read its first and last row.
  EXPECT_TRUE(Near(at(200, 345 - 20), RGB(0x4e, 0x4e, 0x4e), 6))
      << "bottom strip starts at the skin's grey";
  EXPECT_TRUE(Near(at(200, 344), RGB(0x33, 0x33, 0x33), 4)) << "bottom strip ends dark";
  EXPECT_TRUE(Near(at(394, 340), RGB(0x9a, 0x9a, 0x9a), 8)) << "grip dot";
  // Glyph shapes are not compared. Counting bright pixels in the button and title-coloured pixels
  // in the label only proves that something was drawn there.
  int crossInk = 0, titleInk = 0;
  for (int y = close.top; y < close.bottom; ++y)
    for (int x = close.left; x < close.right; ++x)
      if (GetRValue(at(x, y)) > 200) ++crossInk;
  for (int y = labelRect.top; y < labelRect.bottom; ++y)
    for (int x = labelRect.left; x < labelRect.right; ++x)
      if (Near(at(x, y), RGB(0xC4, 0xC4, 0xC4), 10)) ++titleInk;
  EXPECT_GT(crossInk, 10);
  EXPECT_GT(titleInk, 20);
  // Painting has to leave a cached background behind.
  EXPECT_NE(window.CachedBackground(), nullptr);
  ASSERT_TRUE(platform::SavePng(hwnd, qvtest::SnapshotPath("ui-skinned-dialog")));
}

TEST_F(SkinnedDialogTest, MissingOrUnreadablePicturesLeaveThePlainCaption) {
  // Adding fails when the id is already taken, for instance by an earlier run in the same process;
  // finding the resource there is then just as good.
  ASSERT_TRUE(platform::AddResource("PNG", 61900, {'n', 'o', 't', ' ', 'p', 'n', 'g'}) ||
              !platform::FindResource("PNG", 61900).empty());
  struct Case {
    const char* what;
    UINT caption;
  } cases[] = {{"missing", 61901}, {"unreadable", 61900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinOptions options;
    // One id stands in for both caption pictures and the bottom picture, so all three fail to load
    // in the same way.
    options.activeCaptionId = options.inactiveCaptionId = options.bottomId = c.caption;
    options.captionFill = RGB(10, 60, 120);
    SkinnedTestWindow window(options);
    HWND hwnd = Open(window);
    ASSERT_NE(hwnd, nullptr);
    // Without a picture the caption is 22 high instead of 23, because the extra pixel is only
    // added to a picture's height.
    EXPECT_EQ(window.CaptionHeight(), 22);
    EXPECT_EQ(Pixel(hwnd, 200, 10), RGB(10, 60, 120)) << "the caption strip takes its fill colour";
    // With its picture present, the bottom strip would cover this row, so plain grey shows that it
    // was left out.
    EXPECT_EQ(Pixel(hwnd, 200, 330), RGB(78, 78, 78)) << "no bottom strip";
    DestroyWindow(hwnd);
  }
}

TEST_F(SkinnedDialogTest, TheCaptionMovesTheWindow) {
  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  RECT before = WindowRect(hwnd);
  // Over the caption label, which lets the click through to the window.
  Drag(ScreenPoint(hwnd, 200, 10), ScreenPoint(hwnd, 260, 90));
  RECT after = WindowRect(hwnd);
  // The window follows the pointer one to one: 260 - 200 = 60 across and 90 - 10 = 80 down.
  EXPECT_EQ(after.left - before.left, 60);
  EXPECT_EQ(after.top - before.top, 80);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  // A capture left behind would keep sending mouse input to this window after the button is up.
  EXPECT_EQ(GetCapture(), nullptr);

  // Below the caption a press moves nothing.
  Drag(ScreenPoint(hwnd, 200, 150), ScreenPoint(hwnd, 300, 250));
  EXPECT_EQ(WindowRect(hwnd).left, after.left);
}

TEST_F(SkinnedDialogTest, EdgesAndGripsResizeDownToTheMinimumSize) {
  // The dragged edges land on the pointer, unless the minimum size stops
  // them: 400 x 323 (300 and the caption).
  const UINT both = ui::kResizeVertical | ui::kResizeHorizontal;
  // These bits combine: the first three name edges that end up at the pointer, the last two name
  // edges held at the minimum size. An edge with no bit has to stay where it was.
  enum : int { kLeft = 1, kRight = 2, kBottom = 4, kMinWidth = 8, kMinHeight = 16 };
  struct Case {
    const char* what;
    UINT flags;
    // The window opens at its minimum width of 400 but 23 pixels above its minimum height, so it
    // can shrink vertically and not horizontally.
    POINT from;  // client coordinates of a 400 x 346 window
    SIZE by;
    int edges;  // which edges follow the pointer, which stop at the minimum
  } cases[] = {
      {"right edge", both | ui::kResizeRightGrip, {398, 150}, {50, 40}, kRight},
      {"bottom edge", both | ui::kResizeRightGrip, {200, 344}, {50, 40}, kBottom},
      {"bottom band away from the grips",
       both | ui::kResizeRightGrip,
       {200, 334},
       {50, 40},
       kBottom},
      {"right grip", both | ui::kResizeRightGrip, {390, 340}, {30, 20}, kRight | kBottom},
      {"right grip band, full height", both | ui::kResizeRightGrip, {390, 150}, {30, 20}, kRight},
      {"right edge stops at the minimum width",
       both | ui::kResizeRightGrip,
       {398, 150},
       {-300, 0},
       kMinWidth},
      {"bottom stops at the minimum height",
       both | ui::kResizeRightGrip,
       {200, 344},
       {0, -300},
       kMinHeight},
      {"left grip", both | ui::kResizeLeftGrip, {5, 340}, {-40, 10}, kLeft | kBottom},
      {"left grip stops instead of going below the minimum width",
       both | ui::kResizeLeftGrip,
       {5, 340},
       {200, 0},
       kBottom},
      {"right edge of a vertical-only window", ui::kResizeVertical, {398, 150}, {50, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinOptions options;
    options.resizeFlags = c.flags;
    SkinnedTestWindow window(options);
    HWND hwnd = Open(window);
    RECT before = WindowRect(hwnd);
    ASSERT_EQ(before.bottom - before.top, 346);
    POINT from = ScreenPoint(hwnd, c.from.x, c.from.y);
    POINT to{from.x + c.by.cx, from.y + c.by.cy};
    Drag(from, to);
    RECT expected = before;
    if (c.edges & kLeft) expected.left = to.x;
    if (c.edges & kRight) expected.right = to.x;
    // The edge lands on the pointer itself rather than moving by the drag distance. In the left
    // grip case {5, 340} dragged by {200, 0}, the bottom goes from 346 to 340 although the pointer
    // never moved vertically.
    if (c.edges & kBottom) expected.bottom = to.y;
    // The minimum is measured from the edge that stays put, so the left edge is unchanged and the
    // right one ends 400 pixels from it.
    if (c.edges & kMinWidth) expected.right = before.left + 400;
    if (c.edges & kMinHeight) expected.bottom = before.top + 323;
    RECT after = WindowRect(hwnd);
    // All four edges are compared, so one that moves without being named in the case also fails.
    EXPECT_TRUE(EqualRect(&after, &expected))
        << after.left << "," << after.top << "," << after.right << "," << after.bottom;
    // The resizing flag is asked for without a window, so a drag that failed to end here could
    // affect the next case's window as well.
    EXPECT_EQ(window.DragState() & (ui::kDragBottom | ui::kDragSide), 0u) << "the drag ended";
    EXPECT_FALSE(ui::IsResizingWithMouse());
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(hwnd);
  }
}

// The cursor strips are narrower than the area that accepts a press: row 334 shows no size cursor
// here, yet a press on that row resizes the bottom in the test above.
TEST_F(SkinnedDialogTest, HoveringShowsTheResizeCursorOnlyOnTheStrips) {
  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  struct Case {
    POINT at;
    const char* cursor;  // null: no size cursor
  } cases[] = {{{200, 343}, IDC_SIZENS},
               {{200, 334}, nullptr},
               {{397, 150}, IDC_SIZEWE},
               {{393, 340}, IDC_SIZENWSE},
               {{200, 150}, nullptr}};
  for (const Case& c : cases) {
    // The pointer leaves the window and the arrow is set again before each case; otherwise a size
    // cursor left from the previous case could pass for this one.
    input::MoveTo(POINT{0, 0});
    qvtest::Pump();
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    input::MoveTo(ScreenPoint(hwnd, c.at.x, c.at.y));
    qvtest::Pump();
    // A null entry expects the arrow set above to be still in place.
    HCURSOR expected = LoadCursor(nullptr, c.cursor ? c.cursor : IDC_ARROW);
    EXPECT_EQ(GetCursor(), expected) << c.at.x << "," << c.at.y;
  }
}

TEST_F(SkinnedDialogTest, AFixedSizeWindowOnlyMoves) {
  SkinOptions options;
  options.resizeFlags = 0;
  SkinnedTestWindow window(options);
  HWND hwnd = Open(window);
  RECT before = WindowRect(hwnd);
  // On a resizable window this double click on the caption maximizes; with no resize flags it has
  // to do nothing.
  input::DoubleClick(ScreenPoint(hwnd, 200, 10));
  qvtest::Pump();
  EXPECT_FALSE(window.IsMaximized());
  // The point is at the bottom right corner, where both edges would respond if resizing were
  // allowed. Only the size is compared afterwards.
  POINT edge = ScreenPoint(hwnd, 398, 344);
  Drag(edge, POINT{edge.x + 40, edge.y + 40});
  RECT after = WindowRect(hwnd);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  Drag(ScreenPoint(hwnd, 200, 10), ScreenPoint(hwnd, 230, 30));
  // Compared with the position after the corner drag, so the 30 pixels come from the caption drag
  // alone.
  EXPECT_EQ(WindowRect(hwnd).left, after.left + 30);
}

TEST_F(SkinnedDialogTest, MaximizeFillsTheWorkAreaAlongTheResizableAxes) {
  struct Case {
    const char* what;
    UINT flags;
    bool spansWidth, spansHeight;
  } cases[] = {
      {"both ways", ui::kResizeVertical | ui::kResizeHorizontal | ui::kResizeRightGrip, true, true},
      {"horizontal only", ui::kResizeHorizontal, true, false},
      {"vertical only", ui::kResizeVertical, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SkinOptions options;
    options.resizeFlags = c.flags;
    SkinnedTestWindow window(options);
    HWND hwnd = Open(window);
    // A known rectangle away from the work area's edges, 100,120 to 500,466, so an axis that must
    // keep its place cannot match the maximized values by chance.
    SetWindowPos(hwnd, nullptr, 100, 120, 400, 346, SWP_NOZORDER);
    RECT normal = WindowRect(hwnd);

    input::DoubleClick(ScreenPoint(hwnd, 200, 10));
    qvtest::Pump();
    ASSERT_TRUE(window.IsMaximized());
    RECT max = WindowRect(hwnd);
    EXPECT_EQ(max.left, c.spansWidth ? kWorkArea.left : normal.left);
    EXPECT_EQ(max.right, c.spansWidth ? kWorkArea.right : normal.right);
    EXPECT_EQ(max.top, c.spansHeight ? kWorkArea.top : normal.top);
    EXPECT_EQ(max.bottom, c.spansHeight ? kWorkArea.bottom : normal.bottom);
    EXPECT_FALSE(IsZoomed(hwnd)) << "the system never maximizes a skinned window";
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMaximizeId)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kRestoreId)));
    // The button's position is relative to the window: 1280 - 1 = 1279 when the width is spanned,
    // 400 - 1 = 399 in the vertical-only case.
    EXPECT_EQ(ChildRect(hwnd, uitest::kCloseId).right, max.right - max.left - 1)
        << "buttons follow the edge";

    // The restore button brings the normal rectangle back.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(uitest::kRestoreId, BN_CLICKED), 0);
    qvtest::Pump();
    EXPECT_FALSE(window.IsMaximized());
    RECT restored = WindowRect(hwnd);
    EXPECT_TRUE(EqualRect(&restored, &normal));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(hwnd, uitest::kMaximizeId)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(hwnd, uitest::kRestoreId)));
    DestroyWindow(hwnd);
  }
}

// When only the width is maximized the window can still be dragged up and down. The vertical move
// has to survive the restore, while the horizontal extent comes back from the saved rectangle.
TEST_F(SkinnedDialogTest, AWideMaximizedWindowMovesOnlyVerticallyAndRestoresMovedAlike) {
  SkinOptions options;
  options.resizeFlags = ui::kResizeHorizontal;
  SkinnedTestWindow window(options);
  HWND hwnd = Open(window);
  SetWindowPos(hwnd, nullptr, 100, 120, 400, 346, SWP_NOZORDER);
  // Sends the notification a click on the button would send, so the pointer's position plays no
  // part.
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(uitest::kMaximizeId, BN_CLICKED), 0);
  qvtest::Pump();
  ASSERT_TRUE(window.IsMaximized());

  // A click in the body of a partly maximized window moves nothing.
  Drag(ScreenPoint(hwnd, 300, 150), ScreenPoint(hwnd, 400, 250));
  EXPECT_EQ(WindowRect(hwnd).top, 120);
  Drag(ScreenPoint(hwnd, 300, 10), ScreenPoint(hwnd, 380, 70));
  RECT moved = WindowRect(hwnd);
  EXPECT_EQ(moved.left, kWorkArea.left);
  EXPECT_EQ(moved.right, kWorkArea.right);
  // The caption drag goes 80 across and 60 down; the 80 is dropped and the top becomes 120 + 60 =
  // 180.
  EXPECT_EQ(moved.top, 180);

  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(uitest::kRestoreId, BN_CLICKED), 0);
  qvtest::Pump();
  RECT restored = WindowRect(hwnd);
  // Left and right are the saved 100 and 500, while the top is the dragged 180 with the normal
  // height of 346 below it.
  RECT expected{100, 180, 500, 180 + 346};
  EXPECT_TRUE(EqualRect(&restored, &expected))
      << restored.left << "," << restored.top << "," << restored.right << "," << restored.bottom;
}

TEST_F(SkinnedDialogTest, TheMinimizeButtonMinimizesAndErasingNeverPaints) {
  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  HDC dc = GetDC(hwnd);
  // Returning 1 tells the system that the background is taken care of, so it does not erase with a
  // brush of its own.
  EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  ReleaseDC(hwnd, dc);
  EXPECT_EQ(Pixel(hwnd, 200, 200), RGB(78, 78, 78));
  SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(uitest::kMinimizeId, BN_CLICKED), 0);
  qvtest::Pump();
  // Unlike maximizing, which the window does for itself, minimizing is the system's state and
  // IsIconic reports it.
  EXPECT_TRUE(IsIconic(hwnd));
}

TEST_F(SkinnedDialogTest, TheCaptionFollowsActivation) {
  SkinnedTestWindow window;
  HWND hwnd = Open(window);
  // The window is activated explicitly first, so that the active colour is certain before focus
  // goes to another application.
  SetForegroundWindow(hwnd);
  qvtest::Pump();
  EXPECT_EQ(Pixel(hwnd, 200, 1), RGB(0x6a, 0x6a, 0x6a));
  input::ActivateOtherApplication();
  qvtest::Pump();
  EXPECT_EQ(Pixel(hwnd, 200, 1), RGB(0x5a, 0x5a, 0x5a)) << "the inactive caption's top line";
  // Only the caption changes with activation; the body keeps its grey.
  EXPECT_EQ(Pixel(hwnd, 200, 200), RGB(78, 78, 78));
}

}  // namespace
