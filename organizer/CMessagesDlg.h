#pragma once
// The messages window (dialog 463): one per program, made on first use,
// listing what other members did in the user's loops.
//
// Not built yet: ShowDialog is recorded (qvtest::ContractLog) and logged and
// answers no window, so callers that raise the window find none to raise.
#include "platform/window/Window.h"

class CMessagesDlg {
 public:
  static CMessagesDlg* Instance();
  // Safe when there is none.
  static void DestroyInstance();

  // Creates or shows the window and tells the message list it was shown.
  void ShowDialog();
  // The window, or null while there is none.
  HWND GetHwnd() const { return nullptr; }

 private:
  CMessagesDlg() = default;
  ~CMessagesDlg() = default;
};
