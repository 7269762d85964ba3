/*
 * Keeps one sheet behind a file-level pointer; asking for a page is logged, answered with a notice
 * and reported to the caller as false. DestroyInstance clears the pointer, so a later GetInstance
 * makes a new sheet.
 */
#include "shell/core/options/COptionsSheet.h"

#include <string>

#include "foundation/ContractLog.h"
#include "ui/dialog/NoticeDlg.h"

namespace {
COptionsSheet* g_sheet = nullptr;
}

COptionsSheet* COptionsSheet::GetInstance() {
  if (!g_sheet) g_sheet = new COptionsSheet;
  return g_sheet;
}

void COptionsSheet::DestroyInstance() {
  delete g_sheet;
  g_sheet = nullptr;
}

COptionsSheet::COptionsSheet() : notice_(std::make_unique<ui::CNoticeDlg>()) {}

COptionsSheet::~COptionsSheet() {
  notice_->Close();
}

bool COptionsSheet::ShowPage(int page, HWND parent) {
  qvtest::ContractLog::Record("COptionsSheet::ShowPage(" + std::to_string(page) + ", " +
                              (parent ? "owner" : "none") + ")");
  // Ends the notice of an earlier call before another is shown.
  notice_->Close();
  notice_->Show("The settings are not available yet.", "", nullptr);
  return false;
}
