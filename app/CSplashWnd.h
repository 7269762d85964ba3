#pragma once
// The start-up splash: dialog 311 showing PNG 310 at its natural size,
// centred on the work area, painted at once.
//
// The picture is loaded before the window is made: without it (missing or
// not a PNG, logged) there is no window, and the object still lives until
// shutdown deletes it. The window is a captionless tool popup, so on X11 it
// is override-redirect and no task bar lists it.
#include <cstdint>
#include <memory>

#include "platform/window/Window.h"
#include "ui/skin/SkinPicture.h"

class CSplashWnd {
 public:
  CSplashWnd();
  // With another picture, for tests.
  explicit CSplashWnd(UINT pictureId);
  ~CSplashWnd();
  CSplashWnd(const CSplashWnd&) = delete;
  CSplashWnd& operator=(const CSplashWnd&) = delete;

  // False (and no window) when the picture cannot be loaded.
  bool Create();
  void Destroy();
  HWND hwnd() const { return m_hWnd; }

 private:
  static intptr_t DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hwnd);
  void OnPaint();

  HWND m_hWnd = nullptr;
  UINT m_pictureId;
  ui::SkinPicture m_picture;
};
