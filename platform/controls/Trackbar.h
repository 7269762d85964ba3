#pragma once
// The trackbar control, "msctls_trackbar32": a thumb on a channel between a
// minimum and a maximum position.
//
// Guarantees:
// - The position always lies in the range (TBM_SETPOS and range changes
//   clamp it); a range whose maximum is below its minimum is kept as given
//   but holds only the minimum, so nothing divides by an empty range.
// - Changes made by messages (TBM_SETPOS, TBM_SETRANGE...) notify nobody;
//   changes by the user send the parent WM_HSCROLL (WM_VSCROLL with
//   TBS_VERT), lParam the trackbar, in Win32's order: keys and the wheel send
//   their TB_ code when the position moves and TB_ENDTRACK on key-up; a drag
//   sends TB_THUMBTRACK per new position, then TB_THUMBPOSITION and
//   TB_ENDTRACK on release (the position in the high word of both thumb
//   codes); a press on the channel pages towards the pointer (repeating while
//   held) and sends TB_ENDTRACK on release.
// - Keys: Left/Up = TB_LINEUP, Right/Down = TB_LINEDOWN, PgUp/PgDn = page,
//   Home = TB_TOP, End = TB_BOTTOM. One wheel notch is one line (up = TB_LINEUP).
// - Answers WM_GETDLGCODE with DLGC_WANTARROWS, keeps WM_SETFONT's font,
//   paints into the HDC of WM_PAINT or WM_PRINTCLIENT when given, and asks
//   the parent for its background with WM_CTLCOLORSTATIC.
//
// Differences from Win32: TBS_FIXEDLENGTH is implied by TBM_SETTHUMBLENGTH
// (the length is kept and used whatever the style); selection ranges,
// tooltips, buddies and custom draw are not built; TBM_GETCHANNELRECT of a
// vertical trackbar is in its own (vertical) orientation.

namespace platform::controls {

void RegisterTrackbarClass();

}  // namespace platform::controls
