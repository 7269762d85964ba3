#include "player/CPlayerWnd.h"

BOOL CPlayerWnd::OnIdle() {
  return TRUE;
}

void CPlayerWnd::MigrateRunEntry() {}
