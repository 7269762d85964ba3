#pragma once
// The quick help window of the user guide.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// nothing is shown.
#include "platform/window/Window.h"

class CQuickHelpDlg {
 public:
  static void Show(HWND owner);
};
