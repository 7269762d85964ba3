// The balloon tip: where it sits and where its tail points for each quarter
// of the work area, how it wraps, what closes it (input, timeout, its owner's
// death), the focus it gives back, and its fade on the test clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/desktop/ShellExecute.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRegion.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/Animation.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/ClockDriver.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/controls/BalloonTip.h"

namespace {

using ui::BalloonLayout;
using ui::CBalloonTip;
using ui::LayOutBalloon;

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";

// The fixture's default. With fading off, a balloon appears and closes without the test clock
// having to move.
bool NoFade() {
  return false;
}
bool Fade() {
  return true;
}

// Counts its own destruction, so that self-freeing can be seen.
class TrackedBalloon : public CBalloonTip {
 public:
  // The flag belongs to the test and must outlive the balloon, whose destructor writes through the
  // pointer. It lets a test see the deletion without touching the freed object.
  explicit TrackedBalloon(bool* destroyed) : destroyed_(destroyed) {}
  ~TrackedBalloon() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

// Gives each test a foreground owner window with an edit field in it and fading switched off. The
// fade setting is shared by all balloons, so the former one is kept in previous_ and put back
// afterwards.
class BalloonTipTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;  // no display to make the windows on
    previous_ = CBalloonTip::SetFadeSettings(&NoFade);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // The real balloons are laid out in the primary monitor's work area, so the tests derive their
    // anchors and width limits from it instead of assuming a screen size.
    GetMonitorInfo(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    work = info.rcWork;
    // A popup without a border, so its client area starts at (100, 100) on the screen and the edit
    // field covers (120, 120) to (220, 144). Clicks at (450, 350) hit the owner but miss the edit.
    owner = qvtest::MakeWindow(&log, {100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
    edit = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 20, 20, 100, 24, owner, nullptr,
                          nullptr, nullptr);
    SetForegroundWindow(owner);
    qvtest::Pump();
  }
  void TearDown() override {
    CBalloonTip::SetFadeSettings(previous_);
    WindowTest::TearDown();
  }

  qvtest::MessageLog log;
  RECT work{};
  HWND owner = nullptr;
  HWND edit = nullptr;
  CBalloonTip::FadeSettings previous_ = nullptr;
};

// Checks the pure layout, with no window. In the first row the tail's tip lies q = 45 px from the
// right edge, at 200 - 45 = 155, so the window goes to 700 - 155 = 545. The tail takes 20 px of
// the height, at the top when the balloon hangs below the anchor and at the bottom when it stands
// above.
TEST(BalloonLayoutTest, EachQuarterPutsTheTailOnItsSideAndTheTipOnTheAnchor) {
  const RECT work{0, 0, 1000, 800};
  const SIZE size{200, 100};
  const int h = 64;  // q = 45
  struct Case {
    POINT anchor;
    int quadrant;
    POINT tip;
    int bodyTop, bodyBottom;
    POINT position;
  } cases[] = {
      {{700, 100}, 0, {155, 1}, 20, 100, {545, 99}},   // upper right: below, tail top right
      {{300, 100}, 1, {45, 1}, 20, 100, {255, 99}},    // upper left: below, tail top left
      {{300, 600}, 2, {45, 98}, 0, 80, {255, 502}},    // lower left: above, tail bottom left
      {{700, 600}, 3, {155, 98}, 0, 80, {545, 502}},   // lower right: above, tail bottom right
      {{3, 100}, 1, {3, 1}, 20, 100, {0, 99}},         // shifted right onto the edge
      {{998, 100}, 0, {198, 1}, 20, 100, {800, 99}},   // shifted left onto the edge
  };
  // The two edge rows show the correction. For anchor x = 3 the balloon would start at 3 - 45 =
  // -42, so it is moved to 0 and the tip slides to 3. For 998 it would end at 843 + 200 = 1043, so
  // it starts at 800 and the tip slides to 198.
  for (const Case& c : cases) {
    BalloonLayout layout = LayOutBalloon(c.anchor, size, h, work);
    SCOPED_TRACE(testing::Message() << c.anchor.x << "," << c.anchor.y);
    EXPECT_EQ(layout.quadrant, c.quadrant);
    EXPECT_EQ(layout.tail[2].x, c.tip.x);
    EXPECT_EQ(layout.tail[2].y, c.tip.y);
    EXPECT_EQ(layout.body.top, c.bodyTop);
    EXPECT_EQ(layout.body.bottom, c.bodyBottom);
    EXPECT_EQ(layout.position.x, c.position.x);
    EXPECT_EQ(layout.position.y, c.position.y);
    // The tip, on the screen, is the anchor.
    EXPECT_EQ(layout.position.x + layout.tail[2].x, c.anchor.x);
    EXPECT_EQ(layout.position.y + layout.tail[2].y, c.anchor.y);
  }
}

TEST(BalloonLayoutTest, TailStaysOffTheCornersAndTheBalloonBelowTheWorkAreaTop) {
  // A narrow balloon: the tail's x values are kept 8 px from either side.
  BalloonLayout narrow = LayOutBalloon({700, 300}, {30, 60}, 24, {0, 0, 1000, 800});
  for (const POINT& p : narrow.tail) {
    EXPECT_GE(p.x, 8);
    EXPECT_LE(p.x, 22);
  }
  // Pointing above a work area that starts at 100: top + 20 moves onto it.
  BalloonLayout high = LayOutBalloon({700, 50}, {200, 100}, 64, {0, 100, 1000, 800});
  EXPECT_EQ(high.position.y, 80);
}

TEST_F(BalloonTipTest, RealBalloonTakesItsLayoutShapeAndWrapsLongContent) {
  const int cx = (work.left + work.right) / 2, cy = (work.top + work.bottom) / 2;
  // Listed in quadrant order, upper right, upper left, lower left, lower right, so the loop index
  // is also the quadrant expected.
  const POINT anchors[] = {{cx + 100, cy - 100}, {cx - 100, cy - 100}, {cx - 100, cy + 100},
                           {cx + 100, cy + 100}};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    CBalloonTip balloon;
    ASSERT_TRUE(balloon.Create(owner, "Invalid Number of Days", "Enter a number from 1 to 50.",
                               &anchors[quadrant], CBalloonTip::kShowCloseButton));
    qvtest::Pump();
    EXPECT_EQ(balloon.Layout().quadrant, quadrant);
    RECT r{};
    GetWindowRect(balloon, &r);
    EXPECT_EQ(r.left + balloon.Layout().tail[2].x, anchors[quadrant].x);
    EXPECT_EQ(r.top + balloon.Layout().tail[2].y, anchors[quadrant].y);
    // The region holds the tail's tip and leaves the far corners out.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(balloon, region), ERROR);
    POINT tip = balloon.Layout().tail[2];
    // The tip is the triangle's right corner in quadrants 0 and 3.
    const int tipInsideX = quadrant == 0 || quadrant == 3 ? tip.x - 1 : tip.x;
    // Steps 3 px from the tip towards the body, where the tail has grown wide enough to hold a
    // pixel for certain.
    const int tipInsideY = quadrant <= 1 ? tip.y + 3 : tip.y - 3;
    EXPECT_TRUE(PtInRegion(region, tipInsideX, tipInsideY)) << quadrant;
    // The left corner on the tail's side lies in the 20 px strip beside the tail, outside both the
    // tail and the body.
    EXPECT_FALSE(PtInRegion(region, 0, quadrant <= 1 ? 0 : r.bottom - r.top - 1)) << quadrant;
    DeleteObject(region);
    // The client area sits 8 px in, plus the tail on the tail's side.
    POINT origin{0, 0};
    ClientToScreen(balloon, &origin);
    EXPECT_EQ(origin.x - r.left, 8);
    // With the tail on top the offset is 8 + 20 = 28; with the tail at the bottom the margin alone
    // remains.
    EXPECT_EQ(origin.y - r.top, quadrant <= 1 ? 28 : 8);
    balloon.Close();
    // Close does not destroy the window itself but posts the request, so the window is gone after
    // the messages have been handled.
    qvtest::Pump();
    EXPECT_FALSE(IsWindow(balloon));
  }

  const std::string longText(400, 'x');
  std::string words;
  for (int i = 0; i < 120; ++i) words += "word ";
  CBalloonTip wrapped;
  POINT anchor{cx, cy};
  ASSERT_TRUE(wrapped.Create(owner, "Hi", words, &anchor, 0));
  RECT r{};
  GetWindowRect(wrapped, &r);
  const int half = (work.right - work.left) / 2;
  // The 16 px are the margins of 8 on the left and right; what is left is the client width, which
  // may not exceed half the work area.
  EXPECT_LE(r.right - r.left - 16, half);
  EXPECT_GT(r.right - r.left - 16, half / 2);  // as wide as the content, not the short title
  // 120 words can't fit on one line of that width, so a content more than three headers high shows
  // that the text was wrapped and not cut.
  EXPECT_GT(wrapped.ContentHeight(), 3 * wrapped.HeaderHeight());
}

// Runs the validation options once for each trigger that should close the balloon. The balloon is
// on the heap and the test never deletes it, because these options make it free itself on closing.
TEST_F(BalloonTipTest, ValidationOptionsIgnoreMovesCloseOnClickOrKeyAndGiveFocusBack) {
  enum class Trigger { kClickElsewhere, kKey, kRightClick };
  for (Trigger trigger : {Trigger::kClickElsewhere, Trigger::kKey, Trigger::kRightClick}) {
    bool destroyed = false;
    auto* balloon = new TrackedBalloon(&destroyed);
    balloon->SetFocusWindow(edit);
    balloon->SetAnchorPoint(edit);
    ASSERT_TRUE(balloon->Create(owner, "Invalid Number of Days", "From 1 to 50.", nullptr,
                                CBalloonTip::kValidationOptions));
    // Copied now, since after closing the object is freed and its m_hWnd may no longer be read.
    HWND hwnd = balloon->m_hWnd;
    // Moves the focus away from the edit field, so that finding it there at the end proves that
    // the balloon set it.
    SetFocus(owner);
    qvtest::Pump();
    // The second move covers 20 and 30 px, far beyond the 3 px at which a balloon that watches the
    // mouse would close.
    platform::testinput::MoveTo({400, 300});
    platform::testinput::MoveTo({420, 330});
    qvtest::Pump();
    ASSERT_TRUE(IsWindowVisible(hwnd)) << "a move closed it";
    switch (trigger) {
      case Trigger::kClickElsewhere:
        platform::testinput::Click({450, 350});
        break;
      case Trigger::kRightClick:
        platform::testinput::Click({450, 350}, platform::testinput::Button::kRight);
        break;
      case Trigger::kKey:
        platform::testinput::Key('A', true);
        platform::testinput::Key('A', false);
        break;
    }
    qvtest::Pump();
    EXPECT_FALSE(IsWindow(hwnd)) << static_cast<int>(trigger);
    EXPECT_TRUE(destroyed) << static_cast<int>(trigger);
    EXPECT_EQ(GetFocus(), edit) << static_cast<int>(trigger);
  }
}

TEST_F(BalloonTipTest, MouseMoveBeyondToleranceClosesWhenAsked) {
  // Placed before Create, so the tolerance is measured from (300, 300): a shift of 3 px on both
  // axes is accepted, 4 px on one axis closes.
  platform::testinput::MoveTo({300, 300});
  CBalloonTip balloon;
  POINT anchor{300, 200};
  ASSERT_TRUE(balloon.Create(owner, "T", "C", &anchor, CBalloonTip::kCloseOnMouseMove));
  platform::testinput::MoveTo({303, 297});  // within 3 px
  qvtest::Pump();
  EXPECT_TRUE(IsWindow(balloon));
  platform::testinput::MoveTo({304, 300});
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(balloon));
}

TEST_F(BalloonTipTest, TimeoutClosesAndZeroTimeoutStays) {
  CBalloonTip timed, lasting;
  POINT anchor{300, 200};
  // The empty braces leave the link out; the last argument is the timeout, and 0 means that none
  // runs.
  ASSERT_TRUE(timed.Create(owner, "T", "C", &anchor, CBalloonTip::kShowCloseButton, {}, 500));
  ASSERT_TRUE(lasting.Create(owner, "T", "C", &anchor, CBalloonTip::kShowCloseButton, {}, 0));
  // Stops one tick short of the timeout of 500, so the next single tick shows the exact border.
  // The later 600000 would expose a timer started by the zero timeout.
  platform::AdvanceClock(499);
  qvtest::Pump();
  EXPECT_TRUE(IsWindow(timed));
  platform::AdvanceClock(1);
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(timed));
  platform::AdvanceClock(600000);
  qvtest::Pump();
  EXPECT_TRUE(IsWindow(lasting));
}

// The balloon must be made with new because kDeleteThisOnClose deletes it. Its handle is copied
// first, as the object may not be touched once the owner is destroyed.
TEST_F(BalloonTipTest, ClosesAndFreesItselfWhenItsOwnerDies) {
  bool destroyed = false;
  auto* balloon = new TrackedBalloon(&destroyed);
  POINT anchor{300, 200};
  ASSERT_TRUE(balloon->Create(owner, "T", "C", &anchor,
                              CBalloonTip::kShowCloseButton | CBalloonTip::kCloseOnKeyPress |
                                  CBalloonTip::kDeleteThisOnClose));
  HWND hwnd = balloon->m_hWnd;
  DestroyWindow(owner);
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(destroyed);
  // Its keyboard hook went with it: a key now reaches nothing freed.
  platform::testinput::Key('A', true);
  platform::testinput::Key('A', false);
  qvtest::Pump();
}

TEST_F(BalloonTipTest, CloseButtonClosesOnReleaseInsideOnly) {
  CBalloonTip balloon;
  POINT anchor{300, 200};
  ASSERT_TRUE(balloon.Create(owner, "Title", "Content", &anchor, CBalloonTip::kShowCloseButton));
  qvtest::Pump();
  RECT client{};
  GetClientRect(balloon, &client);
  // A point 7 px in from the top right corner of the client area, which is inside the close
  // button.
  POINT button{client.right - 7, 7};
  ClientToScreen(balloon, &button);
  // Pressed inside, released outside: stays.
  platform::testinput::MoveTo(button);
  platform::testinput::Press();
  qvtest::Pump();
  // The capture is what brings the release to the balloon even when the pointer has left the
  // button; it has to be given up again whether or not the balloon closes.
  EXPECT_EQ(GetCapture(), balloon.m_hWnd);
  platform::testinput::MoveTo({button.x - 60, button.y + 20});
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_TRUE(IsWindow(balloon));
  EXPECT_NE(GetCapture(), balloon.m_hWnd);
  // Soon after the first press this one arrives as a double click, which
  // must press the button all the same.
  platform::testinput::Click(button);
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(balloon));
}

TEST_F(BalloonTipTest, AppSwitchClosesWithItsOptionAndClicksNeverActivate) {
  CBalloonTip switching, staying;
  POINT anchor{300, 200};
  ASSERT_TRUE(switching.Create(owner, "T", "C", &anchor, CBalloonTip::kCloseOnAppDeactivate));
  ASSERT_TRUE(staying.Create(owner, "T", "C", &anchor, CBalloonTip::kShowCloseButton));
  qvtest::Pump();
  RECT r{};
  GetWindowRect(staying, &r);
  // Hits the middle of the balloon's window. A click on a window would normally activate it, yet
  // the owner must stay active, or a balloon would take the keyboard from the field it explains.
  platform::testinput::Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), owner);
  platform::testinput::ActivateOtherApplication();
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(switching));
  EXPECT_TRUE(IsWindow(staying));
}

// Replaces the launcher with one that records, so nothing is really opened. Both balloons close on
// the click, but only the https link reaches the launcher; the file link is dropped.
TEST_F(BalloonTipTest, ReleaseOnTheBodyOpensItsLinkOnlyForAllowedSchemes) {
  std::vector<std::string> opened;
  auto previous = platform::SetUriLauncherForTesting([&](const std::string& uri) {
    opened.push_back(uri);
    return true;
  });
  for (const char* url : {"https://example.test/help", "file:///etc/passwd"}) {
    CBalloonTip balloon;
    POINT anchor{300, 200};
    ASSERT_TRUE(balloon.Create(owner, "T", "Click for more", &anchor, 0, url));
    qvtest::Pump();
    RECT r{};
    GetWindowRect(balloon, &r);
    platform::testinput::Click({(r.left + r.right) / 2, (r.top + r.bottom) / 2 + 4});
    qvtest::Pump();
    EXPECT_FALSE(IsWindow(balloon)) << url;
  }
  // The replacement refers to the local vector, so it has to be taken out before this function
  // returns.
  platform::SetUriLauncherForTesting(previous);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.test/help"}));
}

// The anchor is the middle of the followed window. The target spans 200 to 260, so x starts at
// 230; after the move to (240, 170), with its size of 60 by 30 kept, the anchor is (270, 185). The
// balloon shifts by the same 40 and 20 px.
TEST_F(BalloonTipTest, FollowsAWindowAsItMovesUntilItIsGone) {
  HWND target = qvtest::MakeWindow(&log, {200, 150, 260, 180}, WS_POPUP | WS_VISIBLE);
  CBalloonTip balloon;
  balloon.SetAnchorOnWindow(target);
  ASSERT_TRUE(balloon.Create(owner, "T", "C", nullptr, CBalloonTip::kShowCloseButton));
  RECT before{};
  GetWindowRect(balloon, &before);
  EXPECT_EQ(balloon.Anchor().x, 230);
  SetWindowPos(target, nullptr, 240, 170, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  qvtest::Pump();
  EXPECT_EQ(balloon.Anchor().x, 270);
  EXPECT_EQ(balloon.Anchor().y, 185);
  RECT after{};
  GetWindowRect(balloon, &after);
  EXPECT_EQ(after.left - before.left, 40);
  EXPECT_EQ(after.top - before.top, 20);
  // Once the followed window is gone, moves of others leave the balloon be.
  DestroyWindow(target);
  // Moves a window the balloon does not follow; the anchor must keep its last value instead of
  // jumping to the owner or to zero.
  SetWindowPos(owner, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  qvtest::Pump();
  EXPECT_EQ(balloon.Anchor().x, 270);
}

TEST_F(BalloonTipTest, FadesInAndOutOnlyWhenTheSettingsAndOptionsAllowIt) {
  CBalloonTip::SetFadeSettings(&Fade);
  // Taking the steps also empties the record, so the steps read later belong to this balloon
  // alone.
  platform::TakeFadeSteps();
  CBalloonTip balloon;
  POINT anchor{300, 200};
  {
    // The fade waits on the test clock, which does not advance by itself. The driver is therefore
    // started before Create and finished after it, and the same is done around Close.
    qvtest::ClockDriver driver(owner);
    ASSERT_TRUE(balloon.Create(owner, "T", "Faded", &anchor, CBalloonTip::kShowCloseButton));
    driver.Finish();
  }
  auto in = platform::TakeFadeSteps();
  ASSERT_FALSE(in.empty());
  EXPECT_EQ(in.front().alpha, 0);
  EXPECT_EQ(in.back().alpha, 255);
  EXPECT_GE(in.back().time - in.front().time, 180u);
  {
    qvtest::ClockDriver driver(owner);
    balloon.Close();
    driver.Finish();
  }
  auto out = platform::TakeFadeSteps();
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().alpha, 0);
  // The faded-out balloon is hidden at once, but its window lives on until the posted close is
  // handled by the pump below.
  EXPECT_FALSE(IsWindowVisible(balloon));
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(balloon));

  // No fade-in and no fade-out asked for: shown and closed at once.
  CBalloonTip plain;
  // The settings still allow fading here, so it is the two options alone that suppress it, and the
  // record of steps must stay empty.
  ASSERT_TRUE(plain.Create(owner, "T", "Plain", &anchor,
                           CBalloonTip::kDisableFadeIn | CBalloonTip::kDisableFadeOut));
  EXPECT_TRUE(IsWindowVisible(plain));
  plain.Close();
  EXPECT_TRUE(IsWindowVisible(plain));  // until the posted close
  qvtest::Pump();
  EXPECT_FALSE(IsWindow(plain));
  EXPECT_TRUE(platform::TakeFadeSteps().empty());
}

TEST_F(BalloonTipTest, MatchesItsGoldenAtEachScale) {
  const struct {
    int scale;
    const char* golden;
  } cases[] = {{1, "balloon-tip"}, {2, "balloon-tip-2x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    // Skips just this scale; the other case still runs if the display supports it.
    if (!qvtest::ShowAtScale(c.scale)) continue;  // a display of another scale
    CBalloonTip balloon;
    // Fixed colours keep the picture independent of the system's tooltip colours.
    balloon.SetBackgroundColor(RGB(255, 255, 225));
    balloon.SetForegroundColor(RGB(0, 0, 0));
    POINT anchor{300, 200};
    ASSERT_TRUE(balloon.Create(owner, "Invalid Number of Days",
                               "Enter a number of days from 1 to 50.", &anchor,
                               CBalloonTip::kShowCloseButton | CBalloonTip::kShowInnerShadow));
    qvtest::Pump();
    // One complete paint, traced alone.
    platform::gdi::StartTextTrace();
    // RDW_FRAME is needed because the margin and the tail lie outside the client area; without it
    // the trace and the picture would not come from a complete paint.
    RedrawWindow(balloon, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
    auto runs = platform::gdi::StopTextTrace();
    platform::Image snapshot = platform::Snapshot(balloon);
    EXPECT_TRUE(
        qvtest::MatchesGolden(kGoldens, c.golden, snapshot, runs, {.scale = c.scale}));
    // Closed and pumped within the pass, so that the window is gone before the next scale is set.
    balloon.Close();
    qvtest::Pump();
  }
}

}  // namespace
