/*
 * Stands in for the standard controls with just enough behaviour for the dialog manager: each
 * window procedure records the message, answers what it knows and leaves the rest to
 * DefWindowProc. TestControls must run before a dialog is made, since it registers the classes and
 * selects the log they all share. MakeTemplate then lays out the dialog's controls in a single
 * column. PumpDialog drives a modeless dialog's queue, and a button click goes back to the parent
 * as WM_COMMAND.
 */
#include "platform/dialog/tests/DialogTestControls.h"

#include <mutex>

namespace dialogtest {

namespace {

// Borrowed from the caller, who must pass null to TestControls before the log is destroyed.
qvtest::MessageLog* g_log = nullptr;

void Record(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_log) g_log->Add(qvtest::Seen{hwnd, message, wParam, lParam, GetCurrentThreadId()});
}

DWORD Type(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & kBsTypeMask;
}

// Sends the control id in the low word and 0, the code for a click, in the high word, as a real
// button does.
void Notify(HWND hwnd) {
  SendMessage(GetParent(hwnd), WM_COMMAND,
              MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), 0),
              reinterpret_cast<LPARAM>(hwnd));
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE:
      switch (Type(hwnd)) {
        case kBsDefPushButton:
          return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case kBsPushButton:
          return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case kBsAutoRadioButton:
          return DLGC_BUTTON | DLGC_RADIOBUTTON;
        default:
          return DLGC_BUTTON;
      }
    case kBmSetStyle: {
      LONG_PTR style = GetWindowLongPtr(hwnd, GWL_STYLE);
      // Replaces only the low four type bits, so WS_TABSTOP, WS_GROUP, visibility and the other
      // styles survive when the default button changes.
      SetWindowLongPtr(hwnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(kBsTypeMask)) |
                                            static_cast<LONG_PTR>(wParam & kBsTypeMask));
      return 0;
    }
    case kBmGetCheck:
      // The check state lives in the window's user data, which starts at 0, unchecked.
      return GetWindowLongPtr(hwnd, GWLP_USERDATA);
    case kBmSetCheck:
      SetWindowLongPtr(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
      return 0;
    case kBmClick:
      if (Type(hwnd) == kBsAutoRadioButton) {
        HWND dialog = GetParent(hwnd);
        HWND at = hwnd;
        // Walks the group once, clearing the other radio buttons. For A, B, C with B clicked it
        // visits B, C and A and stops on coming back to B, which is then checked.
        do {
          if (at != hwnd && Type(at) == kBsAutoRadioButton) SendMessage(at, kBmSetCheck, 0, 0);
          at = GetNextDlgGroupItem(dialog, at, FALSE);
        } while (at && at != hwnd);
        SendMessage(hwnd, kBmSetCheck, 1, 0);
      } else if (Type(hwnd) == kBsAutoCheckBox) {
        SendMessage(hwnd, kBmSetCheck, SendMessage(hwnd, kBmGetCheck, 0, 0) ? 0 : 1, 0);
      }
      // Comes after the state change, so a parent that reads the check in its WM_COMMAND handler
      // sees the new value.
      Notify(hwnd);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      // A multi-line edit that takes Enter keeps every key.
      if ((GetWindowLongPtr(hwnd, GWL_STYLE) & (kEsMultiLine | kEsWantReturn)) ==
          (kEsMultiLine | kEsWantReturn)) {
        code |= DLGC_WANTALLKEYS;
      }
      return code;
    }
    case WM_CHAR: {
      char text[256] = {};
      GetWindowText(hwnd, text, sizeof text);
      std::string typed = text;
      // Typed characters go at the end of the text; there is no caret or selection.
      typed.push_back(static_cast<char>(wParam));
      SetWindowText(hwnd, typed.c_str());
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

LRESULT LabelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Record(hwnd, message, wParam, lParam);
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

ControlClasses TestControls(qvtest::MessageLog* log) {
  static std::once_flag once;
  // Tests call this in both SetUp and TearDown, but a class name can be registered only once in a
  // process. The log is replaced on every call.
  std::call_once(once, [] {
    struct {
      const char* name;
      WNDPROC proc;
    } classes[] = {{"QvTestButton", ButtonProc}, {"QvTestEdit", EditProc}, {"QvTestLabel", LabelProc}};
    for (const auto& entry : classes) {
      WNDCLASSEX wc;
      wc.lpfnWndProc = entry.proc;
      wc.lpszClassName = entry.name;
      RegisterSystemClass(&wc);
    }
  });
  g_log = log;
  return ControlClasses{"test classes", "QvTestButton", "QvTestEdit", "QvTestLabel"};
}

platform::DialogTemplate MakeTemplate(DWORD style, const std::vector<Item>& items) {
  platform::DialogTemplate dialog;
  dialog.id = 900;
  dialog.cx = 200;
  dialog.cy = 120;
  dialog.style = style;
  dialog.caption = "Test";
  // Rows are 12 units apart and 10 high, so the controls start at y 4, 16, 28, 40 and so on, with
  // a gap of 2.
  int y = 4;
  for (const Item& item : items) {
    platform::DialogItemTemplate control;
    control.id = static_cast<DWORD>(item.id);
    control.className = item.className;
    control.text = item.text;
    control.x = 4;
    control.y = static_cast<SHORT>(y);
    control.cx = 80;
    control.cy = 10;
    control.style = WS_CHILD | WS_VISIBLE | item.style;
    dialog.items.push_back(control);
    y += 12;
  }
  return dialog;
}

void PumpDialog(HWND dialog) {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The dialog is tested again for each message because the previous one may have destroyed it.
    // When IsDialogMessage returns true it has already processed the message, so dispatching it
    // again would deliver it twice.
    if (!IsWindow(dialog) || !IsDialogMessage(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  qvtest::Pump();
}

}  // namespace dialogtest
