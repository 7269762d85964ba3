/*
 * Holds where windows are and how they stack: rects, visibility, z-order, parents and the lookups
 * built on them. A position change runs in steps on the owning thread: the window is asked, its
 * client area is worked out, the change is made under the window table's lock, and the window is
 * told. Messages are sent with that lock released, since a window procedure may call back in here
 * or destroy its window, so the steps check alive after sending. Showing, hiding, deferred moves
 * and creation all end in that same path. Helpers whose names end in Locked expect the caller to
 * hold the lock.
 */
#include "platform/window/Geometry.h"

#include <cairo.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

bool HasThickFrame(DWORD style, DWORD ex_style) {
  return (style & WS_THICKFRAME) || (ex_style & WS_EX_DLGMODALFRAME);
}

// What the default WM_NCCALCSIZE takes from each side.
RECT FrameInsets(DWORD style, DWORD ex_style) {
  // The edges add up, then scroll bars take their share. WS_THICKFRAME with WS_EX_CLIENTEDGE and
  // WS_VSCROLL gives 3 + 2 = 5 on each side and 5 + 17 = 22 on the right. A caption or menu gets
  // no room here.
  int edge = 0;
  if (HasThickFrame(style, ex_style)) {
    edge = 3;
  } else if (style & WS_BORDER) {
    edge = 1;
  }
  if (ex_style & WS_EX_CLIENTEDGE) edge += 2;
  if (ex_style & WS_EX_STATICEDGE) edge += 1;
  RECT insets{edge, edge, edge, edge};
  if (style & WS_VSCROLL) insets.right += 17;
  if (style & WS_HSCROLL) insets.bottom += 17;
  return insets;
}

bool Contains(const RECT& rect, POINT point) {
  // The right and bottom edges are outside: a rect from 0 to 10 holds 0 to 9, and an empty rect
  // holds nothing.
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

RECT Offset(RECT rect, int dx, int dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  return rect;
}

}  // namespace

// The returned pointer keeps the Window object alive after the lock is released, but not the
// window itself: alive can turn false.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& table = Windows();
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second;
}

// Like FindLocked without the reference count, so the result must not be used once the lock is
// released.
Window* PeekLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto& table = Windows();
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> FindOrFailLocked(HWND hwnd) {
  auto window = FindLocked(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

POINT ClientOriginLocked(const Window& window) {
  // A child's rect is relative to its parent's client area, a top-level's to the screen, and
  // client is relative to the window's own rect. With a top-level at 100,100 and a client inset of
  // 3, the origin is 103,103; a child in it at 10,20 with an inset of 1 has its client origin at
  // 114,124.
  POINT origin{window.rect.left + window.client.left, window.rect.top + window.client.top};
  if (window.style & WS_CHILD) {
    if (const Window* parent = PeekLocked(window.parent)) {
      POINT base = ClientOriginLocked(*parent);
      origin.x += base.x;
      origin.y += base.y;
    }
  }
  return origin;
}

RECT ScreenRectLocked(const Window& window) {
  RECT rect = window.rect;
  if (window.style & WS_CHILD) {
    if (const Window* parent = PeekLocked(window.parent)) {
      // The outer rect starts from the parent's client origin; the window's own client inset plays
      // no part in it.
      POINT base = ClientOriginLocked(*parent);
      rect = Offset(rect, base.x, base.y);
    }
  }
  return rect;
}

HWND TopLevelOfLocked(HWND hwnd) {
  const Window* window = PeekLocked(hwnd);
  while (window && (window->style & WS_CHILD) && window->parent) {
    const Window* parent = PeekLocked(window->parent);
    // A child whose parent is no longer in the table counts as the top of what is left of its
    // tree.
    if (!parent) break;
    window = parent;
  }
  return window ? window->hwnd : nullptr;
}

bool IsVisibleLocked(const Window& window) {
  if (!(window.style & WS_VISIBLE)) return false;
  if (window.style & WS_CHILD) {
    const Window* parent = PeekLocked(window.parent);
    // A child shows only when its whole parent chain does; without a parent in the table it counts
    // as hidden.
    return parent && IsVisibleLocked(*parent);
  }
  return true;
}

// Puts a top-level at the front of its band; owned windows stay above it.
void LinkTopLevelLocked(Window& window) {
  auto& list = Windows().top_levels;
  list.erase(std::remove(list.begin(), list.end(), window.hwnd), list.end());
  auto it = list.begin();
  // Topmost windows form the front of the list. With T1, T2, A, B, a plain window C goes in after
  // T2 and a topmost one before T1.
  if (!(window.ex_style & WS_EX_TOPMOST)) {
    while (it != list.end()) {
      auto other = FindLocked(*it);
      if (!other || !(other->ex_style & WS_EX_TOPMOST)) break;
      ++it;
    }
  }
  list.insert(it, window.hwnd);
}

// Does nothing for a handle that is not in the list, so SetParent can call it for children too.
void UnlinkTopLevelLocked(HWND hwnd) {
  auto& list = Windows().top_levels;
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

namespace {

// Moves `hwnd` in `list` (front to back) to where insert_after says.
void RestackLocked(std::vector<HWND>& list, HWND hwnd, HWND insert_after, bool top_levels) {
  auto window = FindLocked(hwnd);
  if (!window) return;
  if (top_levels) {
    // The bit is changed before the window is placed, because LinkTopLevelLocked chooses the band
    // by it. HWND_TOP leaves the bit alone, so a topmost window stays in its band.
    if (insert_after == HWND_TOPMOST) window->ex_style |= WS_EX_TOPMOST;
    if (insert_after == HWND_NOTOPMOST) window->ex_style &= ~WS_EX_TOPMOST;
  }
  // The window leaves the list before insert_after is looked up, so the position found stays valid
  // for the insert. An insert_after that is not in the list, or is the window itself, puts it at
  // the front.
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
  if (insert_after == HWND_BOTTOM) {
    if (top_levels) window->ex_style &= ~WS_EX_TOPMOST;
    list.push_back(hwnd);
    return;
  }
  if (insert_after == HWND_TOP || insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
    if (top_levels) {
      list.push_back(hwnd);  // LinkTopLevelLocked finds the band's front
      LinkTopLevelLocked(*window);
    } else {
      list.insert(list.begin(), hwnd);
    }
    return;
  }
  auto at = std::find(list.begin(), list.end(), insert_after);
  if (at == list.end()) {
    list.insert(list.begin(), hwnd);
    return;
  }
  if (top_levels) {
    auto after = FindLocked(insert_after);
    // Behind an ordinary window it can no longer be topmost; keeping the bit would break the rule
    // that topmost windows come first.
    if (after && !(after->ex_style & WS_EX_TOPMOST)) window->ex_style &= ~WS_EX_TOPMOST;
  }
  list.insert(at + 1, hwnd);
}

// Keeps every owned top-level directly above its owner, in their order.
void LiftOwnedLocked(HWND owner) {
  auto& list = Windows().top_levels;
  std::vector<HWND> owned;
  for (HWND hwnd : list) {
    auto window = FindLocked(hwnd);
    if (window && window->owner == owner) owned.push_back(hwnd);
  }
  for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
    auto pos = std::find(list.begin(), list.end(), owner);
    auto self = std::find(list.begin(), list.end(), *it);
    // An owned window already in front of its owner is left where it is.
    if (self > pos) {
      list.erase(self);
      pos = std::find(list.begin(), list.end(), owner);
      list.insert(pos, *it);
    }
    // Owned windows can own others, which have to follow them.
    LiftOwnedLocked(*it);
  }
}

// One SetWindowPos as it goes through its steps.
struct PosChange {
  // What the window procedure sees, and may edit during WM_WINDOWPOSCHANGING.
  WINDOWPOS pos;
  // The working flags, taken back from pos after the window was asked.
  UINT flags;
  bool child;
  // Window rects are in the parent's client coordinates, or the screen's for a top-level; client
  // rects are relative to their window rect.
  RECT old_rect, old_client;
  RECT new_rect, new_client;
  bool moved = false, sized = false;
  bool client_moved = false, client_sized = false;
};

// The request against the window as it is, offered to WM_WINDOWPOSCHANGING.
// False when the window went away meanwhile.
bool AskPosChanging(Window& window, HWND insert_after, int x, int y, int cx, int cy, PosChange* c) {
  bool visible;
  {
    // Held just for the copy: the message below runs the window procedure, which may need this
    // lock.
    std::lock_guard<std::mutex> lock(Windows().mu);
    c->old_rect = window.rect;
    c->old_client = window.client;
    visible = (window.style & WS_VISIBLE) != 0;
    c->child = (window.style & WS_CHILD) != 0;
  }
  UINT flags = c->flags;
  // Showing a visible window or hiding a hidden one is no change. Left in, the flag would make
  // ApplyPosChange rewrite shown_inactive, or drop input state for a window that was hidden all
  // along.
  if ((flags & SWP_SHOWWINDOW) && visible) flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !visible) flags &= ~SWP_HIDEWINDOW;
  if (c->child) flags |= SWP_NOACTIVATE;

  const RECT& old_rect = c->old_rect;
  WINDOWPOS& pos = c->pos;
  pos.hwnd = window.hwnd;
  pos.hwndInsertAfter = insert_after;
  // Values the flags say to ignore are filled in from the current rect, so the handler sees a
  // complete rectangle. Negative sizes become 0.
  pos.x = (flags & SWP_NOMOVE) ? old_rect.left : x;
  pos.y = (flags & SWP_NOMOVE) ? old_rect.top : y;
  pos.cx = (flags & SWP_NOSIZE) ? old_rect.right - old_rect.left : std::max(cx, 0);
  pos.cy = (flags & SWP_NOSIZE) ? old_rect.bottom - old_rect.top : std::max(cy, 0);
  pos.flags = flags;
  if (!(flags & SWP_NOSENDCHANGING)) {
    Send(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    if (!window.alive) return false;
    flags = pos.flags;
  }
  c->flags = flags;
  c->new_rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
  const RECT& new_rect = c->new_rect;
  // Compared by result, not by flags: if the handler puts the old size back, sized stays false and
  // no WM_NCCALCSIZE follows for it.
  c->sized = (new_rect.right - new_rect.left != old_rect.right - old_rect.left) ||
             (new_rect.bottom - new_rect.top != old_rect.bottom - old_rect.top);
  c->moved = new_rect.left != old_rect.left || new_rect.top != old_rect.top;
  return true;
}

// The client area in the new rect: as before, unless WM_NCCALCSIZE (sent on
// a size or frame change) says otherwise. False when the window went away.
bool CalcNewClient(Window& window, PosChange* c) {
  const RECT& old_rect = c->old_rect;
  const RECT& old_client = c->old_client;
  const RECT& new_rect = c->new_rect;
  // Keeps the frame's thickness: when a 200 wide window with its client from 3 to 197 grows to
  // 250, the client runs from 3 to 247.
  RECT new_client{
      old_client.left, old_client.top,
      old_client.right + (new_rect.right - new_rect.left) - (old_rect.right - old_rect.left),
      old_client.bottom + (new_rect.bottom - new_rect.top) - (old_rect.bottom - old_rect.top)};
  if (c->sized || (c->flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS params;
    // All three rects go out in the parent's coordinates: new window, old window, old client. The
    // procedure turns the first into the new client area.
    params.rgrc[0] = new_rect;
    params.rgrc[1] = old_rect;
    params.rgrc[2] = Offset(old_client, old_rect.left, old_rect.top);
    params.lppos = &c->pos;
    Send(window, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    if (!window.alive) return false;
    // Back from the parent's coordinates to ones relative to the new window rect, as
    // Window::client is stored.
    new_client = Offset(params.rgrc[0], -new_rect.left, -new_rect.top);
    // A procedure may take more than there is; the client area then becomes empty, never negative.
    if (new_client.right < new_client.left) new_client.right = new_client.left;
    if (new_client.bottom < new_client.top) new_client.bottom = new_client.top;
  }
  c->new_client = new_client;
  // Moving the window moves its client area as well, even when the inset is unchanged.
  c->client_moved =
      c->moved || new_client.left != old_client.left || new_client.top != old_client.top;
  c->client_sized = (new_client.right - new_client.left != old_client.right - old_client.left) ||
                    (new_client.bottom - new_client.top != old_client.bottom - old_client.top);
  return true;
}

// What the change uncovers in the parent, and what it newly shows of the
// window, is repainted.
void InvalidateForPosLocked(Window& window,
                            Window* parent,
                            const PosChange& c,
                            bool shown_before,
                            bool shown_after) {
  if (c.flags & SWP_NOREDRAW) return;
  const RECT& old_rect = c.old_rect;
  const RECT& new_rect = c.new_rect;
  // ApplyPosChange passes a parent for child windows alone, so a top-level uncovers nothing here.
  // The area is in the parent's client coordinates, as a child's rect is.
  if (parent && shown_before &&
      (c.moved || c.sized || !shown_after || (c.flags & SWP_FRAMECHANGED))) {
    cairo_rectangle_int_t old_area{old_rect.left, old_rect.top, old_rect.right - old_rect.left,
                                   old_rect.bottom - old_rect.top};
    cairo_region_t* area = cairo_region_create_rectangle(&old_area);
    if (shown_after) {
      cairo_rectangle_int_t now{new_rect.left, new_rect.top, new_rect.right - new_rect.left,
                                new_rect.bottom - new_rect.top};
      // What the window still covers is left out: a child 100 wide moved from x 0 to x 30 uncovers
      // just the strip from 0 to 30.
      cairo_region_subtract_rectangle(area, &now);
    }
    InvalidateLocked(*parent, area, true, true);
    cairo_region_destroy(area);
  }
  if (!shown_after) return;
  UINT class_style = window.window_class->style;
  // Either redraw style repaints everything on any change of client size, whichever side changed.
  bool whole = !shown_before || (c.flags & (SWP_FRAMECHANGED | SWP_NOCOPYBITS)) ||
               (c.client_sized && (class_style & (CS_HREDRAW | CS_VREDRAW)));
  if (whole) {
    window.ncpaint_pending = true;
    InvalidateLocked(window, nullptr, true, true, !shown_before);
  } else if (c.client_sized) {
    // Only what the larger client area newly shows.
    cairo_rectangle_int_t all{0, 0, c.new_client.right - c.new_client.left,
                              c.new_client.bottom - c.new_client.top};
    // Growing from 100 x 50 to 120 x 60 leaves an L along the right and bottom edges. When the
    // client shrinks, the region is empty but the frame is still marked for painting.
    cairo_rectangle_int_t kept{0, 0, c.old_client.right - c.old_client.left,
                               c.old_client.bottom - c.old_client.top};
    cairo_region_t* fresh = cairo_region_create_rectangle(&all);
    cairo_region_subtract_rectangle(fresh, &kept);
    window.ncpaint_pending = true;
    InvalidateLocked(window, fresh, true, false);
    cairo_region_destroy(fresh);
  }
}

// The change itself: rects, visibility, stacking and the display host.
// False when the window went away.
bool ApplyPosChange(Window& window, HWND insert_after, const PosChange& c) {
  auto& table = Windows();
  HWND hwnd = window.hwnd;
  // Rects, style, order and host change together under one lock, so other threads never see half
  // of it. No message may be sent from here.
  std::lock_guard<std::mutex> lock(table.mu);
  if (!window.alive) return false;
  auto parent = c.child ? FindLocked(window.parent) : nullptr;
  // Must be read before the style changes below, since the repaint depends on the difference
  // between before and after.
  bool shown_before = IsVisibleLocked(window);
  window.rect = c.new_rect;
  window.client = c.new_client;
  if (c.flags & SWP_SHOWWINDOW) {
    window.style |= WS_VISIBLE;
    // Remembered for the host, which passes it to the display so that the window is not activated
    // there by itself.
    window.shown_inactive = (c.flags & SWP_NOACTIVATE) != 0;
  }
  if (c.flags & SWP_HIDEWINDOW) window.style &= ~WS_VISIBLE;
  if (!(c.flags & SWP_NOZORDER)) {
    if (c.child && parent) {
      RestackLocked(parent->children, hwnd, insert_after, false);
    } else if (!c.child) {
      RestackLocked(table.top_levels, hwnd, insert_after, true);
    }
  }
  // Runs even when the window's own place was kept, and after restacking, because owned windows
  // follow the owner's new position.
  if (!c.child && !(c.flags & SWP_NOOWNERZORDER)) LiftOwnedLocked(hwnd);
  bool shown_after = IsVisibleLocked(window);
  if (!c.child) {
    if (shown_after) {
      // Reached at every change of a shown top-level, not just the first show.
      AttachHost(window);
    } else {
      // Gives up the window's own reference; a caller that got the host from HostOf can still hold
      // it for a while.
      window.host.reset();
    }
  }
  InvalidateForPosLocked(window, parent.get(), c, shown_before, shown_after);
  return true;
}

// WM_WINDOWPOSCHANGED with what did change.
void SendPosChanged(Window& window, PosChange& c) {
  WINDOWPOS& pos = c.pos;
  pos.flags = c.flags;
  // The default handler reads these flags to choose what to send. A plain move carries
  // SWP_NOCLIENTSIZE, so WM_MOVE follows and WM_SIZE does not.
  if (!c.client_moved) pos.flags |= SWP_NOCLIENTMOVE;
  if (!c.client_sized) pos.flags |= SWP_NOCLIENTSIZE;
  if (!c.moved) pos.flags |= SWP_NOMOVE;
  if (!c.sized) pos.flags |= SWP_NOSIZE;
  pos.x = c.new_rect.left;
  pos.y = c.new_rect.top;
  pos.cx = c.new_rect.right - c.new_rect.left;
  pos.cy = c.new_rect.bottom - c.new_rect.top;
  Send(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

}  // namespace

// Applies one SetWindowPos on the owning thread, in Win32's order:
// WM_WINDOWPOSCHANGING, WM_NCCALCSIZE on a size or frame change, the change,
// activation when shown or raised, WM_WINDOWPOSCHANGED (whose default sends
// WM_MOVE and WM_SIZE).
BOOL SetWindowPosOnOwner(const std::shared_ptr<Window>& window,
                         HWND insert_after,
                         int x,
                         int y,
                         int cx,
                         int cy,
                         UINT flags) {
  PosChange change;
  change.flags = flags;
  if (!AskPosChanging(*window, insert_after, x, y, cx, cy, &change)) return FALSE;
  if (!CalcNewClient(*window, &change)) return FALSE;
  if (!ApplyPosChange(*window, insert_after, change)) return FALSE;
  HWND hwnd = window->hwnd;
  // Comes after the change, since a window being shown is not visible before it. Without
  // SWP_NOACTIVATE even a plain resize activates a visible top-level that is not active.
  if (!(change.flags & SWP_NOACTIVATE) && !change.child && IsWindowVisible(hwnd)) {
    DWORD ex_style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
    if (!(ex_style & WS_EX_NOACTIVATE) && GetActiveWindow() != hwnd) {
      Activate(hwnd, WA_ACTIVE, false);
    }
  }
  // Activation runs window procedures, which may have destroyed this window.
  if (!window->alive) return FALSE;
  if (change.flags & SWP_HIDEWINDOW) ForgetWindowInput(*window->queue, hwnd, false);
  SendPosChanged(*window, change);
  return TRUE;
}

// DefWindowProc's share of sizing messages.
LRESULT DefaultGeometry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (message) {
    case WM_NCCALCSIZE: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      DWORD ex_style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
      RECT insets = FrameInsets(style, ex_style);
      // With wParam set, lParam is the three-rect structure and its first rect is adjusted in
      // place; otherwise lParam is a single rect.
      RECT* rect = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]
                          : reinterpret_cast<RECT*>(lParam);
      if (!rect) return 0;
      rect->left += insets.left;
      rect->top += insets.top;
      // A window smaller than its frame gets an empty client area instead of an inverted one.
      rect->right = std::max(rect->left, rect->right - insets.right);
      rect->bottom = std::max(rect->top, rect->bottom - insets.bottom);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      // Size limits hold for framed top-levels whose size is being set. Minimized ones are left
      // out, or the 160 x 28 given by ShowWindowOnOwner could be raised to the minimum tracking
      // size.
      if (!pos || (pos->flags & SWP_NOSIZE) || (style & WS_CHILD) ||
          !(style & (WS_THICKFRAME | WS_CAPTION)) || (style & WS_MINIMIZE)) {
        return 0;
      }
      MINMAXINFO info;
      RECT work = WorkAreaFor(RECT{pos->x, pos->y, pos->x + pos->cx, pos->y + pos->cy});
      info.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
      info.ptMaxPosition = POINT{work.left, work.top};
      info.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
      info.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXVIRTUALSCREEN) + 24,
                                  GetSystemMetrics(SM_CYVIRTUALSCREEN) + 24};
      // The fields are defaults which the window may change; here just the tracking sizes are used
      // afterwards.
      SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
      // The upper bound is raised to the minimum when a window answers with a maximum below it,
      // because std::clamp needs ordered bounds. The minimum then wins.
      pos->cx = std::clamp<int>(pos->cx, info.ptMinTrackSize.x,
                                std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
      pos->cy = std::clamp<int>(pos->cy, info.ptMinTrackSize.y,
                                std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!pos) return 0;
      RECT client{};
      POINT origin{};
      DWORD style = 0;
      {
        // The values are copied so that WM_MOVE and WM_SIZE go out without the lock.
        std::lock_guard<std::mutex> lock(Windows().mu);
        auto window = FindLocked(hwnd);
        if (!window) return 0;
        client = window->client;
        // For a child this is relative to the parent's client area, for a top-level to the screen,
        // which is what WM_MOVE carries.
        origin = POINT{window->rect.left + client.left, window->rect.top + client.top};
        style = window->style;
      }
      if (!(pos->flags & SWP_NOCLIENTMOVE)) Send(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
      // The size comes from the window as it is now, not from pos, so it is current even if
      // WM_MOVE's handler has not run to its end elsewhere.
      if (!(pos->flags & SWP_NOCLIENTSIZE)) {
        WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                      : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                              : SIZE_RESTORED;
        Send(hwnd, WM_SIZE, kind,
             MAKELPARAM(client.right - client.left, client.bottom - client.top));
      }
      return 0;
    }
    case WM_NCHITTEST: {
      POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT rect{};
      RECT client{};
      DWORD style = 0;
      DWORD ex_style = 0;
      {
        std::lock_guard<std::mutex> lock(Windows().mu);
        auto window = FindLocked(hwnd);
        if (!window) return HTNOWHERE;
        rect = ScreenRectLocked(*window);
        client = Offset(window->client, rect.left, rect.top);
        style = window->style;
        ex_style = window->ex_style;
      }
      // Tested from the outside in: outside the window, client area, scroll bars, sizing edges,
      // and what remains is border.
      if (!Contains(rect, point)) return HTNOWHERE;
      if (Contains(client, point)) return HTCLIENT;
      if ((style & WS_VSCROLL) && point.x >= client.right && point.y >= client.top &&
          point.y < client.bottom) {
        return HTVSCROLL;
      }
      if ((style & WS_HSCROLL) && point.y >= client.bottom && point.x >= client.left &&
          point.x < client.right) {
        return HTHSCROLL;
      }
      if (style & WS_THICKFRAME) {
        // Edges are 3 pixels thick, but a corner reaches 8 along them. In a window at 0,0 the
        // point 5,1 is the top left corner, while 20,1 is the top edge. Corners are tested first,
        // since their points also lie on an edge.
        constexpr int kCorner = 8;
        bool left = point.x < rect.left + 3;
        bool right = point.x >= rect.right - 3;
        bool top = point.y < rect.top + 3;
        bool bottom = point.y >= rect.bottom - 3;
        bool near_left = point.x < rect.left + kCorner;
        bool near_right = point.x >= rect.right - kCorner;
        bool near_top = point.y < rect.top + kCorner;
        bool near_bottom = point.y >= rect.bottom - kCorner;
        if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
        if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
        if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
        if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
      }
      (void)ex_style;
      return HTBORDER;
    }
    default:
      *handled = false;
      return 0;
  }
}

}  // namespace platform::window_core

using namespace platform::window_core;

namespace {

std::shared_ptr<Window> Require(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto window = Require(hwnd);
  if (!window) return FALSE;
  if (!IsOwnThread(*window)) {
    // The call starts again on the owning thread, where the thread check passes. The lambda copies
    // its arguments, so it does not depend on this stack frame.
    return static_cast<BOOL>(RunOnOwner(window, [=] {
      return static_cast<LRESULT>(SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags));
    }));
  }
  return SetWindowPosOnOwner(window, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER makes the null insertAfter count for nothing, so the stacking order is kept.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

struct HDWP__ {
  // Just a list of requests; no window moves before EndDeferWindowPos.
  std::vector<WINDOWPOS> positions;
};

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* info = new HDWP__;
  // The count is a hint: more entries may follow, and the cap keeps a huge count from reserving as
  // much memory.
  info->positions.reserve(static_cast<size_t>(std::min(count, 1024)));
  return info;
}

HDWP DeferWindowPos(HDWP info,
                    HWND hwnd,
                    HWND insertAfter,
                    int x,
                    int y,
                    int cx,
                    int cy,
                    UINT flags) {
  // The null that a failed call returned ends up here when calls are chained, so the later ones
  // fail as well.
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    delete info;  // Win32 frees the structure on failure
    return nullptr;
  }
  info->positions.push_back(WINDOWPOS{hwnd, insertAfter, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL ok = TRUE;
  // Applied one after another in the order given, each with its own messages. A failure, such as a
  // window destroyed by an earlier step, does not stop the rest but makes the result FALSE.
  for (const auto& pos : info->positions) {
    if (!SetWindowPos(pos.hwnd, pos.hwndInsertAfter, pos.x, pos.y, pos.cx, pos.cy, pos.flags)) {
      ok = FALSE;
    }
  }
  delete info;
  return ok;
}

namespace {

// The next top-level to activate when `leaving` hides or minimizes: its
// owner, else the frontmost visible, enabled top-level of the thread.
HWND NextToActivate(HWND leaving) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(leaving);
  if (!window) return nullptr;
  if (auto owner = FindLocked(window->owner)) {
    // An owner that is hidden, disabled, minimized or on another thread cannot take over, so the
    // search goes on through the top-levels.
    if ((owner->style & WS_VISIBLE) && !(owner->style & (WS_DISABLED | WS_MINIMIZE)) &&
        owner->queue == window->queue) {
      return owner->hwnd;
    }
  }
  for (HWND hwnd : Windows().top_levels) {
    auto other = FindLocked(hwnd);
    if (hwnd == leaving || !other || other->queue != window->queue) continue;
    if ((other->style & WS_VISIBLE) && !(other->style & (WS_DISABLED | WS_MINIMIZE)) &&
        !(other->ex_style & WS_EX_NOACTIVATE)) {
      return hwnd;
    }
  }
  return nullptr;
}

void LeaveActivation(HWND hwnd) {
  // When another window is active, activation stays there; just a focus inside the leaving window
  // is cleared.
  if (GetActiveWindow() != hwnd) {
    HWND focus = GetFocus();
    if (focus && IsChild(hwnd, focus)) SetFocus(nullptr);
    return;
  }
  HWND next = NextToActivate(hwnd);
  if (next) {
    Activate(next, WA_ACTIVE, false);
  } else {
    Activate(nullptr, WA_INACTIVE, false);
  }
}

// The result tells whether the window was visible before the call, not whether the call worked.
BOOL ShowWindowOnOwner(const std::shared_ptr<Window>& window, int command) {
  HWND hwnd = window->hwnd;
  DWORD style;
  RECT rect;
  {
    // Style and rect are read once, so the decisions below use the state from before the call.
    std::lock_guard<std::mutex> lock(Windows().mu);
    style = window->style;
    rect = window->rect;
  }
  bool was_visible = (style & WS_VISIBLE) != 0;
  bool child = (style & WS_CHILD) != 0;
  if (command == SW_HIDE) {
    if (!was_visible) return FALSE;
    Send(*window, WM_SHOWWINDOW, FALSE, 0);
    if (!window->alive) return TRUE;
    // Hidden first, then activation and focus move on, as on Win32.
    SetWindowPosOnOwner(window, nullptr, 0, 0, 0, 0,
                        SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!window->alive) return TRUE;
    if (!child) LeaveActivation(hwnd);
    // Children skip the activation step, so focus and capture within the hidden window are given
    // up here in any case.
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    if (GetCapture() && (GetCapture() == hwnd || IsChild(hwnd, GetCapture()))) ReleaseCapture();
    return TRUE;
  }

  // Children are never activated by being shown, nor are top-levels by these four commands.
  bool activate = !child && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE &&
                  command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
  UINT flags = SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE;
  if (!activate) flags |= SWP_NOACTIVATE | SWP_NOZORDER;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  bool minimize =
      command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE;
  bool maximize = command == SW_SHOWMAXIMIZED;
  // A window that is neither minimized nor maximized has nothing to restore; these commands are
  // then a plain show.
  bool restore = (command == SW_RESTORE || command == SW_SHOWNORMAL || command == SW_SHOWDEFAULT) &&
                 (style & (WS_MINIMIZE | WS_MAXIMIZE));
  if (minimize || maximize || restore) {
    // A nonzero hook result refuses the change. Nothing has been touched at this point, so
    // returning is enough.
    if (HasHooks(*window->queue, WH_CBT) &&
        CallHooks(WH_CBT, HCBT_MINMAX, reinterpret_cast<WPARAM>(hwnd), command)) {
      return was_visible ? TRUE : FALSE;
    }
    RECT target;
    {
      std::lock_guard<std::mutex> lock(Windows().mu);
      // Saved only from the normal state. A window at 50,50 that is maximized, then minimized,
      // then restored goes back to 50,50, as the second step does not overwrite the rect.
      if (!(style & (WS_MINIMIZE | WS_MAXIMIZE))) window->normal_rect = rect;
      window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
      if (minimize) {
        window->style |= WS_MINIMIZE;
        // Parked far off the screen with a small fixed size.
        target = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
        window->min_position = POINT{-32000, -32000};
      } else if (maximize) {
        window->style |= WS_MAXIMIZE;
        if (child) {
          auto parent = FindLocked(window->parent);
          target = parent ? RECT{0, 0, parent->client.right - parent->client.left,
                                 parent->client.bottom - parent->client.top}
                          : rect;
        } else {
          target = RECT{};
        }
      } else {
        target = window->normal_rect;
      }
    }
    // The work area comes from the rect the window had before, and is asked for after the lock is
    // released.
    if (maximize && !child) target = WorkAreaFor(rect);
    if (maximize) {
      std::lock_guard<std::mutex> lock(Windows().mu);
      window->max_position = POINT{target.left, target.top};
    }
    flags &= ~(SWP_NOSIZE | SWP_NOMOVE);
    // Has the client area computed again even if the new rect has the old size.
    flags |= SWP_FRAMECHANGED;
    x = target.left;
    y = target.top;
    cx = target.right - target.left;
    cy = target.bottom - target.top;
  } else if (was_visible && !activate) {
    // Already visible, with no activation and no new state asked for: nothing to do.
    return TRUE;
  }
  if (!was_visible) {
    Send(*window, WM_SHOWWINDOW, TRUE, 0);
    if (!window->alive) return FALSE;
  }
  if (minimize && !child) LeaveActivation(hwnd);
  SetWindowPosOnOwner(window, HWND_TOP, x, y, cx, cy, flags);
  return was_visible ? TRUE : FALSE;
}

}  // namespace

BOOL ShowWindow(HWND hwnd, int command) {
  auto window = Require(hwnd);
  if (!window) return FALSE;
  if (!IsOwnThread(*window)) {
    return static_cast<BOOL>(
        RunOnOwner(window, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, command)); }));
  }
  return ShowWindowOnOwner(window, command);
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  // Takes the parents into account: a child with WS_VISIBLE in a hidden window is not visible.
  return window && IsVisibleLocked(*window) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd) {
  return (static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE)) & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto window = Require(hwnd);
  if (!window) return FALSE;
  if (!IsOwnThread(*window)) {
    return static_cast<BOOL>(
        RunOnOwner(window, [=] { return static_cast<LRESULT>(EnableWindow(hwnd, enable)); }));
  }
  bool was_disabled;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    was_disabled = (window->style & WS_DISABLED) != 0;
    // Both sides say "disabled": the state now and the state asked for. When they agree, nothing
    // changes and no WM_ENABLE is sent.
    if (was_disabled == !enable) return was_disabled ? TRUE : FALSE;
    if (enable) {
      window->style &= ~WS_DISABLED;
    } else {
      window->style |= WS_DISABLED;
    }
  }
  // A disabled window must not keep keyboard focus, in itself or in a descendant. Capture is
  // released just when the window itself holds it.
  if (!enable) {
    HWND focus = GetFocus();
    if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  // Sent after the style changed and without the lock, so a handler already sees the new state.
  Send(*window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Looks at the window's own bit; a disabled parent does not count.
  return (window->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window || !rect) {
    // An invalid window is reported ahead of a null rect.
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = ScreenRectLocked(*window);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window || !rect) {
    SetLastError(window ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, window->client.right - window->client.left,
               window->client.bottom - window->client.top};
  return TRUE;
}

namespace {

// A null handle stands for the screen, with its origin at 0,0.
bool ClientOrigin(HWND hwnd, POINT* origin) {
  if (!hwnd) {
    *origin = POINT{};
    return true;
  }
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *origin = ClientOriginLocked(*window);
  return true;
}

}  // namespace

BOOL ClientToScreen(HWND hwnd, POINT* point) {
  POINT origin;
  // Null is refused here, although ClientOrigin accepts it for MapWindowPoints.
  if (!point || !hwnd || !ClientOrigin(hwnd, &origin)) return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point) {
  POINT origin;
  if (!point || !hwnd || !ClientOrigin(hwnd, &origin)) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a;
  POINT b;
  // The desktop has screen coordinates, so it is treated like null.
  if (from == GetDesktopWindow()) from = nullptr;
  if (to == GetDesktopWindow()) to = nullptr;
  if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) return 0;
  // With client origins at 103,103 and 3,23 the shift is 100,80, and the point 5,5 becomes 105,85.
  int dx = a.x - b.x;
  int dy = a.y - b.y;
  for (UINT i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Windows with the same origin give 0, just as a failure does; a cleared last error tells the
  // two apart.
  SetLastError(0);
  return MAKELPARAM(dx, dy);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  // Uses the insets of the default WM_NCCALCSIZE, so the two are inverse: a 100 x 100 client with
  // WS_THICKFRAME needs a 106 x 106 window.
  RECT insets = FrameInsets(style, exStyle);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

namespace platform::window_core {

// Whether `point` (screen) is inside the window's rect and shape.
bool HitsShapeLocked(const Window& window, POINT point) {
  RECT rect = ScreenRectLocked(window);
  if (!Contains(rect, point)) return false;
  if (!window.shape) return true;
  // The shape is in window coordinates, so the window's screen corner is subtracted first.
  return cairo_region_contains_point(window.shape, point.x - rect.left, point.y - rect.top);
}

// Candidates under a screen point, frontmost first: top-levels, or the
// children of `parent`, visible and containing the point.
std::vector<HWND> CandidatesAt(HWND parent, POINT point) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  // Handles are copied out, because the caller sends messages between them and must not hold the
  // lock. Checking each window's own WS_VISIBLE is enough here, as WindowFromPoint comes down
  // through parents that passed the same test.
  std::vector<HWND> out;
  const std::vector<HWND>* list = &Windows().top_levels;
  std::shared_ptr<Window> parent_window;
  if (parent) {
    parent_window = FindLocked(parent);
    if (!parent_window) return out;
    list = &parent_window->children;
  }
  for (HWND hwnd : *list) {
    auto window = FindLocked(hwnd);
    if (window && (window->style & WS_VISIBLE) && HitsShapeLocked(*window, point)) {
      out.push_back(hwnd);
    }
  }
  return out;
}

}  // namespace platform::window_core

HWND WindowFromPoint(POINT point) {
  HWND found = nullptr;
  HWND level = nullptr;
  // Goes down one level per round: first the top-levels, then the children of the window just
  // found.
  for (;;) {
    HWND next = nullptr;
    for (HWND candidate : CandidatesAt(level, point)) {
      auto window = LookupWindow(candidate);
      if (!window) continue;
      if (level && (GetWindowLongPtr(candidate, GWL_STYLE) & WS_DISABLED)) {
        next = candidate;  // a disabled child takes the point itself
        break;
      }
      // Just windows of the calling thread are asked; those of other threads are taken without
      // waiting for them. A transparent window lets the next one behind it be tried.
      if (IsOwnThread(*window) &&
          SendMessage(candidate, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) == HTTRANSPARENT) {
        continue;
      }
      next = candidate;
      break;
    }
    // Nothing more at this level, so the window found one level up is the answer.
    if (!next) break;
    found = next;
    // A disabled window's children are not searched.
    if (GetWindowLongPtr(next, GWL_STYLE) & WS_DISABLED) break;
    level = next;
  }
  return found;
}

HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindOrFailLocked(parent);
  if (!window) return nullptr;
  POINT origin = ClientOriginLocked(*window);
  POINT screen{point.x + origin.x, point.y + origin.y};
  RECT client = Offset(window->client, 0, 0);
  // The point is in client coordinates, so it is compared with the client size.
  if (point.x < 0 || point.y < 0 || point.x >= client.right - client.left ||
      point.y >= client.bottom - client.top) {
    return nullptr;
  }
  // Direct children, front to back, and no WM_NCHITTEST is sent. A skipped child lets the ones
  // behind it be found; if none is left, the parent is returned.
  for (HWND hwnd : window->children) {
    auto child = FindLocked(hwnd);
    if (!child || !Contains(ScreenRectLocked(*child), screen)) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(child->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (child->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (child->ex_style & WS_EX_TRANSPARENT)) continue;
    return hwnd;
  }
  return parent;
}

HWND GetWindow(HWND hwnd, UINT command) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (command == GW_CHILD) return window->children.empty() ? nullptr : window->children.front();
  if (command == GW_OWNER) return (window->style & WS_CHILD) ? nullptr : window->owner;
  if (command == GW_ENABLEDPOPUP) {
    // The frontmost window owned by this one that is visible and enabled.
    for (HWND other : Windows().top_levels) {
      auto popup = FindLocked(other);
      if (popup && popup->owner == hwnd && (popup->style & WS_VISIBLE) &&
          !(popup->style & WS_DISABLED)) {
        return other;
      }
    }
    return nullptr;
  }
  // Siblings are the parent's children for a child and the top-levels otherwise. The list runs
  // front to back, so GW_HWNDNEXT goes towards the back.
  const std::vector<HWND>* list = &Windows().top_levels;
  if (window->style & WS_CHILD) {
    auto parent = FindLocked(window->parent);
    if (!parent) return nullptr;
    list = &parent->children;
  }
  auto at = std::find(list->begin(), list->end(), hwnd);
  if (at == list->end()) return nullptr;
  switch (command) {
    case GW_HWNDFIRST:
      return list->front();
    case GW_HWNDLAST:
      return list->back();
    case GW_HWNDNEXT:
      return at + 1 == list->end() ? nullptr : *(at + 1);
    case GW_HWNDPREV:
      return at == list->begin() ? nullptr : *(at - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindOrFailLocked(hwnd);
  if (!window) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return (window->style & WS_CHILD) ? window->parent : GetDesktopWindow();
    case GA_ROOT:
      return TopLevelOfLocked(hwnd);
    case GA_ROOTOWNER: {
      auto root = FindLocked(TopLevelOfLocked(hwnd));
      // Climbs from owner to owner: for a dialog owned by a dialog of the main window, the result
      // is the main window.
      while (root && root->owner) {
        auto owner = FindLocked(root->owner);
        if (!owner) break;
        root = owner;
      }
      return root ? root->hwnd : nullptr;
    }
    default:
      return nullptr;
  }
}

BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  // Any depth counts, but a window is not its own child. The walk stops at the first window
  // without WS_CHILD, so owned popups are not children of their owner.
  while (window && (window->style & WS_CHILD) && window->parent) {
    if (window->parent == parent) return TRUE;
    window = FindLocked(window->parent);
  }
  return FALSE;
}

HWND GetDesktopWindow() {
  // A fixed handle that other functions compare against by value.
  return reinterpret_cast<HWND>(0x10);
}

HWND SetParent(HWND hwnd, HWND parent) {
  auto window = Require(hwnd);
  if (!window) return nullptr;
  if (!IsOwnThread(*window)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // The desktop as parent means a top-level, which is stored as a null parent.
  if (parent == GetDesktopWindow()) parent = nullptr;
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto new_parent = FindLocked(parent);
  if (parent && !new_parent) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Starts at the new parent itself, so this catches both a window made its own parent and one
  // moved into its own descendant. All checks come before the first change, so a failed call
  // leaves the tree as it was.
  for (auto up = new_parent; up; up = FindLocked(up->parent)) {
    if (up->hwnd == hwnd) {
      SetLastError(ERROR_INVALID_PARAMETER);  // would make a cycle
      return nullptr;
    }
  }
  HWND old = window->parent;
  if (auto old_parent = FindLocked(old)) {
    auto& siblings = old_parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), hwnd), siblings.end());
  }
  // The window leaves its old list before it enters a new one, so it is never listed twice.
  // WS_CHILD is not changed here, though other functions go by it; the caller has to set it.
  UnlinkTopLevelLocked(hwnd);
  window->parent = parent;
  if (new_parent) {
    new_parent->children.insert(new_parent->children.begin(), hwnd);
  } else {
    LinkTopLevelLocked(*window);
  }
  // A former top-level reports the desktop, so null means failure.
  return old ? old : GetDesktopWindow();
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    // Enumerates a copy without the lock, so proc may create, destroy or restack windows. Those
    // destroyed meanwhile are skipped, and new ones are not visited.
    list = Windows().top_levels;
  }
  for (HWND hwnd : list) {
    if (IsWindow(hwnd) && !proc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

namespace {

void CollectDescendants(HWND hwnd, std::vector<HWND>* out) {
  auto window = FindLocked(hwnd);
  if (!window) return;
  // Each child comes directly before its own descendants: A with a child A1, then B, gives A, A1,
  // B.
  for (HWND child : window->children) {
    out->push_back(child);
    CollectDescendants(child, out);
  }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    CollectDescendants(parent, &list);
  }
  for (HWND hwnd : list) {
    if (IsWindow(hwnd) && !proc(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

std::vector<ChildWindow> ListChildWindows(HWND parent) {
  std::vector<ChildWindow> list;
  std::lock_guard<std::mutex> lock(Windows().mu);
  const Window* window = PeekLocked(parent);
  if (!window) return list;
  list.reserve(window->children.size());
  for (HWND hwnd : window->children) {
    const Window* child = PeekLocked(hwnd);
    // Styles are read under the same lock as the list, so the entries fit together; later changes
    // do not show in them.
    if (child) list.push_back(ChildWindow{hwnd, child->style, child->ex_style});
  }
  return list;
}

HWND FindWindow(const char* className, const char* windowName) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  for (HWND hwnd : Windows().top_levels) {
    auto window = FindLocked(hwnd);
    if (!window) continue;
    // A null argument matches anything. Class names are compared without regard to case, titles
    // exactly, and the frontmost match wins.
    if (className && strcasecmp(window->window_class->name.c_str(), className) != 0) continue;
    if (windowName && window->text != windowName) continue;
    return hwnd;
  }
  return nullptr;
}

int GetClassName(HWND hwnd, char* className, int maxCount) {
  if (!className || maxCount <= 0) return 0;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    name = window->window_class->name;
  }
  // One byte is kept for the terminator: "Button" with maxCount 4 gives "But" and returns 3.
  const size_t count = std::min(name.size(), static_cast<size_t>(maxCount - 1));
  memcpy(className, name.data(), count);
  className[count] = '\0';
  return static_cast<int>(count);
}

namespace platform::window_core {

void FinishCreate(const std::shared_ptr<Window>& window, DWORD requested_style) {
  HWND hwnd = window->hwnd;
  RECT client;
  RECT rect;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    client = window->client;
    rect = window->rect;
  }
  Send(*window, WM_SIZE, SIZE_RESTORED,
       MAKELPARAM(client.right - client.left, client.bottom - client.top));
  // Either message may destroy the window, so alive is checked after each.
  if (!window->alive) return;
  Send(*window, WM_MOVE, 0, MAKELPARAM(rect.left + client.left, rect.top + client.top));
  if (!window->alive || !(requested_style & WS_VISIBLE)) return;
  int command = SW_SHOW;
  if (requested_style & WS_MINIMIZE) {
    command = SW_SHOWMINIMIZED;
  } else if (requested_style & WS_MAXIMIZE) {
    command = SW_SHOWMAXIMIZED;
  }
  if (command != SW_SHOW) {
    std::lock_guard<std::mutex> lock(Windows().mu);
    // ShowWindowOnOwner saves normal_rect just for a window with neither bit set. Clearing them
    // here lets the rect given at creation become the one to restore to.
    window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
  }
  ShowWindow(hwnd, command);
}

void HideForDestroy(const std::shared_ptr<Window>& window) {
  HWND hwnd = window->hwnd;
  bool child = GetWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD;
  if (IsWindowVisible(hwnd)) {
    // Goes straight to the position change, so unlike SW_HIDE it sends no WM_SHOWWINDOW.
    SetWindowPosOnOwner(window, nullptr, 0, 0, 0, 0,
                        SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!window->alive) return;
  // Activation moves on while the handle is still valid, as NextToActivate has to look up this
  // window's owner and queue.
  if (!child) LeaveActivation(hwnd);
  HWND focus = GetFocus();
  if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
  HWND capture = GetCapture();
  if (capture && (capture == hwnd || IsChild(hwnd, capture))) ReleaseCapture();
}

}  // namespace platform::window_core
