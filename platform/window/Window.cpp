/*
 * Keeps the table of window classes and windows and carries out creation, message delivery,
 * per-window data and destruction on it. One mutex guards the table: helpers named Locked expect
 * it to be held, and window procedures and hooks are called without it because they may call back
 * into these functions. CreateWindowEx links a window before its first message, and destruction
 * ends in RetireWindow, which unlinks it again. A shared_ptr can outlast that, so code that has
 * sent a message checks `alive` or looks the handle up again before going on.
 */
#include "platform/window/Window.h"

#include <cairo.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/window/ScrollBars.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

// Takes no lock and looks for no duplicate, since MakeTable calls it on a table that nobody else
// can reach yet. The `system` mark makes UnregisterClass refuse the class.
void AddSystemClass(WindowTable& table,
                    const char* name,
                    ATOM atom,
                    UINT style,
                    WNDPROC proc,
                    int extra) {
  auto entry = std::make_shared<WindowClass>();
  entry->name = name;
  entry->atom = atom;
  entry->style = style;
  entry->proc = proc;
  entry->wnd_extra = extra;
  entry->system = true;
  table.classes.push_back(std::move(entry));
}

WindowTable* MakeTable() {
  auto* table = new WindowTable;
  // As on Win32: the dialog class has the dialog data in its extra bytes.
  AddSystemClass(*table, "#32770", 0x8002, CS_DBLCLKS | CS_SAVEBITS, ::DefDlgProc, DLGWINDOWEXTRA);
  return table;
}

}  // namespace

// The static is made once, by the first caller, even when threads race for it. Callers lock `mu`
// themselves.
WindowTable& Windows() {
  // Never destroyed: threads may still end, and retire their windows,
  // while the process exits.
  static auto* table = MakeTable();
  return *table;
}

// Takes the table lock itself, so a caller already holding it would deadlock; such callers use
// FindLocked or PeekLocked. The returned pointer keeps the object in memory after the window has
// left the table. No error is set for an unknown handle.
std::shared_ptr<Window> LookupWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& table = Windows();
  std::lock_guard<std::mutex> lock(table.mu);
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second;
}

// The window owns both regions; null means none is set.
Window::~Window() {
  if (shape) cairo_region_destroy(shape);
  if (update) cairo_region_destroy(update);
}

namespace {
// Counts the procedure calls now nested on this thread, whichever windows they are for.
thread_local int t_call_depth = 0;
}  // namespace

// Procedures that keep sending messages to each other would run the thread out of stack. At
// kMaxCallDepth the message is logged and dropped, and its sender gets 0.
LRESULT CallProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (t_call_depth >= kMaxCallDepth) {
    platform::LogWarning("window", "message 0x%04x to %p dropped: %d nested calls", message,
                         static_cast<void*>(window.hwnd), t_call_depth);
    return 0;
  }
  // The destructor takes the count down on each way out, so an early return or an exception cannot
  // leave it too high.
  struct Depth {
    Depth() { ++t_call_depth; }
    ~Depth() { --t_call_depth; }
  } depth;
  // Read once and atomically, because SetWindowLongPtr may exchange the procedure from another
  // thread without the table lock.
  WNDPROC proc = window.proc.load();
  if (!proc) return DefWindowProc(window.hwnd, message, wParam, lParam);
  return proc(window.hwnd, message, wParam, lParam);
}

// Calls the procedure directly, so it must run on the window's own thread. The hook runs
// afterwards and is told the result, but the value returned is the procedure's, whatever the hook
// writes into `info`.
LRESULT Send(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallProc(window, message, wParam, lParam);
  if (HasHooks(*window.queue, WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT info;
    info.lResult = result;
    info.lParam = lParam;
    info.wParam = wParam;
    info.message = message;
    info.hwnd = window.hwnd;
    CallHooks(WH_CALLWNDPROCRET, HC_ACTION, 1, reinterpret_cast<LPARAM>(&info));
  }
  return result;
}

// The form for a handle of unknown origin: a window of another thread goes through SendMessage,
// and a handle not in the table gives 0.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = LookupWindow(hwnd);
  if (!window) return 0;
  if (!IsOwnThread(*window)) return SendMessage(hwnd, message, wParam, lParam);
  return Send(*window, message, wParam, lParam);
}

// Gives messages that will not be delivered to their drop callback, where they have one. Call it
// with no lock held, as the callback may be any code.
void RunDrops(const std::vector<PostedMessage>& dropped) {
  for (const auto& item : dropped) {
    if (item.on_drop) item.on_drop(item.msg.message, item.msg.wParam, item.msg.lParam);
  }
}

namespace {

// Takes the window out of whatever refers to it. The table's own reference goes first, so the
// caller must hold another one. Run it once per window: a second run would lower the class's
// live_windows again, and UnregisterClass relies on that count.
void UnlinkLocked(WindowTable& table, Window& window) {
  table.windows.erase(window.hwnd);
  UnlinkTopLevelLocked(window.hwnd);
  if (table.foreground == window.hwnd) table.foreground = nullptr;
  window.host.reset();
  if (window.parent) {
    auto parent = table.windows.find(window.parent);
    if (parent != table.windows.end()) {
      auto& siblings = parent->second->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), window.hwnd), siblings.end());
    }
  }
  // Children still listed here stay in the table without a parent. DestroyTree has already
  // destroyed those of its own thread, which leaves mainly children of other threads.
  for (HWND child : window.children) {
    auto it = table.windows.find(child);
    if (it != table.windows.end()) it->second->parent = nullptr;
  }
  window.children.clear();
  --window.window_class->live_windows;
}

// Needs the queue's lock. Removes the window's posted messages and timers and returns the messages
// in posting order, so the caller can run their callbacks once the lock is released.
std::vector<PostedMessage> CloseToMessagesLocked(Queue& queue, HWND hwnd) {
  std::vector<PostedMessage> dropped;
  auto& posted = queue.posted;
  for (auto it = posted.begin(); it != posted.end();) {
    if (it->msg.hwnd == hwnd) {
      dropped.push_back(*it);
      it = posted.erase(it);
    } else {
      ++it;
    }
  }
  auto& timers = queue.timers;
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [hwnd](const Timer& timer) { return timer.hwnd == hwnd; }),
               timers.end());
  return dropped;
}

}  // namespace

// Unlinks first, so that the handle can no longer be looked up, and then clears the queue. The two
// locks are taken one after the other, never together. Pass the returned messages to RunDrops.
std::vector<PostedMessage> RetireWindow(const std::shared_ptr<Window>& window) {
  {
    auto& table = Windows();
    std::lock_guard<std::mutex> lock(table.mu);
    UnlinkLocked(table, *window);
  }
  std::lock_guard<std::mutex> lock(window->queue->mu);
  window->alive = false;
  return CloseToMessagesLocked(*window->queue, window->hwnd);
}

// Collects first and unlinks afterwards, because unlinking erases from the map being walked; the
// vector also keeps each window in memory. Neither `alive` nor the queue's messages are touched
// here.
std::vector<std::shared_ptr<Window>> TakeWindowsOf(const Queue& queue) {
  std::vector<std::shared_ptr<Window>> taken;
  auto& table = Windows();
  std::lock_guard<std::mutex> lock(table.mu);
  for (auto& [hwnd, window] : table.windows) {
    if (window->queue.get() == &queue) taken.push_back(window);
  }
  for (auto& window : taken)
    UnlinkLocked(table, *window);
  return taken;
}

namespace {

// Names match without regard to case, so "Edit" finds "EDIT". The lock must be held.
std::shared_ptr<WindowClass> FindClassLocked(WindowTable& table, const char* name) {
  if (!name) return nullptr;
  // A class may be named by its atom, as MAKEINTATOM does.
  auto atom = reinterpret_cast<uintptr_t>(name);
  // A pointer value up to 0xFFFF is compared as an atom and not read as a string.
  for (auto& window_class : table.classes) {
    if (atom <= 0xFFFF ? window_class->atom == atom
                       : strcasecmp(window_class->name.c_str(), name) == 0) {
      return window_class;
    }
  }
  return nullptr;
}

// A window hears WM_DESTROY before its children and WM_NCDESTROY after them. `destroying` is set
// before the first message, so a DestroyWindow from inside a handler returns without starting
// over.
void DestroyTree(const std::shared_ptr<Window>& window) {
  window->destroying = true;
  Send(*window, WM_DESTROY, 0, 0);
  // Works on a copy, since each destroyed child removes itself from the real list. The handle is
  // looked up again because a handler may already have destroyed that child.
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    children = window->children;
  }
  for (HWND hwnd : children) {
    auto child = LookupWindow(hwnd);
    // Windows of another queue are passed over; they are orphaned when this window is unlinked.
    if (child && !child->destroying && child->queue == window->queue) DestroyTree(child);
  }
  // Input state lets go of the window before its last message, and the handle stays valid until
  // that message has returned.
  ForgetWindowInput(*window->queue, window->hwnd, true);
  Send(*window, WM_NCDESTROY, 0, 0);
  RunDrops(RetireWindow(window));
}

}  // namespace
}  // namespace platform::window_core

using namespace platform::window_core;

namespace {

// Shared by both registration calls. The extra bytes may number 0 to 40960, and a name that
// differs from a registered one only in case counts as taken. 0 means failure, with the reason in
// the last error.
ATOM AddClass(const WNDCLASSEX* windowClass, bool system) {
  if (!windowClass || !windowClass->lpszClassName || !*windowClass->lpszClassName ||
      reinterpret_cast<uintptr_t>(windowClass->lpszClassName) <= 0xFFFF ||
      windowClass->cbWndExtra < 0 || windowClass->cbWndExtra > 40 * 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& table = Windows();
  std::lock_guard<std::mutex> lock(table.mu);
  if (FindClassLocked(table, windowClass->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // A counter at 0 means the atoms have run out; 0 is also the failure result, so it cannot name a
  // class. Unregistering a class does not give its atom back.
  if (table.next_atom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return 0;
  }
  auto entry = std::make_shared<WindowClass>();
  // The entry keeps its own copy of the name, so the caller's string may go away after the call.
  entry->name = windowClass->lpszClassName;
  entry->atom = table.next_atom++;
  entry->style = windowClass->style;
  entry->proc = windowClass->lpfnWndProc;
  entry->wnd_extra = windowClass->cbWndExtra;
  entry->instance = windowClass->hInstance;
  entry->icon = windowClass->hIcon;
  entry->cursor = windowClass->hCursor;
  entry->background = windowClass->hbrBackground;
  entry->icon_small = windowClass->hIconSm;
  entry->system = system;
  table.classes.push_back(entry);
  return entry->atom;
}

}  // namespace

ATOM RegisterClassEx(const WNDCLASSEX* windowClass) {
  return AddClass(windowClass, false);
}

// Differs in the `system` mark alone, which keeps the class from being unregistered.
ATOM RegisterSystemClass(const WNDCLASSEX* windowClass) {
  return AddClass(windowClass, true);
}

// The instance is ignored, since classes are shared by the whole process. A class can go once
// live_windows is 0, which each window lowers when it is unlinked.
BOOL UnregisterClass(const char* className, HINSTANCE) {
  auto& table = Windows();
  std::lock_guard<std::mutex> lock(table.mu);
  auto entry = FindClassLocked(table, className);
  if (!entry) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  if (entry->system) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (entry->live_windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  table.classes.erase(std::find(table.classes.begin(), table.classes.end(), entry));
  return TRUE;
}

// The instance is ignored here too. A missing output structure is reported with the same error as
// an unknown class.
BOOL GetClassInfoEx(HINSTANCE, const char* className, WNDCLASSEX* windowClass) {
  auto& table = Windows();
  std::lock_guard<std::mutex> lock(table.mu);
  auto entry = FindClassLocked(table, className);
  if (!entry || !windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  windowClass->style = entry->style;
  windowClass->lpfnWndProc = entry->proc;
  windowClass->cbWndExtra = entry->wnd_extra;
  windowClass->hInstance = entry->instance;
  windowClass->hIcon = entry->icon;
  windowClass->hCursor = entry->cursor;
  windowClass->hbrBackground = entry->background;
  windowClass->hIconSm = entry->icon_small;
  // Points into the class entry rather than to a copy, so it must not be used once the class is
  // gone. It has the case used at registration, even if the class was asked for by atom.
  windowClass->lpszClassName = entry->name.c_str();
  return TRUE;
}

// Links the window into the table, then sends WM_NCCREATE, WM_NCCALCSIZE and WM_CREATE. Any of
// these handlers may destroy the window, so its state is checked in between and the handle is
// looked up once more at the end. A null result means that no usable window is left.
HWND CreateWindowEx(DWORD exStyle,
                    const char* className,
                    const char* windowName,
                    DWORD style,
                    int x,
                    int y,
                    int width,
                    int height,
                    HWND parent,
                    HMENU menu,
                    HINSTANCE instance,
                    void* param) {
  // The desktop as parent counts as no parent, so combined with WS_CHILD it fails just below.
  if (parent == GetDesktopWindow()) parent = nullptr;
  bool child = (style & WS_CHILD) != 0;
  if (child && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  // The default in x also replaces y, and the one in width also replaces height: a top-level
  // window starts at (64, 64) with 640x640, a child at (0, 0) with no size.
  if (x == CW_USEDEFAULT) x = y = child ? 0 : 64;
  if (width == CW_USEDEFAULT) width = height = child ? 0 : 640;
  auto window = std::make_shared<Window>();
  {
    auto& table = Windows();
    std::lock_guard<std::mutex> lock(table.mu);
    window->window_class = FindClassLocked(table, className);
    if (!window->window_class) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    std::shared_ptr<Window> parent_window;
    if (parent) {
      auto it = table.windows.find(parent);
      if (it == table.windows.end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      parent_window = it->second;
    }
    // The handle is a counter value, not an address, and the counter moves on by 2 for each
    // window.
    window->hwnd = reinterpret_cast<HWND>(table.next_handle);
    table.next_handle += 2;
    // The creating thread becomes the owner; DestroyWindow compares against this queue.
    window->queue = CurrentQueue();
    window->proc = window->window_class->proc;
    // Visibility comes with the first show, after creation.
    window->style = style & ~WS_VISIBLE;
    if (!child && !(style & WS_POPUP)) window->style |= WS_CLIPSIBLINGS;
    window->ex_style = exStyle;
    window->instance = instance;
    window->text = windowName ? windowName : "";
    // Zeroed and sized by the class; GetWindowLongPtr and SetWindowLongPtr check offsets against
    // this size.
    window->extra.assign(window->window_class->wnd_extra, 0);
    // Negative sizes count as 0. The client area is the whole window until WM_NCCALCSIZE has
    // answered.
    window->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    window->client = RECT{0, 0, std::max(width, 0), std::max(height, 0)};
    window->normal_rect = window->rect;
    if (child) {
      window->parent = parent;
      // A child starts with its parent's state, so that focus and accelerator cues agree within
      // the tree.
      window->ui_state = parent_window->ui_state;
      // For a child the menu argument carries its identifier, which GWLP_ID returns.
      window->id = reinterpret_cast<LONG_PTR>(menu);
      parent_window->children.push_back(window->hwnd);  // bottom: creation order from the top
    } else {
      // The owner is the top level above the given window, so passing a control makes its
      // top-level window the owner.
      window->owner = parent ? TopLevelOfLocked(parent) : nullptr;
      LinkTopLevelLocked(*window);
    }
    ++window->window_class->live_windows;
    table.windows.emplace(window->hwnd, window);
  }

  // Reports the caller's arguments with defaults filled in. The style still includes WS_VISIBLE
  // here, although the window's own style does not have it yet.
  CREATESTRUCT create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<LONG>(style);
  create.lpszName = windowName;
  create.lpszClass = window->window_class->name.c_str();
  create.dwExStyle = exStyle;
  LPARAM create_param = reinterpret_cast<LPARAM>(&create);

  // A nonzero answer from a hook refuses the window. It has received no message so far, so it is
  // retired without WM_DESTROY or WM_NCDESTROY.
  if (HasHooks(*window->queue, WH_CBT) &&
      CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(window->hwnd), 0)) {
    window->destroying = true;
    RunDrops(RetireWindow(window));
    return nullptr;
  }
  // A refusal here is followed by WM_NCDESTROY but not WM_DESTROY. The lookup skips both steps
  // when the handler has already destroyed the window.
  if (!Send(*window, WM_NCCREATE, 0, create_param)) {
    if (LookupWindow(window->hwnd)) {
      window->destroying = true;
      Send(*window, WM_NCDESTROY, 0, 0);
      RunDrops(RetireWindow(window));
    }
    return nullptr;
  }
  if (!window->alive) return nullptr;
  // The handler gets the window rectangle moved to the origin and shrinks it by the frame: (64,
  // 64, 704, 704) goes in as (0, 0, 640, 640). The stored result is thus relative to the window's
  // corner.
  RECT client = window->rect;
  client.right -= client.left;
  client.bottom -= client.top;
  client.left = client.top = 0;
  Send(*window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    window->client = client;
  }
  // -1 takes the full route with WM_DESTROY and WM_NCDESTROY, since WM_NCCREATE had succeeded.
  if (Send(*window, WM_CREATE, 0, create_param) == -1) {
    if (LookupWindow(window->hwnd) && !window->destroying) DestroyTree(window);
    return nullptr;
  }
  // The procedure may have destroyed the window while it was being made.
  if (!LookupWindow(window->hwnd)) return nullptr;
  // Gets the caller's style, as the stored one has lost WS_VISIBLE.
  FinishCreate(window, style);
  if (child && !(exStyle & WS_EX_NOPARENTNOTIFY) && window->alive) {
    Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, static_cast<int>(window->id)),
         reinterpret_cast<LPARAM>(window->hwnd));
  }
  // Showing the window or telling the parent may have destroyed it, so the handle is checked
  // before it is given out.
  return LookupWindow(window->hwnd) ? window->hwnd : nullptr;
}

// Runs handlers at several points, and after each it checks whether one of them has finished the
// job; in that case the call still succeeds.
BOOL DestroyWindow(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (window->queue != CurrentQueue()) {
    SetLastError(ERROR_ACCESS_DENIED);  // only the owning thread destroys
    return FALSE;
  }
  // Covers a handler that destroys its window again while it is being destroyed.
  if (window->destroying) return TRUE;
  // A nonzero answer from a hook keeps the window, and nothing has been changed by then.
  if (HasHooks(*window->queue, WH_CBT) &&
      CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) {
    return FALSE;
  }
  // Owned windows go first, then the window leaves the screen, focus,
  // capture and activation, and only then hears WM_DESTROY.
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    for (HWND other : Windows().top_levels) {
      auto candidate = FindLocked(other);
      if (candidate && candidate->owner == hwnd) owned.push_back(other);
    }
  }
  for (HWND other : owned) {
    auto candidate = LookupWindow(other);
    // Looked up again because destroying one owned window may have taken others with it. Owned
    // windows of other threads are left alone, as this thread may not destroy them.
    if (candidate && IsOwnThread(*candidate)) DestroyWindow(other);
  }
  if (!window->alive || window->destroying) return TRUE;
  // The flag is up while hiding runs handlers, so a nested DestroyWindow returns at once. It comes
  // down afterwards so that one made from the parent's notification does the whole work, which the
  // check after that detects.
  window->destroying = true;
  HideForDestroy(window);
  window->destroying = false;
  if (!window->alive || window->destroying) return TRUE;
  // The parent is told while the window can still be looked up, so its handler can query the
  // child.
  HWND parent = GetParent(hwnd);
  if (parent && (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) &&
      !(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY)) {
    Send(parent, WM_PARENTNOTIFY,
         MAKEWPARAM(WM_DESTROY, static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID))),
         reinterpret_cast<LPARAM>(hwnd));
  }
  if (!window->alive || window->destroying) return TRUE;
  DestroyTree(window);
  return TRUE;
}

// The answer holds for the moment of the call; a window of another thread may be gone right after
// it.
BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  return PeekLocked(hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window with neither WS_CHILD nor WS_POPUP gives null even if it has an owner;
  // GWLP_HWNDPARENT does return that owner.
  if (window->style & WS_CHILD) return window->parent;
  // A popup's parent is its owner, as on Win32.
  return (window->style & WS_POPUP) ? window->owner : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The table holds windows of this process alone, so the process id is the caller's own.
  if (processId) *processId = GetCurrentProcessId();
  return window->queue->thread_id;
}

namespace {

// What a WM_CHANGEUISTATE or WM_UPDATEUISTATE wParam makes of `state`.
// UIS_INITIALIZE hides the cues: they show once the keyboard is used.
WORD AppliedUiState(WORD state, WPARAM wParam) {
  const WORD action = LOWORD(wParam);
  // Bits other than the two cues are dropped. With both hidden (3), UIS_CLEAR with UISF_HIDEFOCUS
  // (1) leaves 2: accelerators stay hidden and focus shows.
  const WORD flags = HIWORD(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
  if (action == UIS_SET || action == UIS_INITIALIZE) return state | flags;
  if (action == UIS_CLEAR) return state & ~flags;
  return state;
}

WORD UiStateOf(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) return 0;
  std::lock_guard<std::mutex> lock(Windows().mu);
  return window->ui_state;
}

}  // namespace

// Geometry, scroll bars and input are asked in turn, and the first to set `handled` decides the
// result. One that does part of the work and leaves it false lets the message go on, and its
// result is discarded.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  bool handled = false;
  LRESULT result = DefaultGeometry(hwnd, message, wParam, lParam, &handled);
  if (handled) return result;
  result = DefaultScrollBars(hwnd, message, wParam, lParam, &handled);
  if (handled) return result;
  result = DefaultInput(hwnd, message, wParam, lParam, &handled);
  if (handled) return result;
  switch (message) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Beginning and ending the paint validates the update region; without that, WM_PAINT would
      // keep coming.
      if (BeginPaint(hwnd, &paint)) EndPaint(hwnd, &paint);
      return 0;
    }
    // wParam is the device context. 0 tells the sender that the background was not erased, as when
    // the class has no brush.
    case WM_ERASEBKGND: {
      auto window = LookupWindow(hwnd);
      if (!window || !wParam) return 0;
      HBRUSH brush = window->window_class->background;
      if (!brush) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      GetWindowDrawing().FillWithClassBrush(reinterpret_cast<HDC>(wParam), client, brush);
      return 1;
    }
    case WM_NCACTIVATE:
      // TRUE lets the change of activation go ahead.
      return TRUE;
    case WM_CHANGEUISTATE: {
      // Asked of the top level, which tells its whole tree when it changes.
      HWND parent = (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
      if (parent) return SendMessage(parent, WM_CHANGEUISTATE, wParam, lParam);
      WORD now = UiStateOf(hwnd);
      // Sent on a real change only, so repeated requests do not walk the whole tree.
      if (AppliedUiState(now, wParam) != now) SendMessage(hwnd, WM_UPDATEUISTATE, wParam, 0);
      return 0;
    }
    case WM_UPDATEUISTATE: {
      std::vector<HWND> children;
      bool changed = false;
      {
        // The lookup comes before the lock because it takes the same lock. Children are copied so
        // that the messages to them go out after its release.
        auto window = LookupWindow(hwnd);
        if (!window) return 0;
        std::lock_guard<std::mutex> lock(Windows().mu);
        WORD next = AppliedUiState(window->ui_state, wParam);
        changed = next != window->ui_state;
        window->ui_state = next;
        children = window->children;
      }
      // A window repaints only if its own state changed, but its children are told in either case,
      // as theirs may differ.
      if (changed) InvalidateRect(hwnd, nullptr, FALSE);
      for (HWND child : children)
        SendMessage(child, WM_UPDATEUISTATE, wParam, 0);
      return 0;
    }
    case WM_QUERYUISTATE:
      return UiStateOf(hwnd);
    case WM_PRINT:
      return DefaultPrint(hwnd, reinterpret_cast<HDC>(wParam), lParam);
    case WM_SETREDRAW: {
      auto window = LookupWindow(hwnd);
      if (!window) return 0;
      std::lock_guard<std::mutex> lock(Windows().mu);
      // Stores the flag and nothing else; turning drawing on again does not repaint by itself.
      window->redraw_off = !wParam;
      return 0;
    }
    case WM_SETTEXT: {
      auto window = LookupWindow(hwnd);
      if (!window) return FALSE;
      const char* text = reinterpret_cast<const char*>(lParam);
      std::lock_guard<std::mutex> lock(Windows().mu);
      // Null text is stored as an empty title.
      window->text = text ? text : "";
      SyncHostLocked(*window);  // the title on the display
      return TRUE;
    }
    case WM_GETTEXT: {
      auto window = LookupWindow(hwnd);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!window || !buffer || wParam == 0) return 0;
      std::lock_guard<std::mutex> lock(Windows().mu);
      // wParam is the buffer size with the terminator: size 5 for "window" copies "wind", adds the
      // zero and returns 4.
      size_t count = std::min<size_t>(window->text.size(), wParam - 1);
      memcpy(buffer, window->text.data(), count);
      buffer[count] = '\0';
      return static_cast<LRESULT>(count);
    }
    // The previous icon goes back to the sender and is not destroyed here.
    case WM_SETICON: {
      auto window = LookupWindow(hwnd);
      if (!window || wParam > ICON_BIG) return 0;
      std::lock_guard<std::mutex> lock(Windows().mu);
      HICON& slot = wParam == ICON_BIG ? window->icon_big : window->icon_small;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      SyncHostLocked(*window);  // the icons on the display
      return reinterpret_cast<LRESULT>(old);
    }
    // ICON_BIG and ICON_SMALL report just what was set on the window, possibly null; other values
    // also try the class icon and then the big one.
    case WM_GETICON: {
      auto window = LookupWindow(hwnd);
      if (!window) return 0;
      std::lock_guard<std::mutex> lock(Windows().mu);
      if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(window->icon_big);
      if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(window->icon_small);
      // ICON_SMALL2: what the small icon shows, from the window or its class.
      HICON shown = window->icon_small ? window->icon_small : window->window_class->icon_small;
      return reinterpret_cast<LRESULT>(shown ? shown : window->icon_big);
    }
    // The length is in bytes, without the terminator.
    case WM_GETTEXTLENGTH: {
      auto window = LookupWindow(hwnd);
      if (!window) return 0;
      std::lock_guard<std::mutex> lock(Windows().mu);
      return static_cast<LRESULT>(window->text.size());
    }
    default:
      return 0;
  }
}

// Calls the procedure directly, so a chain of subclassed procedures does not count towards the
// nesting limit in CallProc.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return DefWindowProc(hwnd, message, wParam, lParam);
  return proc(hwnd, message, wParam, lParam);
}

// Negative indexes name fixed fields, others are byte offsets into the extra bytes. 0 may be a
// stored value or a failure; the last error tells which only if the caller cleared it beforehand.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index == GWLP_WNDPROC) return reinterpret_cast<LONG_PTR>(window->proc.load());
  switch (index) {
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((window->style & WS_CHILD) ? window->parent
                                                                   : window->owner);
    case GWLP_ID:
      return window->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(window->ex_style);
    case GWLP_USERDATA:
      return window->user_data;
    default:
      break;
  }
  // The whole value must fit: with 8-byte values and 8 extra bytes, offset 0 passes and offset 4
  // fails, as 4 + 8 > 8.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because an offset need not be aligned for LONG_PTR.
  memcpy(&value, window->extra.data() + index, sizeof value);
  return value;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Cleared so that a returned 0 can be told apart: the last error stays 0 when the old value
  // really was 0.
  SetLastError(0);
  if (index == GWLP_WNDPROC) {
    return reinterpret_cast<LONG_PTR>(window->proc.exchange(reinterpret_cast<WNDPROC>(value)));
  }
  // Must stay ahead of the lock below: ChangeStyle takes the same lock and sends messages.
  if (index == GWL_STYLE || index == GWL_EXSTYLE)
    return ChangeStyle(window, index, static_cast<DWORD>(value));
  std::lock_guard<std::mutex> lock(Windows().mu);
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWLP_ID:
      old = window->id;
      window->id = value;
      return old;
    case GWLP_USERDATA:
      old = window->user_data;
      window->user_data = value;
      return old;
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  memcpy(&old, window->extra.data() + index, sizeof old);
  memcpy(window->extra.data() + index, &value, sizeof value);
  return old;
}

// Goes through WM_SETTEXT, so the window's procedure can act on the text or refuse it. The handle
// is checked first to report a bad one as an error.
BOOL SetWindowText(HWND hwnd, const char* text) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Emptied first, so the caller has a terminated string even when the handle is bad or the
  // procedure writes nothing.
  buffer[0] = '\0';
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

// Asks by message as well, so a procedure that keeps its own text answers for itself. 0 means no
// text or, with the last error set, a bad handle.
int GetWindowTextLength(HWND hwnd) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
