/*
 * Keeps the range, page and position of a window's two frame bars and of a scroll bar control, and
 * turns them into geometry, painting and mouse tracking. The setters change a state shared under
 * the window lock, then show, hide or redraw the bar once the lock is released. Painting, hit
 * testing and dragging all work from the one layout computed from that state. A press on a frame
 * bar enters a modal loop that sends WM_HSCROLL or WM_VSCROLL; the receiver moves the position
 * itself through the setters.
 */
#include "platform/window/ScrollBars.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/Win32Errors.h"
#include "platform/window/Geometry.h"
#include "platform/window/Hooks.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

struct ScrollBarState {
  // Set by the first SetScrollInfo. It lets a frame bar's values be read while its style bit is
  // off, and a control's values be read at all.
  bool made = false;
  int min = 0;
  int max = 100;
  UINT page = 0;
  int pos = 0;
  // Meaningful during a thumb drag; otherwise it is kept equal to pos, so the two differ only
  // while the receiver has not yet taken over the dragged position.
  int track_pos = 0;
  bool tracking = false;
  UINT disabled_arrows = ESB_ENABLE_BOTH;
  bool disabled_by_range = false;  // SIF_DISABLENOSCROLL with nothing to scroll
  ScrollBarPart pressed = ScrollBarPart::kNone;
};

// Indexed directly by SB_HORZ, SB_VERT and SB_CTL (0, 1, 2). SB_BOTH is 3 and would run past the
// end, so bar values from callers go through ValidBar or are split up first.
struct ScrollBarSet {
  ScrollBarState bars[3];
};

namespace {

// SBS_VERT: the control's own style bit, read here to lay the control out.
constexpr DWORD kControlVertical = 0x0001;
// Timer id on the tracked window itself; the loop in TrackScrollBar takes this timer's messages
// out before they would be dispatched.
constexpr UINT_PTR kTrackTimer = 0xFFF0;

// System colour indexes; a class brush of index + 1 fills with the colour.
constexpr int kColorScrollbar = 0;
constexpr int kColorWindow = 5;
constexpr int kColorWindowFrame = 6;
constexpr int kColorHighlightText = 14;
constexpr int kColorBtnFace = 15;
constexpr int kColorBtnShadow = 16;
constexpr int kColorGrayText = 17;
constexpr int kColorBtnText = 18;

bool ValidBar(int bar) {
  return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL;
}

// Everything but SB_VERT maps to WS_HSCROLL, SB_CTL included, so callers must rule out the control
// before they use the bit.
DWORD StyleBit(int bar) {
  return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
}

// Creates the set on first use, with a control starting at 0..0 and frame bars at 0..100, as
// PeekLocked reports for a window without a set. The caller holds the window lock for as long as
// it uses the reference.
ScrollBarState& StateLocked(Window& window, int bar) {
  if (!window.scroll_bars) {
    window.scroll_bars = std::make_shared<ScrollBarSet>();
    window.scroll_bars->bars[SB_CTL].max = 0;
  }
  return window.scroll_bars->bars[bar];
}

// A copy of the bar's state, or the defaults when it was never set.
ScrollBarState PeekLocked(const Window& window, int bar) {
  if (window.scroll_bars) return window.scroll_bars->bars[bar];
  ScrollBarState state;
  if (bar == SB_CTL) state.max = 0;
  return state;
}

// The highest position at which a full page still fits. For 0..100 with page 10 it is 100 - 9 =
// 91; pages 0 and 1 both leave it at max.
int MaxPos(const ScrollBarState& state) {
  return state.max - std::max<int>(static_cast<int>(state.page) - 1, 0);
}

// True when there is somewhere to scroll to. For 0..100, page 100 still leaves positions 0 and 1,
// while page 101 covers the whole range and needs no bar. The 64-bit difference holds even when
// min and max lie at opposite ends of int.
bool Needed(const ScrollBarState& state) {
  return state.min < state.max &&
         static_cast<int64_t>(state.page) <= static_cast<int64_t>(state.max) - state.min;
}

// The page is cut first because MaxPos depends on it. For 0..100 with page 200 the page becomes
// 101, MaxPos becomes 0, and so the position becomes 0.
void Clamp(ScrollBarState& state) {
  int64_t range = static_cast<int64_t>(state.max) - state.min + 1;
  if (static_cast<int64_t>(state.page) > range) state.page = static_cast<UINT>(range);
  state.pos = std::clamp(state.pos, state.min, std::max(state.min, MaxPos(state)));
}

bool Has(const Window& window, int bar) {
  if (bar == SB_CTL) return window.scroll_bars && window.scroll_bars->bars[SB_CTL].made;
  return (window.style & StyleBit(bar)) ||
         (window.scroll_bars && window.scroll_bars->bars[bar].made);
}

std::shared_ptr<Window> Require(HWND hwnd) {
  auto window = LookupWindow(hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

// Flips the bar's style bit without style messages and lets the frame
// change resize the client area.
void ShowNonClientBar(HWND hwnd, DWORD bits, bool show) {
  // Carried out of the locked block so that SetWindowPos runs without the mutex. The mutex is not
  // recursive, and handling such as WM_NCPAINT in DefaultScrollBars locks it again.
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window) return;
    DWORD style = show ? (window->style | bits) : (window->style & ~bits);
    changed = style != window->style;
    window->style = style;
  }
  if (changed) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

// Must be called without the window lock, since PaintScrollBar takes it. A control is only
// invalidated and paints later with its client area; a frame bar is painted at once through the
// window DC.
void Redraw(HWND hwnd, int bar) {
  if (bar == SB_CTL) {
    InvalidateRect(hwnd, nullptr, FALSE);
    return;
  }
  if (!IsWindowVisible(hwnd)) return;
  HDC dc = GetWindowDC(hwnd);
  platform::PaintScrollBar(hwnd, bar, dc);
  ReleaseDC(hwnd, dc);
}

void Fill(HDC dc, const RECT& rect, int color) {
  // Empty rectangles are normal input here: a bar without a thumb has an all-zero thumb, and a
  // frame may have no width on some sides.
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  GetWindowDrawing().FillWithClassBrush(
      dc, rect, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(color + 1)));
}

// The band between `outer` and `inner`, filled with one colour.
void FillBand(HDC dc, const RECT& outer, const RECT& inner, int color) {
  // Top and bottom run the full width and the sides only fill the height between them, so the
  // corners are covered once.
  Fill(dc, RECT{outer.left, outer.top, outer.right, inner.top}, color);
  Fill(dc, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, color);
  Fill(dc, RECT{outer.left, inner.top, inner.left, inner.bottom}, color);
  Fill(dc, RECT{inner.right, inner.top, outer.right, inner.bottom}, color);
}

// The default frame, flat: a 1 px line of the frame colour outside, and what
// is left of the inset in the well colour for a client edge, else the face.
void PaintFrame(HDC dc, const RECT& window, const RECT& inner, DWORD ex_style) {
  const RECT line{window.left + 1, window.top + 1, window.right - 1, window.bottom - 1};
  FillBand(dc, window, line, kColorWindowFrame);
  FillBand(dc, line, inner, (ex_style & WS_EX_CLIENTEDGE) ? kColorWindow : kColorBtnFace);
}

// A small filled triangle pointing away from the track, centred in `box`.
void PaintArrow(HDC dc, const RECT& box, bool vertical, bool first, int color) {
  // Builds the triangle from four one-pixel slices 1, 3, 5 and 7 wide, starting at the tip. For an
  // up arrow with cy = 20 the slices lie at y = 18 to 21; for a down arrow the tip is at y = 21
  // and the slices go upwards.
  int cx = (box.left + box.right) / 2;
  int cy = (box.top + box.bottom) / 2;
  constexpr int kDepth = 4;
  for (int i = 0; i < kDepth; ++i) {
    if (vertical) {
      int y = first ? cy - kDepth / 2 + i : cy + kDepth / 2 - 1 - i;
      Fill(dc, RECT{cx - i, y, cx + i + 1, y + 1}, color);
    } else {
      int x = first ? cx - kDepth / 2 + i : cx + kDepth / 2 - 1 - i;
      Fill(dc, RECT{x, cy - i, x + 1, cy + i + 1}, color);
    }
  }
}

bool Inside(const RECT& rect, POINT point) {
  return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
         point.y < rect.bottom;
}

// The single source of bar geometry. A control is laid out in its client coordinates, a frame bar
// in window coordinates just outside the client's right or bottom edge, which is why the client
// must already exclude it. Returns false, leaving `layout` untouched, when a frame bar's style bit
// is off. The caller holds the window lock.
bool LayoutLocked(const Window& window, int bar, platform::ScrollBarLayout* layout) {
  platform::ScrollBarLayout out;
  RECT rect;
  int thickness;
  if (bar == SB_CTL) {
    rect = RECT{0, 0, window.client.right - window.client.left,
                window.client.bottom - window.client.top};
    out.vertical = (window.style & kControlVertical) != 0;
    thickness = out.vertical ? rect.right : rect.bottom;
  } else {
    if (!(window.style & StyleBit(bar))) return false;
    const RECT& client = window.client;
    out.vertical = bar == SB_VERT;
    rect = out.vertical ? RECT{client.right, client.top, client.right + platform::kScrollBarSize,
                               client.bottom}
                        : RECT{client.left, client.bottom, client.right,
                               client.bottom + platform::kScrollBarSize};
    thickness = platform::kScrollBarSize;
  }
  ScrollBarState state = PeekLocked(window, bar);
  // A bar disabled as a whole loses its thumb as well as both arrows; disabling one arrow leaves
  // the thumb and the other arrow working.
  bool whole_disabled = state.disabled_arrows == ESB_DISABLE_BOTH || state.disabled_by_range ||
                        (bar == SB_CTL && (window.style & WS_DISABLED));
  out.up_disabled = whole_disabled || (state.disabled_arrows & ESB_DISABLE_LTUP);
  out.down_disabled = whole_disabled || (state.disabled_arrows & ESB_DISABLE_RTDN);
  out.bar = rect;
  int start = out.vertical ? rect.top : rect.left;
  int length = out.vertical ? rect.bottom - rect.top : rect.right - rect.left;
  // Limited to half the length so the arrows can't overlap. A bar 16 thick and 20 long gets two
  // arrows of 10 and no track.
  int arrow = std::max(0, std::min(thickness, length / 2));
  auto span = [&](int from, int to) {
    return out.vertical ? RECT{rect.left, from, rect.right, to}
                        : RECT{from, rect.top, to, rect.bottom};
  };
  out.up = span(start, start + arrow);
  out.down = span(start + length - arrow, start + length);
  out.thumb = RECT{0, 0, 0, 0};
  int track = length - 2 * arrow;
  if (!whole_disabled && Needed(state) && track > 0) {
    // The thumb takes the page's share of the track. With a track of 168, range 0..100 and page 10
    // it is 168 * 10 / 101 = 16, if the minimum is no larger. Position 50 then lies (168 - 16) *
    // 50 / 91 = 83 past the first arrow.
    int64_t range = static_cast<int64_t>(state.max) - state.min + 1;
    int thumb =
        state.page ? static_cast<int>(track * static_cast<int64_t>(state.page) / range) : thickness;
    thumb = std::max(thumb, platform::kScrollMinThumb);
    // When even the smallest thumb is longer than the track the rectangle stays empty, and
    // ScrollBarPartAt then finds nothing between the arrows.
    if (thumb <= track) {
      int shown = state.tracking ? state.track_pos : state.pos;
      int64_t steps = static_cast<int64_t>(MaxPos(state)) - state.min;
      int offset = steps > 0 ? static_cast<int>((track - thumb) * (shown - state.min) / steps) : 0;
      // The clamp matters during a drag: SetScrollInfo leaves track_pos alone then, so a range
      // changed meanwhile can put it outside the new limits.
      int from = start + arrow + std::clamp(offset, 0, track - thumb);
      out.thumb = span(from, from + thumb);
    }
  }
  *layout = out;
  return true;
}

// Horizontal bars can share these codes because SB_LINELEFT, SB_PAGELEFT and their counterparts
// have the same values. The default stands for kPageDown; the thumb is reported with codes of its
// own.
WORD CodeFor(platform::ScrollBarPart part) {
  switch (part) {
    case platform::ScrollBarPart::kLineUp:
      return SB_LINEUP;
    case platform::ScrollBarPart::kLineDown:
      return SB_LINEDOWN;
    case platform::ScrollBarPart::kPageUp:
      return SB_PAGEUP;
    default:
      return SB_PAGEDOWN;
  }
}

// Converts to the coordinates LayoutLocked uses for this bar: the client's for a control, the
// window's for a frame bar. Mixing them would shift hits by the size of the frame.
POINT ToLayout(HWND hwnd, int bar, POINT screen) {
  if (bar == SB_CTL) {
    ScreenToClient(hwnd, &screen);
    return screen;
  }
  RECT rect;
  GetWindowRect(hwnd, &rect);
  return POINT{screen.x - rect.left, screen.y - rect.top};
}

// `tracking` is true only while the thumb is dragged: the thumb is then drawn
// at, and SIF_TRACKPOS reads, the track position.
void SetTracking(HWND hwnd,
                 int bar,
                 bool tracking,
                 int track_pos,
                 platform::ScrollBarPart pressed) {
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  if (!window) return;
  ScrollBarState& state = StateLocked(*window, bar);
  state.tracking = tracking;
  state.track_pos = tracking ? track_pos : state.pos;
  state.pressed = pressed;
}

// The position a thumb dragged so that its leading edge is at `edge` shows.
int PositionForThumb(const platform::ScrollBarLayout& layout,
                     const ScrollBarState& state,
                     int edge) {
  // Inverse of the thumb placement in LayoutLocked, rounded to the nearest position where that
  // rounds down. With 152 free pixels and 91 steps, an edge 83 past the track start gives (83 * 91
  // * 2 + 152) / 304 = 50, the position that was drawn there.
  int track_start = layout.vertical ? layout.up.bottom : layout.up.right;
  int track_end = layout.vertical ? layout.down.top : layout.down.left;
  int thumb = layout.vertical ? layout.thumb.bottom - layout.thumb.top
                              : layout.thumb.right - layout.thumb.left;
  int free = track_end - track_start - thumb;
  // No room to move the thumb, or no thumb to move; this also keeps the division below from
  // dividing by zero.
  if (free <= 0) return state.min;
  int64_t moved = std::clamp(edge, track_start, track_end - thumb) - track_start;
  int64_t steps = static_cast<int64_t>(MaxPos(state)) - state.min;
  return state.min + static_cast<int>((moved * steps * 2 + free) / (2 * free));
}

}  // namespace

// Paints the frame and its bars for WM_NCPAINT and starts tracking for a press on a bar. Only the
// press sets `handled`; after painting it stays false.
LRESULT DefaultScrollBars(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = false;
  switch (message) {
    case WM_NCPAINT: {
      DWORD style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
      DWORD ex_style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
      RECT client{};
      RECT whole{};
      {
        std::lock_guard<std::mutex> lock(Windows().mu);
        auto window = FindLocked(hwnd);
        if (!window) return 0;
        client = window->client;
        whole = RECT{0, 0, window->rect.right - window->rect.left,
                     window->rect.bottom - window->rect.top};
      }
      // The client grown by its bars; whatever remains between this and the whole window is the
      // frame. A window whose bars reach its edges therefore gets no frame line.
      RECT inner = client;
      if (style & WS_VSCROLL) inner.right += platform::kScrollBarSize;
      if (style & WS_HSCROLL) inner.bottom += platform::kScrollBarSize;
      const bool framed = inner.left > 0 || inner.top > 0 || inner.right < whole.right ||
                          inner.bottom < whole.bottom;
      if (!(style & (WS_HSCROLL | WS_VSCROLL)) && !framed) return 0;
      HDC dc = GetWindowDC(hwnd);
      if (framed) PaintFrame(dc, whole, inner, ex_style);
      if (style & WS_HSCROLL) platform::PaintScrollBar(hwnd, SB_HORZ, dc);
      if (style & WS_VSCROLL) platform::PaintScrollBar(hwnd, SB_VERT, dc);
      // The square where the bars meet belongs to neither, as the horizontal one ends at
      // client.right and the vertical one at client.bottom.
      if ((style & WS_HSCROLL) && (style & WS_VSCROLL)) {
        Fill(dc,
             RECT{client.right, client.bottom, client.right + platform::kScrollBarSize,
                  client.bottom + platform::kScrollBarSize},
             kColorBtnFace);
      }
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      // A double click counts as another press, so quick clicks on an arrow each scroll. The call
      // returns only when tracking has ended.
      if (wParam == static_cast<WPARAM>(HTHSCROLL) || wParam == static_cast<WPARAM>(HTVSCROLL)) {
        *handled = true;
        platform::TrackScrollBar(hwnd, wParam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ,
                                 POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      }
      return 0;
    default:
      return 0;
  }
}

}  // namespace platform::window_core

using namespace platform::window_core;

// Changes only the fields named in fMask and returns the position after clamping, which may differ
// from the one asked for. An invalid argument or window returns 0 and sets the last error.
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  if (!info || !ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto window = Require(hwnd);
  if (!window) return 0;
  int pos = 0;
  enum class Change { kKeep, kShow, kHide } change = Change::kKeep;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    ScrollBarState& state = StateLocked(*window, bar);
    state.made = true;
    if (info->fMask & SIF_RANGE) {
      state.min = info->nMin;
      // A maximum below the minimum collapses the range to the single value nMin.
      state.max = std::max(info->nMin, info->nMax);
    }
    if (info->fMask & SIF_PAGE) state.page = info->nPage;
    if (info->fMask & SIF_POS) state.pos = info->nPos;
    // Clamped once all fields are in, so page and position are judged against the new range.
    // Setting 0..50, page 11 and position 80 together stores 50 - 10 = 40.
    Clamp(state);
    if (!state.tracking) state.track_pos = state.pos;
    pos = state.pos;
    // Only range and page decide whether there is something to scroll, so setting just the
    // position doesn't show or hide a bar.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      bool needed = Needed(state);
      bool shown = bar != SB_CTL && (window->style & StyleBit(bar));
      // A control, or a frame bar with SIF_DISABLENOSCROLL, is greyed instead of hidden when
      // everything fits. A hidden frame bar is still brought up once it is needed.
      if (bar == SB_CTL || (info->fMask & SIF_DISABLENOSCROLL)) {
        state.disabled_by_range = !needed;
        if (bar != SB_CTL && needed && !shown) change = Change::kShow;
      } else {
        state.disabled_by_range = false;
        if (needed != shown) change = needed ? Change::kShow : Change::kHide;
      }
    }
  }
  // Runs after the lock is released because ShowNonClientBar takes it. A bar that appears or goes
  // away changes the client area, so the frame change happens even when `redraw` is FALSE.
  if (change != Change::kKeep) {
    ShowNonClientBar(hwnd, StyleBit(bar), change == Change::kShow);
  } else if (redraw) {
    Redraw(hwnd, bar);
  }
  return pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (!info || !ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto window = Require(hwnd);
  if (!window) return FALSE;
  std::lock_guard<std::mutex> lock(Windows().mu);
  // A bar counts as present when its style bit is set or values were stored for it, so a hidden
  // bar keeps answering. A control needs stored values.
  if (!Has(*window, bar)) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
  }
  ScrollBarState state = PeekLocked(*window, bar);
  if (info->fMask & SIF_RANGE) {
    info->nMin = state.min;
    info->nMax = state.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = state.page;
  if (info->fMask & SIF_POS) info->nPos = state.pos;
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = state.tracking ? state.track_pos : state.pos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO old;
  old.fMask = SIF_POS;
  if (!GetScrollInfo(hwnd, bar, &old)) {
    // A frame bar that was never set up still gets the position stored, with 0 reported as the old
    // one. A control without stored values is left alone.
    if (!IsWindow(hwnd) || bar == SB_CTL) return 0;
    old.nPos = 0;
  }
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = pos;
  SetScrollInfo(hwnd, bar, &info, redraw);
  return old.nPos;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO info;
  info.fMask = SIF_POS;
  return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The span must fit in an int: -1 to INT32_MAX is one too many and is refused. A maximum below
  // the minimum passes here and is collapsed in SetScrollInfo.
  if (!ValidBar(bar) || static_cast<int64_t>(maxPos) - minPos > INT32_MAX) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = minPos;
  info.nMax = maxPos;
  SetScrollInfo(hwnd, bar, &info, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  BOOL ok = GetScrollInfo(hwnd, bar, &info);
  // Either pointer may be null, and on failure the others receive 0 rather than keeping their old
  // value.
  if (minPos) *minPos = ok ? info.nMin : 0;
  if (maxPos) *maxPos = ok ? info.nMax : 0;
  return ok;
}

// Changes visibility only; range, page and position stay stored. For SB_CTL the window itself is
// shown or hidden, for the others the style bits in one frame change.
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (!Require(hwnd)) return FALSE;
  switch (bar) {
    case SB_CTL:
      ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
      return TRUE;
    case SB_HORZ:
    case SB_VERT:
      ShowNonClientBar(hwnd, StyleBit(bar), show);
      return TRUE;
    case SB_BOTH:
      ShowNonClientBar(hwnd, WS_HSCROLL | WS_VSCROLL, show);
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  auto window = Require(hwnd);
  if (!window) return FALSE;
  // `bar` is unsigned, so a negative value passed by a caller becomes huge and is refused here
  // too.
  if (bar > SB_BOTH || arrows > ESB_DISABLE_BOTH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<int> changed;
  {
    std::lock_guard<std::mutex> lock(Windows().mu);
    for (int one : {SB_HORZ, SB_VERT, SB_CTL}) {
      // SB_BOTH means the two frame bars and leaves the control out.
      bool wanted = bar == SB_BOTH ? one != SB_CTL : one == static_cast<int>(bar);
      if (!wanted) continue;
      ScrollBarState& state = StateLocked(*window, one);
      if (state.disabled_arrows == arrows) continue;
      state.disabled_arrows = arrows;
      changed.push_back(one);
    }
  }
  for (int one : changed)
    Redraw(hwnd, one);
  // TRUE means that at least one bar changed; asking for the arrow state already in force returns
  // FALSE without a redraw.
  return changed.empty() ? FALSE : TRUE;
}

namespace platform {

bool GetScrollBarLayout(HWND hwnd, int bar, ScrollBarLayout* layout) {
  if (!layout || !ValidBar(bar)) return false;
  std::lock_guard<std::mutex> lock(Windows().mu);
  auto window = FindLocked(hwnd);
  return window && LayoutLocked(*window, bar, layout);
}

// Arrows are tested before the thumb, and a disabled arrow takes the point without passing it on
// to the track. What is left of the track counts as a page up or down, depending on its side of
// the thumb.
ScrollBarPart ScrollBarPartAt(const ScrollBarLayout& layout, POINT point) {
  if (!Inside(layout.bar, point)) return ScrollBarPart::kNone;
  if (Inside(layout.up, point)) {
    return layout.up_disabled ? ScrollBarPart::kNone : ScrollBarPart::kLineUp;
  }
  if (Inside(layout.down, point)) {
    return layout.down_disabled ? ScrollBarPart::kNone : ScrollBarPart::kLineDown;
  }
  if (layout.thumb.right <= layout.thumb.left) return ScrollBarPart::kNone;
  if (Inside(layout.thumb, point)) return ScrollBarPart::kThumb;
  bool before = layout.vertical ? point.y < layout.thumb.top : point.x < layout.thumb.left;
  return before ? ScrollBarPart::kPageUp : ScrollBarPart::kPageDown;
}

void PaintScrollBar(HWND hwnd, int bar, HDC dc) {
  ScrollBarLayout layout;
  ScrollBarPart pressed;
  {
    // Layout and pressed part are copied under one lock, so they match, and the drawing happens
    // after it is released.
    if (!ValidBar(bar)) return;
    std::lock_guard<std::mutex> lock(Windows().mu);
    auto window = FindLocked(hwnd);
    if (!window || !LayoutLocked(*window, bar, &layout)) return;
    pressed = PeekLocked(*window, bar).pressed;
  }
  Fill(dc, layout.bar, kColorScrollbar);
  auto arrow = [&](const RECT& box, bool first, bool disabled, ScrollBarPart part) {
    bool down = pressed == part;
    Fill(dc, box, down ? kColorBtnShadow : kColorBtnFace);
    // Grey wins over the pressed colour, so an arrow disabled while held down still looks
    // disabled.
    int glyph = disabled ? kColorGrayText : down ? kColorHighlightText : kColorBtnText;
    PaintArrow(dc, box, layout.vertical, first, glyph);
  };
  arrow(layout.up, true, layout.up_disabled, ScrollBarPart::kLineUp);
  arrow(layout.down, false, layout.down_disabled, ScrollBarPart::kLineDown);
  Fill(dc, layout.thumb, kColorBtnShadow);
}

// Runs from the press until the button is released, capture is lost, the window or bar goes away,
// or WM_QUIT arrives. It must run on the window's own thread because it reads that thread's
// message queue.
void TrackScrollBar(HWND hwnd, int bar, POINT screen) {
  auto window = LookupWindow(hwnd);
  if (!window || !IsOwnThread(*window) || !ValidBar(bar)) return;
  ScrollBarLayout layout;
  if (!GetScrollBarLayout(hwnd, bar, &layout)) return;
  ScrollBarPart part = ScrollBarPartAt(layout, ToLayout(hwnd, bar, screen));
  if (part == ScrollBarPart::kNone) return;

  // A control reports to its parent and names itself in lParam; a frame bar reports to its own
  // window with lParam 0.
  HWND target = bar == SB_CTL ? GetParent(hwnd) : hwnd;
  LPARAM from = bar == SB_CTL ? reinterpret_cast<LPARAM>(hwnd) : 0;
  UINT message = layout.vertical ? WM_VSCROLL : WM_HSCROLL;
  auto notify = [&](WORD code, int pos) {
    if (IsWindow(target)) {
      // Only the low 16 bits of the position travel in wParam: 70000 arrives as 4464. Receivers
      // with larger ranges read SIF_TRACKPOS, which is full width.
      SendMessage(target, message, MAKEWPARAM(code, static_cast<WORD>(pos)), from);
    }
  };
  auto state_now = [&] {
    std::lock_guard<std::mutex> lock(Windows().mu);
    return PeekLocked(*window, bar);
  };

  ScrollBarState start = state_now();
  int grab = 0;
  int track_pos = start.pos;
  if (part == ScrollBarPart::kThumb) {
    POINT at = ToLayout(hwnd, bar, screen);
    // Keeps the thumb from jumping to the cursor. A press 6 pixels into the thumb makes every
    // later move place its edge 6 pixels before the cursor.
    grab = layout.vertical ? at.y - layout.thumb.top : at.x - layout.thumb.left;
  }
  bool thumb = part == ScrollBarPart::kThumb;
  SetCapture(hwnd);
  SetTracking(hwnd, bar, thumb, track_pos, part);
  Redraw(hwnd, bar);
  // Timers start before each notification, so a receiver that moves the
  // clock sees the repeat it asked for.
  if (part != ScrollBarPart::kThumb) {
    SetTimer(hwnd, kTrackTimer, kScrollFirstDelayMs, nullptr);
    notify(CodeFor(part), 0);
  }

  auto queue = CurrentQueue();
  // Every way out of the loop is a break, so the decrement below it is reached and the depth stays
  // balanced.
  ++queue->modal_depth;
  bool released = false;
  MSG msg;
  while (!released) {
    if (GetCapture() != hwnd || !IsWindow(hwnd)) break;
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got <= 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
      break;
    }
    if (CallMsgFilter(&msg, MSGF_SCROLLBAR)) continue;
    if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == kTrackTimer) {
      ScrollBarLayout now;
      if (!GetScrollBarLayout(hwnd, bar, &now)) break;
      POINT cursor;
      GetCursorPos(&cursor);
      // Setting the same id replaces the first delay with the repeat interval. It is set again
      // even when the cursor is off the part, so repeating resumes when it comes back.
      SetTimer(hwnd, kTrackTimer, kScrollRepeatMs, nullptr);
      // Paging stops by itself once the thumb reaches the cursor, because the point then hits
      // kThumb instead of the page part.
      if (ScrollBarPartAt(now, ToLayout(hwnd, bar, cursor)) == part) notify(CodeFor(part), 0);
      continue;
    }
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) {
      released = msg.message == WM_LBUTTONUP;
      POINT at = ToLayout(hwnd, bar, msg.pt);
      if (part == ScrollBarPart::kThumb) {
        // Uses the track and thumb size from the moment of the press, but the current range, so a
        // receiver may change the range during the drag.
        int pos = PositionForThumb(layout, state_now(), (layout.vertical ? at.y : at.x) - grab);
        if (pos != track_pos) {
          track_pos = pos;
          // Stored before the notification so that a receiver asking for SIF_TRACKPOS gets the new
          // value; the redraw comes last to show whatever the receiver changed.
          SetTracking(hwnd, bar, true, track_pos, part);
          notify(SB_THUMBTRACK, track_pos);
          Redraw(hwnd, bar);
        }
      } else if (!released) {
        ScrollBarLayout now;
        if (GetScrollBarLayout(hwnd, bar, &now)) {
          // The arrow looks pressed only while the cursor is over it. The final release skips
          // this, as the cleanup after the loop clears the pressed part anyway.
          bool over = ScrollBarPartAt(now, at) == part;
          SetTracking(hwnd, bar, false, track_pos, over ? part : ScrollBarPart::kNone);
          Redraw(hwnd, bar);
        }
      }
      continue;
    }
    if ((msg.message >= WM_MOUSEMOVE && msg.message <= WM_MOUSEWHEEL) ||
        (msg.message >= WM_KEYDOWN && msg.message <= WM_SYSCHAR)) {
      continue;  // the loop owns the pointer and keys
    }
    // Paints, other timers and posted messages still reach their windows during tracking.
    DispatchMessage(&msg);
  }
  --queue->modal_depth;
  KillTimer(hwnd, kTrackTimer);
  // Released only if still held here, so a capture taken by another window in the meantime is not
  // disturbed.
  if (GetCapture() == hwnd) ReleaseCapture();
  // Checked again after each notification below as well, since a receiver may destroy the window.
  if (!IsWindow(hwnd)) return;
  // SIF_TRACKPOS still reads the dropped position during SB_THUMBPOSITION.
  if (released && thumb) notify(SB_THUMBPOSITION, track_pos);
  if (!IsWindow(hwnd)) return;
  // From here the thumb is drawn at the stored position, so it springs back if the receiver never
  // set the dropped one.
  SetTracking(hwnd, bar, false, 0, ScrollBarPart::kNone);
  notify(SB_ENDSCROLL, 0);
  Redraw(hwnd, bar);
}

}  // namespace platform
