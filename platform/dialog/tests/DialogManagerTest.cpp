// Dialogs made from templates: creation order and WM_SETFONT, the DLGPROC
// protocol with DWLP_MSGRESULT, DefDlgProc's defaults, focus kept across
// activation, modal loops (owner disabled and reactivated, nesting inside a
// sent message, WM_QUIT) and the errors of bad ids and arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Win32Errors.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/tests/DialogTestControls.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

namespace input = platform::testinput;
using dialogtest::Item;

// Links a test with ProbeProc, a plain function that cannot carry state of its own: the test sets
// the answers first and reads the records afterwards. The handler runs before the default answer
// and returns -1 to leave a message to it, so -1 cannot be used as a real DLGPROC result.
struct Probe {
  std::vector<UINT> messages;  // what the DLGPROC saw, in order
  LPARAM init_param = 0;
  HWND init_focus = nullptr;
  // Used for WM_INITDIALOG when there is no handler or it returns -1. TRUE lets the dialog manager
  // set the focus; FALSE leaves it where the procedure put it.
  INT_PTR init_answer = TRUE;
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
};
// Points at the running test's probe between SetUp and TearDown. ProbeProc reads it without a null
// check, so no dialog that uses ProbeProc may outlive the test.
Probe* g_probe = nullptr;

INT_PTR ProbeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  g_probe->messages.push_back(message);
  if (message == WM_INITDIALOG) {
    g_probe->init_param = lParam;
    g_probe->init_focus = reinterpret_cast<HWND>(wParam);
  }
  if (g_probe->handler) {
    INT_PTR answer = g_probe->handler(hwnd, message, wParam, lParam);
    // Every value but -1 is final, 0 included: a handler that returns FALSE for WM_INITDIALOG
    // overrides init_answer.
    if (answer != -1) return answer;
  }
  return message == WM_INITDIALOG ? g_probe->init_answer : FALSE;
}

class DialogManagerTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_probe = &probe;
    classes = dialogtest::TestControls(&log);
  }
  void TearDown() override {
    // Comes first because windows a test left open are destroyed here, and their last messages
    // still go through g_probe and the log. Clearing either pointer earlier would lose those
    // records or crash ProbeProc.
    WindowTest::TearDown();
    dialogtest::TestControls(nullptr);
    g_probe = nullptr;
  }
  // The label has no WS_TABSTOP, so the edit with id 101 is the first tab stop and the initial
  // focus the tests expect. The default style is visible; modal tests pass one without WS_VISIBLE.
  platform::DialogTemplate Simple(DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION) {
    return dialogtest::MakeTemplate(
        style, {{100, classes.label, "Label", 0},
                {101, classes.edit, "", WS_TABSTOP},
                {IDOK, classes.button, "OK", dialogtest::kBsDefPushButton | WS_TABSTOP},
                {IDCANCEL, classes.button, "Cancel", WS_TABSTOP}});
  }

  Probe probe;
  qvtest::MessageLog log;
  dialogtest::ControlClasses classes;
};

TEST_F(DialogManagerTest, CreationSendsFontThenInitDialogThenShows) {
  auto dialog = Simple();
  dialog.fontFace = "MS Shell Dlg";
  dialog.fontPoints = 8;
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 77);
  ASSERT_NE(hwnd, nullptr);
  qvtest::Pump();

  // Gives the index of the first such message, or the list's size if it never came, so a missing
  // WM_SETFONT fails the first comparison below.
  auto first = [&](UINT message) {
    auto at = std::find(probe.messages.begin(), probe.messages.end(), message);
    return at - probe.messages.begin();
  };
  EXPECT_LT(first(WM_SETFONT), first(WM_INITDIALOG));
  EXPECT_LT(first(WM_INITDIALOG), first(WM_SHOWWINDOW));
  EXPECT_EQ(probe.init_param, 77);
  EXPECT_EQ(probe.init_focus, GetDlgItem(hwnd, 101)) << "wParam is the first tab stop";
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, 101));
  EXPECT_TRUE(IsWindowVisible(hwnd));

  HFONT font = reinterpret_cast<HFONT>(SendMessage(hwnd, WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  // The controls record into `log` while the dialog's own messages go to probe.messages, so this
  // holds one WM_SETFONT for each item, four here, all with the dialog's font handle.
  auto fonts = log.Only(WM_SETFONT);
  ASSERT_EQ(fonts.size(), dialog.items.size());
  for (const auto& seen : fonts)
    EXPECT_EQ(seen.wParam, reinterpret_cast<WPARAM>(font));
  LOGFONT described;
  ASSERT_GT(GetObject(font, sizeof described, &described), 0);
  // A negative lfHeight is a character height without internal leading. Eight points at 96 dpi are
  // 8 * 96 / 72 = 10.67 pixels, rounded to 11.
  EXPECT_EQ(described.lfHeight, -11);

  // Controls in template order, with dialog-unit geometry.
  HWND child = GetWindow(hwnd, GW_CHILD);
  for (const auto& item : dialog.items) {
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetDlgCtrlID(child), static_cast<int>(item.id));
    child = GetWindow(child, GW_HWNDNEXT);
  }
  RECT client;
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 300);   // 200 * 6 / 4
  EXPECT_EQ(client.bottom, 195);  // 120 * 13 / 8
  // The edit is the second item, so MakeTemplate puts it at x 4, y 4 + 12 = 16, 80 wide and 10
  // high. With the 6 x 13 base units used above, left becomes 4 * 6 / 4 = 6 and top 16 * 13 / 8 =
  // 26.
  RECT box{4, 16, 84, 26};
  ASSERT_TRUE(MapDialogRect(hwnd, &box));
  RECT edit;
  GetWindowRect(GetDlgItem(hwnd, 101), &edit);
  // GetWindowRect answers in screen coordinates and MapDialogRect in client ones, so the edit's
  // rectangle is moved into the dialog's client area, as two points, before they are compared.
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&edit), 2);
  EXPECT_EQ(edit.left, box.left);
  EXPECT_EQ(edit.top, box.top);
  EXPECT_EQ(edit.right, box.right);
  EXPECT_EQ(edit.bottom, box.bottom);
}

TEST_F(DialogManagerTest, FalseFromInitDialogKeepsTheFocusTheProcedureChose) {
  // The handler moves the focus and returns -1, so this FALSE becomes the answer to WM_INITDIALOG.
  // With TRUE the dialog manager would put the focus on the edit instead.
  probe.init_answer = FALSE;
  probe.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) SetFocus(GetDlgItem(hwnd, IDCANCEL));
    return -1;
  };
  auto dialog = Simple();
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, IDCANCEL));
}

// Covers the two ways a DLGPROC gives a result. For most messages TRUE means "handled" and the
// result is read from DWLP_MSGRESULT; for a few, such as the WM_CTLCOLOR family, the return value
// is itself the result.
TEST_F(DialogManagerTest, ResultsComeFromMsgResultExceptForReturnValueMessages) {
  auto dialog = Simple(WS_POPUP);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  probe.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    switch (message) {
      case WM_APP:
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 1234);
        return TRUE;
      case WM_APP + 1:
        // The slot is filled although the answer is FALSE, to show that it is then ignored: the
        // sender gets 0 and not 1234.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 1234);
        return FALSE;  // not handled: the default answers
      case WM_CTLCOLORSTATIC:
        // DWLP_MSGRESULT is left alone here, so the sender can only get the brush from the return
        // value.
        return reinterpret_cast<INT_PTR>(brush);
      case WM_GETDLGCODE:
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, DLGC_WANTALLKEYS);
        return TRUE;
      default:
        return -1;
    }
  };
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(SendMessage(hwnd, WM_APP, 0, 0), 1234);
  EXPECT_EQ(SendMessage(hwnd, WM_APP + 1, 0, 0), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_CTLCOLORSTATIC, 0, 0), reinterpret_cast<LRESULT>(brush));
  EXPECT_EQ(SendMessage(hwnd, WM_GETDLGCODE, 0, 0), static_cast<LRESULT>(DLGC_WANTALLKEYS));
  // Not handled: the system colours.
  EXPECT_EQ(SendMessage(hwnd, WM_CTLCOLOREDIT, 0, 0),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW)));
  EXPECT_EQ(SendMessage(hwnd, WM_CTLCOLORDLG, 0, 0),
            reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE)));
  // The slots are the class's extra bytes.
  EXPECT_EQ(GetWindowLongPtr(hwnd, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ProbeProc));
  // DWLP_USER belongs to the application; the value has to come back unchanged.
  SetWindowLongPtr(hwnd, DWLP_USER, 99);
  EXPECT_EQ(GetWindowLongPtr(hwnd, DWLP_USER), 99);
  DestroyWindow(hwnd);
  DeleteObject(brush);
}

TEST_F(DialogManagerTest, TheBackgroundIsTheDialogColourOrTheProceduresBrush) {
  HBRUSH brush = CreateSolidBrush(RGB(200, 30, 40));
  bool own_brush = false;
  probe.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_CTLCOLORDLG && own_brush) return reinterpret_cast<INT_PTR>(brush);
    return -1;
  };
  // Rebuilds a COLORREF from the snapshot's channels, so that the pixel can be compared with
  // GetSysColor and RGB values.
  auto colour_at = [](HWND hwnd, int x, int y) {
    auto c = platform::Snapshot(hwnd).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  };
  // No controls, so that nothing covers the sampled point. The client area is 300 x 195 pixels,
  // which puts (20, 20) well inside it.
  auto dialog = dialogtest::MakeTemplate(WS_POPUP | WS_VISIBLE, {});
  HWND plain = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  qvtest::Pump();
  EXPECT_EQ(colour_at(plain, 20, 20), GetSysColor(COLOR_3DFACE));
  DestroyWindow(plain);
  // Has to change before the second dialog is made, because the handler reads it when the
  // background is painted.
  own_brush = true;
  HWND painted = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  qvtest::Pump();
  EXPECT_EQ(colour_at(painted, 20, 20), RGB(200, 30, 40));
  DestroyWindow(painted);
  // Deleted only after the dialog that paints with it has been destroyed.
  DeleteObject(brush);
}

TEST_F(DialogManagerTest, CloseBecomesCancelUnlessCancelIsDisabled) {
  auto dialog = Simple();
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  std::vector<WPARAM> commands;
  // Installed after creation, so only commands that follow from WM_CLOSE are collected. The whole
  // wParam is kept, which also checks that the notification code in its high word is 0.
  probe.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_COMMAND) commands.push_back(wParam);
    return -1;
  };
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  qvtest::Pump();
  EXPECT_EQ(commands, std::vector<WPARAM>{IDCANCEL});
  EXPECT_TRUE(IsWindow(hwnd)) << "closing is the procedure's choice";
  // Drops earlier beeps, so that the count at the end comes from the refused close alone.
  platform::headless::TakeBeeps();
  EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
  SendMessage(hwnd, WM_CLOSE, 0, 0);
  qvtest::Pump();
  EXPECT_EQ(commands.size(), 1u);
  EXPECT_EQ(platform::headless::TakeBeeps().size(), 1u);
}

// The modal call must notice that EndDialog ran during WM_INITDIALOG and return 9 without showing
// the dialog. The owner has to end up enabled and active, as after a normal close.
TEST_F(DialogManagerTest, EndingInInitDialogNeverShowsTheDialog) {
  HWND owner = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  probe.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) EndDialog(hwnd, 9);
    return -1;
  };
  auto dialog = Simple();
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, &dialog, owner, ProbeProc, 0), 9);
  EXPECT_EQ(std::count(probe.messages.begin(), probe.messages.end(), WM_SHOWWINDOW), 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
}

// Takes the focus away in three ways: another window of this thread, another application, and
// hiding the dialog. After each, the dialog must give it back to Cancel and not to the first tab
// stop.
TEST_F(DialogManagerTest, TheFocusControlIsKeptAcrossDeactivation) {
  auto dialog = Simple();
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  qvtest::Pump();
  HWND cancel = GetDlgItem(hwnd, IDCANCEL);
  // With lParam TRUE, wParam is the handle of the control to focus; with FALSE it would be a
  // direction flag.
  SendMessage(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(cancel), TRUE);
  ASSERT_EQ(GetFocus(), cancel);
  HWND other = qvtest::MakeWindow(&log, RECT{500, 500, 600, 600}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  ASSERT_EQ(GetActiveWindow(), other);
  SetActiveWindow(hwnd);
  EXPECT_EQ(GetFocus(), cancel);
  input::ActivateOtherApplication();
  qvtest::Pump();
  // While another application is active, no window of this thread has the keyboard focus.
  EXPECT_EQ(GetFocus(), nullptr);
  SetForegroundWindow(hwnd);
  EXPECT_EQ(GetFocus(), cancel);
  ShowWindow(hwnd, SW_HIDE);
  qvtest::Pump();
  EXPECT_NE(GetFocus(), cancel);
  ShowWindow(hwnd, SW_SHOW);
  qvtest::Pump();
  EXPECT_EQ(GetFocus(), cancel);
}

// The only tab stop is disabled, so there is no control to focus and the dialog window must hold
// the focus itself, or keyboard input would have no target.
TEST_F(DialogManagerTest, ADialogWhoseControlsCannotTakeTheFocusKeepsItItself) {
  auto dialog = dialogtest::MakeTemplate(WS_POPUP | WS_VISIBLE,
                                         {{5, classes.edit, "", WS_DISABLED | WS_TABSTOP}});
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  qvtest::Pump();
  EXPECT_EQ(GetActiveWindow(), hwnd);
  EXPECT_EQ(GetFocus(), hwnd);
}

// A global because the hook procedure has no parameter for the test's own data. The test that uses
// it resets it first.
int g_dialog_filtered = 0;
LRESULT CountDialogFilter(int code, WPARAM, LPARAM lParam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && msg->message == WM_APP + 9) {
    ++g_dialog_filtered;
    return TRUE;  // taken: never dispatched
  }
  return 0;
}

TEST_F(DialogManagerTest, ModalDialogDisablesThenReactivatesItsOwner) {
  g_dialog_filtered = 0;
  HHOOK hook = SetWindowsHookEx(WH_MSGFILTER, CountDialogFilter, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  HWND owner = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  ASSERT_EQ(GetActiveWindow(), owner);
  bool owner_enabled_inside = true;
  HWND dialog_seen = nullptr;
  probe.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      dialog_seen = hwnd;
      // Both messages wait in the queue until the modal loop runs. The filtered one is posted
      // first, so the hook has to deal with it before WM_APP ends the dialog.
      PostMessage(hwnd, WM_APP + 9, 0, 0);
      PostMessage(hwnd, WM_APP, 0, 0);
    }
    EXPECT_NE(message, WM_APP + 9u) << "the message filter took it";
    if (message == WM_APP) {
      owner_enabled_inside = IsWindowEnabled(owner);
      EXPECT_EQ(GetActiveWindow(), hwnd);
      EXPECT_EQ(GetFocus(), GetDlgItem(hwnd, 101));
      // Queued before EndDialog as a marker. A loop that fetched one more message after the ending
      // dispatch would swallow it, and the PeekMessage after the modal call would find nothing.
      PostThreadMessage(GetCurrentThreadId(), WM_APP + 5, 0, 0);
      EndDialog(hwnd, 42);
      return TRUE;
    }
    return -1;
  };
  auto dialog = Simple(WS_POPUP | WS_CAPTION);  // shown although not WS_VISIBLE
  EXPECT_EQ(DialogBoxIndirectParam(nullptr, &dialog, owner, ProbeProc, 0), 42);
  EXPECT_FALSE(owner_enabled_inside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_FALSE(IsWindow(dialog_seen));
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_APP + 5, WM_APP + 5, PM_REMOVE))
      << "the loop stopped after the dispatch in which EndDialog ran";
  EXPECT_EQ(g_dialog_filtered, 1);
  UnhookWindowsHookEx(hook);
}

// The owner's thread is inside a sent message when the dialog starts, so the other thread stays
// blocked in SendMessage until the modal loop has ended. The answer 7 shows that the interrupted
// handler went on and replied.
TEST_F(DialogManagerTest, ModalDialogRunsInsideAMessageSentFromAnotherThread) {
  HWND owner = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  auto dialog = Simple(WS_POPUP | WS_CAPTION);
  // A value that no path returns, so a dialog that never ran cannot pass for a cancelled one.
  INT_PTR result = -5;
  // By value: the leftover windows are destroyed after this frame is gone,
  // and their messages still pass through the handler.
  log.handler = [&, owner](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == owner && message == WM_APP) {
      result = DialogBoxIndirectParam(nullptr, &dialog, owner, ProbeProc, 0);
      return 7;
    }
    return std::nullopt;
  };
  probe.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    // The keys are injected from a posted message, not from WM_INITDIALOG, so the modal loop is
    // already running and the dialog is up when Escape arrives.
    if (message == WM_INITDIALOG) PostMessage(hwnd, WM_APP + 1, 0, 0);
    if (message == WM_APP + 1) {
      // Escape goes through the dialog loop's IsDialogMessage.
      input::Key(VK_ESCAPE, true);
      input::Key(VK_ESCAPE, false);
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
      EndDialog(hwnd, IDCANCEL);
      return TRUE;
    }
    return -1;
  };
  std::atomic<bool> done{false};
  LRESULT answer = 0;
  std::thread sender([&] {
    answer = SendMessage(owner, WM_APP, 0, 0);
    // Set before the wake-up message. The other way round, the main thread could wake, still see
    // false and wait again with nothing left to wake it.
    done = true;
    PostMessage(owner, WM_NULL, 0, 0);  // wakes the waiting loop below
  });
  // Only the owner's thread can answer the send, so it must keep waiting on its queue here;
  // joining first would deadlock.
  while (!done)
    WaitMessage();
  sender.join();
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(result, static_cast<INT_PTR>(IDCANCEL));
  EXPECT_TRUE(IsWindowEnabled(owner));
}

// A modal loop that takes WM_QUIT must not keep it, or the outer loop would never end. It returns
// 0, destroys the dialog, enables the owner and posts the quit again with the same exit code, 3.
TEST_F(DialogManagerTest, QuitEndsAModalLoopAndIsPostedAgain) {
  HWND owner = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
  qvtest::Pump();
  auto dialog = Simple(WS_POPUP | WS_CAPTION);
  HWND dialog_seen = nullptr;
  INT_PTR result = -5;
  log.handler = [&, owner](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (hwnd == owner && message == WM_APP) {
      result = DialogBoxIndirectParam(nullptr, &dialog, owner, ProbeProc, 0);
      return 0;
    }
    return std::nullopt;
  };
  probe.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      dialog_seen = hwnd;
      PostQuitMessage(3);
    }
    return -1;
  };
  SendMessage(owner, WM_APP, 0, 0);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(dialog_seen));
  EXPECT_TRUE(IsWindowEnabled(owner));
  MSG msg;
  // No message range is given, so WM_QUIT has to be the next thing the queue delivers.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(DialogManagerTest, BadIdsAndArgumentsFailWithTheirErrors) {
  SetLastError(0);
  EXPECT_EQ(CreateDialogParam(nullptr, MAKEINTRESOURCE(65000), nullptr, ProbeProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  SetLastError(0);
  // "#65000" is the text form of the same integer id, so it fails with the same error. The modal
  // calls report failure as -1 and the modeless ones as a null handle.
  EXPECT_EQ(DialogBoxParam(nullptr, "#65000", nullptr, ProbeProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  auto dialog = Simple();
  EXPECT_EQ(
      DialogBoxIndirectParam(nullptr, &dialog, reinterpret_cast<HWND>(0x7fff0001), ProbeProc, 0),
      -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(probe.messages.empty()) << "nothing was made";

  // A control class that does not exist fails the whole dialog.
  dialog.items[1].className = "NoSuchClass";
  EXPECT_EQ(CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  // "Test" is the caption MakeTemplate gives, so this shows that no half-built dialog is left
  // behind.
  EXPECT_EQ(FindWindow(nullptr, "Test"), nullptr);

  HWND plain = qvtest::MakeWindow(&log, RECT{0, 0, 50, 50}, WS_POPUP);
  EXPECT_FALSE(EndDialog(plain, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINDOW_NOT_DIALOG));
  RECT rect{};
  EXPECT_FALSE(MapDialogRect(plain, &rect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINDOW_NOT_DIALOG));

  // Starts from a fresh template, since the class name of the old one was overwritten above.
  dialog = Simple();
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetDlgItem(hwnd, 555), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_FALSE(SetDlgItemText(hwnd, 555, "x"));
  // Filled beforehand to show that a failed read empties the buffer instead of leaving the old
  // text.
  char text[8] = "junk";
  EXPECT_EQ(GetDlgItemText(hwnd, 555, text, sizeof text), 0u);
  EXPECT_STREQ(text, "");
  // The range is reversed here, 5 to 3. In the next call the range 3 to 5 is in order, but the
  // button to check, 9, lies outside it.
  EXPECT_FALSE(CheckRadioButton(hwnd, 5, 3, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(CheckRadioButton(hwnd, 3, 5, 9));
  // `plain` is a window of its own and not a child of the dialog, so it cannot be a starting point
  // for the search.
  EXPECT_EQ(GetNextDlgTabItem(hwnd, plain, FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetNextDlgTabItem(reinterpret_cast<HWND>(0x7fff0001), nullptr, FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(DialogManagerTest, ItemTextAndNumbers) {
  auto dialog = Simple();
  HWND hwnd = CreateDialogIndirectParam(nullptr, &dialog, nullptr, ProbeProc, 0);
  struct Case {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Spaces around the number are accepted, but other trailing text fails the whole conversion. The
  // limits depend on isSigned: 4294967295 is the largest unsigned value and one more overflows,
  // while 2147483648 is already one too many when signed. Failures give 0 with `translated` FALSE,
  // which tells them from a real zero.
  const Case cases[] = {
      {"42", FALSE, 42, TRUE},         {"  -17 ", TRUE, static_cast<UINT>(-17), TRUE},
      {"-17", FALSE, 0, FALSE},        {"4294967295", FALSE, 4294967295u, TRUE},
      {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE},
      {"12a", FALSE, 0, FALSE},        {"", FALSE, 0, FALSE},
      {"-", TRUE, 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(SetDlgItemText(hwnd, 101, c.text));
    // Neither TRUE nor FALSE, so the check below also proves that the call wrote the flag.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(hwnd, 101, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  ASSERT_TRUE(SetDlgItemInt(hwnd, 101, static_cast<UINT>(-5), TRUE));
  char text[16] = {};
  // The returned length leaves out the terminating null: "-5" counts as 2.
  EXPECT_EQ(GetDlgItemText(hwnd, 101, text, sizeof text), 2u);
  EXPECT_STREQ(text, "-5");
  EXPECT_EQ(SendDlgItemMessage(hwnd, 101, WM_GETTEXTLENGTH, 0, 0), 2);
}

TEST_F(DialogManagerTest, DialogsFromEmbeddedTemplatesAreCreated) {
  // The embedded templates name the standard classes; their creation is
  // checked once those classes exist.
  WNDCLASSEX info;
  const platform::DialogTemplate* embedded = platform::LoadDialogTemplate(1004);
  ASSERT_NE(embedded, nullptr);
  // An unknown class fails the whole dialog, so each one is looked up first and the test is
  // skipped, not failed, if one is missing.
  for (const auto& item : embedded->items) {
    if (!GetClassInfoEx(nullptr, item.className.c_str(), &info)) {
      GTEST_SKIP() << "class " << item.className << " is not built yet";
    }
  }
  HWND hwnd = CreateDialogParam(nullptr, MAKEINTRESOURCE(1004), nullptr, ProbeProc, 0);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_NE(GetDlgItem(hwnd, 772), nullptr);
  // The low word is the default button's id, 1, and DC_HASDEFID in the high word says that there
  // is one.
  EXPECT_EQ(SendMessage(hwnd, DM_GETDEFID, 0, 0), MAKELPARAM(1, DC_HASDEFID));
}

}  // namespace
