#pragma once
// Internal to platform/dialog: what the dialog manager keeps per dialog
// beside the DWLP_ slots, and the helpers its files share.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/dialog/Dialog.h"

namespace platform::dialog {

struct DialogState {
  HFONT font = nullptr;
  bool owns_font = false;
  HWND saved_focus = nullptr;
  WORD def_id = 0;  // 0: none set
  bool modal = false;
  std::atomic<bool> ended{false};
  std::atomic<INT_PTR> result{0};
};

// The state of a window DefDlgProc has served since its creation; null for
// any other window. Entries live from WM_NCCREATE to WM_NCDESTROY.
std::shared_ptr<DialogState> FindDialog(HWND dialog);
std::shared_ptr<DialogState> AddDialog(HWND dialog);
void RemoveDialog(HWND dialog);

// The DLGPROC the next dialog created on this thread gets at WM_NCCREATE.
void SetCreatingProc(DLGPROC proc);
DLGPROC TakeCreatingProc();

// WM_GETDLGCODE of a control; `msg` may be null.
LRESULT DlgCode(HWND control, const MSG* msg);
// The dialog's controls in tab order: children front to back, with the
// children of visible, enabled WS_EX_CONTROLPARENT windows in place of the
// container.
std::vector<HWND> DialogControls(HWND dialog);
// Focus moved by the dialog manager: a control that selects all on tab-in
// does so, and the default push button look follows a focused push button.
void MoveFocus(HWND dialog, HWND control);
// Gives the default look to the push button that has it now: the focused
// one, else the button of the dialog's default id.
void UpdateDefaultButton(HWND dialog, HWND focus);

// Button messages and styles the dialog manager sends (the button class
// itself defines the public names).
constexpr UINT kBmGetCheck = 0x00F0;
constexpr UINT kBmSetCheck = 0x00F1;
constexpr UINT kBmSetStyle = 0x00F4;
constexpr UINT kBmClick = 0x00F5;
constexpr DWORD kBsPushButton = 0x0;
constexpr DWORD kBsDefPushButton = 0x1;
constexpr WORD kBnClicked = 0;
constexpr UINT kEmSetSel = 0x00B1;

// MAKEINTRESOURCE(id) or "#<id>" as a resource id; false for anything else.
bool ResourceId(const char* name, uint32_t* id);

}  // namespace platform::dialog
