/*
 * Carries a call to a window's thread by sending the call's address as a message to a hidden
 * window: the window procedure runs it there, and the sender is held until it returns.
 */
#include "player/jobs/UiThreadCall.h"

#include "foundation/log/Logger.h"

namespace {

constexpr char kClassName[] = "QvUiThreadCall";
constexpr UINT kRunCall = WM_APP + 0x31;
// DefWindowProc and a failed send answer 0, so a different value proves that the call ran.
constexpr LRESULT kRan = 1;

LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunCall && lParam) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return kRan;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

bool RegisterCallClass() {
  // Registering the same class name again would fail, so the static keeps the first result for
  // later objects.
  static const bool registered = [] {
    WNDCLASSEX wc{};
    wc.lpfnWndProc = &CallWindowProcedure;
    wc.lpszClassName = kClassName;
    return RegisterClassEx(&wc) != 0;
  }();
  return registered;
}

}  // namespace

CUiThreadCall::CUiThreadCall() {
  if (RegisterCallClass()) {
    window_ =
        CreateWindowEx(0, kClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  if (!window_) GetLogger()->Error("The window for calls from workers could not be made");
}

CUiThreadCall::~CUiThreadCall() {
  if (window_) DestroyWindow(window_);
}

bool CUiThreadCall::Run(HWND window, const std::function<void()>& call) {
  if (!window || !IsWindow(window) || !call) return false;
  // The call stays on this stack until the send returns; a window that dies
  // first answers 0 and the call was not run.
  return SendMessage(window, kRunCall, 0, reinterpret_cast<LPARAM>(&call)) == kRan;
}
