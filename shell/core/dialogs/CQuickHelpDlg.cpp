/*
 * Records the call and logs a notice; the owner window is ignored.
 */
#include "shell/core/dialogs/CQuickHelpDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

void CQuickHelpDlg::Show(HWND) {
  qvtest::ContractLog::Record("CQuickHelpDlg::Show()");
  GetLogger()->Info("The quick help is not available yet");
}
