#pragma once
// Notification-area icons as StatusNotifierItems on the session bus. Each
// added icon owns the name org.kde.StatusNotifierItem-<pid>-<n>, exports the
// item's object and registers it with org.kde.StatusNotifierWatcher without
// waiting for the answer. The host's clicks come back to the icon's window
// as its callback message, posted with the icon's id in wParam and a mouse
// message in lParam:
//   Activate (a primary click)        WM_LBUTTONDBLCLK (hosts report no double click)
//   SecondaryActivate (a middle click) WM_LBUTTONUP
//   ContextMenu                        WM_RBUTTONUP
// Each click's point, clamped to the nearest work area, is kept as the last
// tray point for the menu and the animations.
//
// Without a watcher, or when the watcher refused the icon, did not answer in
// time or went away, the tray is unavailable: the icons stay added (NIM_ADD
// and NIM_MODIFY still succeed) and one log line says so. When a watcher
// appears, every added icon is registered with it and the registered message
// "TaskbarCreated" is posted to every top-level window, as a restarted shell
// does.
//
// All calls come from one thread, which must serve its GLib context
// (platform::ipc::ServedContext): the host's calls and the watcher's
// answers run there.
//
// Differences from Win32: cbSize is sizeof(NOTIFYICONDATA) and only the
// message, icon and tooltip fields exist (no balloons, states or versions);
// NIM_ADD of an icon that exists updates it and registers it again with a
// watcher that does not have it yet (a restarted shell has none, so this is
// what a re-add after "TaskbarCreated" needs); the window must exist; there
// is no double-click, button-down or mouse-move message.
#include "platform/window/Window.h"

constexpr DWORD NIM_ADD = 0x00000000;
constexpr DWORD NIM_MODIFY = 0x00000001;
constexpr DWORD NIM_DELETE = 0x00000002;

constexpr UINT NIF_MESSAGE = 0x00000001;
constexpr UINT NIF_ICON = 0x00000002;
constexpr UINT NIF_TIP = 0x00000004;

struct NOTIFYICONDATA {
  DWORD cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  // UTF-8, zero-terminated, plain text. The first line is the item's title
  // and the tooltip's title, the other lines the tooltip's body (escaped
  // there, as hosts read the body as markup).
  char szTip[128] = {};
};

// FALSE for a wrong cbSize, a window that does not exist (NIM_ADD,
// NIM_MODIFY), an unknown icon (NIM_MODIFY, NIM_DELETE), and for NIM_ADD
// without a session bus.
BOOL Shell_NotifyIcon(DWORD message, NOTIFYICONDATA* data);

namespace platform::desktop {

// Whether a watcher is on the bus and has not refused our icons. Asks the
// bus itself while no icon is added.
bool IsTrayAvailable();

// The point of the last click the host reported, clamped to the nearest
// work area; false before any.
bool GetLastTrayPoint(POINT* point);

struct NotifyIconPolicy {
  // How long the watcher may take to accept an icon before the tray counts
  // as unavailable.
  int registration_timeout_ms = 5000;
};
// Applies to registrations that start later.
void SetNotifyIconPolicy(const NotifyIconPolicy& policy);

}  // namespace platform::desktop
