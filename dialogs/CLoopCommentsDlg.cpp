#include "dialogs/CLoopCommentsDlg.h"

#include <string>

#include "foundation/ContractLog.h"
#include "ui/dialog/NoticeDlg.h"

namespace {
CLoopCommentsDlg* g_comments = nullptr;
}

CLoopCommentsDlg* CLoopCommentsDlg::GetInstance() {
  if (!g_comments) g_comments = new CLoopCommentsDlg;
  return g_comments;
}

void CLoopCommentsDlg::DestroyInstance() {
  delete g_comments;
  g_comments = nullptr;
}

CLoopCommentsDlg::CLoopCommentsDlg() : notice_(std::make_unique<ui::CNoticeDlg>()) {}

CLoopCommentsDlg::~CLoopCommentsDlg() {
  notice_->Close();
}

void CLoopCommentsDlg::ShowForLoop(DWORD loopId, DWORD frameId, int flags) {
  qvtest::ContractLog::Record("CLoopCommentsDlg::ShowForLoop(" + std::to_string(loopId) + ", " +
                              std::to_string(frameId) + ", " + std::to_string(flags) + ")");
  notice_->Close();
  notice_->Show("Loop comments are not available yet.", "", nullptr);
}
