// The alert's slide on a clock of the test's own: states, timers, the
// integer ticks, the burst delay, snap-back and the edge drag.
#include "player/alerts/AlertSlide.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

namespace {

// RECT has no comparison of its own; as a tuple, two of them can be compared by EXPECT_EQ.
std::tuple<LONG, LONG, LONG, LONG> T(const RECT& r) {
  return {r.left, r.top, r.right, r.bottom};
}

// The slide never uses this area directly: ShrinkWorkArea takes 3 pixels off the left and right
// and 2 off the top and bottom, giving 3, 2, 1277, 982.
constexpr RECT kSystemWork{0, 0, 1280, 984};
constexpr int kW = 332;
constexpr int kH = 70;

// One Place call as the slide made it. The list keeps their order, so the tests can check the
// whole path and not just the end.
struct Placed {
  int x, y, w, h;
  IAlertSlideHost::ZOrder z;
};

// Runs the slide's timers as the window system does: periodic until
// stopped, the earliest due first.
class ClockHost : public IAlertSlideHost {
 public:
  struct Timer {
    UINT interval;
    long long due;
  };
  // Starting an id that is already armed replaces its entry and counts the full interval again
  // from now, as SetTimer does. The burst delay and the restarted stay depend on this.
  void StartTimer(UINT id, UINT ms) override { timers[id] = {ms, now + ms}; }
  void StopTimer(UINT id) override { timers.erase(id); }
  void Place(int x, int y, int w, int h, ZOrder z) override { placed.push_back({x, y, w, h, z}); }
  void ShowWithoutActivating() override { visible = true; }
  void HideWindow() override { visible = false; }
  void Repaint() override { ++repaints; }
  // Stands in for the window's lookup of the pending message: it notes the time and shows at once.
  // The slide pointer must be set before the delay timer can fire.
  void ShowPending() override {
    shows_at.push_back(now);
    slide->ShowText(timing);
  }

  // Fires every timer due up to `until`, then stands at `until`.
  void RunUntil(long long until) {
    for (;;) {
      auto next = timers.end();
      for (auto it = timers.begin(); it != timers.end(); ++it)
        if (next == timers.end() || it->second.due < next->second.due) next = it;
      // A timer due exactly at `until` still fires. When two are due together the lower id goes
      // first, because the map is ordered and the comparison is strict.
      if (next == timers.end() || next->second.due > until) break;
      now = next->second.due;
      const UINT id = next->first;
      // The next due time is set before the callback, since OnTimer may stop or restart this very
      // timer. Afterwards the iterator could be invalid, or a new due time would be overwritten.
      next->second.due = now + next->second.interval;
      slide->OnTimer(id);
    }
    now = until;
  }
  void RunFor(long long ms) { RunUntil(now + ms); }
  // Runs until the slide is in `state` (at most a minute).
  void RunToState(AlertSlide::State state) {
    // Moves in steps of 1 ms, so it stops in the first millisecond of the state. Running into the
    // limit is not reported; the caller has to check the state.
    const long long limit = now + 60000;
    while (slide->state() != state && now < limit)
      RunFor(1);
  }
  bool Armed(UINT id) const { return timers.count(id) != 0; }

  AlertSlide* slide = nullptr;
  AlertSlide::Timing timing;
  long long now = 0;
  std::map<UINT, Timer> timers;
  std::vector<Placed> placed;
  std::vector<long long> shows_at;
  bool visible = false;
  int repaints = 0;
};

class AlertSlideTest : public ::testing::Test {
 protected:
  // The host is declared before the slide, so it exists when the slide receives its address.
  // Restoring 0, 0 stands for no stored position and puts the alert at the bottom right.
  AlertSlideTest() : slide(&host) {
    host.slide = &slide;
    slide.SetSize(kW, kH);
    work = AlertSlide::ShrinkWorkArea(kSystemWork);
    slide.Restore(0, 0, work);
  }
  void ShowNow() { ASSERT_TRUE(slide.ShowText(host.timing)); }

  ClockHost host;
  AlertSlide slide;
  RECT work{};
};

TEST_F(AlertSlideTest, FirstShowSlidesUpAtTheBottomRightAndOutAfterTheStay) {
  ShowNow();
  EXPECT_EQ(T(RECT{3, 2, 1277, 982}), T(work));
  // 1277 - 332 = 945. On the bottom edge the saved y is the alert's bottom, 982, and not its top.
  EXPECT_EQ(945, slide.saved_x());
  EXPECT_EQ(982, slide.saved_y());
  EXPECT_FALSE(slide.horizontal());
  // Both divisions are whole-numbered: 70 / 2 gives 35 steps and 400 / 35 a tick of 11 ms; 70 / 4
  // gives 17 steps and 200 / 17 again 11 ms.
  EXPECT_EQ(400 / (70 / 2), slide.tick_in());
  EXPECT_EQ(200 / (70 / 4), slide.tick_out());
  ASSERT_FALSE(host.placed.empty());
  // The first placement is empty, so the window becomes visible without flashing at full size.
  EXPECT_EQ(0, host.placed[0].w);
  EXPECT_EQ(IAlertSlideHost::ZOrder::kTopmost, host.placed[0].z);
  EXPECT_TRUE(host.visible);

  host.RunToState(AlertSlide::kShown);
  for (const Placed& p : host.placed) {
    EXPECT_EQ(945, p.x);
    EXPECT_EQ(982, p.y + p.h) << "the bottom edge stays while the alert grows";
  }
  EXPECT_EQ(912, slide.y());
  EXPECT_EQ(kH, slide.visible_height());
  EXPECT_TRUE(host.Armed(AlertSlide::kTimerStay));

  host.RunFor(7000 - 1);
  EXPECT_EQ(AlertSlide::kShown, slide.state());
  host.RunToState(AlertSlide::kHidden);
  EXPECT_FALSE(host.visible);
  EXPECT_EQ(0, host.placed.back().h);
  // No timer may outlive the slide-out, or a hidden alert would go on being woken.
  EXPECT_TRUE(host.timers.empty());
}

TEST_F(AlertSlideTest, ABurstOfEventsGivesOneShowASecondAfterTheLast) {
  // The events come at 0, 300 and 600 ms. Each restarts the one-second delay, so the only show is
  // at 1600.
  for (int i = 0; i < 3; ++i) {
    slide.OnNewMessageEvent();
    host.RunFor(300);
  }
  // Long enough for a delay timer that was not stopped to fire again and add a second show.
  host.RunFor(5000);
  ASSERT_EQ(1u, host.shows_at.size());
  EXPECT_EQ(600 + 1000, host.shows_at[0]);
  EXPECT_FALSE(host.Armed(AlertSlide::kTimerDelay)) << "the delay is one shot";
}

TEST_F(AlertSlideTest, AStayOfZeroKeepsTheAlertOpenUntilClosed) {
  host.timing.stayMs = 0;
  ShowNow();
  host.RunFor(10 * 60 * 1000);
  EXPECT_EQ(AlertSlide::kShown, slide.state());
  slide.CloseAtOnce();
  host.RunToState(AlertSlide::kHidden);
  EXPECT_FALSE(host.visible);
  EXPECT_LE(host.now, 10 * 60 * 1000 + 100) << "closing at once takes a few 10 ms ticks";
}

// A new text in each state: what the slide does with it.
TEST_F(AlertSlideTest, ANewTextInEachStateIsFoldedByTheState) {
  // One row for each state in which the text arrives. Sliding in simply goes on; a shown alert
  // gets a new stay; one sliding out snaps back to full height but keeps the state kSlidingOut
  // until that new stay ends.
  struct Case {
    AlertSlide::State reach;
    AlertSlide::State after;
    bool repaints;
    bool stayArmed;
    int visibleHeight;  // -1: unchanged
  } cases[] = {
      {AlertSlide::kSlidingIn, AlertSlide::kSlidingIn, true, false, -1},
      {AlertSlide::kShown, AlertSlide::kShown, true, true, kH},
      {AlertSlide::kSlidingOut, AlertSlide::kSlidingOut, true, true, kH},
  };
  for (const Case& c : cases) {
    ClockHost h;
    AlertSlide s(&h);
    h.slide = &s;
    s.SetSize(kW, kH);
    s.Restore(0, 0, work);
    ASSERT_TRUE(s.ShowText(h.timing));
    h.RunToState(c.reach);
    // With ticks of 11 ms this is a few steps into the slide-out, so the return to full height
    // below is a real change.
    if (c.reach == AlertSlide::kSlidingOut) h.RunFor(30);  // partly out
    const int before = s.visible_height();
    const int repaints = h.repaints;
    ASSERT_TRUE(s.ShowText(h.timing));
    SCOPED_TRACE(static_cast<int>(c.reach));
    EXPECT_EQ(c.after, s.state());
    EXPECT_EQ(c.repaints, h.repaints > repaints);
    EXPECT_EQ(c.stayArmed, h.Armed(AlertSlide::kTimerStay));
    EXPECT_EQ(c.visibleHeight < 0 ? before : c.visibleHeight, s.visible_height());
    if (c.reach == AlertSlide::kSlidingOut) {
      EXPECT_FALSE(h.Armed(AlertSlide::kTimerOut));
      EXPECT_EQ(912, h.placed.back().y);
      EXPECT_EQ(IAlertSlideHost::ZOrder::kTopmost, h.placed.back().z);
      // The next end of the stay slides it out again.
      h.RunFor(7000);
      // The stay was armed at the moment of the second text, so 7000 ms later it is due exactly at
      // the end of the run and has started the slide-out.
      EXPECT_TRUE(h.Armed(AlertSlide::kTimerOut));
    }
  }
}

TEST_F(AlertSlideTest, RestingPointerHoldsTheStayAndLeavingRestartsItWhole) {
  ShowNow();
  host.RunToState(AlertSlide::kShown);
  // 6000 of the 7000 ms are used up before the pointer rests. After it leaves, the alert must last
  // 6999 ms more, which shows that the whole stay is counted again and not the remaining 1000.
  host.RunFor(6000);
  slide.OnHover();
  host.RunFor(60000);
  EXPECT_EQ(AlertSlide::kShown, slide.state());
  slide.OnLeave();
  host.RunFor(6999);
  EXPECT_EQ(AlertSlide::kShown, slide.state());
  host.RunFor(1);
  host.RunToState(AlertSlide::kHidden);
}

// Where a drag leaves the alert decides how it slides in next time.
TEST_F(AlertSlideTest, ADragAwayFromTheBottomMakesTheSlideHorizontal) {
  // On the bottom edge the bottom is saved, away from it the top: 982 - 977 = 5 is still on the
  // edge and saves 977, while 982 - 976 = 6 is away and saves 976 - 70 = 906.
  struct Case {
    int bottom;
    bool away;
    int savedY;
  } cases[] = {
      {982, false, 982},
      {977, false, 977},  // 5 px above the bottom still counts as on it
      {976, true, 906},
      {400, true, 330},
  };
  for (const Case& c : cases) {
    ClockHost h;
    AlertSlide s(&h);
    h.slide = &s;
    s.SetSize(kW, kH);
    s.Restore(0, 0, work);
    ASSERT_TRUE(s.ShowText(h.timing));
    h.RunToState(AlertSlide::kShown);
    s.OnMoved(RECT{945, c.bottom - kH, 945 + kW, c.bottom});
    SCOPED_TRACE(c.bottom);
    EXPECT_EQ(c.away, s.away_from_bottom());
    EXPECT_EQ(c.savedY, s.saved_y());
    s.CloseAtOnce();
    h.RunToState(AlertSlide::kHidden);
    // Cleared so that the checks below see only the placements of the second show, the first one
    // to use the new direction.
    h.placed.clear();
    ASSERT_TRUE(s.ShowText(h.timing));
    h.RunToState(AlertSlide::kShown);
    EXPECT_EQ(c.away, s.horizontal());
    if (c.away) {
      EXPECT_EQ(1277, h.placed.front().x) << "starts at the work area's right edge";
      for (const Placed& p : h.placed)
        EXPECT_EQ(1277, p.x + p.w);
      EXPECT_EQ(c.savedY, s.y());
    } else {
      EXPECT_EQ(c.savedY, s.y() + kH);
    }
    // A restart reads the same position back and keeps the flag.
    AlertSlide again(&h);
    // This slide is given no size: the flag has to follow from the stored position and the work
    // area alone.
    again.Restore(s.saved_x(), s.saved_y(), work);
    EXPECT_EQ(c.away, again.away_from_bottom());
  }
}

TEST_F(AlertSlideTest, TheDragStaysVerticalAndInsideTheWorkArea) {
  // The left edge stays at 945 whatever is asked. A top of 950 would put the bottom at 1020, so it
  // is moved up to 912; a top of -40 becomes 2.
  const RECT start{945, 500, 945 + kW, 500 + kH};
  struct Case {
    RECT asked;
    RECT kept;
  } cases[] = {
      {{800, 450, 800 + kW, 450 + kH}, {945, 450, 945 + kW, 450 + kH}},
      {{945, 950, 945 + kW, 950 + kH}, {945, 982 - kH, 945 + kW, 982}},
      {{1000, -40, 1000 + kW, -40 + kH}, {945, 2, 945 + kW, 2 + kH}},
  };
  for (const Case& c : cases) {
    RECT r = c.asked;
    slide.ClampMoving(&r, start);
    EXPECT_EQ(T(c.kept), T(r));
  }
  EXPECT_FALSE(slide.CanStartDrag(5)) << "only while shown";
  ShowNow();
  host.RunToState(AlertSlide::kShown);
  // 16 is the last offset that may start a drag.
  EXPECT_TRUE(slide.CanStartDrag(16));
  EXPECT_FALSE(slide.CanStartDrag(17));
}

TEST_F(AlertSlideTest, ASkinSmallerThanAStepShowsNothing) {
  // Halving 1 gives 0 in whole numbers, so there would be no step to divide the slide time by.
  // ShowText must refuse before it places or shows the window.
  slide.SetSize(1, 1);
  EXPECT_FALSE(slide.ShowText(host.timing));
  EXPECT_TRUE(host.placed.empty());
  EXPECT_FALSE(host.visible);
}

}  // namespace
