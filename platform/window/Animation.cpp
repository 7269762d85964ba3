/*
 * Fades a window by stepping its opacity on the core clock, and does the other animations as a
 * plain ShowWindow. Between steps the calling thread waits while serving sent messages, so the
 * window can be destroyed in the middle of a fade. Each step is also recorded in a process-wide
 * list with its own mutex, which is never held together with the window mutex.
 */
#include "platform/window/Animation.h"

#include <utility>

#include "platform/Win32Errors.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowCore.h"

namespace platform {

namespace {

std::mutex& StepsMutex() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* mu = new std::mutex;
  return *mu;
}

std::vector<FadeStep>& Steps() {
  static auto* steps = new std::vector<FadeStep>;
  return *steps;
}

}  // namespace

std::vector<FadeStep> TakeFadeSteps() {
  std::lock_guard<std::mutex> lock(StepsMutex());
  return std::exchange(Steps(), {});
}

}  // namespace platform

using namespace platform::window_core;

namespace {

constexpr int kFadeSteps = 10;

// Each step reaches the display; `fading` lets it apply without
// WS_EX_LAYERED until the fade ends.
void SetAlpha(Window& window, BYTE alpha, bool fading = true) {
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    window.alpha = alpha;
    window.fading = fading;
    SyncHostLocked(window);
  }
  // The final restoring of the alpha isn't a fade step and goes unrecorded.
  if (!fading) return;
  std::lock_guard<std::mutex> lock(platform::StepsMutex());
  platform::Steps().push_back(platform::FadeStep{window.hwnd, alpha, TickCount()});
}

// Waits until `due` on the core clock, serving only sent messages.
void WaitUntil(Queue& queue, Clock::time_point due) {
  for (;;) {
    queue.DrainWake();
    ServeSent(queue);
    auto left = due - Now();
    if (left <= Clock::duration::zero()) return;
    int timeout = -1;  // the test clock wakes every queue when it moves
    if (!platform::UsingTestClock())
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    SleepUntilWoken(queue, timeout);
  }
}

}  // namespace

BOOL AnimateWindow(HWND hwnd, DWORD time, DWORD flags) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!IsOwnThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool child = GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD;
  bool blend = flags & AW_BLEND;
  bool directed = flags & (AW_HOR_POSITIVE | AW_HOR_NEGATIVE | AW_VER_POSITIVE |
                           AW_VER_NEGATIVE | AW_CENTER);
  if ((blend && child) || (!blend && !directed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool hide = flags & AW_HIDE;
  if ((IsWindowVisible(hwnd) != FALSE) != hide) return FALSE;

  int show = hide ? SW_HIDE : (flags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA;
  if (!blend) {
    ShowWindow(hwnd, show);
    return TRUE;
  }
  BYTE kept;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    kept = window->alpha;
  }
  auto queue = window->queue;
  // Has to be undone whatever happens, so the loop below breaks instead of returning.
  ++queue->modal_depth;
  if (!hide) {
    // Made transparent before it is shown, or it would flash at full opacity.
    SetAlpha(*window, 0);
    ShowWindow(hwnd, show);
    if (HDC dc = GetWindowDC(hwnd)) {
      SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(dc),
                  PRF_NONCLIENT | PRF_ERASEBKGND | PRF_CLIENT | PRF_CHILDREN);
      ReleaseDC(hwnd, dc);
    }
  }
  auto start = Now();
  for (int step = 1; step <= kFadeSteps && IsWindow(hwnd); ++step) {
    // Due times count from the start, so a late step doesn't delay the rest. With a time of 200,
    // step 3 is due at 60 ms.
    WaitUntil(*queue, start + std::chrono::milliseconds(time) * step / kFadeSteps);
    if (!IsWindow(hwnd)) break;
    int shown = hide ? kFadeSteps - step : step;
    // Scales the window's own alpha: from 255, step 3 gives 76 when showing and 178 when hiding.
    // The last step lands exactly on the kept value or on 0.
    SetAlpha(*window, static_cast<BYTE>(kept * shown / kFadeSteps));
  }
  --queue->modal_depth;
  if (!IsWindow(hwnd)) return FALSE;
  // Hidden before its alpha is restored, or the window would reappear for a moment.
  if (hide) ShowWindow(hwnd, SW_HIDE);
  SetAlpha(*window, kept, false);
  return TRUE;
}
