/*
 * Implements a slider whose state is one Trackbar per window. Geometry is worked out afresh from
 * the client size and style whenever it is needed, in terms of along and across, so the same
 * formulas serve both orientations. Keys, wheel, page presses and drags change the position
 * through MoveTo, and the parent hears of actual changes as WM_HSCROLL or WM_VSCROLL; the TBM_
 * messages that set position or range send it nothing. A press starts dragging or paging, and
 * EndTracking finishes either on release, loss of capture or disabling.
 */
#include "platform/controls/Trackbar.h"

#include <algorithm>
#include <utility>

#include "platform/controls/CommonControls.h"
#include "platform/controls/ControlSupport.h"
#include "platform/gdi/Gdi.h"

namespace platform::controls {
namespace {

constexpr int kMargin = 8;  // between the client edge and the channel's end
constexpr int kDefaultThumbLength = 20;
// Width of the band beside the thumb where ticks are drawn.
constexpr int kTickSpace = 4;
constexpr UINT_PTR kPageTimer = 1;
constexpr UINT kPageRepeatMs = 100;

// Allocated at WM_NCCREATE, kept as a pointer in the window's extra bytes and deleted at
// WM_NCDESTROY.
struct Trackbar {
  HWND hwnd = nullptr;
  int min = 0;
  // May be below min after separate range messages; use Upper() for calculations.
  int max = 100;
  int pos = 0;
  int line = 1;
  int page = 20;
  int thumb_length = 0;  // 0: from the control's size
  int tic_frequency = 1;
  HFONT font = nullptr;
  // Dragging and paging last from a button press until EndTracking.
  enum class Mode { kIdle, kDragging, kPaging } mode = Mode::kIdle;
  int grab = 0;         // where in the thumb the drag holds it
  int page_target = 0;  // the channel point a page press aims at
  // Fixed when the button goes down, so moving the pointer to the other side of the thumb does not
  // reverse the paging.
  WORD page_code = TB_PAGEUP;
};

// Geometry along the channel ("along") and across it, whatever the
// orientation.
struct Layout {
  bool vertical = false;
  int length = 0;        // client size along
  int breadth = 0;       // client size across
  int thumb_along = 0;   // thumb size along
  int thumb_across = 0;  // thumb size across (the thumb length)
  int thumb_start = 0;   // across
  int span = 0;          // how far the thumb travels
};

// Null before WM_NCCREATE and once WM_NCDESTROY has cleared the slot.
Trackbar* From(HWND hwnd) {
  return reinterpret_cast<Trackbar*>(GetWindowLongPtr(hwnd, 0));
}

// Read from the window each time, so a style changed after creation takes effect with the next
// use.
DWORD Style(const Trackbar& bar) {
  return static_cast<DWORD>(GetWindowLongPtr(bar.hwnd, GWL_STYLE));
}

// Never below min, which std::clamp requires. A minimum of 50 with a maximum of 20 acts as a range
// holding only 50.
int Upper(const Trackbar& bar) {
  return std::max(bar.min, bar.max);
}

Layout Measure(const Trackbar& bar) {
  RECT client;
  GetClientRect(bar.hwnd, &client);
  DWORD style = Style(bar);
  Layout layout;
  layout.vertical = style & TBS_VERT;
  layout.length = layout.vertical ? client.bottom : client.right;
  layout.breadth = layout.vertical ? client.right : client.bottom;
  // For a horizontal bar of 200 by 30 with ticks below, the thumb is 20 across and 20 / 2 + 1 = 11
  // along. The centre moves from 15 to 13 to make room for the ticks, so the thumb starts at 3
  // across, and its travel is 200 - 16 - 11 = 173.
  layout.thumb_across =
      bar.thumb_length > 0 ? bar.thumb_length : std::min(kDefaultThumbLength, layout.breadth);
  layout.thumb_along = std::max(5, layout.thumb_across / 2 + 1);
  int centre = layout.breadth / 2;
  if (!(style & (TBS_NOTICKS | TBS_BOTH)))
    centre += (style & TBS_TOP) ? kTickSpace / 2 : -kTickSpace / 2;
  layout.thumb_start = centre - layout.thumb_across / 2;
  // Zero when the control is too short for the thumb to travel; PositionAt then answers min.
  layout.span = std::max(0, layout.length - 2 * kMargin - layout.thumb_along);
  return layout;
}

// Along and across become x and y, or y and x for a vertical trackbar.
RECT Oriented(const Layout& layout,
              int along_start,
              int along_end,
              int across_start,
              int across_end) {
  if (layout.vertical) return RECT{across_start, along_start, across_end, along_end};
  return RECT{along_start, across_start, along_end, across_end};
}

// Distance of a value from the start of the travel, rounded down. With a travel of 173 and a range
// of 0 to 100, value 50 gives 86. An empty range gives 0.
int Offset(const Trackbar& bar, const Layout& layout, int value) {
  int range = Upper(bar) - bar.min;
  if (range <= 0) return 0;
  // Multiplied as long long, since travel times value can exceed an int for wide ranges.
  return static_cast<int>(static_cast<long long>(layout.span) * (value - bar.min) / range);
}

RECT ThumbRect(const Trackbar& bar, const Layout& layout) {
  int start = kMargin + Offset(bar, layout, bar.pos);
  return Oriented(layout, start, start + layout.thumb_along, layout.thumb_start,
                  layout.thumb_start + layout.thumb_across);
}

RECT ChannelRect(const Layout& layout) {
  // Follows the thumb's centre, so the channel shifts with it when ticks claim one side.
  int centre = layout.thumb_start + layout.thumb_across / 2;
  return Oriented(layout, kMargin, layout.length - kMargin, centre - 2, centre + 2);
}

// The position whose thumb starts at `along` (client coordinates).
int PositionAt(const Trackbar& bar, const Layout& layout, int along) {
  // The inverse of Offset. Adding half the travel rounds to the nearest value and so undoes the
  // rounding down there: a thumb starting at 94 has moved 86, and (86 * 100 + 86) / 173 gives 50
  // again.
  int range = Upper(bar) - bar.min;
  if (layout.span <= 0 || range <= 0) return bar.min;
  // A drag past either end stays at the first or last position.
  long long moved = std::clamp(along - kMargin, 0, layout.span);
  return bar.min + static_cast<int>((moved * range + layout.span / 2) / layout.span);
}

// The macros keep the sign, so a captured pointer left of or above the window gives a negative
// value, not a huge one.
int Along(const Layout& layout, LPARAM lParam) {
  return layout.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
}

void Notify(const Trackbar& bar, WORD code) {
  HWND parent = GetParent(bar.hwnd);
  if (!parent) return;
  // Only the thumb codes carry the position, and only its low 16 bits; for other codes or larger
  // values the parent has to ask with TBM_GETPOS.
  bool thumb = code == TB_THUMBTRACK || code == TB_THUMBPOSITION;
  UINT message = (Style(bar) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessage(parent, message, MAKEWPARAM(code, thumb ? bar.pos : 0),
              reinterpret_cast<LPARAM>(bar.hwnd));
}

// Sets the position, clamped; whether it moved.
bool MoveTo(Trackbar& bar, int pos, bool redraw) {
  pos = std::clamp(pos, bar.min, Upper(bar));
  // The false result is what keeps callers from notifying the parent when nothing changed.
  if (pos == bar.pos) return false;
  bar.pos = pos;
  if (redraw) InvalidateRect(bar.hwnd, nullptr, FALSE);
  return true;
}

// Unlike MoveTo it repaints even if the position stays, because a new range moves the thumb and
// ticks all the same.
void Clamp(Trackbar& bar, bool redraw) {
  bar.pos = std::clamp(bar.pos, bar.min, Upper(bar));
  if (redraw) InvalidateRect(bar.hwnd, nullptr, FALSE);
}

// Silent at the ends: pressing right at the maximum sends no TB_LINEDOWN.
void Step(Trackbar& bar, int pos, WORD code) {
  if (MoveTo(bar, pos, true)) Notify(bar, code);
}

// Returns true for a key it knows even if the position could not move, so the key does not go on
// to default handling. Down and right raise the value in both orientations.
bool OnKeyDown(Trackbar& bar, WPARAM vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
      Step(bar, bar.pos - bar.line, TB_LINEUP);
      return true;
    case VK_RIGHT:
    case VK_DOWN:
      Step(bar, bar.pos + bar.line, TB_LINEDOWN);
      return true;
    case VK_PRIOR:
      Step(bar, bar.pos - bar.page, TB_PAGEUP);
      return true;
    case VK_NEXT:
      Step(bar, bar.pos + bar.page, TB_PAGEDOWN);
      return true;
    case VK_HOME:
      Step(bar, bar.min, TB_TOP);
      return true;
    case VK_END:
      Step(bar, Upper(bar), TB_BOTTOM);
      return true;
    default:
      return false;
  }
}

// Must list the same keys as OnKeyDown, so that releasing a key that moved the thumb sends
// TB_ENDTRACK.
bool IsNavigationKey(WPARAM vk) {
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
      return true;
    default:
      return false;
  }
}

// One page towards the press point; false once the thumb has reached it.
bool PageTowardsTarget(Trackbar& bar) {
  Layout layout = Measure(bar);
  RECT thumb = ThumbRect(bar, layout);
  int start = layout.vertical ? thumb.top : thumb.left;
  int end = layout.vertical ? thumb.bottom : thumb.right;
  // Going up it stops once the thumb starts at or before the target, going down once it ends
  // beyond it. With the thumb at 94 to 105, position 50, page 20 and a target of 150, it steps to
  // 70 (129 to 140), then to 90 (163 to 174), and stops.
  if (bar.page_code == TB_PAGEUP ? bar.page_target >= start : bar.page_target < end) return false;
  Step(bar, bar.pos + (bar.page_code == TB_PAGEUP ? -bar.page : bar.page), bar.page_code);
  return true;
}

void OnButtonDown(Trackbar& bar, LPARAM lParam) {
  SetFocus(bar.hwnd);
  Layout layout = Measure(bar);
  RECT thumb = ThumbRect(bar, layout);
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  int along = Along(layout, lParam);
  // Captured so that moves and the release still arrive when the pointer leaves the window.
  SetCapture(bar.hwnd);
  // With TBS_NOTHUMB there is nothing to grab, so any press pages.
  if (!(Style(bar) & TBS_NOTHUMB) && PtInRect(&thumb, point)) {
    bar.mode = Trackbar::Mode::kDragging;
    // Remembered so the thumb does not jump under the pointer: pressing at 100 on a thumb starting
    // at 94 keeps 6, which OnMouseMove subtracts.
    bar.grab = along - (layout.vertical ? thumb.top : thumb.left);
    InvalidateRect(bar.hwnd, nullptr, FALSE);
    return;
  }
  bar.mode = Trackbar::Mode::kPaging;
  bar.page_target = along;
  bar.page_code = along < (layout.vertical ? thumb.top : thumb.left) ? TB_PAGEUP : TB_PAGEDOWN;
  // The first page happens at once; the timer repeats it while the button is held.
  if (PageTowardsTarget(bar)) SetTimer(bar.hwnd, kPageTimer, kPageRepeatMs, nullptr);
}

void OnMouseMove(Trackbar& bar, LPARAM lParam) {
  if (bar.mode == Trackbar::Mode::kDragging) {
    Layout layout = Measure(bar);
    if (MoveTo(bar, PositionAt(bar, layout, Along(layout, lParam) - bar.grab), true)) {
      Notify(bar, TB_THUMBTRACK);
    }
  } else if (bar.mode == Trackbar::Mode::kPaging) {
    // Paging aims at where the pointer is now, not where it was pressed.
    bar.page_target = Along(Measure(bar), lParam);
  }
}

// Ends a drag or paging, by release or by losing the capture.
void EndTracking(Trackbar& bar) {
  Trackbar::Mode mode = bar.mode;
  if (mode == Trackbar::Mode::kIdle) return;
  // Must come before ReleaseCapture, which sends WM_CAPTURECHANGED and so calls this function
  // again; the idle mode makes that inner call return, and the parent is notified once.
  bar.mode = Trackbar::Mode::kIdle;
  KillTimer(bar.hwnd, kPageTimer);
  if (GetCapture() == bar.hwnd) ReleaseCapture();
  // The final position goes out before TB_ENDTRACK, which comes last for drags and paging alike.
  if (mode == Trackbar::Mode::kDragging) Notify(bar, TB_THUMBPOSITION);
  Notify(bar, TB_ENDTRACK);
  InvalidateRect(bar.hwnd, nullptr, FALSE);
}

void Line(HDC dc, const Layout& layout, int along, int across_start, int across_end) {
  RECT tick = Oriented(layout, along, along + 1, across_start, across_end);
  FillRect(dc, &tick, GetSysColorBrush(COLOR_BTNTEXT));
}

void DrawTicks(HDC dc, const Trackbar& bar, const Layout& layout) {
  DWORD style = Style(bar);
  if (style & TBS_NOTICKS) return;
  // Ticks lie below or to the right by default, above or to the left with TBS_TOP, and on both
  // sides with TBS_BOTH.
  bool before = style & (TBS_TOP | TBS_BOTH);
  bool after = !(style & TBS_TOP) || (style & TBS_BOTH);
  auto draw = [&](int value) {
    // Aligned with the thumb's middle at that value: for value 50 in the 200-pixel example, 8 + 5
    // + 86 = 99, inside a thumb from 94 to 105.
    int along = kMargin + layout.thumb_along / 2 + Offset(bar, layout, value);
    if (before) Line(dc, layout, along, layout.thumb_start - kTickSpace, layout.thumb_start - 1);
    int end = layout.thumb_start + layout.thumb_across;
    if (after) Line(dc, layout, along, end + 1, end + kTickSpace);
  };
  draw(bar.min);
  // A frequency of zero or less would never reach the upper end, so it draws only the two end
  // ticks.
  if ((style & TBS_AUTOTICKS) && bar.tic_frequency > 0) {
    for (int value = bar.min + bar.tic_frequency; value < Upper(bar); value += bar.tic_frequency) {
      draw(value);
    }
  }
  draw(Upper(bar));
}

void Paint(const Trackbar& bar, HDC dc) {
  RECT client;
  GetClientRect(bar.hwnd, &client);
  HWND parent = GetParent(bar.hwnd);
  // The parent may supply the background brush, as it does for static controls; without a parent
  // or an answer the button face colour is used.
  auto background = reinterpret_cast<HBRUSH>(
      parent ? SendMessage(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                           reinterpret_cast<LPARAM>(bar.hwnd))
             : 0);
  FillRect(dc, &client, background ? background : GetSysColorBrush(COLOR_BTNFACE));
  Layout layout = Measure(bar);
  RECT channel = ChannelRect(layout);
  FillRect(dc, &channel, GetSysColorBrush(COLOR_BTNSHADOW));
  // The frame is what remains of the first fill after a second one, one pixel smaller on each
  // side. The thumb is drawn the same way.
  InflateRect(&channel, -1, -1);
  FillRect(dc, &channel, GetSysColorBrush(COLOR_WINDOW));
  DrawTicks(dc, bar, layout);
  bool enabled = IsWindowEnabled(bar.hwnd);
  if (!(Style(bar) & TBS_NOTHUMB)) {
    RECT thumb = ThumbRect(bar, layout);
    FillRect(dc, &thumb, GetSysColorBrush(enabled ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
    InflateRect(&thumb, -1, -1);
    bool pressed = bar.mode == Trackbar::Mode::kDragging;
    FillRect(dc, &thumb, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  }
  if (GetFocus() == bar.hwnd && FocusCuesShown(bar.hwnd)) DrawFocusRing(dc, client);
}

// Answers the rectangle queries; a null lParam is ignored.
LRESULT SetRect(const RECT& rect, LPARAM lParam) {
  if (lParam) *reinterpret_cast<RECT*>(lParam) = rect;
  return 0;
}

LRESULT TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Trackbar* bar = From(hwnd);
  if (message == WM_NCCREATE) {
    bar = new Trackbar;
    bar->hwnd = hwnd;
    SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(bar));
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  if (!bar) return DefWindowProc(hwnd, message, wParam, lParam);
  // Meaningful only for the TBM_ messages that pass a redraw flag in wParam.
  bool redraw = wParam != 0;
  switch (message) {
    case WM_NCDESTROY:
      // Cleared before the delete, so a message still to come finds null instead of a freed
      // pointer.
      SetWindowLongPtr(hwnd, 0, 0);
      delete bar;
      return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_GETDLGCODE:
      // Keeps a dialog from taking the arrow keys for moving between its controls.
      return DLGC_WANTARROWS;
    case WM_SETFONT:
      bar->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(static_cast<uintptr_t>(lParam))) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(bar->font);
    case WM_ENABLE:
      // Disabling in the middle of a drag or paging ends it, so the parent still gets its closing
      // notifications.
      if (!wParam) EndTracking(*bar);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Paint fills the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      // A nonzero wParam is a device context to draw into; without one the normal BeginPaint and
      // EndPaint pair is needed to validate the window.
      if (wParam) {
        Paint(*bar, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      Paint(*bar, dc);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_SIZE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_KEYDOWN:
      if (IsWindowEnabled(hwnd) && OnKeyDown(*bar, wParam)) return 0;
      break;
    case WM_KEYUP:
      if (IsWindowEnabled(hwnd) && IsNavigationKey(wParam)) {
        Notify(*bar, TB_ENDTRACK);
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      if (!IsWindowEnabled(hwnd)) return 0;
      // Only whole notches within one message count: 240 gives 2, while 60 gives 0 and is dropped.
      // Turning the wheel away from the user lowers the position.
      int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
      if (notches == 0) return 0;
      Step(*bar, bar->pos - notches * bar->line, notches > 0 ? TB_LINEUP : TB_LINEDOWN);
      Notify(*bar, TB_ENDTRACK);
      return 0;
    }
    case WM_LBUTTONDOWN:
    // The second press of a double click acts like any other press, so quick clicks page once
    // each.
    case WM_LBUTTONDBLCLK:
      if (IsWindowEnabled(hwnd)) OnButtonDown(*bar, lParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(*bar, lParam);
      return 0;
    case WM_LBUTTONUP:
      // The release point counts as the last move, so TB_THUMBPOSITION reports where the button
      // was let go.
      if (bar->mode == Trackbar::Mode::kDragging) OnMouseMove(*bar, lParam);
      EndTracking(*bar);
      return 0;
    case WM_CAPTURECHANGED:
      if (reinterpret_cast<HWND>(lParam) != hwnd) EndTracking(*bar);
      return 0;
    case WM_TIMER:
      if (wParam == kPageTimer && bar->mode == Trackbar::Mode::kPaging) {
        if (!PageTowardsTarget(*bar)) KillTimer(hwnd, kPageTimer);
        return 0;
      }
      break;
    case TBM_GETPOS:
      return bar->pos;
    case TBM_GETRANGEMIN:
      return bar->min;
    case TBM_GETRANGEMAX:
      return bar->max;
    case TBM_SETPOS:
      // Stored as given and then clamped, without notifying the parent.
      bar->pos = static_cast<int>(lParam);
      Clamp(*bar, redraw);
      return 0;
    case TBM_SETRANGE:
      // Each limit is an unsigned 16-bit word, 0 to 65535; wider or negative limits need
      // TBM_SETRANGEMIN and TBM_SETRANGEMAX.
      bar->min = LOWORD(static_cast<uintptr_t>(lParam));
      bar->max = HIWORD(static_cast<uintptr_t>(lParam));
      Clamp(*bar, redraw);
      return 0;
    case TBM_SETRANGEMIN:
      bar->min = static_cast<int>(lParam);
      Clamp(*bar, redraw);
      return 0;
    case TBM_SETRANGEMAX:
      bar->max = static_cast<int>(lParam);
      Clamp(*bar, redraw);
      return 0;
    case TBM_SETTICFREQ:
      bar->tic_frequency = static_cast<int>(wParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case TBM_SETLINESIZE:
      // Stores the new step and returns the old one in one go, as the page size does below.
      return std::exchange(bar->line, static_cast<int>(lParam));
    case TBM_GETLINESIZE:
      return bar->line;
    case TBM_SETPAGESIZE:
      return std::exchange(bar->page, static_cast<int>(lParam));
    case TBM_GETPAGESIZE:
      return bar->page;
    case TBM_SETTHUMBLENGTH:
      // Zero, or a negative value raised to zero, returns to the length derived from the control's
      // size.
      bar->thumb_length = std::max(0, static_cast<int>(wParam));
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case TBM_GETTHUMBLENGTH:
      // Reports the length in effect, which is the derived one when none was set.
      return Measure(*bar).thumb_across;
    case TBM_GETTHUMBRECT: {
      return SetRect(ThumbRect(*bar, Measure(*bar)), lParam);
    }
    case TBM_GETCHANNELRECT:
      return SetRect(ChannelRect(Measure(*bar)), lParam);
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterTrackbarClass() {
  WNDCLASSEX wc;
  // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive; the other two repaint the whole bar on a
  // resize, as its geometry depends on the size.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &TrackbarProc;
  // Room for the state pointer that From reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = TRACKBAR_CLASS;
  RegisterSystemClass(&wc);
}

}  // namespace platform::controls
