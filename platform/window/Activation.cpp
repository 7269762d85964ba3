// Activation and the keyboard focus: which top-level is active and
// in front, and which window takes the keys.
#include "platform/window/Input.h"

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

// Sets the last error on failure, so callers only have to return.
bool IsOwnWindow(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (!IsOwnThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

static void ActivateHost(HWND hwnd) {
  std::shared_ptr<TopLevelHost> host;
  {
    // The host is copied out under the lock and called after it is released; the shared pointer
    // keeps it alive meanwhile.
    std::lock_guard<std::mutex> lock(Windows().mu);
    if (auto top = FindLocked(TopLevelOfLocked(hwnd))) host = top->host;
  }
  if (host) host->Activate();
}

// Makes hwnd the calling thread's active window and the foreground window, or deactivates the
// thread when hwnd is null. It works on the caller's own queue, so it has to run on the thread
// that owns hwnd. State is stored before the messages that announce it, and handlers may destroy
// windows or activate others, hence the repeated lookups. False means a hook's veto, a window that
// is gone or a handler that chose another one.
bool Activate(HWND hwnd, WORD how, bool from_mouse) {
  auto queue = CurrentQueue();
  HWND old = queue->active;
  if (old && !IsWindow(old)) old = queue->active = nullptr;
  HWND foreground;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    foreground = Windows().foreground;
  }
  // Being active in its own thread isn't enough to stop here: another thread's window may be the
  // foreground one.
  if (hwnd == old && (hwnd == nullptr || foreground == hwnd)) return true;
  // The hook is asked before anything changes, so a veto leaves the active and foreground windows
  // as they were.
  if (HasHooks(*queue, WH_CBT) && hwnd) {
    CBTACTIVATESTRUCT info;
    info.fMouse = from_mouse ? TRUE : FALSE;
    info.hWndActive = old;
    if (CallHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(&info))) {
      return false;  // vetoed
    }
  }
  // Another thread's window in front loses the activation there.
  if (foreground && foreground != old) {
    auto other = LookupWindow(foreground);
    if (other && !IsOwnThread(*other)) {
      RunOnOwner(other, [] {
        Activate(nullptr, WA_INACTIVE, false);
        return LRESULT{0};
      });
    }
  }
  if (hwnd) {
    auto window = LookupWindow(hwnd);
    if (!window) return false;
    bool at_top;
    {
      std::lock_guard<std::mutex> lock(Windows().mu);
      const auto& list = Windows().top_levels;
      at_top = true;
      // Looks for a visible window ahead of hwnd in the list. Windows that hwnd owns may stay
      // above it, and so may topmost ones when hwnd isn't topmost itself. With a topmost T, a
      // dialog D owned by A and then A, activating A moves nothing.
      for (HWND other : list) {
        if (other == hwnd) break;
        auto w = FindLocked(other);
        if (w && (w->style & WS_VISIBLE) && w->owner != hwnd &&
            !(w->ex_style & WS_EX_TOPMOST && !(window->ex_style & WS_EX_TOPMOST))) {
          at_top = false;
        }
      }
    }
    if (!at_top) {
      SetWindowPosOnOwner(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
  }
  queue->active = hwnd;
  PublishInput(SharedField::kActive, hwnd);
  if (old) {
    auto window = LookupWindow(old);
    if (window) {
      Send(*window, WM_NCACTIVATE, FALSE, 0);
      Send(*window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
           reinterpret_cast<LPARAM>(hwnd));
    }
  }
  if (queue->active != hwnd) return false;  // a handler activated something else
  // True only when the foreground goes from no window to some window or back, not from one window
  // to another.
  bool app_changes = (foreground == nullptr) != (hwnd == nullptr);
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    Windows().foreground = hwnd;
    if (hwnd) {
      HWND root = nullptr;
      auto window = FindLocked(hwnd);
      // Climbs the owner chain to its outermost window, which remembers hwnd for
      // GetLastActivePopup. For a dialog D owned by A, A records D; activating A itself later
      // makes it record A.
      for (auto up = window; up; up = FindLocked(up->owner))
        root = up->hwnd;
      if (auto root_window = FindLocked(root)) root_window->last_active_popup = hwnd;
    }
  }
  // The display gives the window the input focus, so its keys reach us.
  if (hwnd) ActivateHost(hwnd);
  if (app_changes) {
    // Handles are collected first and messages sent after unlocking, since a handler may call
    // functions that take this same non-recursive mutex.
    std::vector<HWND> mine;
    {
      std::lock_guard<std::mutex> lock(Windows().mu);
      for (HWND other : Windows().top_levels) {
        auto w = FindLocked(other);
        if (w && w->queue == queue) mine.push_back(other);
      }
    }
    for (HWND other : mine)
      Send(other, WM_ACTIVATEAPP, hwnd ? TRUE : FALSE, 0);
  }
  if (!hwnd) {
    if (queue->focus) {
      HWND focus = queue->focus;
      // Cleared before the message goes out, so the handler doesn't find the old focus still in
      // the queue.
      queue->focus = nullptr;
      PublishInput(SharedField::kFocus, nullptr);
      Send(focus, WM_KILLFOCUS, 0, 0);
    }
    return true;
  }
  // The handlers run above may have destroyed the window.
  auto window = LookupWindow(hwnd);
  if (!window) return false;
  Send(*window, WM_NCACTIVATE, TRUE, 0);
  Send(*window, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(hwnd) ? 1 : 0),
       reinterpret_cast<LPARAM>(old));
  return true;
}

}  // namespace platform::window_core

using namespace platform::window_core;

HWND SetFocus(HWND hwnd) {
  if (auto peer = hwnd ? AttachedPeerWindow(hwnd) : nullptr) {
    // Read before the owner thread moves the focus, because this is the value to return.
    HWND previous = GetFocus();
    RunOnOwner(peer, [hwnd] { return reinterpret_cast<LRESULT>(SetFocus(hwnd)); });
    return previous;
  }
  auto queue = CurrentQueue();
  HWND old = queue->focus;
  if (old && !IsWindow(old)) old = queue->focus = nullptr;
  if (hwnd) {
    if (!IsOwnWindow(hwnd)) return nullptr;
    if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_DISABLED) return nullptr;
  }
  if (hwnd == old) return old;
  if (HasHooks(*queue, WH_CBT) && CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd),
                                            reinterpret_cast<LPARAM>(old))) {
    return nullptr;
  }
  // The return value is the focus on entry. old is reloaded after an activation, since it names
  // the window that must get WM_KILLFOCUS.
  HWND previous = old;
  if (hwnd) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (top != queue->active) {
      if (!Activate(top, WA_ACTIVE, false)) return nullptr;
      old = queue->focus;  // activation may have moved the focus already
      if (old == hwnd) return previous;
    }
  }
  queue->focus = hwnd;
  PublishInput(SharedField::kFocus, hwnd);
  if (old) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The WM_KILLFOCUS handler may have moved the focus again, and then hwnd must not be told it has
  // it.
  if (hwnd && queue->focus == hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return previous;
}

HWND GetFocus() {
  if (HWND shared; ReadSharedInput(SharedField::kFocus, &shared)) return shared;
  auto queue = CurrentQueue();
  return IsWindow(queue->focus) ? queue->focus : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  if (auto peer = hwnd ? AttachedPeerWindow(hwnd) : nullptr) {
    HWND previous = GetActiveWindow();
    RunOnOwner(peer, [hwnd] { return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd)); });
    return previous;
  }
  auto queue = CurrentQueue();
  // Null is also returned on success when no window was active before.
  HWND old = queue->active;
  if (hwnd) {
    if (!IsOwnWindow(hwnd)) return nullptr;
    hwnd = GetAncestor(hwnd, GA_ROOT);
  }
  if (!Activate(hwnd, WA_ACTIVE, false)) return nullptr;
  return old;
}

HWND GetActiveWindow() {
  if (HWND shared; ReadSharedInput(SharedField::kActive, &shared)) return shared;
  auto queue = CurrentQueue();
  return IsWindow(queue->active) ? queue->active : nullptr;
}

namespace {
// A count, so holds can nest, and one per thread, so a hold affects only calls made on its own
// thread.
thread_local int t_foreground_holds = 0;
}  // namespace

platform::window::ForegroundHold::ForegroundHold() {
  ++t_foreground_holds;
}

platform::window::ForegroundHold::~ForegroundHold() {
  --t_foreground_holds;
}

BOOL SetForegroundWindow(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Reports success without doing anything. The test comes before the call is passed to another
  // thread, so a hold here covers other threads' windows too.
  if (t_foreground_holds > 0) return TRUE;
  if (!IsOwnThread(*window)) {
    return static_cast<BOOL>(
        RunOnOwner(window, [hwnd] { return static_cast<LRESULT>(SetForegroundWindow(hwnd)); }));
  }
  const HWND root = GetAncestor(hwnd, GA_ROOT);
  // Must be worked out before Activate, which would make both halves true. When it holds, Activate
  // returns early without reaching the display.
  const bool inFront = root == GetForegroundWindow() && root == CurrentQueue()->active;
  if (!Activate(root, WA_ACTIVE, false)) return FALSE;
  // Already in front for us, but another program's window that took no
  // focus may cover it, which only the display knows: asked again.
  if (inFront) ActivateHost(root);
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(Windows().mu);
  return Windows().foreground;
}

HWND GetLastActivePopup(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return nullptr;
  auto popup = FindLocked(window->last_active_popup);
  // The remembered popup may since have been destroyed, hidden or disabled.
  if (popup && (popup->style & WS_VISIBLE) && !(popup->style & WS_DISABLED)) return popup->hwnd;
  // Else the frontmost enabled window it owns, as a modal dialog is.
  for (HWND other : Windows().top_levels) {
    auto owned = FindLocked(other);
    if (owned && owned->owner == hwnd && (owned->style & WS_VISIBLE) &&
        !(owned->style & WS_DISABLED)) {
      return other;
    }
  }
  return hwnd;
}
