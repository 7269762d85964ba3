#pragma once
// The messages window (dialog 463): one per program, made on first use,
// listing what other members did in the user's loops.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that the messages window is not available yet; there is no
// window for callers to raise.
#include <memory>

#include "platform/window/Window.h"

namespace ui {
class CNoticeDlg;
}

class CMessagesDlg {
 public:
  static CMessagesDlg* Instance();
  // Safe when there is none.
  static void DestroyInstance();

  // Makes or shows the window and tells the message list it was shown.
  void ShowDialog();
  // The window, or null while there is none.
  HWND GetHwnd() const { return nullptr; }

 private:
  CMessagesDlg();
  ~CMessagesDlg();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};
