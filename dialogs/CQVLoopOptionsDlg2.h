#pragma once
// The loop options and members window: one per program, made on first use.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that the loop options are not available yet.
#include <memory>

#include "platform/types.h"

namespace ui {
class CNoticeDlg;
}

class CQVLoopOptionsDlg2 {
 public:
  static CQVLoopOptionsDlg2* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // Loads the loop and shows its options and members.
  void ShowForLoop(DWORD loopId);

 private:
  CQVLoopOptionsDlg2();
  ~CQVLoopOptionsDlg2();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};
