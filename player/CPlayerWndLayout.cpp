#include "player/CPlayerWnd.h"

LRESULT CPlayerWnd::OnActivate(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnToggleTrayCmd(WORD, WORD, HWND, BOOL& handled) {
  (void)handled;
  ToggleTray();
  return 0;
}

void CPlayerWnd::DrawBackground(HDC dc) {
  CSkinnedDialogBase::DrawBackground(dc);
}

int CPlayerWnd::UpdateResizeCursor(int x, int y, const RECT& rect) {
  return CSkinnedDialogBase::UpdateResizeCursor(x, y, rect);
}

void CPlayerWnd::SetupLayout() {
  m_layoutDone = true;
  CSkinnedDialogBase::SetupLayout();
}

void CPlayerWnd::RefreshTransparentChildren() {
  CSkinnedDialogBase::RefreshTransparentChildren();
}

void CPlayerWnd::OnSized() {}

void CPlayerWnd::PaintOverlay(HDC) {}

void CPlayerWnd::ToggleTray() {}

void CPlayerWnd::ForceForeground(HWND) {}
