#pragma once
// Drives a modal box from inside its own loop: once a dialog has answered
// WM_INITDIALOG, a message posted to a helper window runs the test's action
// with the dialog's handle (look at it, then click or press a key).
#include <functional>
#include <string_view>
#include <vector>

#include "platform/dialog/Dialog.h"
#include "platform/threading/KernelObjects.h"
#include "platform/window/Geometry.h"
#include "platform/window/Hooks.h"
#include "platform/window/Backend.h"
#include "platform/window/TestInput.h"
#include "platform/x11/X11Backend.h"
#include "testsupport/WindowTestSupport.h"

namespace uitest {

class MessageBoxDriver {
 public:
  using Action = std::function<void(HWND box)>;

  MessageBoxDriver() {
    current_ = this;
    log_.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
      if (message != kRun) return std::nullopt;
      HWND box = reinterpret_cast<HWND>(lParam);
      // Input through a display reaches the box only once it is there: a
      // window manager maps it in its own time.
      if (std::string_view(platform::Backend().name()) == "x11") {
        qvtest::PumpUntil([box] { return !IsWindow(box) || platform::x11::ShownOnDisplay(box); });
      }
      if (action_ && IsWindow(box)) action_(box);
      return 0;
    };
    helper_ = qvtest::MakeWindow(&log_, RECT{0, 0, 10, 10}, WS_POPUP);
    hook_ = SetWindowsHookEx(WH_CALLWNDPROCRET, &HookProc, nullptr, GetCurrentThreadId());
  }
  ~MessageBoxDriver() {
    UnhookWindowsHookEx(hook_);
    DestroyWindow(helper_);  // its procedure records into log_
    current_ = nullptr;
  }

  // The action for the next box shown.
  void OnShown(Action action) { action_ = std::move(action); }
  // Every dialog that reached WM_INITDIALOG, in order.
  const std::vector<HWND>& Shown() const { return shown_; }

  static POINT CenterOf(HWND hwnd) {
    RECT rect;
    GetWindowRect(hwnd, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  }
  static void ClickItem(HWND box, int id) {
    platform::testinput::Click(CenterOf(GetDlgItem(box, id)));
  }
  static void PressEscape() {
    platform::testinput::Key(VK_ESCAPE, true);
    platform::testinput::Key(VK_ESCAPE, false);
  }

 private:
  static constexpr UINT kRun = WM_APP + 77;

  static LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam) {
    auto* sent = reinterpret_cast<CWPRETSTRUCT*>(lParam);
    if (code >= 0 && current_ && sent->message == WM_INITDIALOG) {
      current_->shown_.push_back(sent->hwnd);
      PostMessage(current_->helper_, kRun, 0, reinterpret_cast<LPARAM>(sent->hwnd));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }

  static inline thread_local MessageBoxDriver* current_ = nullptr;
  qvtest::MessageLog log_;
  HWND helper_ = nullptr;
  HHOOK hook_ = nullptr;
  Action action_;
  std::vector<HWND> shown_;
};

}  // namespace uitest
