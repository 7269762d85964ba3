#pragma once
// Scroll bars: the non-client bars of windows with WS_HSCROLL/WS_VSCROLL
// (SB_HORZ, SB_VERT) and the state of "SCROLLBAR" controls (SB_CTL).
//
// Guarantees, as on Win32:
// - The position stays within [nMin, nMax - max(nPage - 1, 0)] and the page
//   within [0, nMax - nMin + 1]; SetScrollInfo returns the clamped position.
// - A window's bar defaults to the range 0..100; a control's to 0..0.
// - Setting a range or page that makes a window's bar unnecessary (nMin ==
//   nMax, or nPage > nMax - nMin) hides it, or only disables it with
//   SIF_DISABLENOSCROLL; a range that needs it shows it again. Showing and
//   hiding flip WS_HSCROLL/WS_VSCROLL without style messages and resize the
//   client area through SWP_FRAMECHANGED.
// - A press on a bar runs a nested tracking loop on the capture that sends
//   WM_HSCROLL/WM_VSCROLL: SB_LINEUP/DOWN or SB_PAGEUP/DOWN at once and again
//   while the button stays down over the same part (first after
//   kScrollFirstDelayMs, then every kScrollRepeatMs on the core clock),
//   SB_THUMBTRACK with the track position per move of the thumb, and on
//   release SB_THUMBPOSITION (thumb only) then SB_ENDSCROLL. The window's
//   own bars notify the window (lParam 0), a control its parent (lParam the
//   control). The loop only reports; moving the position is the receiver's
//   job, as on Win32.
// Differences: bars are flat and drawn by the core from system colours; the
// thumb does not snap back when the pointer strays far from the bar.
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr int SB_BOTH = 3;

constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;

constexpr UINT SIF_RANGE = 0x0001;
constexpr UINT SIF_PAGE = 0x0002;
constexpr UINT SIF_POS = 0x0004;
constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
constexpr UINT SIF_TRACKPOS = 0x0010;
constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

constexpr UINT ESB_ENABLE_BOTH = 0x0000;
constexpr UINT ESB_DISABLE_LEFT = 0x0001;
constexpr UINT ESB_DISABLE_UP = 0x0001;
constexpr UINT ESB_DISABLE_LTUP = 0x0001;
constexpr UINT ESB_DISABLE_RIGHT = 0x0002;
constexpr UINT ESB_DISABLE_DOWN = 0x0002;
constexpr UINT ESB_DISABLE_RTDN = 0x0002;
constexpr UINT ESB_DISABLE_BOTH = 0x0003;

constexpr int MSGF_SCROLLBAR = 5;
constexpr DWORD ERROR_NO_SCROLLBARS = 1447;

struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
// FALSE with ERROR_NO_SCROLLBARS when the window has no such bar.
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
// Returns the previous position.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
// FALSE when the arrows already were in that state.
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

namespace platform {

constexpr UINT kScrollFirstDelayMs = 200;
constexpr UINT kScrollRepeatMs = 50;
// The thickness of a bar and the shortest thumb, in pixels.
constexpr int kScrollBarSize = 17;
constexpr int kScrollMinThumb = 8;

enum class ScrollBarPart { kNone, kLineUp, kPageUp, kThumb, kPageDown, kLineDown };

// Where a bar's parts lie: window coordinates for SB_HORZ/SB_VERT, client
// coordinates for SB_CTL. The thumb is empty when the bar has none (disabled,
// nothing to scroll, or too short).
struct ScrollBarLayout {
  bool vertical = false;
  bool up_disabled = false;
  bool down_disabled = false;
  RECT bar;
  RECT up;
  RECT down;
  RECT thumb;
};

// False when the window has no such bar showing.
bool GetScrollBarLayout(HWND hwnd, int bar, ScrollBarLayout* layout);
ScrollBarPart ScrollBarPartAt(const ScrollBarLayout& layout, POINT point);
// Draws the bar into `dc` at its layout coordinates.
void PaintScrollBar(HWND hwnd, int bar, HDC dc);
// The tracking loop for a press at `screen`; returns when the button is up
// or the capture is lost.
void TrackScrollBar(HWND hwnd, int bar, POINT screen);

}  // namespace platform

namespace platform::window_core {

// DefWindowProc's share: WM_NCPAINT draws the bars (and leaves the rest of
// the frame to others, so *handled stays false), WM_NCLBUTTONDOWN on
// HTHSCROLL/HTVSCROLL tracks.
LRESULT DefaultScrollBars(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled);

}  // namespace platform::window_core
