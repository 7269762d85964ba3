/*
 * Gives a box its geometry and its painted skin. The geometry functions build on each other: room
 * for the caption is made first, the caller's layout then places the label, and only then can the
 * text grow the window by what the label lacks. Painting works in two layers: a cached bitmap with
 * the background, caption and decoration, and a fresh back buffer per paint that takes that bitmap
 * and the transparent children before one blit to the screen.
 */
#include "ui/dialogs/BoxChrome.h"

#include <algorithm>

#include "platform/gdi/GdiText.h"
#include "platform/window/Geometry.h"
#include "platform/window/Monitors.h"

namespace ui {

namespace {

constexpr COLORREF kCaptionColor = 0x3A3A3A;
constexpr COLORREF kCaptionTextColor = 0xE6E6E6;
constexpr COLORREF kBorderColor = 0x000000;

RECT WorkAreaOf(HWND hwnd) {
  MONITORINFO info;
  info.cbSize = sizeof info;
  // The nearest monitor is used, so a window lying outside every screen still gets a work area.
  GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void DrawChrome(HDC dc, const RECT& client, const CString& caption) {
  Fill(dc, client, kBoxBackgroundColor);
  RECT strip{client.left, client.top, client.right, client.top + CBoxSkin::kCaptionHeight};
  Fill(dc, strip, kCaptionColor);
  HBRUSH border = ::CreateSolidBrush(kBorderColor);
  ::FrameRect(dc, &client, border);
  ::DeleteObject(border);

  LOGFONT logfont = DefaultUiLogFont();
  logfont.lfHeight = -kBoxFontPixels;
  logfont.lfWeight = 700;
  HFONT font = ::CreateFontIndirect(&logfont);
  HGDIOBJ oldFont = ::SelectObject(dc, font);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, kCaptionTextColor);
  RECT title{strip.left + 8, strip.top, strip.right - 30, strip.bottom};
  ::DrawText(dc, caption, -1, &title, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
  ::SelectObject(dc, oldFont);
  ::DeleteObject(font);
}

}  // namespace

void MakeRoomForCaption(HWND dialog, int captionHeight, SIZE minimum) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    RECT rect = RectInParent(dialog, child);
    ::MoveWindow(child, rect.left, rect.top + captionHeight, rect.right - rect.left, rect.bottom - rect.top,
                 FALSE);
  }
  RECT window;
  ::GetWindowRect(dialog, &window);
  // The minimum excludes the caption, which is added afterwards: a minimum height of 65 with a
  // caption of 22 gives a window at least 87 high.
  int width = std::max<int>(window.right - window.left, minimum.cx);
  int height = std::max<int>(window.bottom - window.top, minimum.cy) + captionHeight;
  ::SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetTextGrowingBox(HWND dialog, CTransparentLabel& label, const char* text) {
  label.SetText(text);
  RECT place = RectInParent(dialog, label);
  int current = place.bottom - place.top;
  RECT window;
  ::GetWindowRect(dialog, &window);
  int windowHeight = window.bottom - window.top;
  RECT work = WorkAreaOf(dialog);
  // The label height at which the window would exactly fill the work area. With a work area 1040
  // high, a window of 120 and a label of 20, room is 1040 - 100 = 940.
  int room = (work.bottom - work.top) - (windowHeight - current);
  // When the window is already too tall, room falls below the current height, and the label keeps
  // what it has.
  label.m_maxAutoHeight = std::max(current, room);
  int needed = label.AutoSizeHeight(text, false);
  // The box only grows; a short text leaves the template's size.
  if (needed <= current) return;
  ::SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, windowHeight + needed - current,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A label whose bottom the layout does not hold grows by itself.
  place = RectInParent(dialog, label);
  if (place.bottom - place.top < needed)
    ::MoveWindow(label, place.left, place.top, place.right - place.left, needed, FALSE);
  ::InvalidateRect(dialog, nullptr, TRUE);
}

void CenterOnOwnerOrWorkArea(HWND dialog) {
  RECT window;
  ::GetWindowRect(dialog, &window);
  int width = window.right - window.left;
  int height = window.bottom - window.top;
  RECT work = WorkAreaOf(dialog);
  RECT around = work;
  HWND owner = ::GetWindow(dialog, GW_OWNER);
  // A minimized owner reports a place off the screen, so it is not used for centring.
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &around);
  int x = around.left + ((around.right - around.left) - width) / 2;
  int y = around.top + ((around.bottom - around.top) - height) / 2;
  // The left and top limits are applied last, so they win when the box is larger than the work
  // area: with a work area from 0 to 1040 and a box 1100 high, y goes from -30 to -60 and then to
  // 0, which keeps the caption visible.
  x = std::max<int>(work.left, std::min<int>(x, work.right - width));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
  ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBoxSkin::Paint(HWND dialog,
                     const CString& caption,
                     const std::function<void(HDC)>& decorate,
                     const std::vector<ITransparentChild*>& children) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(dialog, &paint);
  RECT client;
  ::GetClientRect(dialog, &client);
  // The bitmap has the client size of the moment it was made, so the owner must call Drop when the
  // window is resized.
  if (!background_) {
    HDC bgDc = ::CreateCompatibleDC(dc);
    // Made from the window's DC, because a bitmap compatible with a new memory DC would be
    // monochrome.
    background_ = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(bgDc, background_);
    DrawChrome(bgDc, client, caption);
    // Drawn into the cached bitmap, so it runs once for each rebuild and not at every paint.
    if (decorate) decorate(bgDc);
    ::SelectObject(bgDc, old);
    ::DeleteDC(bgDc);
  }
  HDC buffer = ::CreateCompatibleDC(dc);
  HBITMAP bits = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldBits = ::SelectObject(buffer, bits);
  HDC source = ::CreateCompatibleDC(dc);
  HGDIOBJ oldSource = ::SelectObject(source, background_);
  ::BitBlt(buffer, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
  ::SelectObject(source, oldSource);
  ::DeleteDC(source);
  PaintTransparentChildren(buffer, dialog, paint.rcPaint, children);
  ::BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
  ::SelectObject(buffer, oldBits);
  ::DeleteObject(bits);
  ::DeleteDC(buffer);
  ::EndPaint(dialog, &paint);
}

void CBoxSkin::Drop() {
  if (background_) ::DeleteObject(background_);
  // Cleared so that the next Paint rebuilds the bitmap, BackgroundAnswer gives 0 until then, and a
  // second Drop does nothing.
  background_ = nullptr;
}

}  // namespace ui
