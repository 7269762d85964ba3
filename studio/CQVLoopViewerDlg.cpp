/*
 * Stands in for the studio with one notice window that the single instance owns. Each OpenLoop
 * records its arguments, then closes and shows that notice again.
 */
#include "studio/CQVLoopViewerDlg.h"

#include <string>

#include "foundation/ContractLog.h"
#include "ui/dialog/NoticeDlg.h"

namespace {
CQVLoopViewerDlg* g_viewer = nullptr;
}

CQVLoopViewerDlg* CQVLoopViewerDlg::GetInstance() {
  if (!g_viewer) g_viewer = new CQVLoopViewerDlg;
  return g_viewer;
}

void CQVLoopViewerDlg::DestroyInstance() {
  delete g_viewer;
  g_viewer = nullptr;
}

CQVLoopViewerDlg::CQVLoopViewerDlg() : notice_(std::make_unique<ui::CNoticeDlg>()) {}

// Defined here because the header only declares CNoticeDlg, and unique_ptr needs the complete type
// to delete it. The notice is closed before the member is destroyed.
CQVLoopViewerDlg::~CQVLoopViewerDlg() {
  notice_->Close();
}

void CQVLoopViewerDlg::OpenLoop(DWORD localLoopId, DWORD frameId, int viewKind, int last) {
  qvtest::ContractLog::Record("CQVLoopViewerDlg::OpenLoop(" + std::to_string(localLoopId) + ", " +
                              std::to_string(frameId) + ", " + std::to_string(viewKind) + ", " +
                              std::to_string(last) + ")");
  // Shown again in front, as the studio itself would come.
  notice_->Close();
  notice_->Show("The loop studio is not available yet.", "", nullptr);
}
