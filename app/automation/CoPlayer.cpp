#include "app/automation/CoPlayer.h"

#include <string_view>

#include "dialogs/CLoopCommentsDlg.h"
#include "dialogs/CQVLoopOptionsDlg2.h"
#include "foundation/MessageBox.h"
#include "foundation/log/Logger.h"
#include "platform/window/Input.h"
#include "platform/window/Window.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "studio/CQVLoopViewerDlg.h"

namespace {

HWND MainWindow() {
  CPlayerModule* module = CPlayerModule::Instance();
  return module ? module->m_hMainWnd : nullptr;
}

// The main window; without one the user is told, and the caller does
// nothing more.
HWND MainWindowOrTell() {
  HWND main = MainWindow();
  if (!main) ShowMessageBox("Main Window is not created", MB_OK, "Quorvale Player", nullptr);
  return main;
}

// Why a ticket is refused, or null. The data service, the request queue and
// the service's address all take it as it is, so an endless or multi-line
// text stops here.
const char* TicketRefusal(std::string_view ticket) {
  if (ticket.size() > CoPlayer::kMaxTicketBytes) return "too long";
  for (size_t i = 0; i < ticket.size(); ++i) {
    const auto byte = static_cast<unsigned char>(ticket[i]);
    if (byte < 0x20 || byte == 0x7F) return "a control character";
    // U+0080 to U+009F in UTF-8.
    if (byte == 0xC2 && i + 1 < ticket.size() &&
        static_cast<unsigned char>(ticket[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(ticket[i + 1]) <= 0x9F) {
      return "a control character";
    }
  }
  return nullptr;
}

// The foreground may belong to another thread, whose input is borrowed for
// the switch and handed back.
void BringToForeground(HWND main) {
  HWND front = GetForegroundWindow();
  const DWORD frontThread = front ? GetWindowThreadProcessId(front, nullptr) : 0;
  const DWORD self = GetCurrentThreadId();
  const bool attached =
      frontThread && frontThread != self && AttachThreadInput(frontThread, self, TRUE);
  SetForegroundWindow(main);
  SetFocus(main);
  if (attached) AttachThreadInput(frontThread, self, FALSE);
}

}  // namespace

HRESULT CoPlayer::SubscribeLoop(const char* bszTicket) {
  const std::string_view ticket = bszTicket ? bszTicket : "";
  CPlayerModule* module = CPlayerModule::Instance();
  if (const char* why = TicketRefusal(ticket)) {
    // The ticket itself is never logged.
    GetLogger()->Warning("SubscribeLoop: a ticket of %zu bytes refused (%s)", ticket.size(), why);
  } else if (!module || !module->m_dataServer) {
    GetLogger()->Warning("SubscribeLoop: no data service to subscribe with");
  } else if (!module->m_dataServer->SubscribeLoop(std::string(ticket).c_str())) {
    ShowServerErrorMessage(MB_ICONEXCLAMATION, "");
  }
  HWND main = MainWindow();
  if (!main) return S_OK;
  SendMessage(main, kShowPlayerMessage, 0, 0);
  BringToForeground(main);
  return S_OK;
}

HRESULT CoPlayer::ShowFrame(ULONG nLoopId, ULONG nFrameId) {
  if (!MainWindowOrTell()) return S_OK;
  CQVLoopViewerDlg::GetInstance()->OpenLoop(nLoopId, nFrameId, CQVLoopViewerDlg::kViewPhoto, 0);
  return S_OK;
}

HRESULT CoPlayer::ShowComments(ULONG nLoopId, ULONG nFrameId) {
  if (!MainWindowOrTell()) return S_OK;
  CLoopCommentsDlg::GetInstance()->ShowForLoop(nLoopId, nFrameId, 0);
  return S_OK;
}

HRESULT CoPlayer::ShowPlayer() {
  HWND main = MainWindow();
  if (main && (GetWindowLongPtr(main, GWL_STYLE) & WS_MINIMIZE)) ShowWindow(main, SW_RESTORE);
  return S_OK;
}

HRESULT CoPlayer::ShowLoopOptionsAndMembers(ULONG nLoopId) {
  if (!MainWindowOrTell()) return S_OK;
  CQVLoopOptionsDlg2::GetInstance()->ShowForLoop(nLoopId);
  return S_OK;
}

HRESULT CoPlayer::TerminatePlayer() {
  if (HWND main = MainWindowOrTell()) PostMessage(main, kTerminateMessage, 0, 0);
  return S_OK;
}

HRESULT CoPlayer::ShowScreenSaverDlg() {
  if (HWND main = MainWindowOrTell()) PostMessage(main, kShowScreenSaverDlgMessage, 0, 0);
  return S_OK;
}
