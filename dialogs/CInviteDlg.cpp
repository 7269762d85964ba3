#include "dialogs/CInviteDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CInviteDlg* g_invite = nullptr;
}

CInviteDlg* CInviteDlg::GetInstance() {
  qvtest::ContractLog::Record("CInviteDlg::GetInstance()");
  if (!g_invite) g_invite = new CInviteDlg;
  return g_invite;
}

void CInviteDlg::DestroyInstance() {
  qvtest::ContractLog::Record("CInviteDlg::DestroyInstance()");
  GetLogger()->Info("Invitation dialog not available yet: DestroyInstance");
  delete g_invite;
  g_invite = nullptr;
}
