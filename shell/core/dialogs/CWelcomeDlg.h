#pragma once
// The welcome page shown at start while "ShowWelcomeDialog" allows it.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and logged;
// nothing is shown.
#include "platform/window/Window.h"

class CWelcomeDlg {
 public:
  // Shows the page modelessly over `owner`.
  static void Show(HWND owner);
};
