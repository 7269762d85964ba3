/*
 * Turns pointer movement over registered tools into showing, replacing and hiding one small popup
 * per tooltip window. Mouse messages arrive through SubclassProc or as TTM_RELAYEVENT; Relay and
 * PointerAt turn them into timers, and OnTimer later calls Show, which fetches the text, sizes and
 * places the window and announces it. Tools are known by their index in one vector, and hover,
 * shown and quiet hold such indexes, so removing a tool must renumber them. Notifications run the
 * tool window's code, which may destroy the tooltip, so Show and Refit look the state up again
 * before going on.
 */
#include "platform/controls/ToolTip.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/controls/ControlSupport.h"
#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRect.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Monitors.h"
#include "platform/window/Painting.h"

namespace platform::controls {

namespace {

// The three timers run on the tooltip's own window, so their ids must differ: one shows a tip
// after the delay, one ends its display time and one polls whether the pointer has gone.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kAutoPopTimer = 2;
constexpr UINT_PTR kLeaveTimer = 3;
// The poll catches a pointer that leaves a shown tip's tool without a message, for example into a
// window that relays nothing.
constexpr UINT kLeaveCheckMs = 100;
constexpr int kCursorHeight = 20;  // the tip sits this far below the pointer
// Space between the one-pixel frame and the text; Measure and Paint both use it and must agree, or
// text is cut off.
constexpr int kMarginX = 4;
constexpr int kMarginY = 2;
constexpr size_t kCopyLimit = 80;

// One registered tool. The pair hwnd and id identifies it, as FindTool compares nothing else.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  std::string text;
  // Set when the owner gave LPSTR_TEXTCALLBACK; text is then empty and TextOf asks the owner
  // instead.
  bool callback = false;
  LPARAM lParam = 0;

  // With TTF_IDISHWND the tool is the window stored in id, while hwnd remains the window that
  // receives the notifications.
  HWND Window() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : hwnd; }
};

// State of one tooltip window, attached at WM_NCCREATE and detached at WM_NCDESTROY.
struct ToolTip {
  HWND hwnd = nullptr;
  DWORD style = 0;
  std::vector<Tool> tools;
  bool active = true;
  // The three delays are in milliseconds; WM_NCCREATE replaces these values with ones derived from
  // the double-click time.
  UINT initial = 500;
  UINT autopop = 5000;
  UINT reshow = 100;
  // Negative means a single line of any width; zero or more turns on word wrapping.
  int max_width = -1;
  HFONT font = nullptr;
  COLORREF background = 0;
  COLORREF foreground = 0;
  bool custom_colours = false;

  // The tool under the pointer as last seen, the one shown, and one that
  // must not show again until the pointer leaves it.
  int hover = -1;
  int shown = -1;
  int quiet = -1;
  // Starts far off any screen so that the first real move counts as movement.
  POINT last_point{-100000, -100000};
  // The text Paint draws. It is kept apart from the tool so that repainting never has to ask the
  // owner of a callback tool.
  std::string shown_text;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, which is how callers notice that a notification
// destroyed the tooltip.
ToolTip* From(HWND hwnd) {
  return StateOf<ToolTip>(hwnd);
}

// ---- Subclassing tool windows (TTF_SUBCLASS) ----

struct Subclass {
  // The procedure found when the window was first watched; SubclassProc hands every message on to
  // it.
  WNDPROC previous = nullptr;
  // Several tooltips may have tools in the same window, and each of them gets the relayed
  // messages.
  std::vector<HWND> tooltips;
};

// Tool windows may belong to any UI thread.
std::mutex& SubclassesMutex() {
  // Allocated once and never freed, so the mutex stays usable while static objects are destroyed
  // at exit.
  static auto* mu = new std::mutex;
  return *mu;
}

// Holds one entry per subclassed window. Touch it only while holding SubclassesMutex.
std::map<HWND, Subclass>& Subclasses() {
  static auto* map = new std::map<HWND, Subclass>;
  return *map;
}

// Copies what it needs under the lock and releases it before sending anything. Relayed messages
// can lead to owner code that adds or deletes tools, and Watch and Unwatch take the same
// non-recursive mutex, so holding it here would deadlock.
LRESULT SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous;
  std::vector<HWND> tooltips;
  {
    std::lock_guard<std::mutex> lock(SubclassesMutex());
    auto it = Subclasses().find(hwnd);
    if (it == Subclasses().end()) return DefWindowProc(hwnd, message, wParam, lParam);
    previous = it->second.previous;
    tooltips = it->second.tooltips;
    // Erased with the window's last message, so a later window that gets the same handle value
    // does not inherit this entry.
    if (message == WM_NCDESTROY) Subclasses().erase(it);
  }
  // The range covers client-area moves, buttons and the vertical wheel; WM_MOUSELEAVE has a number
  // outside it and needs its own test.
  if ((message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL) || message == WM_MOUSELEAVE) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetMessageTime();
    // pt is in screen coordinates, while lParam stays relative to the client area of hwnd, which
    // is what Relay reads.
    GetCursorPos(&msg.pt);
    // Tooltips hear of the event before the window's own procedure does, so a press hides the tip
    // before the click is acted on.
    for (HWND tip : tooltips)
      SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
  }
  // Put back only while this procedure is still the outermost one; otherwise the swap would cut
  // out whoever subclassed later.
  if (message == WM_NCDESTROY &&
      GetWindowLongPtr(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassProc)) {
    SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  }
  // Uses the copy, because at WM_NCDESTROY the map entry is already gone.
  return CallWindowProc(previous, hwnd, message, wParam, lParam);
}

// Makes `window` relay its mouse messages to `tip`. Repeating the call for the same pair changes
// nothing.
void Watch(HWND tip, HWND window) {
  if (!IsWindow(window)) return;
  std::lock_guard<std::mutex> lock(SubclassesMutex());
  auto& map = Subclasses();
  auto it = map.find(window);
  if (it == map.end()) {
    Subclass entry;
    // The swap happens with the lock held, so a message arriving on another thread waits in
    // SubclassProc until the entry exists instead of finding none.
    entry.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
    it = map.emplace(window, entry).first;
  }
  auto& tips = it->second.tooltips;
  // Listed once even if the tooltip has several tools in this window; a second listing would relay
  // each event twice.
  if (std::find(tips.begin(), tips.end(), tip) == tips.end()) tips.push_back(tip);
}

// Stops watching `window` for `tip` unless another of its tools still needs
// it; the procedure goes back only if nobody subclassed after us.
void Unwatch(ToolTip& tip, HWND window) {
  // The tool being dropped must already be out of the list, or it would count as still needing the
  // window. TTM_DELTOOL and WM_DESTROY both remove tools first.
  for (const Tool& tool : tip.tools) {
    if ((tool.flags & TTF_SUBCLASS) && tool.Window() == window) return;
  }
  std::lock_guard<std::mutex> lock(SubclassesMutex());
  auto& map = Subclasses();
  auto it = map.find(window);
  if (it == map.end()) return;
  auto& tips = it->second.tooltips;
  tips.erase(std::remove(tips.begin(), tips.end(), tip.hwnd), tips.end());
  if (!tips.empty()) return;
  // If someone else has subclassed since, the entry stays with an empty tooltip list, because
  // SubclassProc is still called through their chain and needs `previous`.
  if (GetWindowLongPtr(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SubclassProc)) {
    SetWindowLongPtr(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previous));
    map.erase(it);
  }
}

// ---- Tools ----

void SetText(Tool& tool, const char* text) {
  // LPSTR_TEXTCALLBACK is a marker value, not a readable string, so it is tested before the
  // pointer is used as text.
  tool.callback = text == LPSTR_TEXTCALLBACK;
  // Null and resource ids become an empty text, and Show displays nothing for an empty text.
  tool.text = (!text || tool.callback || IS_INTRESOURCE(text)) ? "" : text;
}

// Copies the text, so the caller's string need not outlive the message.
Tool FromInfo(const TOOLINFO& info) {
  Tool tool;
  tool.flags = info.uFlags;
  tool.hwnd = info.hwnd;
  tool.id = info.uId;
  tool.rect = info.rect;
  tool.lParam = info.lParam;
  SetText(tool, info.lpszText);
  return tool;
}

// Returns the first match, or -1. A null info also gives -1, so callers may read info once they
// have checked the index.
int FindTool(const ToolTip& tip, const TOOLINFO* info) {
  if (!info) return -1;
  for (size_t i = 0; i < tip.tools.size(); ++i) {
    if (tip.tools[i].hwnd == info->hwnd && tip.tools[i].id == info->uId) return static_cast<int>(i);
  }
  return -1;
}

void ToInfo(const Tool& tool, TOOLINFO* info) {
  info->uFlags = tool.flags;
  info->hwnd = tool.hwnd;
  info->uId = tool.id;
  info->rect = tool.rect;
  info->lParam = tool.lParam;
  // A callback tool changes the pointer itself; for other tools the caller must have pointed
  // lpszText at a buffer, which is filled.
  if (tool.callback) {
    info->lpszText = LPSTR_TEXTCALLBACK;
  } else {
    CopyText(tool.text, info->lpszText, static_cast<int>(kCopyLimit));
  }
}

// The tool under a point in `window`'s client coordinates.
int ToolAt(const ToolTip& tip, HWND window, POINT point) {
  // Tools are tried in the order they were added, so the earlier one wins where rectangles
  // overlap.
  for (size_t i = 0; i < tip.tools.size(); ++i) {
    const Tool& tool = tip.tools[i];
    if (tool.Window() != window) continue;
    if (tool.flags & TTF_IDISHWND) return static_cast<int>(i);
    const RECT& r = tool.rect;
    // Right and bottom edges are outside: a tool from 10 to 20 contains 10 and 19 but not 20, so
    // adjoining tools never both match.
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The tool under the pointer now, from the window under it.
int ToolUnderCursor(const ToolTip& tip) {
  // Asks for the live position instead of using the last relayed one, so it also notices when
  // another window now covers the tool.
  POINT cursor;
  GetCursorPos(&cursor);
  HWND window = WindowFromPoint(cursor);
  if (!window) return -1;
  POINT client = cursor;
  ScreenToClient(window, &client);
  return ToolAt(tip, window, client);
}

// Tells the tool's window; false when it destroyed the tooltip meanwhile,
// so the caller must not touch `tip` again.
bool NotifyTool(ToolTip& tip, const Tool& tool, UINT code, NMHDR* header) {
  // Copied first, because `tip` may be freed by the time SendMessage returns.
  HWND self = tip.hwnd;
  header->hwndFrom = self;
  header->idFrom = tool.id;
  header->code = code;
  SendMessage(tool.hwnd, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(header));
  return From(self) != nullptr;
}

// Gives the stored text or asks the owner with TTN_GETDISPINFO. An empty result can also mean that
// the tooltip is gone, so callers check From() before touching `tip`.
std::string TextOf(ToolTip& tip, int index) {
  Tool& tool = tip.tools[index];
  if (!tool.callback) return tool.text;
  NMTTDISPINFO info;
  // The owner may either fill this built-in buffer or point lpszText at a string of its own; both
  // are handled below.
  info.lpszText = info.szText;
  info.uFlags = tool.flags;
  info.lParam = tool.lParam;
  if (!NotifyTool(tip, tool, TTN_GETDISPINFO, &info.hdr)) return {};
  // The owner may have removed tools while answering, which also makes the reference `tool`
  // unreliable; from here on the tool is reached by index only.
  if (index >= static_cast<int>(tip.tools.size())) return {};
  std::string text;
  if (info.lpszText == info.szText) {
    // Bounded by the buffer size, since an owner may fill it completely and leave no terminator.
    text.assign(info.szText, strnlen(info.szText, sizeof info.szText));
  } else if (info.lpszText && info.lpszText != LPSTR_TEXTCALLBACK &&
             !IS_INTRESOURCE(info.lpszText)) {
    text = info.lpszText;
  }
  // The owner asks for its answer to be kept. SetText clears the callback mark, so later tips use
  // the stored text without asking.
  if (info.uFlags & TTF_DI_SETITEM) SetText(tip.tools[index], text.c_str());
  return text;
}

// ---- Showing and hiding ----

UINT DrawFormat(const ToolTip& tip) {
  // Shared by Measure and Paint, so lines break in the drawn tip exactly where they did when it
  // was measured.
  UINT format = DT_LEFT | DT_TOP | ((tip.style & TTS_NOPREFIX) ? DT_NOPREFIX : 0);
  return format | (tip.max_width >= 0 ? DT_WORDBREAK : DT_SINGLELINE);
}

// The size of the tip window for its text.
SIZE Measure(ToolTip& tip, const std::string& text) {
  HDC dc = GetDC(tip.hwnd);
  HGDIOBJ old = SelectObject(dc, tip.font ? tip.font : GetStockObject(DEFAULT_GUI_FONT));
  // Margins and frame take 10 pixels of width, so a maximum of 200 leaves 190 for text, and text
  // 150 wide gives a window of 160. The lower bound of 1 covers maxima of 10 or less. Without a
  // maximum, 10000 is just ample room for one line.
  RECT rect{0, 0, tip.max_width >= 0 ? std::max(1, tip.max_width - 2 * kMarginX - 2) : 10000, 0};
  DrawText(dc, text.c_str(), -1, &rect, DrawFormat(tip) | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(tip.hwnd, dc);
  return SIZE{rect.right - rect.left + 2 * kMarginX + 2, rect.bottom - rect.top + 2 * kMarginY + 2};
}

void Pop(ToolTip& tip) {
  KillTimer(tip.hwnd, kAutoPopTimer);
  if (tip.shown < 0) return;
  int index = tip.shown;
  // Cleared before the window is hidden and TTN_POP is sent, so messages arriving meanwhile find
  // no tip and cannot send a second TTN_POP.
  tip.shown = -1;
  ShowWindow(tip.hwnd, SW_HIDE);
  NMHDR header;
  if (index < static_cast<int>(tip.tools.size()))
    NotifyTool(tip, tip.tools[index], TTN_POP, &header);
}

// Forgets any tip waiting to show, and hides the shown one.
void Reset(ToolTip& tip) {
  // Leaves quiet alone; whether the tool may show again is for the caller to decide.
  KillTimer(tip.hwnd, kShowTimer);
  KillTimer(tip.hwnd, kLeaveTimer);
  Pop(tip);
  tip.hover = -1;
}

// Compares the tool's top-level window with the active one, so a tool in a nested child counts as
// active with its frame.
bool OwnerActive(const Tool& tool) {
  HWND root = GetAncestor(tool.Window(), GA_ROOT);
  return root && root == GetActiveWindow();
}

void Show(ToolTip& tip, int index) {
  if (index < 0 || index >= static_cast<int>(tip.tools.size())) return;
  if (!(tip.style & TTS_ALWAYSTIP) && !OwnerActive(tip.tools[index])) return;
  // Fetching the text may destroy the tooltip, so the handle is saved for the check that follows.
  HWND self = tip.hwnd;
  std::string text = TextOf(tip, index);
  if (!From(self) || text.empty()) return;
  tip.shown_text = text;
  SIZE size = Measure(tip, text);
  POINT cursor;
  GetCursorPos(&cursor);
  RECT rect{cursor.x, cursor.y + kCursorHeight, cursor.x + size.cx,
            cursor.y + kCursorHeight + size.cy};
  MONITORINFO monitor;
  if (GetMonitorInfo(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& area = monitor.rcMonitor;
    // The right edge is corrected before the left, so a tip wider than the monitor keeps its
    // beginning visible.
    if (rect.right > area.right) OffsetRect(&rect, area.right - rect.right, 0);
    if (rect.left < area.left) OffsetRect(&rect, area.left - rect.left, 0);
    // Flips the tip above the pointer instead of pushing it up over it. With the pointer at y
    // 1070, a height of 20 and a monitor ending at 1080, top is 1090, the shift is 1070 - 20 -
    // 1090 = -40, and the tip spans 1050 to 1070.
    if (rect.bottom > area.bottom) OffsetRect(&rect, 0, cursor.y - size.cy - rect.top);
  }
  // Sized and placed while still hidden, so the owner finds the final rectangle during TTN_SHOW
  // and can move it from there.
  SetWindowPos(tip.hwnd, HWND_TOPMOST, rect.left, rect.top, size.cx, size.cy,
               SWP_NOACTIVATE | SWP_NOZORDER);
  // Set before TTN_SHOW so that TTM_GETCURRENTTOOL works inside the handler; the check after it
  // catches a handler that popped the tip.
  tip.shown = index;
  NMHDR header;
  // A nonzero answer means the tool placed the tip itself; it stays there.
  if (!NotifyTool(tip, tip.tools[index], TTN_SHOW, &header) || tip.shown != index) return;
  SetWindowPos(tip.hwnd, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(tip.hwnd, nullptr, TRUE);
  SetTimer(tip.hwnd, kAutoPopTimer, tip.autopop, nullptr);
  SetTimer(tip.hwnd, kLeaveTimer, kLeaveCheckMs, nullptr);
}

// A shown tip takes its tool's current text where it stands.
void Refit(ToolTip& tip) {
  // The timers are not restarted, so changing the text does not extend the time the tip stays up.
  if (tip.shown < 0) return;
  HWND self = tip.hwnd;
  std::string text = TextOf(tip, tip.shown);
  // The callback may have destroyed the tooltip or hidden the tip, and then there is nothing left
  // to resize.
  if (!From(self) || tip.shown < 0) return;
  if (text.empty()) {
    Pop(tip);
    return;
  }
  tip.shown_text = text;
  SIZE size = Measure(tip, text);
  SetWindowPos(tip.hwnd, nullptr, 0, 0, size.cx, size.cy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateRect(tip.hwnd, nullptr, TRUE);
}

// The pointer is over tool `index` (or none) at `point`.
void PointerAt(ToolTip& tip, int index, POINT point) {
  // Moving to another tool, or to none, lifts the ban on showing the quiet one again.
  if (index != tip.quiet) tip.quiet = -1;
  if (index < 0) {
    Reset(tip);
    return;
  }
  if (index == tip.quiet) return;
  if (index == tip.shown) return;
  // Any movement within a waiting tool restarts its delay, so the tip appears only once the
  // pointer rests.
  bool moved = point.x != tip.last_point.x || point.y != tip.last_point.y;
  tip.last_point = point;
  UINT delay = tip.initial;
  // Coming from a shown tip uses the shorter reshow delay: with 500 and 100 ms, the neighbour's
  // tip follows after 100.
  if (tip.shown >= 0) {
    Pop(tip);
    delay = tip.reshow;
  } else if (index == tip.hover && !moved) {
    return;  // resting: the timer already runs
  }
  tip.hover = index;
  // A delay of zero is raised to 1 ms, so the tip still goes through the timer.
  SetTimer(tip.hwnd, kShowTimer, std::max(1u, delay), nullptr);
  SetTimer(tip.hwnd, kLeaveTimer, kLeaveCheckMs, nullptr);
}

void Relay(ToolTip& tip, const MSG& msg) {
  if (!tip.active) return;
  // Leaving also lifts the quiet mark, so coming back to the same tool shows its tip again.
  if (msg.message == WM_MOUSELEAVE) {
    Reset(tip);
    tip.quiet = -1;
    return;
  }
  POINT point{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
  int index = ToolAt(tip, msg.hwnd, point);
  bool press = msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
               msg.message == WM_MBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK ||
               msg.message == WM_RBUTTONDBLCLK || msg.message == WM_MBUTTONDBLCLK;
  if (press) {
    Reset(tip);
    // Set after the reset, and -1 when the press hit no tool. Later moves over the pressed tool
    // then start no timer.
    tip.quiet = index;
    return;
  }
  if (msg.message == WM_MOUSEMOVE) PointerAt(tip, index, point);
}

void OnTimer(ToolTip& tip, UINT_PTR id) {
  switch (id) {
    case kShowTimer:
      // Window timers repeat until killed; this one must fire once.
      KillTimer(tip.hwnd, kShowTimer);
      // The pointer may have left without a relayed message during the delay, so its place is
      // checked again before showing.
      if (tip.hover >= 0 && ToolUnderCursor(tip) == tip.hover) Show(tip, tip.hover);
      return;
    case kAutoPopTimer:
      // Read before Pop, which sets shown to -1.
      tip.quiet = tip.shown;
      Pop(tip);
      return;
    case kLeaveTimer: {
      // Nothing is waiting or shown, so the poll stops itself.
      if (tip.hover < 0 && tip.shown < 0) {
        KillTimer(tip.hwnd, kLeaveTimer);
        return;
      }
      int under = ToolUnderCursor(tip);
      if (under != tip.hover && under != tip.shown) {
        Reset(tip);
        tip.quiet = -1;
      }
      return;
    }
    default:
      return;
  }
}

// Fills the entire client area, as WM_ERASEBKGND leaves it untouched.
void Paint(ToolTip& tip, HDC dc) {
  RECT client;
  GetClientRect(tip.hwnd, &client);
  COLORREF back = tip.custom_colours ? tip.background : GetSysColor(COLOR_INFOBK);
  COLORREF text = tip.custom_colours ? tip.foreground : GetSysColor(COLOR_INFOTEXT);
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
  HGDIOBJ old = SelectObject(dc, tip.font ? tip.font : GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text);
  // The reverse of the sum in Measure: one pixel of frame plus the margin on each side.
  RECT area{client.left + 1 + kMarginX, client.top + 1 + kMarginY, client.right - 1 - kMarginX,
            client.bottom - 1 - kMarginY};
  DrawText(dc, tip.shown_text.c_str(), -1, &area, DrawFormat(tip));
  SelectObject(dc, old);
}

void SetDelay(ToolTip& tip, WPARAM which, LPARAM lParam) {
  // The low word is read as signed, so an lParam of -1 selects the default and the longest delay
  // is 32767 ms.
  int value = static_cast<SHORT>(LOWORD(lParam));
  UINT base = GetDoubleClickTime();
  switch (which) {
    case TTDT_AUTOMATIC: {
      // One value sets all three: 400 gives 400 initial, 4000 autopop and 80 reshow.
      UINT t = value < 0 ? base : static_cast<UINT>(value);
      tip.initial = t;
      tip.autopop = t * 10;
      tip.reshow = t / 5;
      return;
    }
    case TTDT_INITIAL:
      tip.initial = value < 0 ? base : static_cast<UINT>(value);
      return;
    case TTDT_AUTOPOP:
      tip.autopop = value < 0 ? base * 10 : static_cast<UINT>(value);
      return;
    case TTDT_RESHOW:
      tip.reshow = value < 0 ? base / 5 : static_cast<UINT>(value);
      return;
    default:
      return;
  }
}

LRESULT ToolTipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ToolTip* tip = From(hwnd);
  if (!tip) {
    // Messages that come before WM_NCCREATE, or after the state is detached, get default handling.
    if (message != WM_NCCREATE) return DefWindowProc(hwnd, message, wParam, lParam);
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    tip = AttachState<ToolTip>(hwnd);
    tip->style = static_cast<DWORD>(create->style);
    UINT base = GetDoubleClickTime();
    tip->initial = base;
    tip->autopop = base * 10;
    tip->reshow = base / 5;
    // Always a topmost popup that never takes activation.
    SetWindowLongPtr(hwnd, GWL_STYLE, (create->style & ~WS_CHILD) | WS_POPUP);
    SetWindowLongPtr(hwnd, GWL_EXSTYLE,
                     create->dwExStyle | WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE);
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_DESTROY: {
      KillTimer(hwnd, kShowTimer);
      KillTimer(hwnd, kAutoPopTimer);
      KillTimer(hwnd, kLeaveTimer);
      // The windows are collected while the tools still exist, then the list is emptied, because
      // Unwatch keeps any window that a remaining tool uses.
      std::vector<HWND> windows;
      for (const Tool& tool : tip->tools) {
        if (tool.flags & TTF_SUBCLASS) windows.push_back(tool.Window());
      }
      tip->tools.clear();
      for (HWND window : windows)
        Unwatch(*tip, window);
      return 0;
    }
    case WM_NCDESTROY:
      DetachState<ToolTip>(hwnd);
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    case WM_SETFONT:
      tip->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(tip->font);
    case WM_GETDLGCODE:
      return 0;
    case WM_ENABLE:
      return 0;
    case WM_TIMER:
      OnTimer(*tip, wParam);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PaintInto(hwnd, wParam, [&](HDC dc) { Paint(*tip, dc); });
      return 0;
    }

    case TTM_ACTIVATE:
      tip->active = wParam != 0;
      if (!tip->active) Reset(*tip);
      return 0;
    case TTM_ADDTOOL: {
      auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
      if (!info) return FALSE;
      // Appended at the end, so the indexes in hover, shown and quiet stay valid.
      tip->tools.push_back(FromInfo(*info));
      if (info->uFlags & TTF_SUBCLASS) Watch(hwnd, tip->tools.back().Window());
      return TRUE;
    }
    case TTM_DELTOOL: {
      int index = FindTool(*tip, reinterpret_cast<const TOOLINFO*>(lParam));
      if (index < 0) return 0;
      // Done while the tool is still listed, so that TTN_POP can name it.
      if (index == tip->shown || index == tip->hover) Reset(*tip);
      // A copy, since Unwatch has to run after the tool has left the list.
      Tool gone = tip->tools[index];
      tip->tools.erase(tip->tools.begin() + index);
      // Indexes above the removed one move down: deleting tool 1 turns quiet 3 into 2. A slot
      // holding -1 stays as it is.
      for (int* slot : {&tip->shown, &tip->hover, &tip->quiet}) {
        if (*slot == index) *slot = -1;
        if (*slot > index) --*slot;
      }
      if (gone.flags & TTF_SUBCLASS) Unwatch(*tip, gone.Window());
      return 0;
    }
    case TTM_SETTOOLINFO: {
      auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
      int index = FindTool(*tip, info);
      if (index < 0) return 0;
      tip->tools[index] = FromInfo(*info);
      if (info->uFlags & TTF_SUBCLASS) Watch(hwnd, tip->tools[index].Window());
      // A tip already on screen takes the new text at once.
      if (index == tip->shown) SendMessage(hwnd, TTM_UPDATE, 0, 0);
      return 0;
    }
    case TTM_GETTOOLINFO: {
      auto* info = reinterpret_cast<TOOLINFO*>(lParam);
      int index = FindTool(*tip, info);
      if (index < 0) return FALSE;
      ToInfo(tip->tools[index], info);
      return TRUE;
    }
    case TTM_GETTEXT: {
      auto* info = reinterpret_cast<TOOLINFO*>(lParam);
      int index = FindTool(*tip, info);
      if (index < 0 || !info->lpszText) return 0;
      // A wParam of zero falls back to the 80-byte limit; otherwise it gives the buffer size.
      size_t size = wParam ? static_cast<size_t>(wParam) : kCopyLimit;
      CopyText(tip->tools[index].text, info->lpszText, static_cast<int>(size));
      return 0;
    }
    case TTM_UPDATETIPTEXT: {
      auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
      int index = FindTool(*tip, info);
      if (index < 0) return 0;
      SetText(tip->tools[index], info->lpszText);
      if (index == tip->shown) SendMessage(hwnd, TTM_UPDATE, 0, 0);
      return 0;
    }
    case TTM_NEWTOOLRECT: {
      auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
      int index = FindTool(*tip, info);
      // The new rectangle is used from the next move or timer check on; a shown tip does not move
      // with it.
      if (index >= 0) tip->tools[index].rect = info->rect;
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return static_cast<LRESULT>(tip->tools.size());
    case TTM_GETCURRENTTOOL: {
      if (tip->shown < 0) return FALSE;
      if (lParam) ToInfo(tip->tools[tip->shown], reinterpret_cast<TOOLINFO*>(lParam));
      return TRUE;
    }
    case TTM_RELAYEVENT: {
      auto* msg = reinterpret_cast<const MSG*>(lParam);
      if (msg) Relay(*tip, *msg);
      return 0;
    }
    case TTM_SETDELAYTIME:
      SetDelay(*tip, wParam, lParam);
      return 0;
    case TTM_GETDELAYTIME:
      switch (wParam) {
        case TTDT_INITIAL:
          return tip->initial;
        case TTDT_AUTOPOP:
          return tip->autopop;
        case TTDT_RESHOW:
          return tip->reshow;
        default:
          return 0;
      }
    case TTM_SETMAXTIPWIDTH: {
      int old = tip->max_width;
      tip->max_width = static_cast<int>(lParam);
      return old;
    }
    case TTM_GETMAXTIPWIDTH:
      return tip->max_width;
    case TTM_SETTIPBKCOLOR:
    case TTM_SETTIPTEXTCOLOR:
      // The first custom colour also fixes the other at its current system value, so setting only
      // the background leaves the text readable from a known colour instead of 0.
      if (!tip->custom_colours) {
        tip->background = GetSysColor(COLOR_INFOBK);
        tip->foreground = GetSysColor(COLOR_INFOTEXT);
        tip->custom_colours = true;
      }
      (message == TTM_SETTIPBKCOLOR ? tip->background : tip->foreground) =
          static_cast<COLORREF>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case TTM_POP:
      // Also cancels a tip that is still waiting for its delay.
      Reset(*tip);
      return 0;
    case TTM_UPDATE:
      Refit(*tip);
      return 0;
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace

void RegisterToolTipClass() {
  RegisterControlClass(TOOLTIPS_CLASS, ToolTipProc);
}

}  // namespace platform::controls
