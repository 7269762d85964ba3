/*
 * Keeps one messages object, which owns a notice dialog for its whole life and shows it in place
 * of a window.
 */
#include "organizer/CMessagesDlg.h"

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"
#include "ui/dialog/NoticeDlg.h"

namespace {
CMessagesDlg* g_messages = nullptr;
}

CMessagesDlg* CMessagesDlg::Instance() {
  if (!g_messages) g_messages = new CMessagesDlg;
  return g_messages;
}

void CMessagesDlg::DestroyInstance() {
  delete g_messages;
  g_messages = nullptr;
}

CMessagesDlg::CMessagesDlg() : notice_(std::make_unique<ui::CNoticeDlg>()) {}

// Defined here, where CNoticeDlg is a complete type, as unique_ptr needs to delete it.
CMessagesDlg::~CMessagesDlg() {
  notice_->Close();
}

void CMessagesDlg::ShowDialog() {
  qvtest::ContractLog::Record("CMessagesDlg::ShowDialog()");
  GetLogger()->Info("The messages window is not available yet");
  // Closes a notice still open from an earlier call before showing it again.
  notice_->Close();
  notice_->Show("The messages window is not available yet.", "", nullptr);
}
