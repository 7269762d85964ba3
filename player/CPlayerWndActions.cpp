#include "player/CPlayerWnd.h"

LRESULT CPlayerWnd::OnShowMembersSummary(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnShowScreenSaverMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnLoopNewlySubscribed(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnShowAddTipMsg(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnLoopsButtonCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnNetworkButtonCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnCreateButtonCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnInviteButtonCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnOptionsButtonCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSwitchToPocketCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSwitchToMiniCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnProfileCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSupportCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnAboutCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnForumCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnScreenSaverCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnCopyPhotoCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnRemovePhotoCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnPlayerOpenTipCmd(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnDisplayContextMenu(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnFrameClick(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnZoomNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnCommentsNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnLoopOptionsNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnSetPhotoActionNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnShareNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnEditFrameWithPluginNotify(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnFramesReordered(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

void CPlayerWnd::CopyLoopUrl(int) {}

void CPlayerWnd::ShareByEmail(int, bool) {}

void CPlayerWnd::ShowLoopUrl(int) {}

void CPlayerWnd::PostOnWeb(int) {}

void CPlayerWnd::ShareLoop(int, CLoopItem*) {}

void CPlayerWnd::SwitchToMini() {}

void CPlayerWnd::SwitchToPocket() {}

void CPlayerWnd::ShowCreateLoopDlg() {}

void CPlayerWnd::ShowEnterTicketDlg() {}

void CPlayerWnd::ShowScreenSaverDlg(DWORD, int) {}

void CPlayerWnd::ShowJoinTip() {}

void CPlayerWnd::GetPreviewUrl(int, CString& value) {
  value.Empty();
}
