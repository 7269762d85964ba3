#include "dialogs/CQVLoopOptionsDlg2.h"

#include <string>

#include "foundation/ContractLog.h"
#include "ui/dialog/NoticeDlg.h"

namespace {
CQVLoopOptionsDlg2* g_options = nullptr;
}

CQVLoopOptionsDlg2* CQVLoopOptionsDlg2::GetInstance() {
  if (!g_options) g_options = new CQVLoopOptionsDlg2;
  return g_options;
}

void CQVLoopOptionsDlg2::DestroyInstance() {
  delete g_options;
  g_options = nullptr;
}

CQVLoopOptionsDlg2::CQVLoopOptionsDlg2() : notice_(std::make_unique<ui::CNoticeDlg>()) {}

CQVLoopOptionsDlg2::~CQVLoopOptionsDlg2() {
  notice_->Close();
}

void CQVLoopOptionsDlg2::ShowForLoop(DWORD loopId) {
  qvtest::ContractLog::Record("CQVLoopOptionsDlg2::ShowForLoop(" + std::to_string(loopId) + ")");
  notice_->Close();
  notice_->Show("Loop options and members are not available yet.", "", nullptr);
}
