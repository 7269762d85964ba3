/*
 * Records the request, logs a notice and returns without using the window.
 */
#include "shell/core/dialogs/CWelcomeDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

void CWelcomeDlg::Show(HWND) {
  qvtest::ContractLog::Record("CWelcomeDlg::Show()");
  GetLogger()->Info("The welcome page is not available yet");
}
