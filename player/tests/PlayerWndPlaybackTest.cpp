// Playing and pausing the main window's display: the keys through the
// window's message filter (and that they stay with a modal window in front),
// the pause around modals, the scroll bar's codes, the loop buttons and the
// pause while something is dragged over the window.
#include <cstdlib>
#include <string>

#include "platform/imaging/Image.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "player/tests/PlayerWndFixture.h"

namespace playerplaybacktest {

namespace input = platform::testinput;
using playerwndfixture::PlayerWndFixture;

class PlayerWndPlaybackTest : public PlayerWndFixture {
 protected:
  CPlayerWnd& OpenPlaying() {
    Open();
    AddLoops(3, 4);
    Activate(wnd->m_hWnd);
    return *wnd;
  }
  static void Activate(HWND hwnd) {
    SetActiveWindow(hwnd);
    SetFocus(hwnd);
    qvtest::Pump();
  }
  // Presses the keys and runs the queue as the message loop does, the
  // window's filter first.
  void Press(const std::vector<UINT>& modifiers, UINT key) {
    for (UINT modifier : modifiers)
      input::Key(modifier, true);
    input::Key(key, true);
    input::Key(key, false);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
      input::Key(*it, false);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!wnd->PreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    qvtest::Pump();
  }
  CPlayerDisplayCtrl& Display() { return *wnd->DisplayCtrl(); }
  bool Playing() { return Display().IsPlaying(); }
  bool Checked() { return wnd->PlayPauseButton().GetCheck(); }
  // The frame of the button's strip that the window's picture shows where
  // the button lies, or -1. The pressed frame (2) is the paused look.
  int DrawnFrame() {
    qvtest::Pump();
    const platform::Image shot = platform::Snapshot(wnd->m_hWnd);
    const ui::SkinPicture& strip = wnd->PlayPauseButton().Strip();
    const RECT at = ui::RectInParent(wnd->m_hWnd, wnd->PlayPauseButton().m_hWnd);
    const int height = wnd->PlayPauseButton().GetFrameHeight();
    int best = -1;
    long bestDistance = 0;
    for (int frame = 0; frame < wnd->PlayPauseButton().GetStateCount(); ++frame) {
      long distance = 0, counted = 0;
      for (int y = 0; y < height && y < at.bottom - at.top; ++y) {
        for (int x = 0; x < static_cast<int>(strip->GetWidth()) && x < at.right - at.left; ++x) {
          const platform::ImageColor want = strip->image.GetPixelColor(x, frame * height + y);
          if (want.alpha < 250) continue;
          const platform::ImageColor have = shot.GetPixelColor(at.left + x, at.top + y);
          distance += std::abs(want.red - have.red) + std::abs(want.green - have.green) +
                      std::abs(want.blue - have.blue);
          ++counted;
        }
      }
      if (counted && (best < 0 || distance / counted < bestDistance)) {
        best = frame;
        bestDistance = distance / counted;
      }
    }
    return bestDistance <= 30 ? best : -1;
  }
  bool ShowsPaused() { return DrawnFrame() == 2; }
  void Scroll(WORD code) {
    SendMessage(wnd->m_hWnd, WM_HSCROLL, MAKEWPARAM(code, 0),
                reinterpret_cast<LPARAM>(wnd->LoopScrollBar().m_hWnd));
  }
};

TEST_F(PlayerWndPlaybackTest, KeysOfTheMainWindow) {
  OpenPlaying();
  ASSERT_TRUE(Playing());
  Press({}, VK_SPACE);
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Checked());
  EXPECT_TRUE(ShowsPaused());
  EXPECT_EQ(Display().GetPauseReason(), 1);

  // The arrows step the display one frame, with or without Ctrl.
  Display().CenterOnLoop(1);
  const int start = Display().GetScrollPos();
  // The frame a step starts from is the one the last paint found first.
  auto moveTo = [&](int position) {
    Display().SetScrollPos(position);
    Display().PaintNow();
  };
  auto stepped = [&](int direction) {
    moveTo(start);
    Display().Step(direction);
    return Display().GetScrollPos();
  };
  const int forward = stepped(1), back = stepped(-1);
  ASSERT_NE(forward, back);
  struct Key {
    std::vector<UINT> modifiers;
    UINT key;
    int to;
  };
  const Key keys[] = {{{}, VK_RIGHT, forward},
                      {{}, VK_LEFT, back},
                      {{VK_CONTROL}, VK_RIGHT, forward},
                      {{VK_CONTROL}, VK_LEFT, back}};
  for (const Key& k : keys) {
    moveTo(start);
    Press(k.modifiers, k.key);
    EXPECT_EQ(Display().GetScrollPos(), k.to) << k.key << " with " << k.modifiers.size();
  }
  EXPECT_FALSE(Playing());

  // Neither Enter nor Esc ends or hides the window.
  for (UINT key : {VK_RETURN, VK_ESCAPE}) {
    Press({}, key);
    EXPECT_TRUE(IsWindow(wnd->m_hWnd)) << key;
    EXPECT_TRUE(IsWindowVisible(wnd->m_hWnd)) << key;
    EXPECT_FALSE(wnd->IsExiting()) << key;
  }

  // An accelerator of the window's table: Ctrl+T folds the tray.
  const bool tray = wnd->ShowTray();
  Press({VK_CONTROL}, 'T');
  EXPECT_NE(wnd->ShowTray(), tray);
  Press({VK_CONTROL}, 'T');
  EXPECT_EQ(wnd->ShowTray(), tray);

  Press({}, VK_SPACE);
  EXPECT_TRUE(Playing());
  EXPECT_FALSE(Checked());
  EXPECT_EQ(DrawnFrame(), 0);
}

TEST_F(PlayerWndPlaybackTest, ClicksOnThePlayButtonAgreeWithTheDisplay) {
  OpenPlaying();
  const RECT button = ui::RectInParent(nullptr, wnd->PlayPauseButton().m_hWnd);
  const POINT middle{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  // Away from the button, whose hover frame would hide the check.
  const RECT display = ui::RectInParent(nullptr, Display().m_hWnd);
  const POINT away{(display.left + display.right) / 2, (display.top + display.bottom) / 2};
  for (const bool playing : {false, true}) {
    input::Click(middle);
    input::MoveTo(away);
    qvtest::Pump();
    EXPECT_EQ(Playing(), playing);
    EXPECT_EQ(Checked(), !playing);
    EXPECT_EQ(ShowsPaused(), !playing) << DrawnFrame();
  }
  // Without a display a click leaves the button as it was.
  wnd->DestroyChildren(true);
  input::Click(middle);
  qvtest::Pump();
  EXPECT_FALSE(Checked());
}

TEST_F(PlayerWndPlaybackTest, KeysGoToAModalInFrontOfThePlayer) {
  OpenPlaying();
  qvtest::MessageLog log;
  HWND modal = qvtest::MakeWindow(&log, RECT{100, 100, 300, 200}, WS_POPUP | WS_VISIBLE);
  SetWindowLongPtr(modal, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(wnd->m_hWnd));
  Activate(modal);
  ASSERT_EQ(GetActiveWindow(), modal);
  const bool tray = wnd->ShowTray();
  const size_t before = log.Count(WM_KEYDOWN);
  Press({}, VK_SPACE);
  Press({VK_CONTROL}, 'T');
  EXPECT_TRUE(Playing());
  EXPECT_EQ(wnd->ShowTray(), tray);
  EXPECT_EQ(log.Count(WM_KEYDOWN), before + 3);  // Space, Ctrl, T
  DestroyWindow(modal);
}

TEST_F(PlayerWndPlaybackTest, SpaceOnAnEmptyDisplayNeverPauses) {
  Open();
  Activate(wnd->m_hWnd);
  Display().Pause(false);
  Press({}, VK_SPACE);
  EXPECT_FALSE(Display().IsPaused());
  EXPECT_FALSE(Checked());
}

TEST_F(PlayerWndPlaybackTest, OneModalPauseAtATime) {
  OpenPlaying();
  wnd->PausePlayback(true, true);
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(wnd->PausedForModal());
  // A second modal inside the first is not counted: the first leave ends
  // the pause, the second does nothing.
  wnd->PausePlayback(true, true);
  now += 40;
  wnd->PausePlayback(false, true);
  EXPECT_TRUE(Playing());
  EXPECT_FALSE(wnd->PausedForModal());
  EXPECT_EQ(wnd->LastPauseEnd(), now);
  now += 5;
  wnd->PausePlayback(false, true);
  EXPECT_TRUE(Playing());
  EXPECT_EQ(wnd->LastPauseEnd(), now - 5);

  // Paused by the user before the dialog: still paused after it.
  wnd->TogglePlay();
  wnd->PausePlayback(true, true);
  wnd->PausePlayback(false, true);
  EXPECT_FALSE(Playing());
  EXPECT_TRUE(Checked());

  // A view that stays open ends the modal pause without resuming.
  wnd->TogglePlay();
  wnd->PausePlayback(true, true);
  wnd->EndModalPause();
  EXPECT_FALSE(wnd->PausedForModal());
  EXPECT_FALSE(Playing());
}

TEST_F(PlayerWndPlaybackTest, ScrollBarCodesMoveAndHoldTheDisplay) {
  OpenPlaying();
  Display().Pause(false);
  const int limit = Display().GetScrollLimit();
  ASSERT_GT(limit, 400);
  CLoopScrollBar& bar = wnd->LoopScrollBar();
  bar.SetRange(0, limit, false);
  struct Case {
    int from;
    WORD code;
    int to;
  };
  const Case cases[] = {
      {100, SB_LINELEFT, 0},  // not to -44
      {400, SB_LINELEFT, 256},
      {0, SB_LINELEFT, 0},
      {limit - 50, SB_LINERIGHT, limit},
      {limit, SB_LINERIGHT, limit},
      {200, SB_LINERIGHT, 344},
      {300, SB_THUMBTRACK, 300},
      {limit + 500, SB_THUMBTRACK, limit},
  };
  for (const Case& c : cases) {
    Display().SetScrollPos(c.code == SB_THUMBTRACK ? 0 : c.from);
    bar.SetPos(c.from, false);
    Scroll(c.code);
    EXPECT_EQ(Display().GetScrollPos(), c.to) << c.from << " code " << c.code;
  }

  // Pressed while playing: paused until released. Pressed while paused:
  // still paused after.
  Display().Resume();
  Scroll(CLoopScrollBar::kPressed);
  EXPECT_FALSE(Playing());
  Scroll(CLoopScrollBar::kResting);
  Scroll(CLoopScrollBar::kMovingAgain);
  EXPECT_FALSE(Playing());
  Scroll(CLoopScrollBar::kReleased);
  EXPECT_TRUE(Playing());
  wnd->TogglePlay();
  Scroll(CLoopScrollBar::kPressed);
  Scroll(CLoopScrollBar::kReleased);
  EXPECT_FALSE(Playing());
}

TEST_F(PlayerWndPlaybackTest, TheDisplaySetsTheScrollBar) {
  OpenPlaying();
  DisplayNotify note;
  note.hdr.hwndFrom = Display().m_hWnd;
  note.hdr.idFrom = CPlayerWnd::kItemDisplay;
  note.hdr.code = 110;
  note.loop = 777;
  SendMessage(wnd->m_hWnd, WM_NOTIFY, CPlayerWnd::kItemDisplay, reinterpret_cast<LPARAM>(&note));
  int minimum = -1, maximum = -1;
  wnd->LoopScrollBar().GetRange(&minimum, &maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, 777);
  note.hdr.code = 111;
  note.loop = 321;
  SendMessage(wnd->m_hWnd, WM_NOTIFY, CPlayerWnd::kItemDisplay, reinterpret_cast<LPARAM>(&note));
  EXPECT_EQ(wnd->LoopScrollBar().GetPos(), 321);
}

TEST_F(PlayerWndPlaybackTest, LoopButtonsWheelAndDrag) {
  OpenPlaying();
  Display().Pause(false);
  Display().CenterOnLoop(1);
  ASSERT_EQ(Display().GetLoopAtCenter(), 1);
  SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(CPlayerWnd::kItemNextLoop, 0), 0);
  EXPECT_EQ(Display().GetLoopAtCenter(), 2);
  SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(CPlayerWnd::kItemPrevLoop, 0), 0);
  SendMessage(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(CPlayerWnd::kItemPrevLoop, 0), 0);
  EXPECT_EQ(Display().GetLoopAtCenter(), 0);

  // The wheel towards the user steps forward, away steps back.
  Display().CenterOnLoop(1);
  const int start = Display().GetScrollPos();
  Display().PaintNow();
  Display().Step(1);
  const int forward = Display().GetScrollPos();
  Display().SetScrollPos(start);
  Display().PaintNow();
  Display().Step(-1);
  const int back = Display().GetScrollPos();
  for (const auto& [delta, to] : {std::pair{-120, forward}, {0, forward}, {120, back}}) {
    Display().SetScrollPos(start);
    Display().PaintNow();
    SendMessage(wnd->m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
    EXPECT_EQ(Display().GetScrollPos(), to) << delta;
  }

  Display().Resume();
  wnd->PauseForDrag();
  EXPECT_FALSE(Playing());
  wnd->PauseForDrag();
  wnd->ResumeAfterDrag();
  EXPECT_TRUE(Playing());
  // Paused before the drag: the drag leaves it paused.
  wnd->TogglePlay();
  wnd->PauseForDrag();
  wnd->ResumeAfterDrag();
  EXPECT_FALSE(Playing());
}

TEST_F(PlayerWndPlaybackTest, ALoopIsBroughtIntoTheMiddle) {
  OpenPlaying();
  Display().Pause(false);
  Display().CenterOnLoop(0);
  // The organizer's message: loop 102 (index 2) into the middle.
  SendMessage(wnd->m_hWnd, CPlayerWnd::kShowLoopByIdMsg, 102, 0);
  EXPECT_EQ(Display().GetLoopAtCenter(), 2);

  // A loop the display holds but the data service does not know is
  // centred; an id neither knows changes nothing.
  Display().CenterOnLoop(0);
  wnd->PlayLoop(101);
  EXPECT_EQ(Display().GetLoopAtCenter(), 1);
  const int position = Display().GetScrollPos();
  wnd->PlayLoop(999);
  EXPECT_EQ(Display().GetScrollPos(), position);
  EXPECT_EQ(Display().GetLoopCount(), 3);
}

}  // namespace playerplaybacktest
