#include "player/CPlayerWnd.h"

void CPlayerWnd::Exit(int code) {
  if (IsWindow()) DestroyWindow();
  PostQuitMessage(code);
}

void CPlayerWnd::OnTerminate() {
  Exit(kTerminateCode);
}

void CPlayerWnd::ShowWelcomeIfWanted() {}

void CPlayerWnd::ApplySettings() {}

LRESULT CPlayerWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnExitMsg(UINT, WPARAM wParam, LPARAM, BOOL&) {
  Exit(static_cast<int>(wParam));
  return 0;
}

LRESULT CPlayerWnd::OnTerminateMsg(UINT, WPARAM, LPARAM, BOOL&) {
  OnTerminate();
  return 0;
}

LRESULT CPlayerWnd::OnUpdateExitMsg(UINT, WPARAM, LPARAM, BOOL&) {
  Exit(kExitUpdate);
  return 0;
}

LRESULT CPlayerWnd::OnExitCommand(WORD, WORD id, HWND, BOOL&) {
  Exit(id == IDOK || id == kCmdExit ? kExitNormal : kExitHide);
  return 0;
}

LRESULT CPlayerWnd::OnReturnToStandard(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnRemoveLoopFromPlayer(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnErrorEvent(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnTaskbarCreatedMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnTrayCallback(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnTipsSwitchedOn(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnStartTipRotation(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnTrayOpen(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSettings(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnUserGuide(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnShowMessagesDialog(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnOrganizeCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnDesignerItemCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnNoClickActionCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnOwnerTicketItemCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

bool CPlayerWnd::NoClickActionOffered() {
  return false;
}
