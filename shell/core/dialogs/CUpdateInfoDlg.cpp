/*
 * Stores the version and address; DoModal records the version, logs a notice and returns IDCANCEL,
 * so callers take the "later" path.
 */
#include "shell/core/dialogs/CUpdateInfoDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

CUpdateInfoDlg::CUpdateInfoDlg(const CString& version, const CString& address)
    : m_version(version), m_address(address) {}

intptr_t CUpdateInfoDlg::DoModal(HWND) {
  qvtest::ContractLog::Record("CUpdateInfoDlg::DoModal(" + m_version.str() + ")");
  GetLogger()->Info("The update information is not available yet");
  return IDCANCEL;
}
