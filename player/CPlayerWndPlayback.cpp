#include "player/CPlayerWnd.h"

LRESULT CPlayerWnd::OnHScroll(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnShowLoopById(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnMouseWheel(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnPlayPause(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnPrevLoop(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnNextLoop(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnDisplayActivity(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT CPlayerWnd::OnDisplayScrolled(int, NMHDR*, BOOL& handled) {
  handled = FALSE;
  return 0;
}

void CPlayerWnd::TogglePlay() {}

void CPlayerWnd::PauseIfPlaying() {}

void CPlayerWnd::PausePlayback(bool, bool, bool) {}

void CPlayerWnd::EndModalPause() {}

void CPlayerWnd::PauseForDrag() {}

void CPlayerWnd::ResumeAfterDrag() {}

BOOL CPlayerWnd::PreTranslateMessage(MSG*) {
  return FALSE;
}

void CPlayerWnd::PlayLoop(int) {}
