#include "player/CPlayerWnd.h"

#include "foundation/WindowGeometry.h"
#include "foundation/log/Logger.h"
#include "ui/dialog/BoxChrome.h"

CPlayerWnd::CPlayerWnd(bool updatePending, bool startHidden)
    : m_updatePending(updatePending),
      m_inactive(startHidden),
      m_shutdownMsg(RegisterWindowMessage(kShutdownMessageName)) {
  m_closeId = kItemClose;
  m_showCaptionText = true;
  m_showWindowIcon = true;
  m_resizeFlags = 0;
  // The player's own size: 867 wide, 209 high without the feature tray.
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
  m_text.SubclassWindow(GetDlgItem(kItemText));
  m_text.SetStyle(ui::kBoxTextColor, ui::kBoxBackgroundColor, ui::kBoxFace, 16);
  m_text.m_extraDrawFlags |= DT_NOPREFIX;
  AddTransparentChild(&m_text);
  SetupLayout();
  if (!m_inactive) ShowWindow(SW_SHOW);
  return TRUE;
}

void CPlayerWnd::SetupLayout() {
  CSkinnedDialogBase::SetupLayout();
  LayoutManager.SetAnchor(kItemText, ui::kSideLeft, ui::kAnchorSameEdge, 4);
  LayoutManager.SetAnchor(kItemText, ui::kSideRight, ui::kAnchorSameEdge, -4);
  LayoutManager.Relayout();
}

LRESULT CPlayerWnd::OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&) {
  m_inactive = false;
  ShowWindow(IsIconic(m_hWnd) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(m_hWnd);
  GetLogger()->Info("The player window was shown");
  return 0;
}

LRESULT CPlayerWnd::OnExit(UINT, WPARAM wParam, LPARAM, BOOL&) {
  EndWithCode(static_cast<int>(wParam));
  return 0;
}

LRESULT CPlayerWnd::OnTerminate(UINT, WPARAM, LPARAM, BOOL&) {
  EndWithCode(kTerminateCode);
  return 0;
}

LRESULT CPlayerWnd::OnClose(WORD, WORD, HWND, BOOL&) {
  EndWithCode(1);
  return 0;
}

void CPlayerWnd::EndWithCode(int code) {
  GetLogger()->Info("The player ends with code %d", code);
  if (IsWindow()) DestroyWindow();
  PostQuitMessage(code);
}
