#pragma once
// The messages window: one per program, made on first use, listing the
// messages of the message list.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that the messages window is not available yet.
#include <memory>

namespace ui {
class CNoticeDlg;
}

class CMessagesDlg {
 public:
  static CMessagesDlg* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // Makes or shows the window.
  void ShowDialog();

 private:
  CMessagesDlg();
  ~CMessagesDlg();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};
