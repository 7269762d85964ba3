// The loop strip's scroll bar over a real label of a parent window on the
// headless backend: the thumb math, what is drawn, clicks and drags with the
// capture, the rest timer on the test clock, and the codes the parent gets.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "player/scrollbar/CLoopScrollBar.h"
#include "testsupport/WindowTestSupport.h"

// Named, so that a unity build of the tests keeps these helpers apart.
namespace loop_scroll_bar_test {

namespace input = platform::testinput;
// (code, position) as the parent got them.
using LoopCodes = std::vector<std::pair<WORD, int>>;
using LoopEdges = std::vector<LONG>;

// RECT has no equality operator; a vector of its edges can be compared and printed by EXPECT_EQ.
LoopEdges EdgesOf(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

constexpr WORD kLoopJump = SB_THUMBTRACK;
// Width 370 less the 70 pixel thumb leaves 300 pixels of travel, so with a range of 300 one
// position is one pixel.
constexpr int kBarLeft = 20, kBarTop = 30, kBarWidth = 370, kBarHeight = 12;
constexpr int kParentAt = 100;  // the parent's screen position

TEST(LoopThumbMathTest, ThumbAndPositionBothWays) {
  // Client 370 wide, thumb 70: the thumb travels 300 pixels.
  struct Case {
    int range, thumb, position;
  };
  // The pairs 1 and 2 at range 100, and 21 and 22 at range 7, sit on either side of a rounding
  // step: 100 / 300 * 1 + 0.5 is 0.83, so 0, while 2 gives 1.17, so 1.
  for (const Case& c :
       {Case{300, 0, 0}, Case{300, 150, 150}, Case{300, 300, 300}, Case{600, 150, 300},
        Case{100, 1, 0}, Case{100, 2, 1}, Case{100, 299, 100}, Case{7, 22, 1}, Case{7, 21, 0}}) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " thumb " << c.thumb);
    LoopThumbGeometry g{0, kBarWidth, 70, c.range};
    EXPECT_EQ(c.position, LoopThumbToPosition(c.thumb, g));
  }
  struct Back {
    int range, position, thumb;
  };
  // Halves round up: position 3 of 600 is edge 1.5, so 2. Positions outside the range end at the
  // nearer end, and 2000000000 with range 1 gives an edge of 6e11, more than an int holds, which
  // checks the clamp before the cast.
  for (const Back& c : {Back{300, 0, 0}, Back{300, 150, 150}, Back{600, 300, 150}, Back{600, 1, 1},
                        Back{600, 3, 2}, Back{3, 1, 100}, Back{0, 50, 0}, Back{300, 301, 300},
                        Back{300, 100000, 300}, Back{300, -5, 0}, Back{1, 2000000000, 300}}) {
    SCOPED_TRACE(testing::Message() << "range " << c.range << " position " << c.position);
    EXPECT_EQ(c.thumb,
              LoopPositionToThumb(c.position, LoopThumbGeometry{0, kBarWidth, 70, c.range}));
  }
}

TEST(LoopThumbMathTest, ThumbStaysInsideAndSmallBarsGiveTheStart) {
  LoopThumbGeometry g{0, kBarWidth, 70, 300};
  EXPECT_EQ(0, ClampLoopThumb(-40, g));
  EXPECT_EQ(300, ClampLoopThumb(301, g));
  EXPECT_EQ(0, LoopThumbToPosition(-40, g));
  EXPECT_EQ(300, LoopThumbToPosition(5000, g));
  // The bar as first attached (2 pixels) and one exactly as wide as its
  // thumb: nothing to travel, no division by zero.
  for (int width : {2, 70}) {
    // Width 2 gives a span of -68 and width 70 a span of 0, so both sides of the span check are
    // met.
    LoopThumbGeometry narrow{0, width, 70, 300};
    EXPECT_EQ(0, ClampLoopThumb(10, narrow));
    EXPECT_EQ(0, LoopThumbToPosition(10, narrow));
    EXPECT_EQ(0, LoopPositionToThumb(150, narrow));
  }
}

class LoopScrollBarTest : public qvtest::WindowTest {
 protected:
  // The order matters: the label must exist before it is subclassed, and Init reads its parent and
  // size. The last call drops any scroll messages logged so far, so each test starts with none.
  void SetUp() override {
    WindowTest::SetUp();
    parent = qvtest::MakeWindow(&log, RECT{kParentAt, kParentAt, kParentAt + 420, kParentAt + 80},
                                WS_POPUP | WS_VISIBLE);
    ::SetActiveWindow(parent);
    // The label the dialog has at the bar's place.
    label = ::CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, kBarLeft, kBarTop,
                             kBarWidth, kBarHeight, parent, reinterpret_cast<HMENU>(624), nullptr,
                             nullptr);
    ASSERT_TRUE(bar.SubclassWindow(label));
    bar.Init();
    bar.SetRange(0, 0, true);
    bar.SetPos(0, true);
    TakeCodes();
  }

  // Turns a point in the bar into screen coordinates for the input helpers: x 200 becomes 100 + 20
  // + 200 = 320. The default y is the middle of the bar.
  static POINT Screen(int x, int y = kBarHeight / 2) {
    return POINT{kParentAt + kBarLeft + x, kParentAt + kBarTop + y};
  }
  // Returns only the codes that came since the last call. The log keeps growing, so `taken`
  // remembers how many scroll messages were already read; pumping first lets pending input reach
  // the bar. Each message must also name the label in lParam.
  LoopCodes TakeCodes() {
    qvtest::Pump();
    LoopCodes codes;
    const auto all = log.Only(WM_HSCROLL);
    for (size_t i = taken; i < all.size(); ++i) {
      const auto& told = all[i];
      EXPECT_EQ(reinterpret_cast<LPARAM>(label), told.lParam);
      codes.push_back({LOWORD(told.wParam), static_cast<int>(HIWORD(told.wParam))});
    }
    taken = all.size();
    return codes;
  }
  // Reads a pixel at bar coordinates from a picture of the parent, after pumping so that a pending
  // WM_PAINT is done.
  COLORREF At(int x, int y) {
    qvtest::Pump();
    auto c = platform::Snapshot(parent).GetPixelColor(kBarLeft + x, kBarTop + y);
    return RGB(c.red, c.green, c.blue);
  }
  // The range goes first because SetPos computes the thumb from it.
  void SetRange(int minimum, int maximum, int position = 0) {
    bar.SetRange(minimum, maximum, true);
    bar.SetPos(position, true);
    TakeCodes();
  }

  qvtest::MessageLog log;
  size_t taken = 0;  // scroll messages already looked at
  HWND parent = nullptr, label = nullptr;
  CLoopScrollBar bar;
};

TEST_F(LoopScrollBarTest, DrawsTrackAndThumbWhereThePositionSays) {
  SetRange(0, 300, 150);
  EXPECT_EQ(150, bar.ThumbPos());
  EXPECT_EQ((LoopEdges{150, 0, 220, kBarHeight}), EdgesOf(bar.ThumbRect()));
  struct Case {
    int x, y;
    COLORREF colour;
  };
  // With a height of 12 and an inset of 5 the track has two rows: 5 is the black line and 6 the
  // dark track. The thumb covers both rows, from column 150 up to but not including 220.
  for (const Case& c :
       {Case{10, 0, CLoopScrollBar::kBackground}, Case{10, 4, CLoopScrollBar::kBackground},
        Case{10, 5, CLoopScrollBar::kTrackLine}, Case{10, 6, CLoopScrollBar::kTrack},
        Case{10, kBarHeight - 6, CLoopScrollBar::kTrack},
        Case{10, kBarHeight - 5, CLoopScrollBar::kBackground}, Case{150, 5, CLoopScrollBar::kThumb},
        Case{219, kBarHeight - 6, CLoopScrollBar::kThumb},
        Case{150, 4, CLoopScrollBar::kBackground}, Case{220, 6, CLoopScrollBar::kTrack},
        Case{149, 6, CLoopScrollBar::kTrack}}) {
    SCOPED_TRACE(testing::Message() << "at " << c.x << ", " << c.y);
    EXPECT_EQ(c.colour, At(c.x, c.y));
  }
  ASSERT_TRUE(platform::SavePng(parent, qvtest::SnapshotPath("player-loop-scroll-bar")));

  // A position above the range is kept as given; only the thumb stops.
  EXPECT_EQ(150, bar.SetPos(1000, true));
  EXPECT_EQ(1000, bar.GetPos());
  EXPECT_EQ(300, bar.ThumbPos());
  // The thumb at 300 reaches to 370, so the bar's last column, 369, has its colour.
  EXPECT_EQ(CLoopScrollBar::kThumb, At(kBarWidth - 1, 6));

  // Without a range there is no thumb.
  bar.SetRange(40, 40, true);
  bar.SetPos(0, true);
  EXPECT_EQ((LoopEdges{-1, -1, -1, -1}), EdgesOf(bar.ThumbRect()));
  EXPECT_EQ(CLoopScrollBar::kTrack, At(10, 6));
  int minimum = 0, maximum = 0;
  bar.GetRange(&minimum, &maximum);
  EXPECT_EQ(40, minimum);
  EXPECT_EQ(40, maximum);
}

TEST_F(LoopScrollBarTest, ClickBesideTheThumbCentresItOnThePointer) {
  struct Case {
    int min, max, x, position, thumb;
  };
  // The thumb goes to x - 35, then into 0 .. 300: 200 gives 165, 10 gives -25 and so 0, and 368
  // gives 333 and so 300. Range 600 doubles 165 to position 330, and 50 to -250 acts like 0 to
  // 300.
  for (const Case& c : {Case{0, 300, 200, 165, 165}, Case{0, 300, 10, 0, 0},
                        Case{0, 300, kBarWidth - 2, 300, 300}, Case{50, -250, 200, 165, 165},
                        Case{0, 600, 200, 330, 165}, Case{0, 0, 200, 0, 0}, Case{0, 0, 5, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at x " << c.x);
    // Position 100 puts the thumb at 100 for a distance of 300 and at 50 for 600, so these clicks
    // all land beside it.
    SetRange(c.min, c.max, c.max == 0 ? 0 : 100);
    platform::AdvanceClock(1000);  // no double click with the last case
    input::MoveTo(Screen(c.x));
    input::Press();
    qvtest::Pump();
    EXPECT_EQ(label, ::GetCapture());
    EXPECT_EQ((LoopCodes{{CLoopScrollBar::kPressed, 0}, {kLoopJump, c.position}}), TakeCodes());
    EXPECT_EQ(c.position, bar.GetPos());
    EXPECT_FALSE(bar.Grabbed());
    input::Release();
    qvtest::Pump();
    EXPECT_EQ(nullptr, ::GetCapture());
    EXPECT_EQ((LoopCodes{{CLoopScrollBar::kReleased, 0}}), TakeCodes());
    // Release recomputes the thumb from the position, so with range 0 the click at 200, which had
    // moved the edge to 165, ends at 0.
    EXPECT_EQ(c.thumb, bar.ThumbPos());
  }
}

TEST_F(LoopScrollBarTest, QuickSecondClickJumpsAsTheFirstDid) {
  SetRange(0, 300, 0);
  input::DoubleClick(Screen(200));
  qvtest::Pump();
  // The first press moves the thumb to 165 .. 235, so the second, at 200, grabs it and sends no
  // jump.
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kPressed, 0},
                       {kLoopJump, 165},
                       {CLoopScrollBar::kReleased, 0},
                       {CLoopScrollBar::kPressed, 0},
                       {CLoopScrollBar::kReleased, 0}}),
            TakeCodes())
      << "the second press lands on the thumb the first one moved there";
  EXPECT_EQ(nullptr, ::GetCapture());
}

TEST_F(LoopScrollBarTest, DraggedThumbFollowsThePointerAndStopsAtTheEnds) {
  SetRange(0, 300, 100);
  // Take the thumb 10 pixels into it.
  input::MoveTo(Screen(110));
  input::Press();
  qvtest::Pump();
  EXPECT_TRUE(bar.Grabbed());
  EXPECT_TRUE(bar.Hover());
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kPressed, 0}}), TakeCodes()) << "no jump on the thumb";
  struct Step {
    int x, position;
    LoopCodes told;
  };
  // The thumb is at the pointer less 10, kept in 0 .. 300. Repeating 140, or moving from -200 to
  // -100, leaves the position unchanged and sends nothing; the capture brings in the moves from
  // outside the bar.
  for (const Step& s :
       {Step{140, 130, {{kLoopJump, 130}}}, Step{140, 130, {}}, Step{-200, 0, {{kLoopJump, 0}}},
        Step{-100, 0, {}}, Step{kBarWidth + 300, 300, {{kLoopJump, 300}}},
        Step{200, 190, {{kLoopJump, 190}}}}) {
    SCOPED_TRACE(testing::Message() << "pointer at " << s.x);
    input::MoveTo(Screen(s.x, s.x < 0 ? -30 : kBarHeight / 2));
    qvtest::Pump();
    EXPECT_TRUE(bar.Dragging());
    EXPECT_EQ(s.position, bar.GetPos());
    EXPECT_EQ(s.told, TakeCodes());
  }
  input::Release();
  qvtest::Pump();
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kReleased, 0}}), TakeCodes());
  EXPECT_EQ(nullptr, ::GetCapture());
  EXPECT_FALSE(bar.Dragging());
  EXPECT_FALSE(bar.Grabbed());
  EXPECT_EQ(190, bar.ThumbPos());
  EXPECT_TRUE(bar.Hover()) << "released over the thumb";
  // Once the pointer has left, the hover check lets go.
  input::MoveTo(Screen(10, 40));
  platform::AdvanceClock(CLoopScrollBar::kHoverMs);
  qvtest::Pump();
  EXPECT_FALSE(bar.Hover());
}

TEST_F(LoopScrollBarTest, RestingDragSaysSoOnceAndAgainWhenItMoves) {
  SetRange(0, 300, 0);
  input::MoveTo(Screen(20));
  input::Press();
  // The thumb was taken 20 pixels in, so pointer 30 means position 10, and this change restarts
  // the 100 ms count.
  input::MoveTo(Screen(30));
  qvtest::Pump();
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kPressed, 0}, {kLoopJump, 10}}), TakeCodes());
  platform::AdvanceClock(CLoopScrollBar::kRestMs - 1);
  EXPECT_EQ(LoopCodes{}, TakeCodes());
  platform::AdvanceClock(1);
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kResting, 0}}), TakeCodes());
  platform::AdvanceClock(5 * CLoopScrollBar::kRestMs);
  EXPECT_EQ(LoopCodes{}, TakeCodes()) << "once per rest";
  EXPECT_TRUE(bar.Resting());
  input::MoveTo(Screen(50));
  qvtest::Pump();
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kMovingAgain, 0}, {kLoopJump, 30}}), TakeCodes());
  EXPECT_FALSE(bar.Resting());
  // Moves keep putting the rest off.
  platform::AdvanceClock(CLoopScrollBar::kRestMs - 10);
  input::MoveTo(Screen(60));
  qvtest::Pump();
  // 180 ms have passed since the move to 50 but only 90 since the move to 60, so no rest is told
  // yet.
  platform::AdvanceClock(CLoopScrollBar::kRestMs - 10);
  EXPECT_EQ((LoopCodes{{kLoopJump, 40}}), TakeCodes());
  platform::AdvanceClock(10);
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kResting, 0}}), TakeCodes());
  input::Release();
  qvtest::Pump();
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kReleased, 0}}), TakeCodes());

  // A rest of the last drag does not carry into the next one.
  EXPECT_FALSE(bar.Resting());
  // The last drag left the thumb at 40, so this press again takes it 20 pixels in and the move to
  // 80 gives 60.
  input::MoveTo(Screen(60));
  input::Press();
  input::MoveTo(Screen(80));
  qvtest::Pump();
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kPressed, 0}, {kLoopJump, 60}}), TakeCodes());
  input::Release();
  qvtest::Pump();
  // Release stopped the rest timer, so a full interval later there is still no kResting.
  platform::AdvanceClock(CLoopScrollBar::kRestMs);
  EXPECT_EQ((LoopCodes{{CLoopScrollBar::kReleased, 0}}), TakeCodes()) << "the rest check ends too";
}

TEST_F(LoopScrollBarTest, SizingKeepsThePositionAndMovesTheThumb) {
  SetRange(0, 300, 150);
  ::SetWindowPos(label, nullptr, 0, 0, 70 + 600, kBarHeight, SWP_NOMOVE | SWP_NOZORDER);
  qvtest::Pump();
  EXPECT_EQ(150, bar.GetPos());
  // At width 670 the travel is 600, so position 150 of 300 moves from edge 150 to 300.
  EXPECT_EQ(300, bar.ThumbPos());
}

}  // namespace loop_scroll_bar_test
