#pragma once
// The dialog manager: dialogs made from templates, the dialog procedure
// protocol (DefDlgProc with DWLP_MSGRESULT, DWLP_DLGPROC and DWLP_USER in the
// class's extra bytes), modal dialogs, dialog keys and the dialog item calls.
//
// Guarantees, as on Win32:
// - A dialog is created hidden: WM_SETFONT (when the template names a font)
//   goes to the dialog and to each control right after it is created, then
//   WM_INITDIALOG; only then is the dialog shown, if its template has
//   WS_VISIBLE (DialogBoxParam always shows it). TRUE from WM_INITDIALOG puts
//   the focus on the first tab stop once the dialog is active.
// - A DLGPROC returns TRUE for a message it handled; the result then comes
//   from DWLP_MSGRESULT, except for WM_INITDIALOG, WM_CTLCOLOR*,
//   WM_COMPAREITEM, WM_VKEYTOITEM, WM_CHARTOITEM and WM_QUERYDRAGICON, whose
//   result is the return value itself. FALSE gets DefDlgProc's default.
// - DialogBoxParam disables the owner's top-level, runs a loop of
//   GetMessage, WH_MSGFILTER (MSGF_DIALOGBOX), IsDialogMessage and dispatch,
//   stops after the dispatch in which EndDialog ran, re-enables and
//   reactivates the owner, then destroys the dialog. A WM_QUIT ends the loop
//   too: it is posted again for the outer loop and the result is 0.
//
// Differences: templates come from the text resources (DialogTemplate.h), so
// a dialog has no position of its own: it is centred on its owner, or on the
// work area without one. Dialog units use the fixed base units 6 x 13 for
// every font.
#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/window/Messages.h"
#include "platform/window/Window.h"

using INT_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// MAKEINTRESOURCE is in Gdi.h; IDOK, IDCANCEL in types.h.

// Offsets of the dialog data in the class's extra bytes.
constexpr int DWLP_MSGRESULT = 0;
constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));

// Dialog messages and answers.
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// Template styles the dialog manager acts on.
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;

// Embedded templates are found by MAKEINTRESOURCE(id) or "#<id>"; the
// instance is ignored. A missing template fails with
// ERROR_RESOURCE_NAME_NOT_FOUND (logged with its id), one that does not
// parse with ERROR_INVALID_DATA, a control that cannot be created with that
// control's error (the half-made dialog is destroyed).
HWND CreateDialogParam(HINSTANCE instance,
                       const char* templateName,
                       HWND parent,
                       DLGPROC dialogProc,
                       LPARAM initParam);
HWND CreateDialogIndirectParam(HINSTANCE instance,
                               const platform::DialogTemplate* dialogTemplate,
                               HWND parent,
                               DLGPROC dialogProc,
                               LPARAM initParam);
// -1 when the dialog could not be made (the last error says why) or the
// owner is not a window (ERROR_INVALID_WINDOW_HANDLE).
INT_PTR DialogBoxParam(HINSTANCE instance,
                       const char* templateName,
                       HWND owner,
                       DLGPROC dialogProc,
                       LPARAM initParam);
INT_PTR DialogBoxIndirectParam(HINSTANCE instance,
                               const platform::DialogTemplate* dialogTemplate,
                               HWND owner,
                               DLGPROC dialogProc,
                               LPARAM initParam);
// Marks the dialog ended with `result` and hides it; a modal dialog's loop
// then returns. A window the dialog manager did not make fails with
// ERROR_WINDOW_NOT_DIALOG.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the message when it belongs to the dialog (the dialog or one of
// its descendants): dialog keys are acted on, anything else is translated
// and dispatched. FALSE leaves the message to the caller.
BOOL IsDialogMessage(HWND dialog, MSG* msg);

// Dialog items. A missing id fails with ERROR_CONTROL_ID_NOT_FOUND, a dead
// dialog with ERROR_INVALID_WINDOW_HANDLE.
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
UINT GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// Leading and trailing blanks are allowed; anything else that is not a
// number, or a number out of range, gives 0 and *translated = FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and unchecks the others of first..last; first > last or a
// check outside the range fails with ERROR_INVALID_PARAMETER.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL MapDialogRect(HWND dialog, RECT* rect);
// The next (or previous) visible, enabled WS_TABSTOP control after
// `control`, wrapping, looking into WS_EX_CONTROLPARENT children; a null
// control starts before the first (or after the last). When no other
// qualifies, `control` itself. A control outside the dialog fails with
// ERROR_INVALID_PARAMETER.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
// The next (or previous) visible, enabled control of `control`'s group (a
// group starts at a WS_GROUP control), wrapping within the group.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);


namespace platform {

// The messages whose DLGPROC return value is the result itself rather than
// a handled flag (see above).
bool IsDialogResultMessage(UINT message);

}  // namespace platform
