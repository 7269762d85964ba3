/*
 * Paints a trackbar itself while the native control keeps the range and position. SetSkin loads
 * the pictures and fixes the half thumb width on which the channel inset and the mouse mapping
 * rely. Painting asks the trackbar for its position each time, so input handlers need only
 * invalidate. In click-to-position mode the mouse handlers capture the pointer and
 * MoveThumbToMouse sets the position and tells the parent; otherwise mouse messages go on to the
 * trackbar.
 */
#include "ui/controls/SkinSlider.h"

#include <algorithm>
#include <string>

#include "platform/controls/CommonControls.h"
#include "ui/skin/FocusCue.h"

namespace ui {
namespace {

// The plain thumb drawn without a thumb picture.
constexpr int kPlainThumbWidth = 11;
constexpr int kPlainThumbHeight = 18;

}  // namespace

bool CSkinSlider::SetSkin(COLORREF backgroundColor,
                          UINT thumbPng,
                          int frameCount,
                          UINT channelPng) {
  frame_count_ = frameCount;
  background_ = backgroundColor;
  std::string owner = "skin slider " + std::to_string(m_hWnd ? GetDlgCtrlID() : 0);
  bool thumb = thumb_.LoadResource(thumbPng, frameCount, owner);
  bool channel = channelPng == 0 || channel_.LoadResource(channelPng, 1, owner);
  // Taken after the load, since the width depends on whether the thumb picture arrived; the plain
  // thumb, 11 wide, gives 5.
  half_thumb_width_ = ThumbWidth() / 2;
  if (m_hWnd) {
    if (thumb) SendMessage(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(thumb_.Width()));
    Invalidate(FALSE);
  }
  return thumb && channel;
}

int CSkinSlider::ThumbWidth() const {
  return thumb_.IsValid() ? thumb_.Width() : kPlainThumbWidth;
}

RECT CSkinSlider::ThumbRect() const {
  RECT client;
  GetClientRect(&client);
  int width = client.right - client.left, height = client.bottom - client.top;
  int frameHeight = thumb_.IsValid() ? thumb_.FrameHeight() : std::min(kPlainThumbHeight, height);
  // Centred, or at the top if the thumb is higher than the slider: 18 in a height of 30 gives 6.
  int y = frameHeight > height ? 0 : height / 2 - frameHeight / 2;
  long long low = SendMessage(TBM_GETRANGEMIN), high = SendMessage(TBM_GETRANGEMAX);
  long long pos = SendMessage(TBM_GETPOS);
  // The thumb's left edge travels over the width minus the thumb, so it stays inside at both ends.
  // For a width of 200, a thumb of 11 and position 50 of 0 to 100, x is 189 * 50 / 100 = 94. An
  // empty range puts it at 0 and avoids dividing by zero.
  int x = high > low ? static_cast<int>((width - ThumbWidth()) * (pos - low) / (high - low)) : 0;
  return RECT{x, y, x + ThumbWidth(), y + frameHeight};
}

void CSkinSlider::Draw(HDC dc, const RECT& client) const {
  HBRUSH background = ::CreateSolidBrush(background_);
  ::FillRect(dc, &client, background);
  ::DeleteObject(background);

  // A sunken channel two pixels high: shadow above and left, light below
  // and right.
  int top = client.top + (client.bottom - client.top) / 2 - 1;
  // Inset by half a thumb at each end, roughly where the thumb's centre stops.
  RECT channel{client.left + half_thumb_width_, top, client.right - half_thumb_width_, top + 2};
  if (channel.right > channel.left) {
    HBRUSH shadow = ::GetSysColorBrush(COLOR_BTNSHADOW),
           light = ::GetSysColorBrush(COLOR_BTNHIGHLIGHT);
    RECT line{channel.left, channel.top, channel.right - 1, channel.top + 1};
    ::FillRect(dc, &line, shadow);
    line = RECT{channel.left, channel.top, channel.left + 1, channel.bottom - 1};
    ::FillRect(dc, &line, shadow);
    line = RECT{channel.left, channel.bottom - 1, channel.right, channel.bottom};
    ::FillRect(dc, &line, light);
    line = RECT{channel.right - 1, channel.top, channel.right, channel.bottom};
    ::FillRect(dc, &line, light);
  }

  // Under the thumb, which keeps its whole picture at the ends.
  if (ShowsFocusRing(m_hWnd)) DrawFocusRing(dc, client);
  RECT thumb = ThumbRect();
  if (thumb_.IsValid()) {
    thumb_.Draw(dc, thumb.left, thumb.top, 0);
  } else {
    ::FillRect(dc, &thumb, ::GetSysColorBrush(COLOR_BTNFACE));
    ::FrameRect(dc, &thumb, ::GetSysColorBrush(COLOR_BTNSHADOW));
  }
}

LRESULT CSkinSlider::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(m_hWnd, &paint);
  RECT client;
  GetClientRect(&client);
  HDC buffer = ::CreateCompatibleDC(dc);
  // Made from the window's DC, because a fresh memory DC would give a monochrome bitmap. The size
  // is kept at 1 or more for an empty client area.
  HBITMAP bits = ::CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right),
                                          std::max<LONG>(1, client.bottom));
  // The old bitmap is selected back before deletion, as a bitmap still selected into a DC cannot
  // be deleted.
  HGDIOBJ old = ::SelectObject(buffer, bits);
  Draw(buffer, client);
  ::BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
  ::SelectObject(buffer, old);
  ::DeleteObject(bits);
  ::DeleteDC(buffer);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CSkinSlider::OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled) {
  Invalidate(FALSE);
  handled = FALSE;
  return 0;
}

LRESULT CSkinSlider::OnKeyOrWheel(UINT, WPARAM, LPARAM, BOOL& handled) {
  // This only marks the area; the trackbar gets the message next, and the later paint reads the
  // position it has set.
  Invalidate(FALSE);
  handled = FALSE;
  return 0;
}

void CSkinSlider::MoveThumbToMouse(LPARAM lParam) {
  RECT client;
  GetClientRect(&client);
  int h = half_thumb_width_;
  int band = (client.right - h) - (client.left + h);
  int x = std::max(0, GET_X_LPARAM(lParam) - h);
  // Whole percents of the way between the two half-thumb insets, capped at 100. With a width of
  // 200 and a half thumb of 5, the band is 190; a press at 100 gives 95 * 100 / 190 = 50, so a
  // range of 0 to 10 yields position 5.
  long long percent = band > 0 ? std::min(100LL, static_cast<long long>(x) * 100 / band) : 0;
  long long low = SendMessage(TBM_GETRANGEMIN), high = SendMessage(TBM_GETRANGEMAX);
  int pos = static_cast<int>(low + (high > low ? percent * (high - low) / 100 : 0));
  // Set before the parent is told, so a handler that queries the slider reads the new position.
  SendMessage(TBM_SETPOS, TRUE, pos);
  // lParam names the slider (see the header).
  ::SendMessage(GetParent(), WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, pos),
                reinterpret_cast<LPARAM>(m_hWnd));
  Invalidate(FALSE);
}

LRESULT CSkinSlider::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!click_to_position_) return OnKeyOrWheel(0, 0, 0, handled);
  dragging_ = true;
  SetFocus();
  ::SetCapture(m_hWnd);
  MoveThumbToMouse(lParam);
  return 0;
}

LRESULT CSkinSlider::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  // Outside click-to-position mode each move repaints, which keeps the picture thumb in step with
  // the trackbar's own drag.
  if (!click_to_position_) return OnKeyOrWheel(0, 0, 0, handled);
  if (dragging_)
    MoveThumbToMouse(lParam);
  else
    handled = FALSE;
  return 0;
}

LRESULT CSkinSlider::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  if (!click_to_position_) return OnKeyOrWheel(0, 0, 0, handled);
  // A release without a press that began here belongs to the trackbar.
  if (!dragging_) {
    handled = FALSE;
    return 0;
  }
  ::ReleaseCapture();
  // Releasing the capture has already run OnCaptureChanged and ended the drag, so this last move
  // must not depend on dragging_.
  MoveThumbToMouse(lParam);
  dragging_ = false;
  return 0;
}

LRESULT CSkinSlider::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A drag ends with the capture: moves without the button must not go on
  // moving the thumb.
  dragging_ = false;
  handled = FALSE;
  return 0;
}

}  // namespace ui
