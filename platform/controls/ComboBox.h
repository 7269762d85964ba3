#pragma once
// The "ComboBox" control, CBS_DROPDOWNLIST and CBS_DROPDOWN: a selection
// field with a button and a drop-down list.
//
// The items live in a list box popup (topmost, never activated) that the
// combo box owns; CB_ messages forward to it, so indexes, sorting (CBS_SORT)
// and errors (CB_ERR) are the list box's. The height given at creation or to
// SetWindowPos is the dropped height (CB_GETDROPPEDCONTROLRECT); the window
// itself is as high as its field. While dropped the combo box holds the
// capture: a click on the list chooses an item, a click on the combo box or
// anywhere else closes the list, and a click elsewhere is eaten. Keys: arrows,
// Page Up/Down, Home/End and letters move the selection; F4 and Alt+Up/Down
// drop or close it; Enter chooses, Escape cancels.
//
// Notifications to the parent (WM_COMMAND), in Win32's order: CBN_DROPDOWN
// before the list shows; on choosing, CBN_SELCHANGE (only when the selection
// changed), CBN_SELENDOK, then CBN_CLOSEUP after the list hides; on
// cancelling, CBN_SELENDCANCEL then CBN_CLOSEUP. CBN_SETFOCUS/KILLFOCUS always;
// with an "Edit" child (CBS_DROPDOWN, when that class exists) CBN_EDITUPDATE
// and CBN_EDITCHANGE for the user's typing. CB_SETCURSEL never notifies.
//
// The combo box's window has no non-client part: the field draws its own
// frame, and WS_VSCROLL and WS_HSCROLL are the list's, as on Win32.
//
// Not built: CBS_SIMPLE (treated as CBS_DROPDOWN), owner-drawn combo boxes,
// CBS_UPPERCASE/LOWERCASE.

namespace platform::controls {

void RegisterComboBoxClass();

}  // namespace platform::controls
