/*
 * Gives control tests a real top-level window to sit on and to ask for a background. Open creates
 * the window and then the banded bitmap, and must come before anything that needs the handle.
 * Controls fetch that bitmap by message, while transparent ones listed in children are drawn
 * during WM_PAINT. The public counters and lists let a test see what the window was told and how
 * often it painted.
 */
#pragma once
// A painting parent as the skinned windows are: it keeps a background bitmap
// of horizontal colour bands, composes it into a back buffer, lets its
// transparent children draw themselves there, and then shows the buffer.
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/skin/TransparentChild.h"

namespace uitest {

constexpr COLORREF kBandA = RGB(30, 40, 90);
constexpr COLORREF kBandB = RGB(20, 90, 60);
constexpr int kBandHeight = 20;

class SkinParent : public platform::WindowImpl<SkinParent> {
 public:
  MSG_MAP_BEGIN(SkinParent)
  ON_MESSAGE(ui::UWM_GET_PARENT_BACKGROUND, OnGetBackground)
  ON_MESSAGE(WM_ERASEBKGND, OnErase)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(ui::UWM_LABEL_RESIZED, OnLabelResized)
  MSG_MAP_END()

  ~SkinParent() override {
    if (background_) ::DeleteObject(background_);
  }

  // The popup has no frame, so its client area starts at screen (100, 100); tests add that 100 to
  // aim the mouse. Without a background, requests for it are answered with 0.
  HWND Open(int width, int height, bool withBackground = true) {
    HWND hwnd =
        Create(nullptr, RECT{100, 100, 100 + width, 100 + height}, "skin", WS_POPUP | WS_VISIBLE);
    if (withBackground) {
      HDC screen = ::CreateCompatibleDC(nullptr);
      background_ = ::CreateCompatibleBitmap(screen, width, height);
      HGDIOBJ old = ::SelectObject(screen, background_);
      for (int y = 0; y < height; y += kBandHeight) {
        // The last band may reach past the bitmap and is clipped: at height 50 it runs from 40 to
        // 60 and shows 10 rows.
        RECT band{0, y, width, y + kBandHeight};
        HBRUSH brush = ::CreateSolidBrush((y / kBandHeight) % 2 ? kBandB : kBandA);
        ::FillRect(screen, &band, brush);
        ::DeleteObject(brush);
      }
      ::SelectObject(screen, old);
      ::DeleteDC(screen);
    }
    return hwnd;
  }

  // Repaints the background one colour, as a skin change would.
  void FillBackground(COLORREF color) {
    // Paints into the existing bitmap, so a handle a control already fetched stays valid. The
    // window is not invalidated here; the caller has to trigger the repaint.
    if (!background_) return;
    HDC screen = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(screen, background_);
    BITMAP info{};
    ::GetObject(background_, sizeof info, &info);
    RECT all{0, 0, info.bmWidth, info.bmHeight};
    HBRUSH brush = ::CreateSolidBrush(color);
    ::FillRect(screen, &all, brush);
    ::DeleteObject(brush);
    ::SelectObject(screen, old);
    ::DeleteDC(screen);
  }

  // The colour Open painted at row y. For y = 25, 25 / 20 is 1, which is odd, so kBandB.
  static COLORREF BandAt(int y) { return (y / kBandHeight) % 2 ? kBandB : kBandA; }

  // Plain pointers that are not owned: a child must stay alive for as long as it is listed here
  // and the window can paint.
  std::vector<ui::ITransparentChild*> children;
  int paints = 0;
  std::vector<WPARAM> resized;

 private:
  LRESULT OnGetBackground(UINT, WPARAM, LPARAM, BOOL&) {
    // The answer is the address of the handle, not the handle itself, so the receiver has to read
    // an HBITMAP through it, and only while this object lives.
    return background_ ? reinterpret_cast<LRESULT>(&background_) : 0;
  }
  // Nonzero says the erasing is done, so the window is not cleared before OnPaint covers the whole
  // client area.
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnLabelResized(UINT, WPARAM wParam, LPARAM, BOOL&) {
    resized.push_back(wParam);
    return 0;
  }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    ++paints;
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(&client);
    HDC buffer = ::CreateCompatibleDC(dc);
    HBITMAP bits = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBits = ::SelectObject(buffer, bits);
    if (background_) {
      HDC source = ::CreateCompatibleDC(dc);
      HGDIOBJ old = ::SelectObject(source, background_);
      ::BitBlt(buffer, 0, 0, client.right, client.bottom, source, 0, 0, SRCCOPY);
      ::SelectObject(source, old);
      ::DeleteDC(source);
    }
    // Has to run after the background is in the buffer and before the buffer is shown, so the
    // children lie over the bands and reach the screen in the same copy.
    ui::PaintTransparentChildren(buffer, m_hWnd, paint.rcPaint, children);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    ::SelectObject(buffer, oldBits);
    ::DeleteObject(bits);
    ::DeleteDC(buffer);
    ::EndPaint(m_hWnd, &paint);
    return 0;
  }

  HBITMAP background_ = nullptr;
};

}  // namespace uitest
