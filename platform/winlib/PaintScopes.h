#pragma once
// Scopes for the drawing calls that must be paired: BeginPaint/EndPaint, a
// client DC, and an object selected into a DC.
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"

namespace platform {

// BeginPaint for the life of the scope, EndPaint at its end. Given a DC
// (the wParam of WM_PAINT or WM_PRINTCLIENT), paints into that DC instead:
// nothing is validated and the paint rect is the client area, so one
// painting routine serves the screen and printing.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd, HDC given = nullptr) : hwnd_(hwnd), given_(given != nullptr) {
    if (given_) {
      m_ps.hdc = given;
      ::GetClientRect(hwnd, &m_ps.rcPaint);
    } else {
      ::BeginPaint(hwnd, &m_ps);
    }
  }
  ~PaintScope() {
    if (!given_ && m_ps.hdc) ::EndPaint(hwnd_, &m_ps);
  }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;

  operator HDC() const { return m_ps.hdc; }
  bool Printing() const { return given_; }

  PAINTSTRUCT m_ps;

 private:
  HWND hwnd_;
  bool given_;
};

// GetDC for the life of the scope.
class ClientDcScope {
 public:
  explicit ClientDcScope(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~ClientDcScope() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  ClientDcScope(const ClientDcScope&) = delete;
  ClientDcScope& operator=(const ClientDcScope&) = delete;
  operator HDC() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// Selects an object into a DC and puts the previous one back at the end.
// A null object selects nothing.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), old_(object ? ::SelectObject(dc, object) : nullptr) {}
  ~ScopedSelectObject() {
    if (old_) ::SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace platform
