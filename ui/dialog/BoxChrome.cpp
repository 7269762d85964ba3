/*
 * Gives a dialog its icons and stretches it to fit its text. The text is measured by the label
 * itself, under a height limit taken from the monitor's work area. Only the missing height is
 * added to the window, so a shorter text never shrinks it.
 */
#include "ui/dialog/BoxChrome.h"

#include <algorithm>

#include "platform/gdi/PictureResource.h"
#include "platform/window/Geometry.h"
#include "platform/window/Monitors.h"

namespace ui {

namespace {

constexpr UINT kProgramIcon = 104;

RECT WorkAreaOf(HWND hwnd) {
  MONITORINFO info;
  // GetMonitorInfo fails unless the size is filled in first.
  info.cbSize = sizeof info;
  GetMonitorInfo(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

}  // namespace

void SetProgramIcons(HWND dialog) {
  // Loaded once per display scale and shared by every box for the life of
  // the process.
  static HICON big[3], small[3];
  // The scale is also the array index, so it is held to 1 or 2.
  const int scale = platform::DisplayScale() == 2 ? 2 : 1;
  if (!big[scale])
    big[scale] =
        static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(kProgramIcon), IMAGE_ICON, 32, 32, 0));
  if (!small[scale])
    small[scale] =
        static_cast<HICON>(LoadImage(nullptr, MAKEINTRESOURCE(kProgramIcon), IMAGE_ICON, 16, 16, 0));
  ::SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big[scale]));
  ::SendMessage(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small[scale]));
}

void SetTextGrowingBox(HWND dialog, CTransparentLabel& label, const char* text) {
  label.SetText(text);
  RECT place = RectInParent(dialog, label);
  int current = place.bottom - place.top;
  RECT window;
  ::GetWindowRect(dialog, &window);
  int windowHeight = window.bottom - window.top;
  RECT work = WorkAreaOf(dialog);
  // What the label could have if the window filled the work area. With a work area 1040 high, a
  // window of 200 and a label of 60, that is 900; a text needing 100 then makes the window 240
  // high.
  int room = (work.bottom - work.top) - (windowHeight - current);
  label.m_maxAutoHeight = std::max(current, room);
  int needed = label.AutoSizeHeight(text, false);
  if (needed <= current) return;
  ::SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, windowHeight + needed - current,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A label whose bottom the layout does not hold grows by itself.
  place = RectInParent(dialog, label);
  if (place.bottom - place.top < needed)
    ::MoveWindow(label, place.left, place.top, place.right - place.left, needed, FALSE);
  ::InvalidateRect(dialog, nullptr, TRUE);
}

}  // namespace ui
