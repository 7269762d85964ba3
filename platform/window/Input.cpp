/*
 * Turns raw pointer and key events into the messages a thread retrieves, and keeps the capture,
 * mouse tracking, cursor and key state that go with them. QueueInput picks the receiving thread
 * and stores the event in its queue. Later TakeInput, on that thread, converts one event at a
 * time, and hit tests, hooks, activation and cursor messages run at that point. Apply updates the
 * key state behind GetKeyState as a message is removed, while GetAsyncKeyState reads a
 * process-wide table. Queue::input is guarded by the queue's mutex and the process-wide table by
 * Windows().mu, and messages are sent with neither held.
 */
#include "platform/window/Input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/Win32Errors.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

constexpr UINT kDoubleClickMs = 500;

// Tells whether a message range can hold input at all. If not, TakeInput leaves the raw events
// alone, so a caller waiting for something else sets off no hit tests, hooks or activation.
bool OverlapsInput(UINT filter_min, UINT filter_max) {
  if (filter_min == 0 && filter_max == 0) return true;
  // Two ranges meet when each begins no later than the other ends.
  auto overlaps = [&](UINT low, UINT high) { return filter_min <= high && filter_max >= low; };
  return overlaps(WM_NCMOUSEMOVE, WM_NCMBUTTONDBLCLK) || overlaps(WM_KEYDOWN, WM_SYSCHAR) ||
         overlaps(WM_MOUSEMOVE, WM_MOUSEWHEEL) || overlaps(WM_MOUSELEAVE, WM_MOUSELEAVE);
}

bool InFilter(const MSG& msg, HWND filter, UINT filter_min, UINT filter_max) {
  // In Win32 a window filter of -1 asks for messages without a window, and input is not among
  // them.
  if (filter == reinterpret_cast<HWND>(-1)) return false;
  if (filter && msg.hwnd != filter) return false;
  if (filter_min == 0 && filter_max == 0) return true;
  return msg.message >= filter_min && msg.message <= filter_max;
}

// Reads key_state, so the result fits the input retrieved so far and not the keys as they are
// physically held now.
WPARAM MouseKeys(const Queue& queue) {
  WPARAM keys = 0;
  if (queue.key_state[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (queue.key_state[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (queue.key_state[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (queue.key_state[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (queue.key_state[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

// Mouse keys as they will be once the pending button change is retrieved.
WPARAM MouseKeysAfter(const Queue& queue, int button_vk, bool down) {
  // Apply has not run for this press or release yet, so key_state still shows the button as it
  // was. A left press must carry MK_LBUTTON and its release must not.
  WPARAM keys = MouseKeys(queue);
  WPARAM bit = button_vk == VK_LBUTTON   ? MK_LBUTTON
               : button_vk == VK_RBUTTON ? MK_RBUTTON
                                         : MK_MBUTTON;
  // button_vk is 0 for a plain move; `bit` then has no meaning and is not used.
  if (button_vk) keys = down ? (keys | bit) : (keys & ~bit);
  return keys;
}

enum class ButtonPress { kDown, kUp };
enum class ButtonArea { kClient, kNonClient };

UINT ButtonMessage(int button, ButtonPress press, ButtonArea area) {
  UINT base = area == ButtonArea::kClient ? WM_LBUTTONDOWN : WM_NCLBUTTONDOWN;
  // Win32 numbers down, up and double click in threes for each button: button 1 going up is
  // WM_LBUTTONDOWN + 3 + 1, which is WM_RBUTTONUP.
  return base + static_cast<UINT>(button) * 3 + (press == ButtonPress::kDown ? 0 : 1);
}

struct Hit {
  HWND hwnd = nullptr;
  LRESULT code = HTNOWHERE;
};

// Win32's hit test: WM_NCHITTEST at each level, HTTRANSPARENT passes the
// point to the window below; a disabled child keeps the point for its parent.
Hit HitTest(POINT point) {
  // `hit` is the deepest window accepted so far and `level` the one whose children are tried next,
  // null for the top-levels. When no child takes the point, the last accepted window is the
  // answer.
  Hit hit;
  HWND level = nullptr;
  LPARAM lparam = MAKELPARAM(point.x, point.y);
  for (;;) {
    Hit next;
    for (HWND candidate : CandidatesAt(level, point)) {
      auto window = LookupWindow(candidate);
      // Windows of other threads are passed over, so WM_NCHITTEST goes only to windows of the
      // calling thread.
      if (!window || !IsOwnThread(*window)) continue;
      DWORD style = static_cast<DWORD>(GetWindowLongPtr(candidate, GWL_STYLE));
      if (style & WS_DISABLED) {
        if (level) return hit;  // the parent takes it
        // A disabled top-level has no parent to take the point. HTERROR tells ConvertMouse to look
        // for its modal popup.
        return Hit{candidate, HTERROR};
      }
      LRESULT code = Send(*window, WM_NCHITTEST, 0, lparam);
      if (code == HTTRANSPARENT) continue;
      next = Hit{candidate, code};
      break;
    }
    if (!next.hwnd) return hit;
    hit = next;
    // Child windows lie in the client area, so a hit on a caption or border ends the descent.
    if (hit.code != HTCLIENT) return hit;
    level = hit.hwnd;
  }
}

// Tracking ends here even if only a hover was asked for. A program must call TrackMouseEvent again
// to hear of the next leave.
void PostLeave(Queue& queue) {
  if (queue.tracking.hwnd && (queue.tracking.flags & TME_LEAVE)) {
    PostMessage(queue.tracking.hwnd, WM_MOUSELEAVE, 0, 0);
  }
  queue.tracking = Queue::Tracking{};
}

// `key` is the key_state index that Apply changes when the message is removed, or -1 for input
// that changes no key.
void Push(Queue& queue, const MSG& msg, int key, bool down, std::string text = {}) {
  queue.ready_input.push_back(Queue::ReadyInput{msg, key, down, std::move(text)});
}

HWND RootOf(HWND hwnd) {
  return GetAncestor(hwnd, GA_ROOT);
}

// The order of the steps matters: leave, disabled window, hook, activation, cursor, double click,
// and the message last. Several steps run program code that may swallow the event or destroy the
// window, and then nothing is queued.
void ConvertMouse(Queue& queue, const InputEvent& event) {
  POINT pt = event.pt;
  bool button = event.kind == InputEvent::kButtonDown || event.kind == InputEvent::kButtonUp;
  bool down = event.kind == InputEvent::kButtonDown;
  int vk = button ? ButtonVk(event.button) : 0;
  MSG msg;
  msg.pt = pt;
  msg.time = event.time;

  if (event.kind == InputEvent::kWheel) {
    // The wheel goes to the focus, or else the active window, and not to the window under the
    // pointer. Its point stays in screen coordinates.
    HWND target = queue.focus ? queue.focus : queue.active;
    if (!target) return;
    msg.hwnd = target;
    msg.message = WM_MOUSEWHEEL;
    msg.wParam = MAKEWPARAM(static_cast<int>(MouseKeys(queue)), event.wheel);
    msg.lParam = MAKELPARAM(pt.x, pt.y);
    Push(queue, msg, -1, false);
    return;
  }

  Hit hit;
  // A capture replaces the hit test: its window gets client messages wherever the pointer is, so
  // their coordinates may be negative or beyond its size.
  if (queue.capture && IsWindow(queue.capture)) {
    hit = Hit{queue.capture, HTCLIENT};
  } else {
    hit = HitTest(pt);
  }
  // Leaving the tracked window, for any other window (a child counts) or
  // for its non-client area.
  if (queue.tracking.hwnd && (hit.hwnd != queue.tracking.hwnd || hit.code != HTCLIENT)) {
    PostLeave(queue);
  }
  // TrackMouseEvent compares with this. Over a non-client area it is null, so asking for a leave
  // there gets one at once.
  queue.mouse_over = hit.code == HTCLIENT ? hit.hwnd : nullptr;
  if (!hit.hwnd) return;
  auto window = LookupWindow(hit.hwnd);
  if (!window) return;

  if (hit.code == HTERROR) {
    // A click on a disabled top-level brings up its modal popup instead.
    if (down) {
      HWND popup = GetLastActivePopup(hit.hwnd);
      if (popup && popup != hit.hwnd && IsWindowEnabled(popup))
        Activate(popup, WA_CLICKACTIVE, true);
    }
    Send(*window, WM_SETCURSOR, reinterpret_cast<WPARAM>(hit.hwnd),
         MAKELPARAM(
             static_cast<int>(HTERROR),
             down ? ButtonMessage(event.button, ButtonPress::kDown, ButtonArea::kClient) : 0));
    return;
  }

  bool client = hit.code == HTCLIENT;
  UINT message = button ? ButtonMessage(event.button, down ? ButtonPress::kDown : ButtonPress::kUp,
                                        client ? ButtonArea::kClient : ButtonArea::kNonClient)
                        : (client ? WM_MOUSEMOVE : WM_NCMOUSEMOVE);
  if (HasHooks(queue, WH_MOUSE)) {
    MOUSEHOOKSTRUCT info;
    info.pt = pt;
    info.hwnd = hit.hwnd;
    info.wHitTestCode = static_cast<UINT>(hit.code);
    // A nonzero answer swallows the event before it can activate a window, set the cursor or count
    // as a click.
    if (CallHooks(WH_MOUSE, HC_ACTION, message, reinterpret_cast<LPARAM>(&info))) return;
  }

  if (down && !queue.capture) {
    HWND top = RootOf(hit.hwnd);
    // Only a press in a top-level that is not yet active asks about activation; the pressed
    // window, which may be a child, gives the answer.
    if (top && top != queue.active) {
      LRESULT answer = Send(*window, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                            MAKELPARAM(static_cast<int>(hit.code), message));
      // An answer of 0 counts as MA_ACTIVATE.
      if (answer == MA_ACTIVATE || answer == MA_ACTIVATEANDEAT || answer == 0) {
        DWORD ex_style = static_cast<DWORD>(GetWindowLongPtr(top, GWL_EXSTYLE));
        if (!(ex_style & WS_EX_NOACTIVATE)) Activate(top, WA_CLICKACTIVE, true);
      }
      // The two "eat" answers drop the press once activation is settled. MA_NOACTIVATE goes on, so
      // the press arrives without activating.
      if (answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT) return;
      // The handler or the activation may have destroyed the window, and then no message may be
      // queued for it.
      if (!window->alive) return;
    }
  }
  if (!queue.capture) {
    Send(*window, WM_SETCURSOR, reinterpret_cast<WPARAM>(hit.hwnd),
         MAKELPARAM(static_cast<int>(hit.code), message));
    if (!window->alive) return;
  }

  // Double clicks: same window and button, within the time and 4x4 pixels.
  if (down) {
    UINT dbl_class = window->window_class->style & CS_DBLCLKS;
    auto& last = queue.last_click;
    // After a press at (100, 100), one at (102, 98) is near and one at (103, 100) is not.
    bool near = std::abs(pt.x - last.pt.x) <= 2 && std::abs(pt.y - last.pt.y) <= 2;
    bool in_time = event.time - last.time <= kDoubleClickMs;
    // was_double keeps a third quick press from being a double click again: four fast presses give
    // down, double, down, double. Non-client areas get double clicks even without CS_DBLCLKS.
    bool is_double = !last.was_double && last.hwnd == hit.hwnd && last.message == message && near &&
                     in_time && (dbl_class || !client);
    // Stored before the message becomes a double click, so the next press is compared with a plain
    // down message.
    last = Queue::LastClick{hit.hwnd, message, event.time, pt, is_double};
    // Two above the down message is the double click: WM_LBUTTONDOWN + 2 is WM_LBUTTONDBLCLK.
    if (is_double) message += 2;
  }

  msg.hwnd = hit.hwnd;
  msg.message = message;
  if (client) {
    POINT local = pt;
    ScreenToClient(hit.hwnd, &local);
    msg.wParam = MouseKeysAfter(queue, vk, down);
    msg.lParam = MAKELPARAM(local.x, local.y);
  } else {
    msg.wParam = static_cast<WPARAM>(hit.code);
    msg.lParam = MAKELPARAM(pt.x, pt.y);
  }
  Push(queue, msg, vk ? vk : -1, down);

  // Moving more than 2 pixels from the anchor starts the hover time again; smaller jitter lets it
  // run on.
  if (client && queue.tracking.hwnd == hit.hwnd && (queue.tracking.flags & TME_HOVER) &&
      (std::abs(pt.x - queue.tracking.anchor.x) > 2 ||
       std::abs(pt.y - queue.tracking.anchor.y) > 2)) {
    queue.tracking.anchor = pt;
    queue.tracking.hover_due = Now() + std::chrono::milliseconds(queue.tracking.hover_ms);
  }
}

// Builds the lParam of a key message: repeat count 1, scan code in bits 16 to 23, extended key in
// 24, Alt in 29, previously down in 30, release in 31. Without Alt, the first press of scan code
// 0x1E gives 0x001E0001 and its release 0xC01E0001.
LPARAM KeyBits(const Queue& queue, const InputEvent& event, bool alt) {
  bool down = event.kind == InputEvent::kKeyDown;
  bool was_down = (queue.key_state[event.vk & 0xFF] & 0x80) != 0;
  DWORD bits = 1 | ((event.scan & 0xFF) << 16);
  switch (event.vk) {
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      bits |= 1u << 24;
      break;
    default:
      break;
  }
  if (alt) bits |= 1u << 29;
  if (!down || was_down) bits |= 1u << 30;
  if (!down) bits |= 1u << 31;
  // The step through int32_t sign-extends a release, whose bit 31 is set, where LPARAM is 64 bits
  // wide.
  return static_cast<LPARAM>(static_cast<int32_t>(bits));
}

void ConvertKey(Queue& queue, const InputEvent& event) {
  bool down = event.kind == InputEvent::kKeyDown;
  // key_state does not show an Alt press until it is retrieved, so the press is counted here and
  // comes out as WM_SYSKEYDOWN.
  bool alt = (queue.key_state[VK_MENU] & 0x80) || (event.vk == VK_MENU && down);
  bool ctrl = (queue.key_state[VK_CONTROL] & 0x80) != 0;
  HWND target = queue.focus;
  // Ctrl with Alt gives plain key messages, which keeps characters typed with AltGr from being
  // taken for menu keys.
  bool sys = alt && !ctrl;
  if (!target) {
    target = queue.active;
    // Without a focus the keys go to the active window as system keys, as on Win32, even with Alt
    // up.
    sys = true;
  }
  if (!target) {
    // A key let go while no window of ours takes keys (Alt after Alt+F4
    // closed the last one) must not stay down for this thread.
    if (!down) queue.key_state[event.vk & 0xFF] &= ~0x80;
    return;
  }
  LPARAM bits = KeyBits(queue, event, alt && !ctrl);
  if (HasHooks(queue, WH_KEYBOARD) && CallHooks(WH_KEYBOARD, HC_ACTION, event.vk, bits)) return;
  MSG msg;
  msg.hwnd = target;
  msg.message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  msg.wParam = event.vk;
  msg.lParam = bits;
  msg.time = event.time;
  msg.pt = Windows().cursor;
  Push(queue, msg, static_cast<int>(event.vk & 0xFF), down, down ? event.text : std::string());
}

void DeactivateForOtherApplication(Queue& queue) {
  if (queue.active) Activate(nullptr, WA_INACTIVE, false);
  std::lock_guard<std::mutex> lock(Windows().mu);
  // With no foreground window, QueueInput finds no target for key events until one is set again.
  Windows().foreground = nullptr;
}

void Convert(Queue& queue, const InputEvent& event) {
  switch (event.kind) {
    case InputEvent::kKeyDown:
    case InputEvent::kKeyUp:
      ConvertKey(queue, event);
      return;
    case InputEvent::kLeave:
      queue.mouse_over = nullptr;
      if (queue.tracking.hwnd) PostLeave(queue);
      return;
    case InputEvent::kOtherApplication:
      DeactivateForOtherApplication(queue);
      return;
    case InputEvent::kDrop:
      DeliverDrop(event.pt, event.paths);
      return;
    default:
      ConvertMouse(queue, event);
      return;
  }
}

// Runs on removal and not on a peek, so GetKeyState fits the message being handled even when more
// input is waiting.
void Apply(Queue& queue, const Queue::ReadyInput& input) {
  if (input.key >= 0) {
    BYTE& state = queue.key_state[input.key];
    if (input.down) {
      // Starting from 0x00, a press gives 0x81, its release 0x01, the next press 0x80 and its
      // release 0x00. Auto-repeat finds 0x80 set and does not flip the bit.
      if (!(state & 0x80)) state ^= 0x01;  // the toggle bit flips on each press
      state |= 0x80;
    } else {
      state &= ~0x80;
    }
    if (input.key == VK_LBUTTON || input.key == VK_RBUTTON || input.key == VK_MBUTTON) return;
  }
  if (input.msg.message == WM_KEYDOWN || input.msg.message == WM_SYSKEYDOWN) {
    queue.key_message = input.msg;
    queue.key_text = input.text;
  }
}

}  // namespace

void SetAsyncKey(UINT vk, bool down) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto& key = Windows().async_keys[vk & 0xFF];
  key = down ? (key | 0x80) : (key & ~0x80);
}

// Button numbers other than 0 and 1 count as the middle button.
int ButtonVk(int button) {
  return button == 0 ? VK_LBUTTON : button == 1 ? VK_RBUTTON : VK_MBUTTON;
}

// Looks through the converted messages first, then converts one raw event and looks again, because
// an event may yield no message or one outside the filter. Messages that do not match stay in
// ready_input, in order, for a later call.
bool TakeInput(Queue& queue, MSG* out, HWND filter, UINT filter_min, UINT filter_max, bool remove) {
  if (!OverlapsInput(filter_min, filter_max)) return false;
  for (;;) {
    for (auto it = queue.ready_input.begin(); it != queue.ready_input.end(); ++it) {
      if (!InFilter(it->msg, filter, filter_min, filter_max)) continue;
      *out = it->msg;
      if (remove) {
        // Moved out first, as the erase makes `it` invalid and Apply still needs the entry.
        Queue::ReadyInput taken = std::move(*it);
        queue.ready_input.erase(it);
        Apply(queue, taken);
      }
      return true;
    }
    // The event is popped under the lock but converted without it: Convert runs program code,
    // which may queue input or fetch messages and would then need the same mutex.
    InputEvent event;
    {
      std::lock_guard<std::mutex> lock(queue.mu);
      if (queue.input.empty()) return false;
      event = queue.input.front();
      queue.input.pop_front();
    }
    Convert(queue, event);
  }
}

bool HoverDue(Queue& queue, MSG* out, bool remove, int* wait_ms) {
  auto& tracking = queue.tracking;
  if (!tracking.hwnd || !(tracking.flags & TME_HOVER)) return false;
  auto left = tracking.hover_due - Now();
  if (left > Clock::duration::zero()) {
    // Rounded up, so the wait does not end just short of the due time: 0.3 ms left becomes 1.
    // Under the test clock real waiting brings the hover no nearer, so no time is given.
    if (wait_ms && !platform::UsingTestClock()) {
      *wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    return false;
  }
  POINT local = Windows().cursor;
  ScreenToClient(tracking.hwnd, &local);
  *out = MSG{};
  out->hwnd = tracking.hwnd;
  out->message = WM_MOUSEHOVER;
  out->wParam = MouseKeys(queue);
  out->lParam = MAKELPARAM(local.x, local.y);
  out->time = TickCount();
  // A hover comes once for each request. Peeking leaves it due, and a leave request stays in
  // force.
  if (remove) tracking.flags &= ~TME_HOVER;
  return true;
}

// Drops the queued input and pointer memory of a window. Active, focus and capture are cleared
// only when it is destroyed; otherwise they are left alone.
void ForgetWindowInput(Queue& queue, HWND hwnd, bool destroyed) {
  queue.ready_input.erase(
      std::remove_if(queue.ready_input.begin(), queue.ready_input.end(),
                     [hwnd](const Queue::ReadyInput& input) { return input.msg.hwnd == hwnd; }),
      queue.ready_input.end());
  if (queue.tracking.hwnd == hwnd) PostLeave(queue);
  if (queue.mouse_over == hwnd) queue.mouse_over = nullptr;
  if (queue.last_click.hwnd == hwnd) queue.last_click = Queue::LastClick{};
  if (!destroyed) return;
  if (queue.active == hwnd) queue.active = nullptr;
  if (queue.focus == hwnd) queue.focus = nullptr;
  if (queue.capture == hwnd) {
    queue.capture = nullptr;
    std::lock_guard<std::mutex> lock(Windows().mu);
    // The process-wide capture may already belong to another window, so it is cleared only if it
    // still names this one.
    if (Windows().capture == hwnd) Windows().capture = nullptr;
  }
}

// `*handled` starts as true and only the default case takes it back, so the caller can tell an
// answer of 0 from a message not dealt with here.
LRESULT DefaultInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_MOUSEACTIVATE: {
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        if (parent) {
          // The parent is asked first and its nonzero answer wins, so a container can refuse
          // activation for a press on its child. 0 falls back to MA_ACTIVATE.
          LRESULT answer = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
          if (answer) return answer;
        }
      }
      return MA_ACTIVATE;
    }
    case WM_SETCURSOR: {
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        // A parent that answers nonzero has chosen the cursor, and the child's class cursor is not
        // set.
        if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      }
      // Hit codes can be negative, HTERROR being -2. Without the SHORT it would read as 65534 and
      // miss the test below.
      LRESULT code = static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (code == HTCLIENT) {
        auto window = LookupWindow(hwnd);
        if (window && window->window_class->cursor) {
          SetCursor(window->window_class->cursor);
          return TRUE;
        }
        return FALSE;
      }
      if (code >= HTLEFT && code <= HTBOTTOMRIGHT) {
        // In hit code order from HTLEFT (10) to HTBOTTOMRIGHT (17): HTTOPLEFT is 13, so index 3,
        // the NWSE cursor.
        static const char* const kSizeCursors[] = {IDC_SIZEWE,   IDC_SIZEWE,   IDC_SIZENS,
                                                   IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENS,
                                                   IDC_SIZENESW, IDC_SIZENWSE};
        SetCursor(platform::SystemCursor(kSizeCursors[code - HTLEFT]));
        return TRUE;
      }
      if (code != HTERROR) SetCursor(platform::SystemCursor(IDC_ARROW));
      return FALSE;
    }
    case WM_ACTIVATE:
      // A minimized window takes no focus when it is activated.
      if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEWHEEL: {
      if (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) {
        HWND parent = GetParent(hwnd);
        // Climbs from child to parent until a window handles the wheel or a window without
        // WS_CHILD is reached.
        if (parent) return SendMessage(parent, message, wParam, lParam);
      }
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Bit 29 says Alt is down. It must be tested, because a plain F4 also arrives as
      // WM_SYSKEYDOWN when no window has the focus.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        SendMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_NCLBUTTONDOWN: {
      LRESULT code = static_cast<LRESULT>(wParam);
      if (code == HTCAPTION) {
        SendMessage(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      } else if (code >= HTLEFT && code <= HTBOTTOMRIGHT) {
        // SC_SIZE carries the edge as WMSZ_LEFT (1) .. WMSZ_BOTTOMRIGHT (8).
        SendMessage(hwnd, WM_SYSCOMMAND, SC_SIZE + static_cast<WPARAM>(code - HTLEFT + 1), lParam);
      }
      return 0;
    }
    case WM_SYSCOMMAND: {
      // The low four bits carry a hit code or an edge and are masked off: SC_MOVE | HTCAPTION is
      // 0xF012 and gives 0xF010.
      WPARAM command = wParam & 0xFFF0;
      HWND root = GetAncestor(hwnd, GA_ROOT);
      switch (command) {
        case SC_CLOSE:
          SendMessage(hwnd, WM_CLOSE, 0, 0);
          return 0;
        case SC_MINIMIZE:
          ShowWindow(root, SW_MINIMIZE);
          return 0;
        case SC_MAXIMIZE:
          ShowWindow(root, SW_MAXIMIZE);
          return 0;
        case SC_RESTORE:
          ShowWindow(root, SW_RESTORE);
          return 0;
        case SC_MOVE:
        case SC_SIZE: {
          // lParam is the screen point of the press that started it.
          POINT start{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
          // An lParam of 0 is taken as no point given, and the loop starts from the cursor.
          if (!lParam) GetCursorPos(&start);
          RunMoveSizeLoop(hwnd, command == SC_MOVE ? 0 : static_cast<int>(wParam & 0x0F), start);
          return 0;
        }
        default:
          return 0;
      }
    }
    default:
      *handled = false;
      return 0;
  }
}

// Pointer events go to the capture, or else to the topmost visible top-level whose shape holds the
// point; other events go to the foreground window. The queue is chosen under Windows().mu and
// filled after that lock is released.
void QueueInput(const InputEvent& event, bool pointer) {
  std::shared_ptr<Queue> queue;
  std::shared_ptr<Queue> left_behind;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto& table = Windows();
    HWND target = nullptr;
    if (pointer) {
      table.cursor = event.pt;
      target = table.capture;
      if (!target) {
        for (HWND hwnd : table.top_levels) {
          auto window = FindLocked(hwnd);
          if (window && (window->style & WS_VISIBLE) && HitsShapeLocked(*window, event.pt)) {
            target = hwnd;
            break;
          }
        }
      }
    } else {
      target = table.foreground;
    }
    // This event goes to the thread losing the foreground, even if it came in as a pointer event.
    if (event.kind == InputEvent::kOtherApplication) target = table.foreground;
    auto window = FindLocked(target);
    if (window) queue = window->queue;
    // Nothing under the pointer: the thread that had it last may have
    // taken the capture meanwhile, so the event goes there.
    if (!queue && pointer && table.last_mouse_thread) {
      queue = QueueOfThread(table.last_mouse_thread);
    }
    if (pointer) {
      DWORD thread = queue ? queue->thread_id : 0;
      // The pointer went to another thread's window or to none of ours. The old thread would hear
      // no more of it, so it gets a leave event to end its tracking.
      if (table.last_mouse_thread && table.last_mouse_thread != thread) {
        left_behind = QueueOfThread(table.last_mouse_thread);
      }
      table.last_mouse_thread = thread;
    }
  }
  if (left_behind) {
    InputEvent leave;
    leave.kind = InputEvent::kLeave;
    std::lock_guard<std::mutex> lock(left_behind->mu);
    left_behind->input.push_back(leave);
  }
  if (left_behind) left_behind->Wake();
  if (!queue) return;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    // Moves with the same buttons held coalesce.
    if (event.kind == InputEvent::kMove && !queue->input.empty() &&
        queue->input.back().kind == InputEvent::kMove) {
      // Only the last entry is replaced, so a press keeps its place: move, down, move stays three
      // events.
      queue->input.back() = event;
    } else {
      queue->input.push_back(event);
    }
  }
  queue->Wake();
}

}  // namespace platform::window_core

using namespace platform::window_core;

HWND SetCapture(HWND hwnd) {
  if (auto peer = hwnd ? AttachedPeerWindow(hwnd) : nullptr) {
    HWND previous = GetCapture();
    // The capture is kept in the owner's queue, so for a window of an attached thread the call is
    // repeated over there.
    RunOnOwner(peer, [hwnd] { return reinterpret_cast<LRESULT>(SetCapture(hwnd)); });
    return previous;
  }
  // An attached thread holding the capture loses it first.
  if (HWND shared; hwnd && ReadSharedInput(SharedField::kCapture, &shared) && shared) {
    if (auto holder = AttachedPeerWindow(shared))
      RunOnOwner(holder, [] { return static_cast<LRESULT>(ReleaseCapture()); });
  }
  auto queue = CurrentQueue();
  HWND old = queue->capture;
  if (hwnd) {
    if (!IsOwnWindow(hwnd)) return nullptr;
  }
  // Setting the same window again changes nothing and sends no WM_CAPTURECHANGED.
  if (old == hwnd) return old;
  queue->capture = hwnd;
  PublishInput(SharedField::kCapture, hwnd);
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    // QueueInput reads this copy, from whichever thread delivers the event, to send the pointer to
    // the capturing window.
    Windows().capture = hwnd;
  }
  // The display sends the pointer to the capture even outside our windows.
  if (auto host = HostOf(hwnd)) host->GrabPointer(true);
  // Sent after the queue, the shared state and the table all name the new window, so a handler
  // that asks for the capture sees it.
  if (old && IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  auto queue = CurrentQueue();
  HWND old = queue->capture;
  if (!old) {
    // The capture of an attached thread is the caller's to release too.
    if (HWND shared; ReadSharedInput(SharedField::kCapture, &shared) && shared) {
      if (auto holder = AttachedPeerWindow(shared))
        RunOnOwner(holder, [] { return static_cast<LRESULT>(ReleaseCapture()); });
    }
    return TRUE;
  }
  // Cleared before WM_CAPTURECHANGED is sent, so a handler that calls ReleaseCapture again does
  // not release the same capture twice.
  queue->capture = nullptr;
  PublishInput(SharedField::kCapture, nullptr);
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    if (Windows().capture == old) Windows().capture = nullptr;
  }
  if (auto host = HostOf(old)) host->GrabPointer(false);
  if (IsWindow(old)) Send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  if (HWND shared; ReadSharedInput(SharedField::kCapture, &shared)) return shared;
  auto queue = CurrentQueue();
  // A handle that died while holding the capture reads as no capture.
  return IsWindow(queue->capture) ? queue->capture : nullptr;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
  if (!track || track->cbSize != sizeof(TRACKMOUSEEVENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto queue = CurrentQueue();
  auto& tracking = queue->tracking;
  if (track->dwFlags & TME_QUERY) {
    track->dwFlags = tracking.flags;
    track->hwndTrack = tracking.hwnd;
    track->dwHoverTime = tracking.hover_ms;
    return TRUE;
  }
  if (!IsOwnWindow(track->hwndTrack)) return FALSE;
  DWORD flags = track->dwFlags & (TME_HOVER | TME_LEAVE);
  if (track->dwFlags & TME_CANCEL) {
    if (tracking.hwnd == track->hwndTrack) {
      // Removes only the named requests, so cancelling a hover keeps a leave; tracking ends when
      // none is left.
      tracking.flags &= ~flags;
      if (!tracking.flags) tracking = Queue::Tracking{};
    }
    return TRUE;
  }
  if (queue->mouse_over != track->hwndTrack) {
    // Not under the pointer: the leave is due at once, as on Win32.
    if (flags & TME_LEAVE) PostMessage(track->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  // One window is tracked per thread, so a new window replaces the old one. For the same window
  // the flags add up, and a hover request keeps an earlier leave.
  if (tracking.hwnd != track->hwndTrack) tracking = Queue::Tracking{};
  tracking.hwnd = track->hwndTrack;
  tracking.flags |= flags;
  if (flags & TME_HOVER) {
    // HOVER_DEFAULT stands for 400 ms here.
    tracking.hover_ms = track->dwHoverTime == HOVER_DEFAULT ? 400 : track->dwHoverTime;
    std::lock_guard<std::mutex> lock(Windows().mu);
    tracking.anchor = Windows().cursor;
    tracking.hover_due = Now() + std::chrono::milliseconds(tracking.hover_ms);
  }
  return TRUE;
}

// Gives the state as of the input last retrieved by this thread. The down bit moves to bit 15,
// making the SHORT negative, and the toggle stays in bit 0: 0x81 becomes 0x8001.
SHORT GetKeyState(int vk) {
  BYTE state = CurrentQueue()->key_state[vk & 0xFF];
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

// Gives only the down bit, with no toggle and no "pressed since the last call" bit.
SHORT GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  return (Windows().async_keys[vk & 0xFF] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  std::lock_guard<std::mutex> lock(Windows().mu);
  *point = Windows().cursor;
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto queue = CurrentQueue();
  HCURSOR old = queue->cursor;
  queue->cursor = cursor;
  if (cursor != old) {
    // The connection is told only of a change. Without one for this thread the cursor is still
    // remembered, so GetCursor works.
    if (auto* connection = platform::Backend().ForThread()) connection->SetCursor(cursor);
  }
  return old;
}

HCURSOR GetCursor() {
  return CurrentQueue()->cursor;
}

HCURSOR platform::SystemCursor(const char* name) {
  // The name is an integer id cast to a pointer and must not be read as a string. IDC_ARROW is
  // 32512 (0x7F00), which gives the handle 0x7F007F00.
  auto id = reinterpret_cast<uintptr_t>(name);
  if (id < 32512 || id > 32651) return nullptr;
  // System cursors are stable, distinct handles that only compare.
  return reinterpret_cast<HCURSOR>(0x7F000000 + id);
}

UINT GetDoubleClickTime() {
  return kDoubleClickMs;
}

DWORD GetTickCount() {
  return TickCount();
}

DWORD GetMessageTime() {
  return CurrentQueue()->message_time;
}
