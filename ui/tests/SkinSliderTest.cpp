// The skin slider over a real trackbar on the headless backend: where the
// thumb is drawn, click-to-position and dragging against the trackbar's own
// paging, and keys and the wheel with the codes the parent gets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/controls/SkinSlider.h"
#include "ui/tests/SkinControlsSupport.h"

namespace {

namespace input = platform::testinput;
using Codes = std::vector<std::pair<WORD, int>>;

constexpr COLORREF kBackground = RGB(40, 40, 48);
constexpr COLORREF kThumb = RGB(250, 180, 20);
// Should never show: the slider draws only the first frame of the strip.
constexpr COLORREF kThumbSecondFrame = RGB(20, 250, 20);
constexpr int kThumbWidth = 10, kThumbHeight = 16;
constexpr int kWidth = 220, kHeight = 24;
constexpr int kLeft = 20, kTop = 30;

class SkinSliderTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parentWindow = parent.Open(300, 200);
    ::SetActiveWindow(parentWindow);
    // The two frames lie one below the other, so a thumb drawn too tall would show the second
    // colour under the first.
    thumbPng =
        uitest::AddPng(uitest::MakeStrip(kThumbWidth, kThumbHeight, {kThumb, kThumbSecondFrame}));
    channelPng = uitest::AddPng(uitest::MakeStrip(4, 2, {RGB(1, 2, 3)}));
  }

  // The trackbar is created first, then subclassed, then skinned. A test that calls this in a loop
  // destroys the slider's window at the end of each round, as every bar gets the same place and
  // id.
  HWND Make(ui::CSkinSlider& slider,
            DWORD style = 0,
            RECT rect = RECT{kLeft, kTop, kLeft + kWidth, kTop + kHeight}) {
    HWND bar = ::CreateWindowEx(0, TRACKBAR_CLASS, "", WS_CHILD | WS_VISIBLE | TBS_NOTICKS | style,
                                rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                                parentWindow, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the handle.
    EXPECT_TRUE(slider.SubclassWindow(bar));
    EXPECT_TRUE(slider.SetSkin(kBackground, thumbPng, 2, channelPng));
    return bar;
  }

  // Coordinates are the parent's, so callers add kLeft and kTop. Pumping first lets pending paints
  // reach the snapshot.
  COLORREF At(int x, int y) {
    qvtest::Pump();
    auto c = platform::Snapshot(parentWindow).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  }
  // From the slider's coordinates to the screen's, with the parent at (100, 100): Screen(0) is
  // (120, 142), halfway down the slider.
  static POINT Screen(int x, int y = kHeight / 2) { return POINT{100 + kLeft + x, 100 + kTop + y}; }
  static void SetRange(HWND bar, int min, int max) {
    ::SendMessage(bar, TBM_SETRANGEMIN, FALSE, min);
    ::SendMessage(bar, TBM_SETRANGEMAX, TRUE, max);
  }
  int Pos(HWND bar) { return static_cast<int>(::SendMessage(bar, TBM_GETPOS, 0, 0)); }

  // The scroll codes the parent got since the last call, with the position
  // of the thumb codes; every one names the slider.
  Codes TakeCodes(HWND bar, UINT message = WM_HSCROLL) {
    // Posted input has to be handled before the parent's record is complete.
    qvtest::Pump();
    Codes codes;
    for (const auto& told : parent.Only(message)) {
      EXPECT_EQ(reinterpret_cast<LPARAM>(bar), told.lParam);
      codes.push_back({LOWORD(told.wParam), static_cast<int>(HIWORD(told.wParam))});
    }
    // Drops everything recorded, including messages other than the one asked for, so the next call
    // starts empty.
    parent.told.clear();
    return codes;
  }

  // Belongs to the fixture, so it outlives the sliders that the tests hold as locals.
  uitest::RecordingSkinParent parent;
  HWND parentWindow = nullptr;
  uint32_t thumbPng = 0, channelPng = 0;
};

TEST_F(SkinSliderTest, ThumbIsDrawnWhereThePositionSays) {
  ui::CSkinSlider slider;
  HWND bar = Make(slider);
  EXPECT_EQ(kThumbWidth, ::SendMessage(bar, TBM_GETTHUMBLENGTH, 0, 0));
  EXPECT_EQ(kThumbWidth / 2, slider.HalfThumbWidth());
  // 12 - 8 = 4, so the thumb covers rows 4 to 19 of the 24.
  const int thumbTop = kHeight / 2 - kThumbHeight / 2;
  struct Case {
    int min, max, pos, x;
  };
  // The thumb's left edge travels 220 - 10 = 210 px. For -10 to 10 at 5 that is 210 * 15 / 20 =
  // 157.5, cut to 157. An empty range, 5 to 5, puts it at 0.
  for (const Case& c : {Case{0, 100, 0, 0}, Case{0, 100, 50, 105}, Case{0, 100, 100, 210},
                        Case{-10, 10, 5, 157}, Case{5, 5, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.pos);
    SetRange(bar, c.min, c.max);
    ::SendMessage(bar, TBM_SETPOS, TRUE, c.pos);
    EXPECT_EQ(c.x, slider.ThumbRect().left);
    // This pixel and the next are near opposite corners of the thumb, so both its place and its
    // full size are checked.
    EXPECT_EQ(kThumb, At(kLeft + c.x + 1, kTop + thumbTop + 1));
    EXPECT_EQ(kThumb, At(kLeft + c.x + kThumbWidth - 1, kTop + thumbTop + kThumbHeight - 1))
        << "only the first frame, whole";
    EXPECT_EQ(kBackground, At(kLeft + c.x + kThumbWidth / 2, kTop + thumbTop - 1));
    // Row 20, directly below the thumb, is where a second frame would begin.
    EXPECT_NE(kThumbSecondFrame, At(kLeft + c.x + kThumbWidth / 2, kTop + thumbTop + kThumbHeight));
  }
  // At position 0 the thumb covers only x 0 to 9 and leaves the channel free at x = 100.
  SetRange(bar, 0, 100);
  ::SendMessage(bar, TBM_SETPOS, TRUE, 0);
  // The channel runs from half a thumb in to half a thumb before the end,
  // shadow above and light below.
  const int channelTop = kTop + kHeight / 2 - 1;
  EXPECT_EQ(::GetSysColor(COLOR_BTNSHADOW), At(kLeft + 100, channelTop));
  EXPECT_EQ(::GetSysColor(COLOR_BTNHIGHLIGHT), At(kLeft + 100, channelTop + 1));
  EXPECT_EQ(kBackground, At(kLeft + 100, channelTop - 1));
  EXPECT_EQ(kBackground, At(kLeft + 100, channelTop + 2));
  // x = 215 is the first pixel past the channel's right end.
  EXPECT_EQ(kBackground, At(kLeft + kWidth - kThumbWidth / 2, channelTop));
  EXPECT_EQ(kBackground, At(kLeft + 1, kTop + 1));
  ::SendMessage(bar, TBM_SETPOS, TRUE, 40);
  qvtest::Pump();
  ASSERT_TRUE(platform::SavePng(parentWindow, qvtest::SnapshotPath("ui-skin-slider")));
}

TEST_F(SkinSliderTest, ClickToPositionJumpsToThePointer) {
  struct Case {
    int min, max, x, pos;
  };
  // The usable band is 210 px wide, from x = 5 to x = 215.
  for (const Case& c :
       {Case{0, 100, 0, 0}, Case{0, 100, kWidth - 1, 100}, Case{0, 100, 5 + 105, 50},
        Case{0, 100, 5 + 21, 10}, Case{10, 20, 5 + 105, 15}, Case{0, 1000, 5 + 105, 500}}) {
    // A click at x asks for min + (x - 5) * (max - min) / 210: x = 26 gives 21 * 100 / 210 = 10.
    // Points outside the band, such as 0 and 219, are held to the ends of the range.
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at x " << c.x);
    ui::CSkinSlider slider(true);
    HWND bar = Make(slider);
    SetRange(bar, c.min, c.max);
    ::SendMessage(bar, TBM_SETPOS, TRUE, c.max);
    // The bar starts at its maximum, so a click that did nothing shows in every case that expects
    // another position.
    input::Click(Screen(c.x));
    qvtest::Pump();
    EXPECT_EQ(c.pos, Pos(bar));
    // The release repeats the position with the same code, and no TB_ENDTRACK follows.
    EXPECT_EQ((Codes{{TB_THUMBTRACK, c.pos}, {TB_THUMBTRACK, c.pos}}), TakeCodes(bar))
        << "press and release";
    EXPECT_EQ(bar, ::GetFocus());
    EXPECT_EQ(nullptr, ::GetCapture());
    EXPECT_FALSE(slider.Dragging());
    // The next round creates its bar in the same place, so this one must be gone by then.
    slider.DestroyWindow();
  }
}

TEST_F(SkinSliderTest, DraggingFollowsThePointerUntilTheCaptureGoes) {
  ui::CSkinSlider slider(true);
  HWND bar = Make(slider);
  // 21 px into the band is position 10, the first code expected below.
  input::MoveTo(Screen(5 + 21));
  input::Press();
  qvtest::Pump();
  EXPECT_TRUE(slider.Dragging());
  EXPECT_EQ(bar, ::GetCapture());
  // The first point is below the slider and the second beyond its right end. The capture still
  // delivers both: one gives 50, the other is held to 100. The third gives 20.
  for (POINT to : {Screen(5 + 105, 60), Screen(400), Screen(5 + 42)}) {
    input::MoveTo(to);
    qvtest::Pump();
  }
  // Accounts for the second 20 in the list: letting go reports the final position again.
  input::Release();
  EXPECT_EQ((Codes{{TB_THUMBTRACK, 10},
                   {TB_THUMBTRACK, 50},
                   {TB_THUMBTRACK, 100},
                   {TB_THUMBTRACK, 20},
                   {TB_THUMBTRACK, 20}}),
            TakeCodes(bar));
  EXPECT_EQ(20, Pos(bar));
  EXPECT_FALSE(slider.Dragging());
  EXPECT_EQ(kThumb, At(kLeft + slider.ThumbRect().left + 2, kTop + kHeight / 2))
      << "drawn where it went";

  // A drag whose capture is taken away ends: later moves leave the thumb.
  input::MoveTo(Screen(5 + 105));
  // The press at 5 + 105 moves the thumb to 50, the position that must survive the rest of the
  // test.
  input::Press();
  qvtest::Pump();
  ::SetCapture(parentWindow);
  EXPECT_FALSE(slider.Dragging());
  ::ReleaseCapture();
  input::Release();
  // Throws away the codes of the press, so the last check sees only what comes after the drag
  // ended.
  TakeCodes(bar);
  // Would be position 90 if the slider were still dragging.
  input::MoveTo(Screen(5 + 189));
  qvtest::Pump();
  EXPECT_EQ(50, Pos(bar));
  EXPECT_TRUE(TakeCodes(bar).empty());
}

TEST_F(SkinSliderTest, WithoutClickToPositionThePressPages) {
  ui::CSkinSlider slider;
  HWND bar = Make(slider);
  EXPECT_FALSE(slider.ClickToPosition());
  // x = 217 is to the right of the thumb, which rests at 0.
  input::Click(Screen(kWidth - 3));
  qvtest::Pump();
  EXPECT_EQ(20, Pos(bar)) << "one page towards the pointer";
  // The trackbar's own codes arrive, with 0 in the high word because they carry no position.
  EXPECT_EQ((Codes{{TB_PAGEDOWN, 0}, {TB_ENDTRACK, 0}}), TakeCodes(bar));
  EXPECT_EQ(kThumb, At(kLeft + slider.ThumbRect().left + 2, kTop + kHeight / 2));
}

TEST_F(SkinSliderTest, KeysAndWheelMoveTheTrackbarAndTheDrawnThumb) {
  struct Case {
    DWORD style;
    int start;
    UINT key;  // 0: one wheel notch down
    int pos;
    WORD code;
  };
  // The bar keeps its default range of 0 to 100, where a line is 1 and a page is 20.
  const Case cases[] = {
      {0, 50, VK_RIGHT, 51, TB_LINEDOWN}, {0, 50, VK_LEFT, 49, TB_LINEUP},
      {0, 50, VK_NEXT, 70, TB_PAGEDOWN},  {0, 50, VK_PRIOR, 30, TB_PAGEUP},
      {0, 50, VK_HOME, 0, TB_TOP},        {0, 50, VK_END, 100, TB_BOTTOM},
      {0, 50, 0, 51, TB_LINEDOWN},        {TBS_VERT, 50, VK_DOWN, 51, TB_LINEDOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " style " << c.style);
    // Click-to-position is on here, which must not change how keys and the wheel move the bar.
    ui::CSkinSlider slider(true);
    HWND bar = Make(slider, c.style);
    ::SendMessage(bar, TBM_SETPOS, TRUE, c.start);
    ::SetFocus(bar);
    qvtest::Pump();
    if (c.key) {
      input::Key(c.key, true);
      input::Key(c.key, false);
    } else {
      // The pointer is placed over the slider before the wheel turns. A negative delta is a turn
      // towards the user and raises the position by one line.
      input::MoveTo(Screen(100));
      input::Wheel(-WHEEL_DELTA);
    }
    // A vertical trackbar reports to its parent with WM_VSCROLL instead of WM_HSCROLL.
    Codes codes = TakeCodes(bar, c.style & TBS_VERT ? WM_VSCROLL : WM_HSCROLL);
    EXPECT_EQ(c.pos, Pos(bar));
    ASSERT_FALSE(codes.empty());
    // Only the first and last codes are compared, so others in between would not fail the test.
    EXPECT_EQ(c.code, codes.front().first);
    EXPECT_EQ(TB_ENDTRACK, codes.back().first);
    EXPECT_EQ(kThumb, At(kLeft + slider.ThumbRect().left + 2, kTop + kHeight / 2));
    slider.DestroyWindow();
  }
}

TEST_F(SkinSliderTest, MissingThumbPictureDrawsAPlainThumb) {
  ui::CSkinSlider slider(true);
  // Make() is not used here because it expects SetSkin to succeed.
  HWND bar =
      ::CreateWindowEx(0, TRACKBAR_CLASS, "", WS_CHILD | WS_VISIBLE | TBS_NOTICKS, kLeft, kTop,
                       kWidth, kHeight, parentWindow, reinterpret_cast<HMENU>(7), nullptr, nullptr);
  ASSERT_TRUE(slider.SubclassWindow(bar));
  // The thumb's id has no picture. SetSkin returns false, yet the slider goes on drawing and
  // taking clicks.
  EXPECT_FALSE(slider.SetSkin(kBackground, uitest::FreshPngId(), 2, 0));
  ::SendMessage(bar, TBM_SETPOS, TRUE, 100);
  RECT thumb = slider.ThumbRect();
  // At the maximum the plain thumb ends flush with the slider's right edge.
  EXPECT_EQ(kWidth, thumb.right);
  EXPECT_EQ(::GetSysColor(COLOR_BTNFACE),
            At(kLeft + (thumb.left + thumb.right) / 2, kTop + kHeight / 2));
  // Clicking still positions with the plain thumb, here from 100 down to 0.
  input::Click(Screen(0));
  qvtest::Pump();
  EXPECT_EQ(0, Pos(bar));
}

TEST_F(SkinSliderTest, TheFocusRingShowsWhileFocusedAndTheWindowShowsCues) {
  ui::CSkinSlider slider;
  HWND bar = Make(slider);
  const COLORREF accent = GetSysColor(COLOR_HIGHLIGHT);
  // The slider's top-left pixel and the one inside it: the 2 px ring.
  auto ringed = [&] {
    ::InvalidateRect(bar, nullptr, FALSE);
    // Both pixels lie above the thumb's first row, 4, so the thumb at position 0 cannot hide the
    // ring.
    return At(kLeft + 1, kTop + 1) == accent && At(kLeft + 2, kTop + 2) == accent;
  };
  EXPECT_FALSE(ringed()) << "not focused";
  ::SetFocus(bar);
  EXPECT_TRUE(ringed());
  ::SendMessage(bar, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  // The slider still has the focus; only the hidden cue state takes the ring away.
  EXPECT_FALSE(ringed()) << "cues hidden";
  ::SendMessage(parentWindow, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  // This change was sent to the parent, so the slider learns of it only as Windows passes the new
  // state down to child windows.
  EXPECT_TRUE(ringed());
  ::SetFocus(parentWindow);
  EXPECT_FALSE(ringed()) << "focus gone";
}

}  // namespace
