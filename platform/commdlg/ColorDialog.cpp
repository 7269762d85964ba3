// ChooseColor over our own dialog.
#include "platform/commdlg/ColorDialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/commdlg/OwnTemplates.h"
#include "platform/controls/CommonControls.h"
#include "platform/dialog/Dialog.h"
#include "platform/window/Input.h"

namespace {

// The code below finds controls by id, so these numbers must agree with the kColorDialog
// constants; 1 and 2 are IDOK and IDCANCEL. The two SS_OWNERDRAW statics are painted through
// WM_DRAWITEM, and SS_NOTIFY makes the palette report clicks.
constexpr const char* kColorTemplate = R"(
dialog 10 230 120
  font "MS Shell Dlg" 8
  style WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT
  caption "Color"
  control 720 STATIC "" 7 7 107 84 SS_OWNERDRAW | SS_NOTIFY
  control 709 STATIC "" 125 7 98 30 SS_OWNERDRAW
  control 0x448 STATIC "Red:" 125 44 30 10
  control 706 EDIT "" 160 42 30 12 ES_NUMBER | WS_BORDER | WS_TABSTOP
  control 0x449 STATIC "Green:" 125 58 30 10
  control 707 EDIT "" 160 56 30 12 ES_NUMBER | WS_BORDER | WS_TABSTOP
  control 0x44A STATIC "Blue:" 125 72 30 10
  control 708 EDIT "" 160 70 30 12 ES_NUMBER | WS_BORDER | WS_TABSTOP
  control 0x44B STATIC "Hex:" 125 86 30 10
  control 721 EDIT "" 160 84 40 12 ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP
  control 712 BUTTON "Add to Custom Colors" 7 99 107 14 BS_PUSHBUTTON | WS_TABSTOP
  control 1 BUTTON "OK" 125 99 45 14 BS_DEFPUSHBUTTON | WS_TABSTOP
  control 2 BUTTON "Cancel" 178 99 45 14 BS_PUSHBUTTON | WS_TABSTOP
)";

// Six basic rows of 8 give cells 0 to 47, and two custom rows give cells 48 to 63. The literal 48
// used below is this product and has to change along with it.
constexpr int kColumns = 8;
constexpr int kBasicRows = 6;
constexpr int kCellWidth = 20;
constexpr int kCellHeight = 16;
constexpr int kCustomGap = 6;  // between the basic and the custom rows

// Working data of one open dialog. It lives on ChooseColor's stack and is reached through
// DWLP_USER; custom is a copy of the caller's colours, and updating is true while ShowColor itself
// fills the fields.
struct ColorState {
  CHOOSECOLOR* cc;
  COLORREF current = 0;
  COLORREF custom[16] = {};
  int nextCustom = 0;
  bool updating = false;
};

// Takes hue in degrees from 0 up to 360, the other two from 0 to 1. Each 60-degree sector has one
// channel at c, one at x and one at 0, and m then lifts all three to the wanted lightness. Hue 45
// at full saturation and lightness 0.5 gives c = 1, x = 0.75 and m = 0, so RGB(255, 191, 0).
COLORREF FromHsl(double hue, double saturation, double lightness) {
  double c = (1 - std::fabs(2 * lightness - 1)) * saturation;
  double h = hue / 60.0;
  double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  if (h < 1) r = c, g = x;
  else if (h < 2) r = x, g = c;
  else if (h < 3) g = c, b = x;
  else if (h < 4) g = x, b = c;
  else if (h < 5) r = x, b = c;
  else r = c, b = x;
  double m = lightness - c / 2;
  auto channel = [&](double v) { return static_cast<BYTE>(std::lround((v + m) * 255)); };
  return RGB(channel(r), channel(g), channel(b));
}

RECT CellRect(int cell) {
  int row = cell / kColumns, column = cell % kColumns;
  // Cell 50 is row 6, column 2, so it spans 40 to 60 across and 102 to 118 down, the gap included.
  int top = row * kCellHeight + (row >= kBasicRows ? kCustomGap : 0);
  return RECT{column * kCellWidth, top, (column + 1) * kCellWidth, top + kCellHeight};
}

ColorState* StateOf(HWND dialog) {
  return reinterpret_cast<ColorState*>(GetWindowLongPtr(dialog, DWLP_USER));
}

// Shows `color` in every field except the one the user is typing in.
void ShowColor(HWND dialog, ColorState* state, COLORREF color, int typing) {
  state->current = color;
  // Setting an edit control's text sends EN_CHANGE back to ColorProc before the call returns. The
  // flag makes it ignore those, which would otherwise read fields that are only partly updated.
  state->updating = true;
  if (typing != kColorDialogRedId) SetDlgItemInt(dialog, kColorDialogRedId, GetRValue(color), FALSE);
  if (typing != kColorDialogGreenId) SetDlgItemInt(dialog, kColorDialogGreenId, GetGValue(color), FALSE);
  if (typing != kColorDialogBlueId) SetDlgItemInt(dialog, kColorDialogBlueId, GetBValue(color), FALSE);
  if (typing != kColorDialogHexId) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
    SetDlgItemText(dialog, kColorDialogHexId, hex);
  }
  state->updating = false;
  InvalidateRect(GetDlgItem(dialog, kColorDialogPreviewId), nullptr, FALSE);
  // The palette is repainted too, because the frame around the current colour may have to move.
  InvalidateRect(GetDlgItem(dialog, kColorDialogPaletteId), nullptr, FALSE);
}

std::optional<COLORREF> ParseHex(const char* text) {
  if (*text == '#') ++text;
  // Text still being typed is usually shorter than this and yields no colour, so the caller leaves
  // the current one alone.
  if (std::strlen(text) != 6) return std::nullopt;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 16);
  if (*end) return std::nullopt;
  // COLORREF keeps red in its low byte, the reverse of the text: "FF8000" becomes RGB(255, 128,
  // 0).
  return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

void DrawPalette(const DRAWITEMSTRUCT* item, ColorState* state) {
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(item->hDC, &item->rcItem, face);
  DeleteObject(face);
  for (int cell = 0; cell < (kBasicRows + 2) * kColumns; ++cell) {
    COLORREF color = cell < 48 ? platform::ColorDialogBasicColor(cell) : state->custom[cell - 48];
    RECT r = CellRect(cell);
    InflateRect(&r, -2, -2);
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(item->hDC, &r, brush);
    DeleteObject(brush);
    // Matching is by colour, not by cell, so several cells can be framed at once. The frame is one
    // pixel outside the swatch and still inside the cell.
    if (color == state->current) {
      InflateRect(&r, 1, 1);
      FrameRect(item->hDC, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
  }
}

INT_PTR ColorProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* state = reinterpret_cast<ColorState*>(lParam);
    // Stored before ShowColor runs, since the EN_CHANGE messages it causes look the state up
    // again.
    SetWindowLongPtr(dialog, DWLP_USER, lParam);
    ShowColor(dialog, state, state->current, 0);
    if (state->cc->Flags & CC_ENABLEHOOK) {
      // On this message the hook gets the CHOOSECOLOR as lParam rather than the internal state.
      state->cc->lpfnHook(dialog, message, wParam, reinterpret_cast<LPARAM>(state->cc));
    }
    return TRUE;
  }
  ColorState* state = StateOf(dialog);
  // Messages that arrive before WM_INITDIALOG find no state yet.
  if (!state) return FALSE;
  // The hook sees each later message first, and a nonzero result ends its handling here.
  if ((state->cc->Flags & CC_ENABLEHOOK) && state->cc->lpfnHook(dialog, message, wParam, lParam)) {
    return TRUE;
  }
  if (message == WM_DRAWITEM) {
    auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (item->CtlID == static_cast<UINT>(kColorDialogPaletteId)) {
      DrawPalette(item, state);
    } else if (item->CtlID == static_cast<UINT>(kColorDialogPreviewId)) {
      HBRUSH brush = CreateSolidBrush(state->current);
      FillRect(item->hDC, &item->rcItem, brush);
      DeleteObject(brush);
      FrameRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  switch (id) {
    case IDOK:
      // The caller's rgbResult is written only on OK, so cancelling leaves it as it was.
      state->cc->rgbResult = state->current;
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kColorDialogAddCustomId:
      state->custom[state->nextCustom] = state->current;
      // Slots fill in order from 0, replacing colours the caller supplied, and the 17th addition
      // overwrites slot 0 again.
      state->nextCustom = (state->nextCustom + 1) % 16;
      InvalidateRect(GetDlgItem(dialog, kColorDialogPaletteId), nullptr, FALSE);
      return TRUE;
    case kColorDialogPaletteId: {
      if (code != STN_CLICKED) return TRUE;
      POINT point;
      // STN_CLICKED carries no position, so the cursor is queried and converted to the palette's
      // client coordinates.
      GetCursorPos(&point);
      ScreenToClient(GetDlgItem(dialog, kColorDialogPaletteId), &point);
      int cell = platform::ColorDialogCellAt(point);
      if (cell >= 0) {
        ShowColor(dialog, state, cell < 48 ? platform::ColorDialogBasicColor(cell) : state->custom[cell - 48], 0);
      }
      return TRUE;
    }
    case kColorDialogRedId:
    case kColorDialogGreenId:
    case kColorDialogBlueId: {
      if (code != EN_CHANGE || state->updating) return TRUE;
      auto channel = [&](int field) {
        BOOL ok = FALSE;
        UINT value = GetDlgItemInt(dialog, field, &ok, FALSE);
        // Typing 300 counts as 255, though the field keeps showing 300; an empty field counts as
        // 0.
        return static_cast<BYTE>(ok ? std::min<UINT>(value, 255) : 0);
      };
      ShowColor(dialog, state,
                RGB(channel(kColorDialogRedId), channel(kColorDialogGreenId), channel(kColorDialogBlueId)), id);
      return TRUE;
    }
    case kColorDialogHexId: {
      if (code != EN_CHANGE || state->updating) return TRUE;
      char text[16] = {};
      GetDlgItemText(dialog, kColorDialogHexId, text, sizeof text);
      if (auto color = ParseHex(text)) ShowColor(dialog, state, *color, id);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

namespace platform {

COLORREF ColorDialogBasicColor(int index) {
  if (index < 0 || index >= 48) return 0;
  const int row = index / kColumns, column = index % kColumns;
  // The last basic row is a grey ramp from black to white, column 3 being 765 / 7 = 109. It has to
  // be handled before kLightness is indexed, as that has entries for the five rows above only.
  if (row == kBasicRows - 1) {
    const BYTE level = static_cast<BYTE>(column * 255 / (kColumns - 1));
    return RGB(level, level, level);
  }
  static const double kLightness[] = {0.85, 0.65, 0.5, 0.35, 0.2};
  return FromHsl(column * 45.0, 1.0, kLightness[row]);
}

// PtInRect leaves out the right and bottom edges, so neighbouring cells do not overlap: x = 20
// belongs to column 1. A point in the gap, such as y = 100, gives -1.
int ColorDialogCellAt(POINT point) {
  for (int cell = 0; cell < (kBasicRows + 2) * kColumns; ++cell) {
    RECT r = CellRect(cell);
    if (PtInRect(&r, point)) return cell;
  }
  return -1;
}

}  // namespace platform

BOOL ChooseColor(CHOOSECOLOR* cc) {
  platform::SetCommDlgError(0);
  // A structure one pointer shorter than the current one is still accepted.
  if (!cc || cc->lStructSize < sizeof(CHOOSECOLOR) - sizeof(const char*)) {
    platform::SetCommDlgError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  // ColorProc calls the hook on the strength of the flag alone, so a null pointer has to be
  // refused here.
  if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
    platform::SetCommDlgError(CDERR_NOHOOK);
    return FALSE;
  }
  const platform::DialogTemplate* dialog = platform::commdlg::OwnTemplate(kColorTemplate, "colour dialog");
  if (!dialog) {
    platform::SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  ColorState state;
  state.cc = cc;
  state.current = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
  if (cc->lpCustColors) {
    for (int i = 0; i < 16; ++i) state.custom[i] = cc->lpCustColors[i];
  }
  INT_PTR result =
      DialogBoxIndirectParam(nullptr, dialog, cc->hwndOwner, ColorProc, reinterpret_cast<LPARAM>(&state));
  // -1 means the dialog could not be run. Cancelling also returns FALSE but leaves the error at 0,
  // which is how a caller tells the two apart.
  if (result == -1) {
    platform::SetCommDlgError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // Custom colours go back after Cancel as well as OK.
  if (cc->lpCustColors) {
    for (int i = 0; i < 16; ++i) cc->lpCustColors[i] = state.custom[i];
  }
  return result == IDOK;
}
