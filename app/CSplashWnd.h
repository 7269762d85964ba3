#pragma once
// The start-up splash: dialog 311 showing PNG 310 at its natural size,
// centred on the work area, painted at once.
#include "platform/window/Window.h"

class CSplashWnd {
 public:
  CSplashWnd();
  ~CSplashWnd();
  CSplashWnd(const CSplashWnd&) = delete;
  CSplashWnd& operator=(const CSplashWnd&) = delete;

  // False (and no window) when the picture cannot be loaded.
  bool Create();
  void Destroy();
  HWND hwnd() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};
