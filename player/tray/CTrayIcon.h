#pragma once
// The player's icon in the notification area: its picture, its tooltip, the
// popup menu behind it and the clicks on it, and the zoom between a window
// and the notification area. A player window derives from it, creates the
// icon once and routes three messages here: the icon's callback message to
// OnTrayNotification, the registered "TaskbarCreated" to OnTaskbarCreated,
// and WM_SETTINGCHANGE with SPI_SETWORKAREA to AddPendingIcon.
//
// The icon's id is also the id of its menu resource, whose first popup is
// what a click shows. While the icon is hidden, picture and tooltip changes
// are kept in the record and reach the shell with the next add. A tooltip
// keeps at most 127 bytes, cut where a UTF-8 character begins.
//
// Differences from the Win32 original:
// - The shell always supports notification icons, so Create always enables
//   the icon.
// - An add that failed leaves the icon pending, and a pending icon is added
//   again by AddPendingIcon and by OnTaskbarCreated (the original never
//   retried: its failure also set `hidden`, which both retries skip).
// - The popup opens where the desktop's tray said the click was, when it
//   said so, else at the pointer.
// - Icons and tooltips from resources or system icons are not offered:
//   callers load the icon themselves.
#include "platform/desktop/NotifyIcon.h"
#include "platform/window/Window.h"

class CTrayIcon {
 public:
  static constexpr UINT kShowMessagesCommand = 32835;

  CTrayIcon();
  virtual ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // wParam: the icon's id; lParam: the mouse message. 0 for another icon,
  // without a target window, or when the menu cannot be loaded; else 1.
  virtual LRESULT OnTrayNotification(WPARAM wParam, LPARAM lParam);

  BOOL Create(HWND hwnd,
              UINT callbackMessage,
              const char* tooltip,
              HICON icon,
              UINT id,
              bool hidden);
  // The shell's answer; 1 while hidden, 0 when not enabled.
  BOOL SetIcon(HICON icon);
  BOOL SetTooltipText(const char* text);
  // 0 when the menu or its first popup is missing.
  BOOL SetMenuDefaultItem(UINT item, bool byPosition);
  // Whether the icon is removed now.
  BOOL RemoveIcon();
  // Whether the icon is hidden now.
  BOOL HideIcon();
  // Whether the icon is shown now.
  BOOL ShowIcon();
  void AddPendingIcon();
  void OnTaskbarCreated();

  void SetTargetWnd(HWND target) { m_hTargetWnd = target; }
  HWND GetTargetWnd() const { return m_hTargetWnd; }
  void GetMenuDefaultItem(UINT& item, bool& byPosition) const;
  HICON GetIcon() const;
  // Empty when not enabled.
  const char* GetTooltipText() const;
  // A window that exists; the shell is told unless hidden.
  BOOL SetNotificationWnd(HWND hwnd);
  BOOL SetCallbackMessage(UINT message);

  bool IsEnabled() const { return m_bEnabled; }
  bool IsHidden() const { return m_bHidden; }
  bool IsRemoved() const { return m_bRemoved; }
  bool IsPending() const { return m_bPending; }

  void AnimateHideToTray(HWND hwnd);
  void AnimateShowFromTray(HWND hwnd);

  // Where the notification area is, the animations' end: the taskbar's
  // notification area when a taskbar window exists, else around the last
  // point the tray reported, else a 150 x 30 corner of the work area.
  static RECT FindTrayArea();
  static bool IsMinimizeAnimationOn();
  // The registered "TaskbarCreated" message.
  static UINT TaskbarCreatedMessage();
  // Copies at most 127 bytes of `text`, never half a UTF-8 character.
  static void CopyTooltip(char (&to)[128], const char* text);

 private:
  // Adds with the creation flags; the flags follow the answer.
  BOOL AddIcon();
  LRESULT ShowPopupMenu(HWND target);

  NOTIFYICONDATA m_tnd;
  bool m_bEnabled = false;
  bool m_bHidden = true;
  bool m_bRemoved = true;
  bool m_bPending = false;
  HWND m_hTargetWnd = nullptr;
  HWND m_hNotificationWnd = nullptr;
  UINT m_DefaultMenuItemID = 0;
  bool m_DefaultMenuItemByPos = true;
  UINT m_uCreationFlags = 0;
};
