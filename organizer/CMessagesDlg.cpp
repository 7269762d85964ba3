#include "organizer/CMessagesDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CMessagesDlg* g_messages = nullptr;
}

CMessagesDlg* CMessagesDlg::Instance() {
  if (!g_messages) g_messages = new CMessagesDlg;
  return g_messages;
}

void CMessagesDlg::DestroyInstance() {
  delete g_messages;
  g_messages = nullptr;
}

void CMessagesDlg::ShowDialog() {
  qvtest::ContractLog::Record("CMessagesDlg::ShowDialog()");
  GetLogger()->Info("The messages window is not available yet");
}
