#pragma once
// The feature tray that folds out below the main player window: a child
// window (id 920) of entries read from the "features" part of menus.xml.
//
// Not built yet: Load gives the tray's default size, Create makes a plain
// hidden child so that the owner can place, show and hide it; calls are
// recorded (qvtest::ContractLog).
#include "platform/window/Window.h"

class CFeatureTrayWnd {
 public:
  static constexpr int kId = 920;

  CFeatureTrayWnd() = default;
  ~CFeatureTrayWnd();
  CFeatureTrayWnd(const CFeatureTrayWnd&) = delete;
  CFeatureTrayWnd& operator=(const CFeatureTrayWnd&) = delete;

  // Reads the tray's definition; true when there was one.
  bool Load();
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Margin() const { return m_margin; }

  HWND Create(HWND parent, const RECT& rect, DWORD style);
  HWND GetHwnd() const { return m_hWnd; }
  bool IsWindow() const;
  void DestroyWindow();

 private:
  int m_width = 863;
  int m_height = 120;
  int m_margin = 2;
  HWND m_hWnd = nullptr;
};
