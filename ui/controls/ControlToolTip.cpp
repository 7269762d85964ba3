/*
 * Wraps one tooltip window that serves a single control. Create builds the window and registers
 * the tool, SetText changes what it says, and Relay feeds it the control's mouse messages, from
 * which it times showing and hiding. A text set before Create is kept and used by it.
 */
#include "ui/controls/ControlToolTip.h"

#include "platform/controls/CommonControls.h"

namespace ui {
namespace {

constexpr UINT_PTR kToolId = 1;
constexpr int kInitialDelayMs = 1000;
constexpr int kAutoPopMs = 10000;
constexpr int kMaxTipWidth = 300;

TOOLINFO Tool(HWND control, const std::string& text) {
  TOOLINFO tool;
  tool.hwnd = control;
  tool.uId = kToolId;
  ::GetClientRect(control, &tool.rect);
  // The cast only fits the field's type; the pointer is borrowed from the caller's string.
  tool.lpszText = const_cast<char*>(text.c_str());
  return tool;
}

}  // namespace

bool CControlToolTip::Create(HWND control) {
  // A second Create first removes the earlier window, which would otherwise be left behind.
  Destroy();
  tip_ = ::CreateWindowEx(WS_EX_TOPMOST, TOOLTIPS_CLASS, nullptr, WS_POPUP, 0, 0, 0, 0, control,
                          nullptr, nullptr, nullptr);
  if (!tip_) return false;
  control_ = control;
  TOOLINFO tool = Tool(control, text_);
  ::SendMessage(tip_, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessage(tip_, TTM_SETDELAYTIME, TTDT_INITIAL, kInitialDelayMs);
  ::SendMessage(tip_, TTM_SETDELAYTIME, TTDT_AUTOPOP, kAutoPopMs);
  ::SendMessage(tip_, TTM_SETMAXTIPWIDTH, 0, kMaxTipWidth);
  return true;
}

void CControlToolTip::Destroy() {
  // The control owns the tip, so the window may already have gone with it.
  if (tip_ && ::IsWindow(tip_)) ::DestroyWindow(tip_);
  tip_ = nullptr;
  control_ = nullptr;
}

void CControlToolTip::SetText(const std::string& text) {
  text_ = text;
  if (!tip_ || !::IsWindow(tip_)) return;
  TOOLINFO tool = Tool(control_, text_);
  ::SendMessage(tip_, TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessage(tip_, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
  ::SendMessage(tip_, TTM_ACTIVATE, TRUE, 0);
}

void CControlToolTip::Relay(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!tip_) return;
  MSG msg{};
  msg.hwnd = control;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  ::SendMessage(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

}  // namespace ui
