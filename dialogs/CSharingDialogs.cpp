#include "dialogs/CSharingDialogs.h"

#include "dialogs/CUserProfileDlg.h"
#include "foundation/log/Logger.h"

intptr_t CSharingDialogs::RunUserProfileDlg(HWND owner, bool registration) {
  CUserProfileDlg dialog(registration);
  const intptr_t result = dialog.DoModal(owner);
  if (result == -1) GetLogger()->Error("The profile dialog (dialog 812) could not be shown");
  return result;
}
