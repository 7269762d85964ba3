// Popup menus tracked by keys and by mouse: results, the owner's message
// order, dismissal, placement on the work area, the end of the loop by
// WM_QUIT or by the owner's death, and how an open menu looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <thread>

#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/menu/Menu.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;
namespace input = platform::testinput;

// Commands, not positions. In the fixture's menu Open is at 0, Save at 1, the separator at 2, More
// at 3 and Exit at 4; More has no command and is named by its position in the tests.
constexpr UINT kOpen = 10;
constexpr UINT kSave = 11;  // grayed
constexpr UINT kExit = 12;
constexpr UINT kDeep = 30;

// TrackPopupMenu returns only when the menu has ended, so a test must arrange its input
// beforehand. Keys can simply be queued before Track; whatever depends on the open menu goes into
// steps, which the owner's WM_ENTERIDLE handler runs one at a time from inside the menu loop.
class MenuTrackingTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    owner = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
    menu = CreatePopupMenu();
    more = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, kOpen, "&Open\tCtrl+O");
    AppendMenu(menu, MF_STRING | MF_GRAYED, kSave, "&Save");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(more, MF_STRING, kDeep, "&Deep");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), "&More");
    AppendMenu(menu, MF_STRING | MF_CHECKED, kExit, "E&xit");
    // Each time the menu's queue runs dry the next step runs (a step that
    // queues nothing must end the menu); with no step left the menu is
    // ended, so a script that fails cannot hang the test.
    log.handler = [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message != WM_ENTERIDLE) return std::nullopt;
      if (steps.empty()) {
        // Records that the script ran out with the menu still open. Tests read it to tell a menu
        // closed by its input from one closed here, and must reset it before tracking again if
        // they check it again.
        ended_idle = true;
        EndMenu();
      } else {
        // The step is taken off the queue before it runs, so if it causes another WM_ENTERIDLE,
        // that one gets the next step and not the same one again.
        auto step = std::move(steps.front());
        steps.pop_front();
        step();
      }
      return 0;
    };
  }
  void TearDown() override {
    // more is attached to menu and is destroyed with it. The menu goes before the base class tears
    // down its part, the reverse of SetUp.
    DestroyMenu(menu);
    qvtest::WindowTest::TearDown();
  }

  // Blocks until the menu ends. With TPM_RETURNCMD the result is the chosen command, or 0 for
  // none; without it the result is only TRUE or FALSE.
  UINT Track(UINT flags, POINT at = POINT{200, 150}) {
    return static_cast<UINT>(TrackPopupMenu(menu, flags, at.x, at.y, 0, owner, nullptr));
  }
  // The steps call this inside their lambdas, not when they are queued, because an item's place on
  // the screen is settled only once its menu is open.
  POINT ItemCentre(HMENU which, UINT position) {
    RECT rect{};
    EXPECT_TRUE(GetMenuItemRect(nullptr, which, position, &rect));
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  // The owner's messages of these kinds, in order.
  std::vector<UINT> OwnerHeard(const std::vector<UINT>& keep) {
    std::vector<UINT> heard;
    for (const auto& [hwnd, message] : qvtest::Sequence(log, keep))
      heard.push_back(message);
    return heard;
  }
  // Queues the key going down and up. Called before Track, it leaves both waiting until the menu
  // loop reads them.
  static void Press(UINT vk) {
    input::Key(vk, true);
    input::Key(vk, false);
  }

  MessageLog log;
  HWND owner = nullptr;
  HMENU menu = nullptr;
  HMENU more = nullptr;
  std::deque<std::function<void()>> steps;
  bool ended_idle = false;
};

TEST_F(MenuTrackingTest, KeysChooseAndTheOwnerHearsEachStepInOrder) {
  // The first two Downs select Open and the grayed Save, the third skips the separator and lands
  // on More, Right opens it with Deep selected, and Enter chooses Deep.
  for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN})
    Press(vk);
  EXPECT_EQ(Track(TPM_RETURNCMD), kDeep);
  EXPECT_FALSE(ended_idle);

  std::vector<std::pair<WPARAM, LPARAM>> selects;
  for (const auto& seen : log.Only(WM_MENUSELECT))
    selects.push_back({seen.wParam, seen.lParam});
  // Builds the pair that WM_MENUSELECT carries: the item in the low word and the flags in the high
  // word of wParam, and the menu in lParam. Flags of 0xFFFF with a null menu announce that the
  // menu has closed.
  auto select = [](UINT id, UINT flags, HMENU from) {
    return std::pair<WPARAM, LPARAM>{MAKEWPARAM(static_cast<int>(id), static_cast<int>(flags)),
                                     reinterpret_cast<LPARAM>(from)};
  };
  EXPECT_EQ(selects, (std::vector<std::pair<WPARAM, LPARAM>>{
                         select(kOpen, MF_HILITE, menu),
                         select(kSave, MF_HILITE | MF_GRAYED, menu),  // grayed is still selectable
                         select(3, MF_HILITE | MF_POPUP, menu),       // a submenu by its position
                         select(kDeep, MF_HILITE, more),
                         select(0, 0xFFFF, nullptr),
                     }));
  EXPECT_EQ(OwnerHeard({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP,
                        WM_EXITMENULOOP, WM_COMMAND}),
            (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_INITMENUPOPUP,
                               WM_UNINITMENUPOPUP, WM_UNINITMENUPOPUP, WM_EXITMENULOOP}));
  // Entry 0 belongs to the top menu and entry 1 to More. The two levels close in the opposite
  // order, so More comes first among the WM_UNINITMENUPOPUP messages.
  auto inits = log.Only(WM_INITMENUPOPUP);
  EXPECT_EQ(inits[1].wParam, reinterpret_cast<WPARAM>(more));
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(inits[1].lParam)), 3) << "the item that opened it";
  auto uninits = log.Only(WM_UNINITMENUPOPUP);
  EXPECT_EQ(uninits[0].wParam, reinterpret_cast<WPARAM>(more)) << "deepest first";
  // Delivers whatever is still queued; without this a posted WM_COMMAND would go unnoticed and the
  // count of 0 would prove nothing.
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_COMMAND), 0u) << "TPM_RETURNCMD returns the command instead";
  EXPECT_EQ(FindWindow("#32768", nullptr), nullptr) << "every level is gone";
}

TEST_F(MenuTrackingTest, KeyScripts) {
  struct Case {
    const char* name;
    std::vector<UINT> keys;  // a letter stands for its typed character
    UINT result;
  } cases[] = {
      {"up wraps to the last item", {VK_UP, VK_RETURN}, kExit},
      {"mnemonic chooses", {'O'}, kOpen},
      {"mnemonic of a submenu opens it", {'M', VK_RETURN}, kDeep},
      {"escape closes one level", {'M', VK_ESCAPE, VK_DOWN, VK_RETURN}, kExit},
      {"left closes the submenu", {'M', VK_LEFT, VK_ESCAPE}, 0},
      {"alt closes everything", {'M', VK_MENU}, 0},
      {"f10 closes everything", {VK_DOWN, VK_F10}, 0},
      {"enter on a grayed item does nothing", {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, 0},
  };
  // Two traces: M opens More, Escape returns to it, Down moves to Exit and Enter gives 12. In the
  // Left script a single Escape is enough to end the menu, because Left has already closed the
  // submenu.
  for (const Case& c : cases) {
    ended_idle = false;
    for (UINT key : c.keys) {
      // Letters share the number range of their key codes, and the other keys used here lie
      // outside 'A' to 'Z'. The letter is typed in lower case, so 'o' has to match the capital in
      // "&Open".
      if (key >= 'A' && key <= 'Z') {
        input::Type(std::string(1, static_cast<char>(key - 'A' + 'a')));
      } else {
        Press(key);
      }
    }
    EXPECT_EQ(Track(TPM_RETURNCMD), c.result) << c.name;
    EXPECT_FALSE(ended_idle) << c.name << ": the keys alone ended the menu";
    // Empties the queue so that nothing left over from one script reaches the next, as all of them
    // share one menu and owner.
    qvtest::Pump();
  }
}

TEST_F(MenuTrackingTest, MouseHoverAndClickPostsTheCommand) {
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 0)); });
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 4)); });
  steps.push_back([&] { input::Click(ItemCentre(menu, 4)); });
  EXPECT_EQ(Track(0), TRUE);
  EXPECT_FALSE(ended_idle);
  auto selects = log.Only(WM_MENUSELECT);
  // One for Open, one for Exit and one for the closing. The click lands on Exit, which the move
  // has already selected, so it adds none.
  ASSERT_EQ(selects.size(), 3u);
  EXPECT_EQ(selects[0].wParam, MAKEWPARAM(kOpen, MF_HILITE | MF_MOUSESELECT));
  EXPECT_EQ(selects[1].wParam, MAKEWPARAM(kExit, MF_HILITE | MF_MOUSESELECT | MF_CHECKED));
  EXPECT_EQ(log.Count(WM_COMMAND), 0u) << "posted, so not yet seen";
  qvtest::Pump();
  auto commands = log.Only(WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, MAKEWPARAM(kExit, 0));
  EXPECT_EQ(commands[0].lParam, 0);
  // WM_COMMAND comes last because it is posted: the owner gets it from its own message loop, after
  // the menu loop has ended.
  EXPECT_EQ(OwnerHeard({WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MENUSELECT, WM_UNINITMENUPOPUP,
                        WM_EXITMENULOOP, WM_COMMAND}),
            (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENUPOPUP, WM_MENUSELECT, WM_MENUSELECT,
                               WM_MENUSELECT, WM_UNINITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}));
}

TEST_F(MenuTrackingTest, HoverOpensASubmenuAndRightButtonChoosesWithTheFlag) {
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 3)); });
  steps.push_back([&] {
    EXPECT_EQ(log.Count(WM_INITMENUPOPUP), 1u) << "not before the pointer has rested";
    // Moves the test clock instead of waiting, far enough for the hover delay to pass and More to
    // open. The next step needs that, since it asks for the place of an item inside More.
    platform::AdvanceClock(400);
  });
  steps.push_back([&] { input::Click(ItemCentre(more, 0), input::Button::kRight); });
  EXPECT_EQ(Track(TPM_RETURNCMD | TPM_RIGHTBUTTON), kDeep);

  // The first run ended by a choice. Starting again from false makes the final check speak for the
  // second run alone.
  ended_idle = false;
  steps.push_back([&] { input::Click(ItemCentre(menu, 0), input::Button::kRight); });
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u) << "without TPM_RIGHTBUTTON the right button only selects";
  EXPECT_TRUE(ended_idle);
}

TEST_F(MenuTrackingTest, MovingOffTheItemsDropsTheHighlightUnlessASubmenuIsOpen) {
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 0)); });
  steps.push_back([&] { input::MoveTo(POINT{900, 900}); });
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 0)); });
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 3)); });
  steps.push_back([&] { platform::AdvanceClock(400); });
  steps.push_back([&] { input::MoveTo(POINT{900, 900}); });
  steps.push_back([&] { input::MoveTo(ItemCentre(menu, 3)); });
  steps.push_back([&] { input::Click(POINT{900, 900}); });
  // Leaving the items sends no WM_MENUSELECT of its own, so coming back to Open shows as a second
  // kOpen. While More is open its highlight stays, so leaving and returning add nothing. The
  // closing message has 0 in its low word, which gives kOpen, kOpen, 3, 0.
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  std::vector<WPARAM> selected;
  for (const auto& seen : log.Only(WM_MENUSELECT))
    selected.push_back(LOWORD(seen.wParam));
  EXPECT_EQ(selected, (std::vector<WPARAM>{kOpen, kOpen, 3, 0}))
      << "Open is selected anew after leaving; More keeps its open submenu";
  // One for the top menu and one for More, which is not opened a second time when the pointer
  // returns.
  EXPECT_EQ(log.Count(WM_INITMENUPOPUP), 2u);
}

TEST_F(MenuTrackingTest, AGrayedItemCannotBeChosen) {
  // The click selects Save without choosing it, so the Enter of the next step falls on the same
  // grayed item.
  steps.push_back([&] { input::Click(ItemCentre(menu, 1)); });
  steps.push_back([&] { Press(VK_RETURN); });
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  EXPECT_TRUE(ended_idle) << "still open after the click and Enter";
  qvtest::Pump();
  EXPECT_EQ(log.Count(WM_COMMAND), 0u);
}

TEST_F(MenuTrackingTest, AClickOutsideClosesTheMenuAndIsEaten) {
  MessageLog below_log;
  HWND below = qvtest::MakeWindow(&below_log, RECT{600, 100, 800, 300}, WS_POPUP | WS_VISIBLE);
  SetActiveWindow(owner);
  // The point lies inside the other window, which spans 600 to 800 across and 100 to 300 down, so
  // a click that passed through the menu loop would show up in below_log.
  steps.push_back([&] { input::Click(POINT{700, 200}); });
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  EXPECT_FALSE(ended_idle);
  qvtest::Pump();
  EXPECT_EQ(below_log.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(below_log.Count(WM_MOUSEACTIVATE), 0u);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(log.Count(WM_EXITMENULOOP), 1u);
  DestroyWindow(below);
}

TEST_F(MenuTrackingTest, TheLoopServesTimersAndSentMessagesAndEndsOnQuitPostedAgain) {
  constexpr UINT kFromWorker = WM_USER + 1;
  // A copy of the fixture's handler, taken before it is replaced. The new handler passes
  // everything but the worker's message to it, so the steps keep running.
  auto idle = log.handler;
  log.handler = [&, idle](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    if (message != kFromWorker) return idle(hwnd, message, w, l);
    // The clock moved 20 ms over a 10 ms timer, yet one message is expected: WM_TIMER is not
    // queued once per period that has passed.
    EXPECT_EQ(log.Count(WM_TIMER), 1u);
    PostQuitMessage(7);
    return 42;
  };
  SetTimer(owner, 5, 10, nullptr);
  std::thread worker;
  LRESULT answer = 0;
  steps.push_back([&] { platform::AdvanceClock(20); });
  steps.push_back([&] {
    // Another thread's SendMessage is served inside the menu loop.
    worker = std::thread([&] { answer = SendMessage(owner, kFromWorker, 0, 0); });
  });
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  // The worker writes answer when its SendMessage returns, so it has to be joined before answer is
  // read.
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_FALSE(ended_idle);
  EXPECT_EQ(log.Count(WM_EXITMENULOOP), 1u);
  KillTimer(owner, 5);
  MSG msg;
  // GetMessage returns FALSE for WM_QUIT alone. The exit code 7 must have survived the menu loop,
  // which took the message out of the queue and posted it again.
  ASSERT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE) << "WM_QUIT is there for the outer loop";
  EXPECT_EQ(msg.wParam, 7u);
}

// A hook is a plain function without a context pointer, so what it saw is passed out through this
// global. It starts at -1 to show whether the hook ran at all.
int g_filter_code = -1;
// A nonzero result tells the loop that the message has been dealt with. Here that holds for Enter
// going down; everything else goes on to the menu.
LRESULT EatEnter(int code, WPARAM, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  g_filter_code = code;
  return msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN;
}

TEST_F(MenuTrackingTest, AMessageFilterHookSeesTheLoopsMessagesAndCanEatThem) {
  HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, &EatEnter, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  for (UINT vk : {VK_DOWN, VK_RETURN})
    Press(vk);
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  EXPECT_TRUE(ended_idle) << "Enter never reached the menu";
  EXPECT_EQ(g_filter_code, MSGF_MENU);
  // The hook is set for the whole thread; left in place it would go on eating Enter in the tests
  // that follow.
  UnhookWindowsHookEx(hook);
}

TEST_F(MenuTrackingTest, TheOwnersDeathEndsTheLoop) {
  // Runs inside the owner's own WM_ENTERIDLE handler, so the window that the loop reports to is
  // gone when the call returns.
  steps.push_back([&] { DestroyWindow(owner); });
  EXPECT_EQ(Track(TPM_RETURNCMD), 0u);
  EXPECT_FALSE(ended_idle);
  EXPECT_EQ(FindWindow("#32768", nullptr), nullptr);
}

TEST_F(MenuTrackingTest, TheMenuStaysOnTheWorkAreaAndFlipsAtItsEdges) {
  SIZE size{};
  RECT placed{};
  auto measure = [&] {
    HWND window = FindWindow("#32768", nullptr);
    ASSERT_NE(window, nullptr);
    GetWindowRect(window, &placed);
    size = SIZE{placed.right - placed.left, placed.bottom - placed.top};
    EXPECT_TRUE(GetWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EndMenu();
  };
  steps.push_back(measure);
  // This run only measures the menu; the expected positions below are worked out from its width
  // and height.
  Track(TPM_RETURNCMD, POINT{0, 0});
  // The edge cases need this minimum: with more than 40 pixels a menu at 1270, 980 crosses both
  // 1280 and 984, and one right-aligned at 5 would start left of 0.
  ASSERT_GT(size.cx, 40);
  ASSERT_GT(size.cy, 40);
  const int w = size.cx;
  const int h = size.cy;
  // The default screen is 1280x1024 with a 1280x984 work area.
  struct Case {
    POINT at;
    UINT flags;
    POINT expected;
  } cases[] = {
      {{640, 500}, TPM_LEFTALIGN | TPM_TOPALIGN, {640, 500}},
      {{640, 500}, TPM_RIGHTALIGN, {640 - w, 500}},
      {{640, 500}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {640 - w / 2, 500 - h / 2}},
      {{640, 500}, TPM_BOTTOMALIGN, {640, 500 - h}},
      {{1270, 980}, 0, {1270 - w, 980 - h}},               // flipped both ways
      {{5, 5}, TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {5, 5}},  // flipped the other way
      {{-50, 2000}, 0, {0, 984 - h}},                      // off screen: pushed in
  };
  // At 1270, 980 the menu would cross the right edge and the bottom of the work area, so it opens
  // left of and above the point, at 1270 - w, 980 - h. From -50, 2000 flipping does not help, so
  // it is moved to 0 and 984 - h, with its bottom on the work area's edge.
  for (const Case& c : cases) {
    steps.push_back(measure);
    Track(TPM_RETURNCMD | c.flags, c.at);
    EXPECT_EQ(placed.left, c.expected.x) << c.at.x << "," << c.at.y << " flags " << c.flags;
    EXPECT_EQ(placed.top, c.expected.y) << c.at.x << "," << c.at.y << " flags " << c.flags;
  }
}

TEST_F(MenuTrackingTest, FaultsOfTheCallAndNoNotify) {
  HMENU dead = CreatePopupMenu();
  DestroyMenu(dead);
  SetLastError(0);
  EXPECT_FALSE(TrackPopupMenu(dead, 0, 0, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(TrackPopupMenu(menu, 0, 0, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  // A second menu while one is open is refused; TPM_NONOTIFY keeps the
  // owner out of it except for the command.
  BOOL nested = TRUE;
  DWORD nested_error = 0;
  steps.push_back([&] {
    nested = TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr);
    nested_error = GetLastError();
    EndMenu();
  });
  Track(TPM_RETURNCMD);
  EXPECT_FALSE(nested);
  EXPECT_EQ(nested_error, static_cast<DWORD>(ERROR_POPUP_ALREADY_ACTIVE));

  const std::vector<UINT> menu_messages{WM_ENTERMENULOOP, WM_EXITMENULOOP, WM_INITMENU,
                                        WM_INITMENUPOPUP, WM_MENUSELECT,   WM_UNINITMENUPOPUP,
                                        WM_ENTERIDLE,     WM_COMMAND};
  // The log still holds the messages of the earlier runs. Their number is taken here so that they
  // can be cut off the front later.
  size_t before = OwnerHeard(menu_messages).size();
  // With TPM_NONOTIFY the owner gets no WM_ENTERIDLE, so neither steps nor the fixture's automatic
  // end can act. The queued letter has to finish the menu by itself.
  input::Type("o");
  EXPECT_EQ(Track(TPM_NONOTIFY), TRUE);
  qvtest::Pump();
  std::vector<UINT> heard = OwnerHeard(menu_messages);
  heard.erase(heard.begin(), heard.begin() + static_cast<ptrdiff_t>(before));
  EXPECT_EQ(heard, std::vector<UINT>{WM_COMMAND});
}

TEST_F(MenuTrackingTest, AnOpenMenuIsDrawnFlatFromTheSystemColours) {
  SetMenuDefaultItem(menu, kOpen, FALSE);
  // Setting the variable keeps the pictures in a chosen folder; otherwise they go to the test's
  // temporary one.
  std::string folder =
      std::getenv("QV_SNAPSHOT_DIR") ? std::getenv("QV_SNAPSHOT_DIR") : world.Temp().string();
  platform::Image first;
  platform::Image second;
  // Opens More with Deep selected but chooses nothing, so both levels are on the screen when the
  // step takes its pictures.
  for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT})
    Press(vk);
  steps.push_back([&] {
    HWND top = WindowFromPoint(ItemCentre(menu, 0));
    HWND sub = WindowFromPoint(ItemCentre(more, 0));
    ASSERT_NE(top, sub);
    // The pictures are taken inside the step because the menu windows are gone once Track returns;
    // the pixel checks then work on the copies.
    first = platform::Snapshot(top);
    EXPECT_TRUE(platform::SavePng(top, folder + "/menu-level-1.png"));
    second = platform::Snapshot(sub);
    EXPECT_TRUE(platform::SavePng(sub, folder + "/menu-level-2.png"));
    EndMenu();
  });
  Track(TPM_RETURNCMD);
  ASSERT_TRUE(first.IsValid());
  ASSERT_TRUE(second.IsValid());
  auto rgb = [](COLORREF c) {
    return platform::ImageColor::Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
  };
  EXPECT_EQ(first.GetPixelColor(0, 0), rgb(GetSysColor(COLOR_BTNSHADOW))) << "the frame";
  EXPECT_EQ(first.GetPixelColor(2, 2), rgb(GetSysColor(COLOR_MENU))) << "the background";
  // The selected submenu item of the first level is highlighted at its left.
  bool highlighted = false;
  // Searches the whole column because the height at which More lies depends on the items above it.
  // Deep is the first item of its level, so one fixed point is enough there.
  for (uint32_t y = 0; y < first.GetHeight(); ++y) {
    if (first.GetPixelColor(5, y) == rgb(GetSysColor(COLOR_HIGHLIGHT))) highlighted = true;
  }
  EXPECT_TRUE(highlighted);
  EXPECT_EQ(second.GetPixelColor(5, 5), rgb(GetSysColor(COLOR_HIGHLIGHT))) << "Deep is selected";
}

}  // namespace
