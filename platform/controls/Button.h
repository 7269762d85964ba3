#pragma once
// The "BUTTON" class: push and default push buttons, check boxes (two and
// three states, plain and automatic), radio buttons (automatic ones uncheck
// the other automatic radio buttons of their group: the siblings from the
// previous WS_GROUP up to the next), group boxes and owner-drawn buttons.
//
// A press (mouse, or Space) captures the mouse; the release inside the
// button clicks it, the release outside or a lost capture does not. A click
// first applies the automatic check change, then sends BN_CLICKED. With
// BS_NOTIFY the button also sends BN_SETFOCUS, BN_KILLFOCUS and
// BN_DOUBLECLICKED. Push and owner-drawn buttons ask the parent for colours
// with WM_CTLCOLORBTN, the others with WM_CTLCOLORSTATIC.
//
// Differences from Win32: the look is flat (system colours, no themes), and
// the default push button's 2 px frame is the highlight (accent) colour, so
// it shows on a dark face; images (BS_ICON, BS_BITMAP) are not drawn.
namespace platform::controls {

void RegisterButtonClass();

}  // namespace platform::controls
