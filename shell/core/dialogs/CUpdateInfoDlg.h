#pragma once
// What a newer release brings, and the choice to update now (dialog 1004).
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// nothing is shown and the dialog ends as if the user chose later.
#include <cstdint>

#include "platform/CString.h"
#include "platform/window/Window.h"

class CUpdateInfoDlg {
 public:
  CUpdateInfoDlg(const CString& version, const CString& address);
  // IDOK when the user chose to update now.
  intptr_t DoModal(HWND parent);

 private:
  CString m_version;
  CString m_address;
};
