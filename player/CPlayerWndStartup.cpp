#include "player/CPlayerWnd.h"

LRESULT CPlayerWnd::OnTimer(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

void CPlayerWnd::DownloadServerFiles(bool) {}

void CPlayerWnd::FinishStartup() {}

void CPlayerWnd::RunUpdateCheck(UINT_PTR) {}

void CPlayerWnd::RotateLogIfDue() {}
