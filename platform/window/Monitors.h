#pragma once
// Screens, work areas and the system metrics that depend on them.
//
// A monitor handle names a screen by its place in the backend's list
// (platform::Screens()); it stays valid until the list changes
// (headless::SetScreens), after which GetMonitorInfo fails with
// ERROR_INVALID_MONITOR_HANDLE for places that no longer exist.
#include <vector>

#include "platform/window/Window.h"

using HMONITOR = struct HMONITOR__*;

constexpr DWORD MONITOR_DEFAULTTONULL = 0x00000000;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 0x00000001;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;
constexpr DWORD MONITORINFOF_PRIMARY = 0x00000001;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor{};
  RECT rcWork{};
  DWORD dwFlags = 0;
};

// The monitor holding the point; one of the flags' fallbacks otherwise.
HMONITOR MonitorFromPoint(POINT point, DWORD flags);
// The monitor sharing the largest area with the rect (the first on a tie).
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// By the window rect; a minimized window by its restored rect.
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// cbSize must be sizeof(MONITORINFO) (ERROR_INVALID_PARAMETER otherwise).
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXFULLSCREEN = 16;
constexpr int SM_CYFULLSCREEN = 17;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXMIN = 28;
constexpr int SM_CYMIN = 29;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXMINTRACK = 34;
constexpr int SM_CYMINTRACK = 35;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int SM_CYSMCAPTION = 51;
constexpr int SM_CXMAXIMIZED = 61;
constexpr int SM_CYMAXIMIZED = 62;
constexpr int SM_CXDRAG = 68;
constexpr int SM_CYDRAG = 69;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;
constexpr int SM_CMONITORS = 80;
constexpr int SM_CXFIXEDFRAME = SM_CXDLGFRAME;
constexpr int SM_CYFIXEDFRAME = SM_CYDLGFRAME;
constexpr int SM_CXSIZEFRAME = SM_CXFRAME;
constexpr int SM_CYSIZEFRAME = SM_CYFRAME;
// Frame sizes are what the default WM_NCCALCSIZE takes off: a thick or
// dialog frame 3, a border 1, a client edge 2. No caption is ever drawn, so
// SM_CYCAPTION and SM_CYSMCAPTION are 0. Unknown indexes answer 0.
int GetSystemMetrics(int index);

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr UINT SPI_SETWORKAREA = 0x002F;  // WM_SETTINGCHANGE's wParam when the work area changed
constexpr UINT SPI_GETANIMATION = 0x0048;

struct ANIMATIONINFO {
  UINT cbSize = sizeof(ANIMATIONINFO);
  int iMinAnimate = 0;
};

// SPI_GETWORKAREA: the primary monitor's work area. SPI_GETANIMATION
// (uiParam and cbSize sizeof(ANIMATIONINFO)): minimize-animate is 0, as the
// desktop's window manager animates its own windows or not at all. Other
// actions fail with ERROR_INVALID_PARAMETER.
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

constexpr int IDANI_OPEN = 1;
constexpr int IDANI_CAPTION = 3;
// Draws nothing and returns TRUE: minimize-animate is off (above), so the
// zoom between a window and the notification area is never shown.
BOOL DrawAnimatedRects(HWND hwnd, int idAni, const RECT* from, const RECT* to);

namespace platform {

struct Screen {
  RECT rect;
  RECT work;
  bool primary = false;
};

std::vector<Screen> Screens();

}  // namespace platform
