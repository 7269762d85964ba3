#pragma once
// The loop studio: one window per program, made on first use, where a loop
// is built, edited and posted on the web.
//
// Not built yet: every call is recorded (qvtest::ContractLog) and a notice
// tells the user that the studio is not available yet.
#include <memory>

#include "platform/types.h"

namespace ui {
class CNoticeDlg;
}

class CQVLoopViewerDlg {
 public:
  enum EViewKind { kViewPhoto = 0, kViewThumbnails = 1, kViewPostOnWeb = 2 };

  static CQVLoopViewerDlg* GetInstance();
  // Safe when there is none.
  static void DestroyInstance();

  // Opens the loop in the studio at the frame (0: none chosen) in the view.
  void OpenLoop(DWORD localLoopId, DWORD frameId, int viewKind, int last = 0);

 private:
  CQVLoopViewerDlg();
  ~CQVLoopViewerDlg();

  std::unique_ptr<ui::CNoticeDlg> notice_;
};
