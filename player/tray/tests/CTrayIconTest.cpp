// The tray icon's rules on a small window derived from it, without a tray:
// the clicks and what they send, post or show, the tooltip's cut, the flags
// of a failed add, and where the notification area is taken to be.
#include "player/tray/CTrayIcon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "platform/gdi/Gdi.h"
#include "platform/menu/Menu.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"
#include "replication/messages/CMessageList.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// This number goes to Create as the callback message and is matched again in the window's handler.
// Both uses must agree, or clicks fall through to nullopt.
constexpr UINT kTrayMessage = 0x800A;
constexpr UINT kTrayId = 461;  // also the menu's id
// These ids must agree with the menu resource named by kTrayId, because the click table expects
// them back as WM_COMMAND's wParam.
constexpr UINT kOpenCommand = 32833;
constexpr UINT kShowMessagesCommand = 32835;
constexpr UINT kSettingsCommand = 32866;

// The player window's share of the routing: the three messages a window
// built on the tray icon hands to it. A menu that opens is recorded with
// its place and default item, and closed again.
class TrayWindow : public CTrayIcon {
 public:
  TrayWindow() {
    // An engaged return value becomes the message's result, which is how the result of
    // OnTrayNotification gets back to the SendMessage in the click test.
    log.handler = [this](HWND, UINT message, WPARAM wParam,
                         LPARAM lParam) -> std::optional<LRESULT> {
      if (message == kTrayMessage) return OnTrayNotification(wParam, lParam);
      if (message == TaskbarCreatedMessage()) {
        OnTaskbarCreated();
        return 0;
      }
      if (message == WM_SETTINGCHANGE && wParam == SPI_SETWORKAREA) {
        AddPendingIcon();
        return 0;
      }
      // A popup menu runs its own message loop inside OnTrayNotification, so it can be observed
      // and closed only from messages that arrive meanwhile. WM_INITMENUPOPUP carries the HMENU
      // and arrives before the menu shows; the first WM_ENTERIDLE after it means the menu is up
      // and waiting for input.
      if (message == WM_INITMENUPOPUP) {
        menu_default = ::GetMenuDefaultItem(reinterpret_cast<HMENU>(wParam), TRUE, 0);
        open_now = true;
      } else if (message == WM_ENTERIDLE && open_now) {
        RECT rect{};
        // While a menu is up, the lParam of WM_ENTERIDLE is the menu's own window, not the
        // owner's.
        GetWindowRect(reinterpret_cast<HWND>(lParam), &rect);
        menu_rect = rect;
        ++menus;
        // Cleared before EndMenu, so that another idle message cannot count the same menu twice.
        open_now = false;
        EndMenu();
      }
      return std::nullopt;
    };
    hwnd = qvtest::MakeRecordingWindow(&log);
  }
  // The click test destroys the window itself before this object ends, hence the IsWindow check.
  ~TrayWindow() override {
    // The window's handler uses this object.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  qvtest::MessageLog log;
  HWND hwnd = nullptr;
  int menus = 0;
  bool open_now = false;
  // GetMenuDefaultItem answers -1 for a menu without a default, so -2 means that no menu has
  // opened yet.
  UINT menu_default = static_cast<UINT>(-2);
  std::optional<RECT> menu_rect;
};

// Start drops the callback and returns a nonzero id, so nothing the message list schedules can run
// in the middle of a test.
class NoMessageTimer : public IMessageTimer {
 public:
  UINT Start(UINT, UINT, std::function<void()>) override { return 1; }
  void Kill(UINT) override {}
};

class TrayIconTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // Nothing here may reach the user's own tray.
    world.SetEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-no-bus");
    // Installed before a test first asks for CMessageList::Instance().
    CMessageList::SetTimerForTesting(std::make_shared<NoMessageTimer>());
  }
  void TearDown() override {
    // The list is destroyed while the timer above is still installed, and only then is the timer
    // taken away.
    CMessageList::DestroyInstance();
    CMessageList::SetTimerForTesting(nullptr);
    qvtest::WindowTest::TearDown();
  }
  static void AddNewMessage() {
    CPropertyBagPtr bag(1);
    bag->SetValue(new DWORD(12), CString(QVBagKey::LoopId));
    bag->SetValue(new CString("Gone"), CString(QVBagKey::LoopCaption));
    CMessageList::Instance()->OnNotification("RemoteLoopRemoved", bag.Get());
    // Without a counted message, the rows that set newMessages would not exercise what they claim
    // to.
    ASSERT_GT(CMessageList::Instance()->GetNumNewMessages(), 0);
  }
};

struct Click {
  const char* what;
  // Goes out as the message's wParam. The value 999 is also given to Create, which makes an icon
  // whose menu resource does not exist; 7 is sent to an icon created with kTrayId, so it stands
  // for a different icon.
  UINT id;
  UINT mouse;
  bool newMessages;
  // The second number says how to read the first: {3, 1} is zero-based position 3, where the
  // separator counts, and {32835, 0} is a command id. Left empty, the default stays as Create set
  // it.
  std::optional<std::pair<UINT, UINT>> defaultItem;  // item, by position
  LRESULT result;
  std::vector<WPARAM> sent;    // WM_COMMAND sent to the window
  std::vector<WPARAM> posted;  // WM_COMMAND posted to it
  int menus;
};

TEST_F(TrayIconTest, ClicksSendPostOrShowAsTheMenuAndTheMessagesSay) {
  const Click clicks[] = {
      {"double click: the menu's first item",
       kTrayId,
       WM_LBUTTONDBLCLK,
       false,
       {},
       1,
       {kOpenCommand},
       {},
       0},
      {"double click, default by position 3",
       kTrayId,
       WM_LBUTTONDBLCLK,
       false,
       std::pair<UINT, UINT>{3, 1},
       1,
       {kSettingsCommand},
       {},
       0},
      {"double click, default by command",
       kTrayId,
       WM_LBUTTONDBLCLK,
       false,
       std::pair<UINT, UINT>{kShowMessagesCommand, 0},
       1,
       {kShowMessagesCommand},
       {},
       0},
      {"left click without new messages: the menu", kTrayId, WM_LBUTTONUP, false, {}, 1, {}, {}, 1},
      {"left click with new messages: show them",
       kTrayId,
       WM_LBUTTONUP,
       true,
       {},
       1,
       {},
       {kShowMessagesCommand},
       0},
      {"right click: the menu, new messages or not", kTrayId, WM_RBUTTONUP, true, {}, 1, {}, {}, 1},
      {"another icon's double click", 7, WM_LBUTTONDBLCLK, false, {}, 0, {}, {}, 0},
      {"another icon's right click", 7, WM_RBUTTONUP, true, {}, 0, {}, {}, 0},
      {"a move", kTrayId, WM_MOUSEMOVE, true, {}, 1, {}, {}, 0},
      {"no menu resource: double click", 999, WM_LBUTTONDBLCLK, false, {}, 0, {}, {}, 0},
      {"no menu resource: right click", 999, WM_RBUTTONUP, false, {}, 0, {}, {}, 0},
  };
  for (const Click& c : clicks) {
    SCOPED_TRACE(c.what);
    if (c.newMessages) AddNewMessage();
    {
      TrayWindow tray;
      tray.Create(tray.hwnd, kTrayMessage, "Quorvale Player", nullptr, c.id == 999 ? 999 : kTrayId,
                  false);
      if (c.defaultItem) tray.SetMenuDefaultItem(c.defaultItem->first, c.defaultItem->second);
      // Empties the queue before the click, so that what the later pump delivers comes from the
      // click.
      qvtest::Pump();
      auto commands = [&] {
        std::vector<WPARAM> out;
        for (const qvtest::Seen& seen : tray.log.Only(WM_COMMAND))
          out.push_back(seen.wParam);
        return out;
      };
      EXPECT_EQ(SendMessage(tray.hwnd, kTrayMessage, c.id, c.mouse), c.result);
      // A sent command is in the log by the time SendMessage returns, while a posted one still
      // waits in the queue. Reading the log here and again after the pump tells the two apart.
      const std::vector<WPARAM> sent = commands();
      qvtest::Pump();
      std::vector<WPARAM> posted = commands();
      // The second reading holds the whole log, so the sent commands are cut from its front. For a
      // double click both readings are {32833}; cutting one entry leaves nothing posted.
      posted.erase(posted.begin(), posted.begin() + static_cast<long>(sent.size()));
      EXPECT_EQ(sent, c.sent);
      EXPECT_EQ(posted, c.posted);
      EXPECT_EQ(tray.menus, c.menus);
      if (c.menus) {
        EXPECT_EQ(tray.menu_default, 0u) << "the menu's default is its first item";
        EXPECT_EQ(tray.log.Count(WM_NULL), 1u) << "the menu is followed by a message";
      }
      if (!c.sent.empty()) {
        EXPECT_EQ(GetForegroundWindow(), tray.hwnd);
      }
      DestroyWindow(tray.hwnd);
    }
    // The message list is shared by all rows. Without the reset, a row that expects no new
    // messages would inherit those of the row before it.
    CMessageList::Instance()->ResetNumNewMessages();
  }
}

// `count` letters, then `tail`.
[[gnu::noinline]] std::string Letters(size_t count, const char* tail) {
  std::string text(count, 'a');
  text.append(tail);
  return text;
}

// The limit counts UTF-8 bytes, and a character that straddles it is dropped whole. After 126
// letters a two-byte character would end at byte 128, so 126 bytes stay; after 124 letters a
// three-byte one ends at exactly 127 and is kept.
TEST_F(TrayIconTest, ATooltipKeepsAtMost127BytesAndNeverHalfACharacter) {
  struct Case {
    const char* what;
    std::string text;
    size_t kept;
  };
  const Case cases[] = {
      {"short", "Quorvale Player\nStatus: Online", 30},
      {"200 characters", Letters(200, ""), 127},
      {"exactly 127", Letters(127, ""), 127},
      {"a two-byte letter across the cut", Letters(126, "\xC3\xA9zz"), 126},
      {"a three-byte sign across the cut", Letters(125, "\xE2\x82\xACz"), 125},
      {"a three-byte sign ending at the cut", Letters(124, "\xE2\x82\xACz"), 127},
      {"a four-byte sign across the cut", Letters(124, "\xF0\x9F\x98\x80"), 124},
      {"empty", "", 0},
  };
  TrayWindow tray;
  ASSERT_TRUE(tray.Create(tray.hwnd, kTrayMessage, "", nullptr, kTrayId, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(tray.SetTooltipText(c.text.c_str())) << "stored while hidden";
    EXPECT_EQ(std::string(tray.GetTooltipText()), c.text.substr(0, c.kept));
    // The text can also enter through Create, which must cut it just as SetTooltipText does.
    TrayWindow created;
    created.Create(created.hwnd, kTrayMessage, c.text.c_str(), nullptr, kTrayId, true);
    EXPECT_EQ(std::string(created.GetTooltipText()), c.text.substr(0, c.kept));
  }
}

TEST_F(TrayIconTest, AnAddThatFailsLeavesTheIconHiddenRemovedAndPending) {
  TrayWindow hidden;
  // A hidden icon does not need the shell, so Create succeeds without a bus and nothing is left
  // pending.
  EXPECT_TRUE(hidden.Create(hidden.hwnd, kTrayMessage, "tip", nullptr, kTrayId, true));
  EXPECT_TRUE(hidden.IsEnabled());
  EXPECT_TRUE(hidden.IsHidden());
  EXPECT_TRUE(hidden.IsRemoved());
  EXPECT_FALSE(hidden.IsPending());
  HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(868));
  ASSERT_TRUE(icon) << "the tray icon's art is built in";
  EXPECT_TRUE(hidden.SetIcon(icon)) << "kept for the next add";
  EXPECT_EQ(hidden.GetIcon(), icon);
  EXPECT_TRUE(hidden.RemoveIcon());

  // No session bus here: the shell refuses the add.
  TrayWindow failed;
  EXPECT_FALSE(failed.Create(failed.hwnd, kTrayMessage, "tip", icon, kTrayId, false));
  EXPECT_TRUE(failed.IsHidden());
  EXPECT_TRUE(failed.IsRemoved());
  EXPECT_TRUE(failed.IsPending());
  // The handler answers this with AddPendingIcon. A retry that fails must keep the flag, or a
  // later change of the work area would not try again.
  SendMessage(failed.hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_TRUE(failed.IsPending()) << "still no shell: still pending";
  // Removing also gives up the outstanding add, so a later work area change does not bring back an
  // icon the caller removed.
  EXPECT_TRUE(failed.RemoveIcon());
  EXPECT_FALSE(failed.IsPending());
  DestroyIcon(icon);
}

TEST_F(TrayIconTest, TheTrayAreaIsTheTaskbarsNotificationAreaElseTheWorkAreasCorner) {
  EXPECT_FALSE(CTrayIcon::IsMinimizeAnimationOn());
  RECT work{};
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // No taskbar window has been created yet, so this is the fallback: 150 by 30 pixels in the lower
  // right corner of the work area.
  RECT area = CTrayIcon::FindTrayArea();
  EXPECT_EQ(area.left, work.right - 150);
  EXPECT_EQ(area.top, work.bottom - 30);
  EXPECT_EQ(area.right, work.right);
  EXPECT_EQ(area.bottom, work.bottom);

  for (const char* name : {"Shell_TrayWnd", "TrayNotifyWnd", "TrayClockWClass"}) {
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = name;
    RegisterClassEx(&wc);
  }
  struct Case {
    const char* what;
    RECT taskbar, notify, clock;  // children in client coordinates of the taskbar
    // In screen coordinates. For the bottom taskbar, the top is 984 + 2 = 986, and the right edge
    // is the clock's left, 0 + 1220. For the right one, the left is 1180 + 2 = 1182 and the top is
    // the clock's bottom, 830.
    RECT expected;
  };
  const Case cases[] = {
      {"a taskbar at the bottom: left of the clock",
       {0, 984, 1280, 1024},
       {1100, 2, 1278, 38},
       {1220, 2, 1278, 38},
       {1100, 986, 1220, 1022}},
      {"a taskbar at the right: below the clock",
       {1180, 0, 1280, 984},
       {2, 800, 98, 980},
       {2, 800, 98, 830},
       {1182, 830, 1278, 980}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND taskbar =
        CreateWindowEx(0, "Shell_TrayWnd", "", WS_POPUP, c.taskbar.left, c.taskbar.top,
                       c.taskbar.right - c.taskbar.left, c.taskbar.bottom - c.taskbar.top, nullptr,
                       nullptr, nullptr, nullptr);
    ASSERT_TRUE(taskbar);
    auto child = [&](const char* name, RECT r) {
      return CreateWindowEx(0, name, "", WS_CHILD, r.left, r.top, r.right - r.left,
                            r.bottom - r.top, taskbar, nullptr, nullptr, nullptr);
    };
    ASSERT_TRUE(child("TrayNotifyWnd", c.notify));
    ASSERT_TRUE(child("TrayClockWClass", c.clock));
    area = CTrayIcon::FindTrayArea();
    EXPECT_EQ(area.left, c.expected.left);
    EXPECT_EQ(area.top, c.expected.top);
    EXPECT_EQ(area.right, c.expected.right);
    EXPECT_EQ(area.bottom, c.expected.bottom);
    // Takes both children with it, so the next case finds only its own taskbar.
    DestroyWindow(taskbar);
  }
}

TEST_F(TrayIconTest, HidingToTheTrayHidesAndShowingRestores) {
  TrayWindow tray;
  // Starting minimized makes the last check count: showing from the tray has to restore the
  // window, not merely make it visible.
  ShowWindow(tray.hwnd, SW_SHOWMINIMIZED);
  tray.AnimateHideToTray(tray.hwnd);
  EXPECT_FALSE(IsWindowVisible(tray.hwnd));
  tray.AnimateShowFromTray(tray.hwnd);
  EXPECT_TRUE(IsWindowVisible(tray.hwnd));
  EXPECT_FALSE(IsIconic(tray.hwnd));
  RECT from{0, 0, 10, 10}, to{5, 5, 20, 20};
  EXPECT_TRUE(DrawAnimatedRects(tray.hwnd, IDANI_CAPTION, &from, &to));
}

}  // namespace
