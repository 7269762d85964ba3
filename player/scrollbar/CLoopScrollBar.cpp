/*
 * Converts between a scroll position and a thumb edge in pixels, paints the bar, and turns mouse
 * and timer messages into WM_HSCROLL for the parent. The same state is held in two units,
 * position_ and thumb_pos_: SetPos and sizing go from position to thumb, a click or drag from
 * thumb to position. Draw records the painted thumb in thumb_rect_, and the hit tests read that,
 * so a press is judged against the last drawing. Init must follow subclassing, since it reads the
 * parent and client rectangle from the window.
 */
#include "player/scrollbar/CLoopScrollBar.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/GdiRect.h"
#include "platform/gdi/GdiText.h"
#include "platform/window/Input.h"
#include "platform/window/Painting.h"

int ClampLoopThumb(int thumb, const LoopThumbGeometry& g) {
  // The upper bound goes first so that the left edge wins on a bar narrower than its thumb: width
  // 2 and thumb 70 give -68, then 0.
  thumb = std::min(thumb, g.clientWidth - g.thumbWidth);
  return std::max(thumb, g.clientLeft);
}

int LoopThumbToPosition(int thumb, const LoopThumbGeometry& g) {
  const int span = g.clientWidth - g.thumbWidth;
  // A bar no wider than its thumb has only the start to offer.
  if (span <= 0) return 0;
  // Adding 0.5 before the cast rounds to the nearest position: with range 7 and span 300, thumb 22
  // gives 1.01, so 1, and thumb 21 gives 0.99, so 0.
  const double position = static_cast<double>(g.range) / span * ClampLoopThumb(thumb, g) + 0.5;
  return std::clamp(static_cast<int>(position), 0, g.range);
}

int LoopPositionToThumb(int position, const LoopThumbGeometry& g) {
  int thumb = g.clientLeft;
  if (g.range != 0) {
    const double edge =
        static_cast<double>(g.clientWidth - g.thumbWidth) / g.range * position + 0.5;
    // Far outside the range the edge is clamped anyway; keep the cast defined.
    thumb = static_cast<int>(std::clamp(edge, -1e9, 1e9));
  }
  return ClampLoopThumb(thumb, g);
}

void CLoopScrollBar::Init() {
  notify_ = GetParent();
  GetClientRect(&client_);
}

void CLoopScrollBar::SetRange(int minimum, int maximum, bool redraw) {
  minimum_ = minimum;
  maximum_ = maximum;
  // A reversed range works too: 50 to -250 gives 300, as 0 to 300 does. The thumb keeps its old
  // place until SetPos or a resize recomputes it.
  range_ = std::abs(maximum - minimum);
  if (redraw) Invalidate(FALSE);
}

void CLoopScrollBar::GetRange(int* minimum, int* maximum) const {
  if (minimum) *minimum = minimum_;
  if (maximum) *maximum = maximum_;
}

int CLoopScrollBar::SetPos(int position, bool redraw) {
  const int previous = position_;
  position_ = position;
  PosToThumb();
  if (redraw) Invalidate(FALSE);
  return previous;
}

LoopThumbGeometry CLoopScrollBar::Geometry() const {
  return LoopThumbGeometry{client_.left, client_.right - client_.left, thumb_width_, range_};
}

void CLoopScrollBar::ThumbToPos() {
  const LoopThumbGeometry g = Geometry();
  thumb_pos_ = ClampLoopThumb(thumb_pos_, g);
  position_ = LoopThumbToPosition(thumb_pos_, g);
}

void CLoopScrollBar::PosToThumb() {
  thumb_pos_ = LoopPositionToThumb(position_, Geometry());
  Draw(nullptr);
}

void CLoopScrollBar::Draw(HDC dc) {
  if (!m_hWnd) return;
  const bool own = dc == nullptr;
  if (own) dc = ::GetDC(m_hWnd);
  if (!dc) return;
  const COLORREF oldColor = ::SetBkColor(dc, kBackground);
  // ETO_OPAQUE with no text fills the rectangle in the background colour, so no brush has to be
  // made or freed.
  auto fill = [dc](const RECT& r, COLORREF colour) {
    ::SetBkColor(dc, colour);
    ::ExtTextOut(dc, 0, 0, ETO_OPAQUE, &r, "", 0, nullptr);
  };
  fill(client_, kBackground);
  RECT track{client_.left, client_.top + kInset, client_.right, client_.bottom - kInset};
  fill(track, kTrackLine);
  // One pixel of the black stays as the track's top line.
  ++track.top;
  fill(track, kTrack);
  if (range_ != 0) {
    // Covers the full height although the painted thumb is inset, so the strips above and below it
    // count as thumb in hit tests.
    thumb_rect_ = RECT{client_.left + thumb_pos_, client_.top,
                       client_.left + thumb_pos_ + thumb_width_, client_.bottom};
    fill(RECT{thumb_rect_.left, thumb_rect_.top + kInset, thumb_rect_.right,
              thumb_rect_.bottom - kInset},
         kThumb);
  } else {
    thumb_rect_ = RECT{-1, -1, -1, -1};
  }
  ::SetBkColor(dc, oldColor);
  if (own) ::ReleaseDC(m_hWnd, dc);
}

void CLoopScrollBar::Notify(WORD code, int position) {
  if (!notify_) return;
  ::SendMessage(notify_, WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(m_hWnd));
}

bool CLoopScrollBar::InThumb(POINT point) const {
  return ::PtInRect(&thumb_rect_, point) != FALSE;
}

LRESULT CLoopScrollBar::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  GetClientRect(&client_);
  PosToThumb();
  return 0;
}

LRESULT CLoopScrollBar::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  Draw(dc);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CLoopScrollBar::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kHoverTimer) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    // The timer repeats until the pointer is off the thumb; it polls because no mouse move arrives
    // once the pointer has left the bar.
    if (InThumb(cursor)) return 0;
    hover_ = false;
    ::KillTimer(m_hWnd, kHoverTimer);
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    Invalidate(FALSE);
  } else if (wParam == kRestTimer) {
    ::KillTimer(m_hWnd, kRestTimer);
    resting_ = true;
    Notify(kResting);
  } else {
    handled = FALSE;
  }
  return 0;
}

LRESULT CLoopScrollBar::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const bool wasHover = hover_;
  hover_ = InThumb(point);
  if (grabbed_) dragging_ = true;
  if (dragging_) {
    const int before = position_;
    // Keeps the grabbed point under the pointer: a press at 110 on a thumb at 100 stores 10, and a
    // move to 140 puts the thumb at 130.
    thumb_pos_ = point.x - grab_offset_;
    ThumbToPos();
    // Only a changed position restarts the rest timer, so moves too small to change it still count
    // as resting.
    if (position_ != before) {
      if (resting_) {
        resting_ = false;
        Notify(kMovingAgain);
      } else {
        ::KillTimer(m_hWnd, kRestTimer);
      }
      ::SetTimer(m_hWnd, kRestTimer, kRestMs, nullptr);
      Notify(SB_THUMBTRACK, position_);
    }
    Draw(nullptr);
  }
  if (hover_ != wasHover) {
    Invalidate(FALSE);
    ::SetTimer(m_hWnd, kHoverTimer, kHoverMs, nullptr);
  }
  return 0;
}

LRESULT CLoopScrollBar::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const int x = GET_X_LPARAM(lParam);
  ::SetCapture(m_hWnd);
  Notify(kPressed);
  ::SetTimer(m_hWnd, kRestTimer, kRestMs, nullptr);
  // The drawn thumb, so that with no thumb (range 0) every click jumps.
  if (x >= thumb_rect_.left && x < thumb_rect_.right) {
    grab_offset_ = x - thumb_pos_;
    grabbed_ = true;
  } else {
    // Centres the thumb on the click: x 200 gives 165. grabbed_ stays false, so later moves do not
    // drag.
    thumb_pos_ = x - thumb_width_ / 2;
    ThumbToPos();
    Draw(nullptr);
    Notify(SB_THUMBTRACK, position_);
  }
  return 0;
}

LRESULT CLoopScrollBar::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // Snaps the thumb to its rounded position: with range 3 and span 300, a thumb dropped at 130
  // means position 1 and goes to 100.
  PosToThumb();
  ::KillTimer(m_hWnd, kRestTimer);
  ::ReleaseCapture();
  Notify(kReleased);
  if (InThumb(point)) {
    hover_ = true;
    Invalidate(FALSE);
    ::SetTimer(m_hWnd, kHoverTimer, kHoverMs, nullptr);
  }
  grabbed_ = false;
  dragging_ = false;
  resting_ = false;
  return 0;
}
