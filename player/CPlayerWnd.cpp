#include "player/CPlayerWnd.h"

#include "foundation/WindowGeometry.h"
#include "foundation/log/Logger.h"
#include "ui/dialog/BoxChrome.h"

CPlayerWnd::CPlayerWnd(bool updatePending, bool startHidden)
    : m_updatePending(updatePending),
      m_inactive(startHidden),
      m_shutdownMsg(RegisterWindowMessage(kShutdownMessageName)),
      m_taskbarCreatedMsg(RegisterWindowMessage(kTaskbarCreatedName)),
      m_tipPanel("player", true) {
  m_closeId = kItemClose;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  m_resizeFlags = 0;
  m_minWidth = 867;
  m_minHeight = 209 - 23;
}

CPlayerWnd::~CPlayerWnd() {
  if (IsWindow()) DestroyWindow();
}

LRESULT CPlayerWnd::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
  CSkinnedDialogBase::OnInitDialog();
  SetWindowText(kTitle);
  SetTitle(kTitle);
  CenterWindowOnMonitor(m_hWnd, nullptr);
  ui::SetProgramIcons(m_hWnd);
  SetupLayout();
  if (!m_inactive) ShowWindow(SW_SHOW);
  return TRUE;
}

void CPlayerWnd::CreateDisplayCtrl() {
  CPlayerWndBase::CreateDisplayCtrl();
}

LRESULT CPlayerWnd::OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&) {
  ShowPlayer();
  return 0;
}

void CPlayerWnd::ShowPlayer() {
  m_inactive = false;
  ShowWindow(IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(m_hWnd);
  GetLogger()->Info("The player window was shown");
}
