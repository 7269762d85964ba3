/*
 * Answers questions about screens: which one a rectangle, point or window belongs to, its bounds
 * and work area, and the system metrics derived from them. Queries fetch a fresh list from the
 * active backend, and the monitor lookups all end in one search that prefers the largest overlap
 * and then applies the caller's fallback. Monitor handles are just list positions plus one, so
 * they stay meaningful only while the list keeps its order. The headless screen list is kept here
 * too, guarded by the window manager's mutex.
 */
#include "platform/window/Monitors.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

// Callers must hold Windows().mu while they use the returned reference. The vector is allocated
// once and never freed, so it remains usable during static destruction at exit. The default screen
// keeps 40 pixels at the bottom out of its work area.
std::vector<Screen>& ScreenList() {
  static auto* screens =
      new std::vector<Screen>{Screen{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true}};
  return *screens;
}

// The added 1 keeps the first screen's handle from being null, which means "no monitor".
HMONITOR HandleOf(size_t index) {
  return reinterpret_cast<HMONITOR>(index + 1);
}

long long Overlap(const RECT& a, const RECT& b) {
  long long width = std::min(a.right, b.right) - std::max(a.left, b.left);
  long long height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides must be positive before multiplying: a rect apart in both directions has two
  // negative sides, whose product would look like a real overlap.
  return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance between the rects; 0 when they touch or overlap.
long long Distance(const RECT& a, const RECT& b) {
  // At most one of the two gaps is positive for well-formed rects. A right edge at 1280 against a
  // left edge at 1300 gives dx = 20, which adds 400 to the result.
  long long dx = std::max<long long>({0, b.left - a.right, a.left - b.right});
  long long dy = std::max<long long>({0, b.top - a.bottom, a.top - b.bottom});
  return dx * dx + dy * dy;
}

// The index of the screen for the rect under the flags' fallback; -1 when
// none applies.
int ScreenFor(const std::vector<Screen>& screens, const RECT& rect, DWORD flags) {
  int best = -1;
  long long best_overlap = 0;
  for (size_t i = 0; i < screens.size(); ++i) {
    long long overlap = Overlap(screens[i].rect, rect);
    // The strict comparison lets the earlier screen win a tie and keeps empty rects, which overlap
    // nothing, for the fallback below.
    if (overlap > best_overlap) {
      best = static_cast<int>(i);
      best_overlap = overlap;
    }
  }
  if (best >= 0) return best;
  if (flags == MONITOR_DEFAULTTONEAREST) {
    long long best_distance = LLONG_MAX;
    for (size_t i = 0; i < screens.size(); ++i) {
      long long distance = Distance(screens[i].rect, rect);
      if (distance < best_distance) {
        best = static_cast<int>(i);
        best_distance = distance;
      }
    }
    return best;
  }
  if (flags == MONITOR_DEFAULTTOPRIMARY) {
    for (size_t i = 0; i < screens.size(); ++i) {
      if (screens[i].primary) return static_cast<int>(i);
    }
    // With no screen marked primary, the first one stands in.
    return screens.empty() ? -1 : 0;
  }
  return -1;
}

}  // namespace

// Returns a copy made under the lock, so callers can read it after the mutex is released.
std::vector<Screen> HeadlessScreens() {
  std::lock_guard<std::mutex> lock(Windows().mu);
  return ScreenList();
}

std::vector<Screen> CurrentScreens() {
  return Backend().Monitors();
}

RECT WorkAreaFor(const RECT& rect) {
  auto screens = CurrentScreens();
  int index = ScreenFor(screens, rect, MONITOR_DEFAULTTONEAREST);
  // The index is negative only when the backend reports no screens; the default work area is then
  // used.
  return index < 0 ? RECT{0, 0, 1280, 984} : screens[index].work;
}

}  // namespace platform::window_core

using namespace platform::window_core;
using platform::Screen;

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int index = ScreenFor(CurrentScreens(), *rect, flags);
  return index < 0 ? nullptr : HandleOf(index);
}

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // A point has no area and would overlap nothing, so it is widened to one pixel. As right edges
  // are exclusive, x = 1280 falls outside a screen spanning 0 to 1280.
  RECT pixel{point.x, point.y, point.x + 1, point.y + 1};
  return MonitorFromRect(&pixel, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT rect;
  {
    // The lock ends with this block because the lookup that follows asks for the screen list, and
    // HeadlessScreens locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindOrFailLocked(hwnd);
    if (!window) return nullptr;
    // A minimized window is placed by its normal rectangle, so it belongs to the screen it would
    // restore to.
    rect = window->style & WS_MINIMIZE ? window->normal_rect : ScreenRectLocked(*window);
  }
  return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  // The caller must set cbSize first, and only the exact size is accepted.
  if (!info || info->cbSize != sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto screens = CurrentScreens();
  auto index = reinterpret_cast<uintptr_t>(monitor);
  // Checked against the current list, so a handle from a longer, earlier list is rejected.
  if (index == 0 || index > screens.size()) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  const Screen& screen = screens[index - 1];
  info->rcMonitor = screen.rect;
  info->rcWork = screen.work;
  info->dwFlags = screen.primary ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

int GetSystemMetrics(int index) {
  auto screens = CurrentScreens();
  Screen primary{RECT{0, 0, 1280, 1024}, RECT{0, 0, 1280, 984}, true};
  RECT virtual_screen{};
  for (size_t i = 0; i < screens.size(); ++i) {
    const RECT& r = screens[i].rect;
    if (screens[i].primary) primary = screens[i];
    // Starting from the first screen rather than the zero rect keeps the origin out of the union
    // when no screen covers it. Screens spanning -1920 to 0 and 0 to 1280 give left -1920 and
    // width 3200.
    if (i == 0) {
      virtual_screen = r;
    } else {
      virtual_screen.left = std::min(virtual_screen.left, r.left);
      virtual_screen.top = std::min(virtual_screen.top, r.top);
      virtual_screen.right = std::max(virtual_screen.right, r.right);
      virtual_screen.bottom = std::max(virtual_screen.bottom, r.bottom);
    }
  }
  switch (index) {
    case SM_CXSCREEN:
      return primary.rect.right - primary.rect.left;
    case SM_CYSCREEN:
      return primary.rect.bottom - primary.rect.top;
    case SM_CXFULLSCREEN:
    case SM_CXMAXIMIZED:
      return primary.work.right - primary.work.left;
    case SM_CYFULLSCREEN:
    case SM_CYMAXIMIZED:
      return primary.work.bottom - primary.work.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return 17;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return 2;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 3;
    // Captions count as having no height, in keeping with the full-screen and maximized heights
    // above, which are the whole work area.
    case SM_CYCAPTION:
    case SM_CYSMCAPTION:
      return 0;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return 4;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return 112;
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return 27;
    case SM_XVIRTUALSCREEN:
      return virtual_screen.left;
    case SM_YVIRTUALSCREEN:
      return virtual_screen.top;
    case SM_CXVIRTUALSCREEN:
      return virtual_screen.right - virtual_screen.left;
    case SM_CYVIRTUALSCREEN:
      return virtual_screen.bottom - virtual_screen.top;
    case SM_CMONITORS:
      return static_cast<int>(screens.size());
    default:
      // Unknown metrics give 0 without setting an error, so callers cannot tell them from a true
      // zero.
      return 0;
  }
}

// Only two queries can succeed; other actions, wrong sizes and a work-area query without a primary
// screen end in ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT) {
  if (action == SPI_GETANIMATION && pvParam && uiParam == sizeof(ANIMATIONINFO) &&
      static_cast<ANIMATIONINFO*>(pvParam)->cbSize == sizeof(ANIMATIONINFO)) {
    static_cast<ANIMATIONINFO*>(pvParam)->iMinAnimate = 0;
    return TRUE;
  }
  if (action == SPI_GETWORKAREA && pvParam) {
    for (const auto& screen : CurrentScreens()) {
      if (screen.primary) {
        *static_cast<RECT*>(pvParam) = screen.work;
        return TRUE;
      }
    }
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Draws nothing and reports success, in line with the minimize animation being reported as off.
BOOL DrawAnimatedRects(HWND, int, const RECT*, const RECT*) {
  return TRUE;
}

namespace platform {

std::vector<Screen> Screens() {
  return window_core::CurrentScreens();
}

namespace {
// Atomic because the scale is read and written without the window mutex.
std::atomic<int> g_headless_scale{1};
}  // namespace

void headless::SetDeviceScale(int scale) {
  // Only 1 and 2 are possible; a request for 3 or 0 is stored as 1.
  g_headless_scale.store(scale == 2 ? 2 : 1);
}

int headless::DeviceScale() {
  return g_headless_scale.load();
}

// Replaces the whole list, so handles obtained earlier may now name a different screen. No change
// message is sent from here.
void headless::SetScreens(const std::vector<Screen>& screens) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  window_core::ScreenList() = screens;
}

}  // namespace platform
