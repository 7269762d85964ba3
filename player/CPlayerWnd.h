#pragma once
// The main player window, as far as it exists yet: a modeless skinned
// dialog (resource 105, class "#32770", title "Quorvale Player") that the
// program creates once the data service runs. It answers what other
// processes and windows ask of the main window so far:
// - 0x418 shows the player and brings it to the front;
// - 0x8082 ends the program with the code in wParam;
// - 0x81BE and the registered message "Quorvale_Process_Shutdown" end it
//   with 254.
// Ending destroys the window, then posts the code as the message loop's
// exit code. Its close button ends the program with code 1 until the real
// exit path (hiding to the tray) exists.
#include "platform/CString.h"
#include "player/CPlayerWndBase.h"
#include "shell/core/interfaces/IPlayerWindow.h"
#include "ui/dialog/SkinnedDialogImpl.h"
#include "ui/text/TransparentLabel.h"

class CPlayerWnd : public ui::SkinnedDialogImpl<CPlayerWnd>,
                   public IPlayerWindow,
                   public CPlayerWndBase {
 public:
  using ui::SkinnedDialogImpl<CPlayerWnd>::Create;
  enum { IDD = 105 };
  enum : int { kItemClose = 693, kItemText = 772 };
  static constexpr UINT kShowPlayerMsg = 0x418;
  static constexpr UINT kExitMsg = 0x8082;
  static constexpr UINT kTerminateMsg = 0x81BE;
  static constexpr int kTerminateCode = 254;
  static constexpr const char* kTitle = "Quorvale Player";
  static constexpr const char* kShutdownMessageName = "Quorvale_Process_Shutdown";

  MSG_MAP_BEGIN(CPlayerWnd)
  ON_MESSAGE(WM_INITDIALOG, OnInitDialog)
  ON_MESSAGE(kShowPlayerMsg, OnShowPlayer)
  ON_MESSAGE(kExitMsg, OnExit)
  ON_MESSAGE(kTerminateMsg, OnTerminate)
  ON_MESSAGE(m_shutdownMsg, OnTerminate)
  ON_COMMAND_ID(kItemClose, OnClose)
  CHAIN_MSG_MAP(ui::SkinnedDialogImpl<CPlayerWnd>)
  MSG_MAP_END()

  CPlayerWnd(bool updatePending, bool startHidden);
  ~CPlayerWnd() override;

  void ApplySettings() override {}

  bool UpdatePending() const { return m_updatePending; }
  bool IsInactive() const { return m_inactive; }
  UINT ShutdownMessage() const { return m_shutdownMsg; }

  void SetupLayout() override;

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowPlayer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnExit(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnTerminate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnClose(WORD, WORD, HWND, BOOL&);

  void EndWithCode(int code);

  bool m_updatePending;
  bool m_inactive;
  // Registered at construction, so the map never compares with 0.
  UINT m_shutdownMsg;
  ui::CTransparentLabel m_text;
};
