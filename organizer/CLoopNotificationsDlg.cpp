/*
 * Hands out one dialog object through a file-level pointer that GetInstance fills on demand.
 */
#include "organizer/CLoopNotificationsDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CLoopNotificationsDlg* g_notifications = nullptr;
}

CLoopNotificationsDlg* CLoopNotificationsDlg::GetInstance() {
  qvtest::ContractLog::Record("CLoopNotificationsDlg::GetInstance()");
  if (!g_notifications) g_notifications = new CLoopNotificationsDlg;
  return g_notifications;
}

void CLoopNotificationsDlg::DestroyInstance() {
  qvtest::ContractLog::Record("CLoopNotificationsDlg::DestroyInstance()");
  GetLogger()->Info("Loop notifications not available yet: DestroyInstance");
  delete g_notifications;
  // Cleared so that the next GetInstance makes a new object and a second DestroyInstance deletes
  // only null.
  g_notifications = nullptr;
}
