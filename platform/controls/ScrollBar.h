#pragma once
// The "ScrollBar" control class (SBS_HORZ, SBS_VERT): a bar filling its
// client area whose state is the window's SB_CTL bar, so SetScrollInfo(hwnd,
// SB_CTL, ...) and the SBM_ messages are two doors to the same numbers. It
// notifies its parent with WM_HSCROLL/WM_VSCROLL, lParam the control, from
// the mouse (the core's tracking loop) and from the arrow, page, Home and End
// keys when it has the focus (SB_ENDSCROLL follows on key up).

namespace platform::controls {

void RegisterScrollBarClass();

}  // namespace platform::controls
