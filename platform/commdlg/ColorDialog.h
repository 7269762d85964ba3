#pragma once
// ChooseColor: our own dialog with 48 basic and 16 custom colours, red,
// green and blue fields, a hex field and a preview.
//
// Guarantees, as on Win32: CC_RGBINIT starts at rgbResult; the 16 custom
// colours are read from and written back to lpCustColors ("Add to Custom
// Colors" fills them in turn); a hook (CC_ENABLEHOOK) gets every message
// first, WM_INITDIALOG with the CHOOSECOLOR. OK returns TRUE with the colour
// in rgbResult; cancelling returns FALSE with CommDlgExtendedError 0 and
// leaves rgbResult alone.
//
// Differences: the dialog is always fully open (CC_FULLOPEN and
// CC_PREVENTFULLOPEN change nothing); every colour is solid.
#include <cstdint>

#include "platform/commdlg/CommDlg.h"

using LPCCHOOKPROC = uintptr_t (*)(HWND, UINT, WPARAM, LPARAM);

struct CHOOSECOLOR {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  HWND hInstance = nullptr;
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;
  DWORD Flags = 0;
  LPARAM lCustData = 0;
  LPCCHOOKPROC lpfnHook = nullptr;
  const char* lpTemplateName = nullptr;
};

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_PREVENTFULLOPEN = 0x00000004;
constexpr DWORD CC_ENABLEHOOK = 0x00000010;
constexpr DWORD CC_SOLIDCOLOR = 0x00000080;
constexpr DWORD CC_ANYCOLOR = 0x00000100;

// The colour dialog's controls.
constexpr int kColorDialogRedId = 706;
constexpr int kColorDialogGreenId = 707;
constexpr int kColorDialogBlueId = 708;
constexpr int kColorDialogPaletteId = 720;
constexpr int kColorDialogPreviewId = 709;
constexpr int kColorDialogHexId = 721;
constexpr int kColorDialogAddCustomId = 712;

BOOL ChooseColor(CHOOSECOLOR* cc);

namespace platform {

// The palette's cell under a point of the palette control (client
// coordinates): 0..47 basic, 48..63 custom, -1 outside.
int ColorDialogCellAt(POINT point);
// The basic colours, row by row.
COLORREF ColorDialogBasicColor(int index);

}  // namespace platform
