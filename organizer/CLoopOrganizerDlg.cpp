/*
 * Keeps one organizer behind a file-level pointer, and turns the two show calls into a record and
 * a log line through a shared helper. Pointers from Instance are dead after DestroyInstance, which
 * lets the next Instance start afresh.
 */
#include "organizer/CLoopOrganizerDlg.h"

#include <string>

#include "foundation/ContractLog.h"
#include "foundation/log/Logger.h"

namespace {
CLoopOrganizerDlg* g_organizer = nullptr;

void Record(const std::string& call) {
  qvtest::ContractLog::Record(call);
  GetLogger()->Info("Loop organizer not available yet: %s", call.c_str());
}
}  // namespace

CLoopOrganizerDlg* CLoopOrganizerDlg::Instance() {
  if (!g_organizer) g_organizer = new CLoopOrganizerDlg;
  return g_organizer;
}

void CLoopOrganizerDlg::DestroyInstance() {
  delete g_organizer;
  g_organizer = nullptr;
}

void CLoopOrganizerDlg::ShowLoopList(HWND) {
  Record("CLoopOrganizerDlg::ShowLoopList()");
}

void CLoopOrganizerDlg::ShowWebPage(HWND, const CString& url) {
  Record("CLoopOrganizerDlg::ShowWebPage(" + url.str() + ")");
}
