#pragma once
// The comments window of a loop: one per program, made on first use.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that comments are not available yet.
#include <memory>

#include "platform/types.h"

namespace ui {
class CNoticeDlg;
}

class CLoopCommentsDlg {
 public:
  static CLoopCommentsDlg* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // Loads the loop and shows its comments for the frame (0: the whole loop).
  void ShowForLoop(DWORD loopId, DWORD frameId, int flags = 0);

 private:
  CLoopCommentsDlg();
  ~CLoopCommentsDlg();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};
