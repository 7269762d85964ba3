// The buttons, menus, dialogs and loop and frame actions that are not built
// yet: each one is recorded (qvtest::ContractLog) and logged, and does what
// it can without the class it waits for.
#include <string>

#include "foundation/ContractLog.h"
#include "foundation/PropertyBag.h"
#include "foundation/log/Logger.h"
#include "player/CPlayerWnd.h"
#include "shell/core/module/CPlayerModule.h"

namespace {

// Takes the call as text, arguments included, and adds the class prefix for the contract record
// and the log line alike, so callers pass only what follows "CPlayerWnd::".
void RecordAction(const std::string& call) {
  qvtest::ContractLog::Record("CPlayerWnd::" + call);
  GetLogger()->Info("Not available yet: CPlayerWnd::%s", call.c_str());
}

// "Name(loop, frame)" from the display control's record.
std::string WithIndexes(const char* name, const NMHDR* header) {
  // The cast holds only for notifications whose header is the start of a DisplayNotify, so use
  // this for the display control's codes alone. Loop 3 and frame 7 with the name "ZoomFrame" give
  // "ZoomFrame(3, 7)"; a null header gives "ZoomFrame()".
  const auto* record = reinterpret_cast<const DisplayNotify*>(header);
  if (!record) return std::string(name) + "()";
  return std::string(name) + "(" + std::to_string(record->loop) + ", " +
         std::to_string(record->frame) + ")";
}

// For messages whose wParam carries a CPropertyBag pointer: the handler gives up one reference, so
// call this once per message. A zero wParam is skipped.
void ReleaseEventBag(WPARAM wParam) {
  if (auto* bag = reinterpret_cast<CPropertyBag*>(wParam)) bag->Release();
}

}  // namespace

LRESULT CPlayerWnd::OnShowMembersSummary(UINT, WPARAM, LPARAM, BOOL&) {
  RecordAction("ShowMembersSummary()");
  return 0;
}

// Differs from the menu command only in the mode it passes, 1 here and 0 there; both pass loop id
// 0.
LRESULT CPlayerWnd::OnShowScreenSaverMsg(UINT, WPARAM, LPARAM, BOOL&) {
  ShowScreenSaverDlg(0, 1);
  return 0;
}

LRESULT CPlayerWnd::OnLoopNewlySubscribed(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The tip takes nothing from the bag, so the reference can go first.
  ReleaseEventBag(wParam);
  ShowJoinTip();
  return 0;
}

LRESULT CPlayerWnd::OnShowAddTipMsg(UINT, WPARAM, LPARAM, BOOL&) {
  // The tip is shown only while the window is both visible and in the foreground. Otherwise the
  // request is dropped, not kept for later.
  if (::IsWindowVisible(m_hWnd) && GetForegroundWindow() == m_hWnd)
    m_tipPanel.ShowTipForEvent("add", 3);
  return 0;
}

LRESULT CPlayerWnd::OnLoopsButtonCmd(WORD, WORD, HWND, BOOL&) {
  // Besides the base's flag, this clears the idle turn's note of a cached ad and makes the next
  // idle turn weigh every rule.
  SetCachedAd(0);
  RecordAction("OnLoopsButton()");
  return 0;
}

LRESULT CPlayerWnd::OnNetworkButtonCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("OnNetworkButton()");
  return 0;
}

// Serves both the create button and the kCmdNew menu command.
LRESULT CPlayerWnd::OnCreateButtonCmd(WORD, WORD, HWND, BOOL&) {
  SetCachedAd(0);
  RecordAction("OnCreateButton()");
  return 0;
}

LRESULT CPlayerWnd::OnInviteButtonCmd(WORD, WORD, HWND, BOOL&) {
  SetCachedAd(0);
  RecordAction("OnInviteButton()");
  return 0;
}

LRESULT CPlayerWnd::OnOptionsButtonCmd(WORD, WORD, HWND, BOOL&) {
  SetCachedAd(0);
  RecordAction("OnOptionsButton()");
  return 0;
}

LRESULT CPlayerWnd::OnSwitchToPocketCmd(WORD, WORD, HWND, BOOL&) {
  SwitchToPocket();
  return 0;
}

LRESULT CPlayerWnd::OnSwitchToMiniCmd(WORD, WORD, HWND, BOOL&) {
  SwitchToMini();
  return 0;
}

LRESULT CPlayerWnd::OnProfileCmd(WORD, WORD, HWND, BOOL&) {
  CPlayerModule* module = CPlayerModule::Instance();
  // Leaving here, before the pause below, keeps the two PausePlayback calls paired.
  if (!module || !module->m_sharingDialogs) {
    RecordAction("ShowProfileDlg()");
    return 0;
  }
  // Entered without a repaint and ended with one after the dialog call returns. A return added
  // between the two would leave the pause without its end.
  PausePlayback(true, false);
  module->m_sharingDialogs->RunUserProfileDlg(m_hWnd, false);
  PausePlayback(false, true);
  return 0;
}

LRESULT CPlayerWnd::OnSupportCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("ShowSupport()");
  return 0;
}

LRESULT CPlayerWnd::OnAboutCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("ShowAbout()");
  return 0;
}

LRESULT CPlayerWnd::OnForumCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("ShowForum()");
  return 0;
}

LRESULT CPlayerWnd::OnScreenSaverCmd(WORD, WORD, HWND, BOOL&) {
  ShowScreenSaverDlg(0, 0);
  return 0;
}

LRESULT CPlayerWnd::OnCopyPhotoCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("CopyPhoto()");
  return 0;
}

LRESULT CPlayerWnd::OnRemovePhotoCmd(WORD, WORD, HWND, BOOL&) {
  RecordAction("RemovePhoto()");
  return 0;
}

// Unlike the "add" tip, this one does not depend on the window being visible or in front.
LRESULT CPlayerWnd::OnPlayerOpenTipCmd(WORD, WORD, HWND, BOOL&) {
  m_tipPanel.ShowTipForEvent("playeropen", 3);
  return 0;
}

// Codes 102 and 122 both arrive here, and the record holds only loop and frame, so it does not
// tell them apart.
LRESULT CPlayerWnd::OnDisplayContextMenu(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("OnDisplayContextMenu", header));
  return 0;
}

// Shared by codes 103 and 100, which leave the same record.
LRESULT CPlayerWnd::OnFrameClick(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("OnFrameClick", header));
  return 0;
}

LRESULT CPlayerWnd::OnZoomNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("ZoomFrame", header));
  return 0;
}

LRESULT CPlayerWnd::OnCommentsNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("ShowComments", header));
  return 0;
}

LRESULT CPlayerWnd::OnLoopOptionsNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("ShowLoopOptions", header));
  return 0;
}

LRESULT CPlayerWnd::OnSetPhotoActionNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("SetPhotoAction", header));
  return 0;
}

LRESULT CPlayerWnd::OnShareNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("ShareFromDisplay", header));
  return 0;
}

LRESULT CPlayerWnd::OnEditFrameWithPluginNotify(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("EditFrameWithPlugin", header));
  return 0;
}

LRESULT CPlayerWnd::OnFramesReordered(int, NMHDR* header, BOOL&) {
  RecordAction(WithIndexes("OnFramesReordered", header));
  return 0;
}

void CPlayerWnd::CopyLoopUrl(int loop) {
  RecordAction("CopyLoopUrl(" + std::to_string(loop) + ")");
}

void CPlayerWnd::ShareByEmail(int loop, bool mailProgram) {
  // The bool is promoted to int, so loop 5 with true is recorded as "ShareLoopByEmailDlg(5, 1)".
  RecordAction("ShareLoopByEmailDlg(" + std::to_string(loop) + ", " + std::to_string(mailProgram) + ")");
}

void CPlayerWnd::ShowLoopUrl(int loop) {
  RecordAction("ShowLoopUrlDlg(" + std::to_string(loop) + ")");
}

void CPlayerWnd::PostOnWeb(int loop) {
  RecordAction("PostOnWeb(" + std::to_string(loop) + ")");
}

void CPlayerWnd::ShareLoop(int loop, CLoopItem*) {
  RecordAction("ShareLoop(" + std::to_string(loop) + ")");
}

// Leaves DisplayMode() unchanged, so the idle rules go on seeing the same mode.
void CPlayerWnd::SwitchToMini() {
  RecordAction("SwitchToMini()");
}

void CPlayerWnd::SwitchToPocket() {
  RecordAction("SwitchToPocket()");
}

void CPlayerWnd::ShowCreateLoopDlg() {
  RecordAction("ShowCreateLoopDlg()");
}

void CPlayerWnd::ShowEnterTicketDlg() {
  RecordAction("ShowEnterTicketDlg()");
}

void CPlayerWnd::ShowScreenSaverDlg(DWORD loopId, int mode) {
  RecordAction("ShowScreenSaverDlg(" + std::to_string(loopId) + ", " + std::to_string(mode) + ")");
}

// Virtual, so the newly-subscribed handler reaches an override when a derived class has one.
void CPlayerWnd::ShowJoinTip() {
  RecordAction("ShowJoinTip()");
}

void CPlayerWnd::GetPreviewUrl(int loop, CString& value) {
  RecordAction("GetPreviewUrl(" + std::to_string(loop) + ")");
  // Clears whatever the caller's string held, so old text is not taken for a preview address.
  value.Empty();
}
