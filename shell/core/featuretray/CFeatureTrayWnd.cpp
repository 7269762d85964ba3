/*
 * Wraps one STATIC child window whose handle the class owns from Create until DestroyWindow or the
 * destructor.
 */
#include "shell/core/featuretray/CFeatureTrayWnd.h"

#include "foundation/ContractLog.h"

CFeatureTrayWnd::~CFeatureTrayWnd() {
  DestroyWindow();
}

bool CFeatureTrayWnd::Load() {
  qvtest::ContractLog::Record("CFeatureTrayWnd::Load()");
  return false;
}

HWND CFeatureTrayWnd::Create(HWND parent, const RECT& rect, DWORD style) {
  if (IsWindow()) return m_hWnd;
  m_hWnd = ::CreateWindowEx(0, "STATIC", "", style, rect.left, rect.top, rect.right - rect.left,
                            rect.bottom - rect.top, parent,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(kId)), nullptr, nullptr);
  qvtest::ContractLog::Record("CFeatureTrayWnd::Create()");
  return m_hWnd;
}

// The handle alone is no proof: destroying the parent destroys this child too and leaves m_hWnd
// stale, so the system is asked as well.
bool CFeatureTrayWnd::IsWindow() const {
  return m_hWnd && ::IsWindow(m_hWnd);
}

void CFeatureTrayWnd::DestroyWindow() {
  if (IsWindow()) ::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}
