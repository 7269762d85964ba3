/*
 * Keeps one NOTIFYICONDATA record as the description of the icon and hands it to the shell through
 * Shell_NotifyIcon to add, change or delete it. Create fills that record and has to come first:
 * until then m_bEnabled is false, and the picture, tooltip, add and remove paths turn back early.
 * The hidden, removed and pending flags track what the shell holds, and a successful add clears
 * all three. Clicks return through OnTrayNotification, which turns them into a WM_COMMAND or the
 * popup menu. The window zooms stand apart from this state and work from screen rectangles.
 */
#include "player/tray/CTrayIcon.h"

#include <strings.h>

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/menu/Menu.h"
#include "platform/text/Utf8.h"
#include "platform/window/Geometry.h"
#include "platform/window/Input.h"
#include "platform/window/Messages.h"
#include "platform/window/Monitors.h"
#include "replication/messages/CMessageList.h"

namespace {

// A failed GetClassName returns 0 and counts as no match. The comparison ignores case.
bool HasClass(HWND hwnd, const char* name) {
  char buffer[64];
  return GetClassName(hwnd, buffer, sizeof buffer) > 0 && strcasecmp(buffer, name) == 0;
}

}  // namespace

CTrayIcon::CTrayIcon() = default;

CTrayIcon::~CTrayIcon() {
  // Does nothing for an object on which Create was never called, because RemoveIcon returns before
  // it touches the record.
  RemoveIcon();
}

void CTrayIcon::CopyTooltip(char (&to)[128], const char* text) {
  // The limit of 127 leaves room for the terminator, so to[length] stays inside the array. Null
  // text gives length 0, skips the memcpy and yields an empty tooltip.
  const size_t length = text ? platform::Utf8PrefixLength(text, sizeof to - 1) : 0;
  if (length) memcpy(to, text, length);
  to[length] = '\0';
}

BOOL CTrayIcon::Create(HWND hwnd,
                       UINT callbackMessage,
                       const char* tooltip,
                       HICON icon,
                       UINT id,
                       bool hidden) {
  m_hNotificationWnd = hwnd;
  m_bEnabled = true;
  m_tnd = NOTIFYICONDATA{};
  m_tnd.hWnd = hwnd;
  m_tnd.uID = id;
  m_tnd.hIcon = icon;
  m_tnd.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_tnd.uCallbackMessage = callbackMessage;
  CopyTooltip(m_tnd.szTip, tooltip);
  // Saved because the setters later narrow m_tnd.uFlags to the one field they change, while an add
  // has to send all of them.
  m_uCreationFlags = m_tnd.uFlags;
  m_bHidden = hidden;
  // The shell hears nothing yet. The filled record waits for ShowIcon, and pending is not set, so
  // the retry paths leave a deliberately hidden icon alone.
  if (hidden) return TRUE;
  return AddIcon();
}

BOOL CTrayIcon::AddIcon() {
  m_tnd.uFlags = m_uCreationFlags;
  const BOOL added = Shell_NotifyIcon(NIM_ADD, &m_tnd);
  // All three flags move together: a successful add makes them false, a failed one makes them
  // true, which leaves the icon pending for a later retry.
  m_bHidden = m_bRemoved = m_bPending = !added;
  return added;
}

BOOL CTrayIcon::SetIcon(HICON icon) {
  if (!m_bEnabled) return FALSE;
  m_tnd.hIcon = icon;
  if (m_bHidden) return TRUE;
  m_tnd.uFlags = NIF_ICON;
  return Shell_NotifyIcon(NIM_MODIFY, &m_tnd);
}

BOOL CTrayIcon::SetTooltipText(const char* text) {
  if (!m_bEnabled) return FALSE;
  CopyTooltip(m_tnd.szTip, text);
  if (m_bHidden) return TRUE;
  m_tnd.uFlags = NIF_TIP;
  return Shell_NotifyIcon(NIM_MODIFY, &m_tnd);
}

BOOL CTrayIcon::SetMenuDefaultItem(UINT item, bool byPosition) {
  if (m_DefaultMenuItemID == item && m_DefaultMenuItemByPos == byPosition) return TRUE;
  m_DefaultMenuItemID = item;
  m_DefaultMenuItemByPos = byPosition;
  // The menu loaded here is a temporary copy that shows whether the popup exists. What lasts is
  // the pair of fields above, which ShowPopupMenu applies to each menu it loads.
  HMENU menu = LoadMenu(nullptr, MAKEINTRESOURCE(m_tnd.uID));
  if (!menu) return FALSE;
  HMENU popup = GetSubMenu(menu, 0);
  if (popup) ::SetMenuDefaultItem(popup, item, byPosition);
  DestroyMenu(menu);
  return popup != nullptr;
}

void CTrayIcon::GetMenuDefaultItem(UINT& item, bool& byPosition) const {
  item = m_DefaultMenuItemID;
  byPosition = m_DefaultMenuItemByPos;
}

BOOL CTrayIcon::RemoveIcon() {
  // Cleared before the early return, so removing an icon whose add failed also cancels its retry.
  m_bPending = false;
  if (!m_bEnabled || m_bRemoved) return m_bRemoved;
  m_tnd.uFlags = 0;
  // The flags change only when the shell confirms, so after a failed delete the icon still counts
  // as shown and removal can be tried again.
  if (Shell_NotifyIcon(NIM_DELETE, &m_tnd)) m_bHidden = m_bRemoved = true;
  return m_bRemoved;
}

BOOL CTrayIcon::HideIcon() {
  // Hiding deletes the icon from the shell but keeps the record, from which ShowIcon can add it
  // again.
  if (m_bEnabled && !m_bRemoved && !m_bHidden) RemoveIcon();
  return m_bHidden;
}

BOOL CTrayIcon::ShowIcon() {
  if (!m_bEnabled) return FALSE;
  // An icon already in the shell is deleted first, so the add that follows does not meet a
  // duplicate with the same window and id.
  if (!m_bRemoved) RemoveIcon();
  AddIcon();
  return !m_bRemoved;
}

void CTrayIcon::AddPendingIcon() {
  // If this add fails too, AddIcon sets pending again and the next call makes another attempt.
  if (m_bEnabled && m_bPending) AddIcon();
}

void CTrayIcon::OnTaskbarCreated() {
  // A restarted shell has no icons: add ours again, or for the first time
  // when its earlier add failed.
  if (m_bEnabled && (!m_bHidden || m_bPending)) AddIcon();
}

HICON CTrayIcon::GetIcon() const {
  return m_bEnabled ? m_tnd.hIcon : nullptr;
}

const char* CTrayIcon::GetTooltipText() const {
  return m_bEnabled ? m_tnd.szTip : "";
}

BOOL CTrayIcon::SetNotificationWnd(HWND hwnd) {
  if (!m_bEnabled || !IsWindow(hwnd)) return FALSE;
  m_tnd.hWnd = hwnd;
  if (m_bHidden) return TRUE;
  m_tnd.uFlags = 0;
  return Shell_NotifyIcon(NIM_MODIFY, &m_tnd);
}

BOOL CTrayIcon::SetCallbackMessage(UINT message) {
  if (!m_bEnabled) return FALSE;
  m_tnd.uCallbackMessage = message;
  if (m_bHidden) return TRUE;
  m_tnd.uFlags = NIF_MESSAGE;
  return Shell_NotifyIcon(NIM_MODIFY, &m_tnd);
}

LRESULT CTrayIcon::OnTrayNotification(WPARAM wParam, LPARAM lParam) {
  if (wParam != m_tnd.uID) return 0;
  HWND target = m_hTargetWnd ? m_hTargetWnd : m_tnd.hWnd;
  if (!target) return 0;
  switch (LOWORD(lParam)) {
    case WM_LBUTTONDBLCLK: {
      SetForegroundWindow(target);
      UINT command = m_DefaultMenuItemID;
      if (m_DefaultMenuItemByPos) {
        HMENU menu = LoadMenu(nullptr, MAKEINTRESOURCE(m_tnd.uID));
        if (!menu) return 0;
        HMENU popup = GetSubMenu(menu, 0);
        // WM_COMMAND needs a command id, so a position is translated first: with the initial
        // values, 0 and by position, the first item's id is sent.
        if (popup) command = GetMenuItemID(popup, static_cast<int>(m_DefaultMenuItemID));
        DestroyMenu(menu);
        if (!popup) return 0;
      }
      SendMessage(target, WM_COMMAND, command, 0);
      return 1;
    }
    case WM_LBUTTONUP:
      // New messages take precedence over the menu on a left click; a right click always goes to
      // the menu.
      if (CMessageList::Instance()->GetNumNewMessages() > 0) {
        PostMessage(m_hNotificationWnd, WM_COMMAND, kShowMessagesCommand, 0);
        return 1;
      }
      return ShowPopupMenu(target);
    case WM_RBUTTONUP:
      return ShowPopupMenu(target);
    default:
      return 1;
  }
}

// Loads the menu afresh for each click, so the default item has to be set each time. The popup
// belongs to the loaded menu, and destroying that menu on each path frees both.
LRESULT CTrayIcon::ShowPopupMenu(HWND target) {
  HMENU menu = LoadMenu(nullptr, MAKEINTRESOURCE(m_tnd.uID));
  if (!menu) return 0;
  HMENU popup = GetSubMenu(menu, 0);
  if (!popup) {
    DestroyMenu(menu);
    return 0;
  }
  ::SetMenuDefaultItem(popup, m_DefaultMenuItemID, m_DefaultMenuItemByPos);
  POINT at{};
  if (!platform::desktop::GetLastTrayPoint(&at)) GetCursorPos(&at);
  SetForegroundWindow(target);
  // Returns once the menu has closed. The choice reaches target as WM_COMMAND, since TPM_RETURNCMD
  // is not passed, and the menu must not be destroyed before this.
  TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, target, nullptr);
  // Without a message after it, the menu of a background window may not
  // close when the user clicks elsewhere.
  PostMessage(target, WM_NULL, 0, 0);
  DestroyMenu(menu);
  return 1;
}

bool CTrayIcon::IsMinimizeAnimationOn() {
  ANIMATIONINFO info;
  return SystemParametersInfo(SPI_GETANIMATION, sizeof info, &info, 0) && info.iMinAnimate != 0;
}

UINT CTrayIcon::TaskbarCreatedMessage() {
  // Registered on the first call and reused after that.
  static const UINT message = RegisterWindowMessage("TaskbarCreated");
  return message;
}

RECT CTrayIcon::FindTrayArea() {
  RECT area{};
  if (HWND taskbar = FindWindow("Shell_TrayWnd", nullptr)) {
    // Starts with the whole taskbar, which remains the answer if neither child window below is
    // found.
    GetWindowRect(taskbar, &area);
    for (HWND child = GetWindow(taskbar, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (HasClass(child, "TrayNotifyWnd")) {
        GetWindowRect(child, &area);
      } else if (HasClass(child, "TrayClockWClass")) {
        RECT clock;
        GetWindowRect(child, &clock);
        // A clock well above the area's bottom sits in a vertical taskbar.
        if (clock.bottom < area.bottom - 5)
          area.top = clock.bottom;
        else
          area.right = clock.left;
        // Cutting the clock off ends the search. With an area bottom of 1080, a clock bottom of
        // 1040 is below 1075 and becomes the new top; a clock bottom of 1080 moves the right edge
        // to the clock's left instead.
        break;
      }
    }
    return area;
  }
  POINT point;
  if (platform::desktop::GetLastTrayPoint(&point))
    return RECT{point.x - 8, point.y - 8, point.x + 8, point.y + 8};
  RECT work{};
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // A work area ending at 1920, 1040 gives 1770, 1010 to 1920, 1040.
  return RECT{work.right - 150, work.bottom - 30, work.right, work.bottom};
}

void CTrayIcon::AnimateHideToTray(HWND hwnd) {
  RECT from{};
  // Read before hiding, so the zoom starts where the window was last seen.
  GetWindowRect(hwnd, &from);
  ShowWindow(hwnd, SW_HIDE);
  if (IsMinimizeAnimationOn()) {
    RECT to = FindTrayArea();
    DrawAnimatedRects(hwnd, IDANI_CAPTION, &from, &to);
  }
}

void CTrayIcon::AnimateShowFromTray(HWND hwnd) {
  if (IsMinimizeAnimationOn()) {
    RECT from = FindTrayArea();
    RECT to{};
    GetWindowRect(hwnd, &to);
    DrawAnimatedRects(hwnd, IDANI_CAPTION, &from, &to);
  }
  // Comes after the zoom, so the window appears once the animation has reached its place, and also
  // when animation is off.
  ShowWindow(hwnd, SW_RESTORE);
}
