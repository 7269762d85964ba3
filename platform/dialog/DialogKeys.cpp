/*
 * Gives dialogs their keyboard behaviour. IsDialogMessage passes a message to DialogKey, which
 * asks the target control through WM_GETDLGCODE which keys it wants for itself and turns the rest
 * into focus moves, clicks or WM_COMMAND. Navigation works on the flat list from DialogControls,
 * in which usable WS_EX_CONTROLPARENT containers are replaced by their contents. Focus moves made
 * here go through MoveFocus, which keeps the default button in step.
 */
#include <cctype>
#include <string>

#include "platform/Win32Errors.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogState.h"
#include "platform/window/Geometry.h"
#include "platform/window/HeadlessBackend.h"

namespace platform::dialog {

namespace {

DWORD Style(HWND hwnd) {
  return static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// Tests the window's own style bits, not its parents', so controls of a dialog that is still
// hidden can qualify.
bool Usable(HWND hwnd) {
  DWORD style = Style(hwnd);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Read under one lock, as the default button's lookup walks every control
// of the dialog at each of its buttons' paints.
void Collect(HWND parent, std::vector<HWND>* out) {
  for (const ChildWindow& child : ListChildWindows(parent)) {
    const bool usable = (child.style & WS_VISIBLE) && !(child.style & WS_DISABLED);
    // A usable container gives way to its children at its own place in the order. A hidden or
    // disabled one is listed itself, which keeps its children out of navigation.
    if ((child.ex_style & WS_EX_CONTROLPARENT) && usable) {
      Collect(child.hwnd, out);
    } else {
      out->push_back(child.hwnd);
    }
  }
}

// Where `control` (or the ancestor of it that is a control) stands; -1 when
// it is not among them.
int IndexOf(const std::vector<HWND>& controls, HWND dialog, HWND control) {
  // Climbs towards the dialog, so a focus on an inner window of a compound control resolves to
  // that control.
  for (HWND at = control; at && at != dialog; at = GetParent(at)) {
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i] == at) return static_cast<int>(i);
    }
  }
  return -1;
}

// Checks the arguments the navigation calls share; false has set the error.
bool CheckNavigation(HWND dialog, HWND* control) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The dialog itself counts as no starting point; the caller's variable is changed to match.
  if (*control == dialog) *control = nullptr;
  if (*control && !IsChild(dialog, *control)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

bool IsPushButton(LRESULT code) {
  return code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

// The character after the first single '&', lower-cased; 0 without one.
int Mnemonic(const std::string& text) {
  // Stopping one short of the end ignores a trailing '&'. In "Save && E&xit" the pair is skipped
  // whole and the result is 'x'.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return tolower(static_cast<unsigned char>(text[i + 1]));
  }
  return 0;
}

std::string TextOf(HWND hwnd) {
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Sent, not posted, so the dialog's handler has already run, and may have ended the dialog, when
// this returns.
void Command(HWND dialog, int id, HWND control) {
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, kBnClicked), reinterpret_cast<LPARAM>(control));
}

void Enter(HWND dialog, HWND focus, LRESULT code) {
  int id;
  HWND control;
  // A focused button that is currently the default is pressed directly; in other cases the dialog
  // is asked for its default id.
  if (focus != dialog && (code & DLGC_DEFPUSHBUTTON)) {
    id = GetDlgCtrlID(focus);
    control = focus;
  } else {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // The high word tells a real answer from none: 0x534B0001 gives id 1, while 0 falls back to
    // IDOK.
    id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def))
                                                            : static_cast<int>(IDOK);
    control = nullptr;
    for (HWND child : DialogControls(dialog)) {
      if (GetDlgCtrlID(child) == id) control = child;
    }
  }
  // A disabled default button swallows Enter with a beep. With no matching control the command is
  // still sent, with a null handle.
  if (control && !IsWindowEnabled(control)) {
    MessageBeep(0);
    return;
  }
  Command(dialog, id, control);
}

void Arrow(HWND dialog, HWND focus, bool previous) {
  HWND next = GetNextDlgGroupItem(dialog, focus == dialog ? nullptr : focus, previous);
  if (!next || next == focus) return;
  MoveFocus(dialog, next);
  // Radio buttons are clicked as the focus reaches them, so the selection follows the arrow keys.
  if (DlgCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessage(next, kBmClick, 0, 0);
}

// The control whose label has `letter` as its mnemonic, searched from the
// one after the focus; a button is clicked, a label hands the focus on to
// the next tab stop.
bool MnemonicKey(HWND dialog, HWND focus, WPARAM letter) {
  if (letter > 0x7F) return false;
  int wanted = tolower(static_cast<int>(letter));
  std::vector<HWND> controls = DialogControls(dialog);
  const int count = static_cast<int>(controls.size());
  // -1 when the focus is on the dialog, which makes the search begin at index 0.
  const int start = IndexOf(controls, dialog, focus);
  // The focused control is tried last (k == count), so repeated presses step through controls that
  // share a letter.
  for (int k = 1; k <= count; ++k) {
    HWND control = controls[static_cast<size_t>(((start + k) % count + count) % count)];
    if (!Usable(control)) continue;
    LRESULT code = DlgCode(control, nullptr);
    bool label = code & DLGC_STATIC;
    bool button = code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON | DLGC_RADIOBUTTON);
    // Only labels and buttons have mnemonics; an '&' in an edit's text is ordinary content.
    if ((!label && !button) || Mnemonic(TextOf(control)) != wanted) continue;
    if (label) {
      HWND next = GetNextDlgTabItem(dialog, control, FALSE);
      if (next && next != control) MoveFocus(dialog, next);
    } else {
      // Push buttons are clicked without taking the focus; check boxes and radio buttons receive
      // it first.
      if (!IsPushButton(code)) MoveFocus(dialog, control);
      SendMessage(control, kBmClick, 0, 0);
    }
    return true;
  }
  return false;
}

// The keyboard moved the focus: from now on the dialog shows where it is.
void ShowFocusCues(HWND dialog) {
  SendMessage(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

// Acts on a dialog key; false when the message is not one.
bool DialogKey(HWND dialog, MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR && msg->message != WM_SYSCHAR) {
    return false;
  }
  HWND focus = msg->hwnd;
  // The message goes along in lParam, so a control can decide key by key what it wants.
  LRESULT code = focus == dialog
                     ? 0
                     : SendMessage(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  // This comes before every dialog key, so such a control also keeps Enter and Escape.
  if (code & DLGC_WANTALLKEYS) return false;
  switch (msg->message) {
    case WM_KEYDOWN:
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) return false;
          ShowFocusCues(dialog);
          // A negative key state means Shift is down and asks for the previous tab stop. Sending
          // WM_NEXTDLGCTL instead of moving the focus here lets the DLGPROC step in.
          SendMessage(dialog, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return true;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          if (code & DLGC_WANTARROWS) return false;
          ShowFocusCues(dialog);
          Arrow(dialog, focus, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
          return true;
        case VK_RETURN:
          Enter(dialog, focus, code);
          return true;
        case VK_ESCAPE: {
          HWND cancel = nullptr;
          for (HWND child : DialogControls(dialog)) {
            if (GetDlgCtrlID(child) == static_cast<int>(IDCANCEL)) cancel = child;
          }
          // Escape sends IDCANCEL even when no control has that id; the handle is then null.
          Command(dialog, IDCANCEL, cancel);
          return true;
        }
        default:
          return false;
      }
    case WM_CHAR:
      // Space and control characters are left to the control, which may act on them itself.
      if ((code & DLGC_WANTCHARS) || msg->wParam <= ' ') return false;
      return MnemonicKey(dialog, focus, msg->wParam);
    default:  // WM_SYSCHAR
      // DLGC_WANTCHARS is not consulted here, so Alt plus a letter works even while a text control
      // has the focus.
      return MnemonicKey(dialog, focus, msg->wParam);
  }
}

}  // namespace

LRESULT DlgCode(HWND control, const MSG* msg) {
  return SendMessage(control, WM_GETDLGCODE, msg ? msg->wParam : 0,
                     reinterpret_cast<LPARAM>(msg));
}

// The list is a snapshot: messages sent while walking it can destroy controls whose handles it
// still holds.
std::vector<HWND> DialogControls(HWND dialog) {
  std::vector<HWND> controls;
  Collect(dialog, &controls);
  return controls;
}

// A focused push button becomes the default; otherwise the button with def_id does. Only buttons
// whose style disagrees with that choice get a message, so repeating the call with nothing changed
// sends no style changes.
void UpdateDefaultButton(HWND dialog, HWND focus) {
  std::vector<HWND> controls = DialogControls(dialog);
  HWND chosen = nullptr;
  int focus_index = IndexOf(controls, dialog, focus);
  if (focus_index >= 0 && IsPushButton(DlgCode(controls[static_cast<size_t>(focus_index)], nullptr))) {
    chosen = controls[static_cast<size_t>(focus_index)];
  } else if (auto state = FindDialog(dialog); state && state->def_id) {
    for (HWND control : controls) {
      if (GetDlgCtrlID(control) == state->def_id) chosen = control;
    }
  }
  for (HWND control : controls) {
    LRESULT code = DlgCode(control, nullptr);
    if (control == chosen && (code & DLGC_UNDEFPUSHBUTTON)) {
      SendMessage(control, kBmSetStyle, kBsDefPushButton, TRUE);
    } else if (control != chosen && (code & DLGC_DEFPUSHBUTTON)) {
      SendMessage(control, kBmSetStyle, kBsPushButton, TRUE);
    }
  }
}

void MoveFocus(HWND dialog, HWND control) {
  LRESULT code = DlgCode(control, nullptr);
  // The range 0 to -1 selects the whole text, so typing replaces it.
  if (code & DLGC_HASSETSEL) SendMessage(control, kEmSetSel, 0, -1);
  UpdateDefaultButton(dialog, control);
  SetFocus(control);
}

}  // namespace platform::dialog

using namespace platform::dialog;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  if (!CheckNavigation(dialog, &control)) return nullptr;
  std::vector<HWND> controls = DialogControls(dialog);
  const int count = static_cast<int>(controls.size());
  int start = IndexOf(controls, dialog, control);
  // Places the start just outside the list, so the first step lands on the last or the first
  // control.
  if (start < 0) start = previous ? count : -1;
  for (int k = 1; k <= count; ++k) {
    // The % operator keeps the sign of its left side, hence the added count: with 5 controls, one
    // step back from index 0 is -1, which becomes 4.
    int i = ((start + (previous ? -k : k)) % count + count) % count;
    HWND candidate = controls[static_cast<size_t>(i)];
    if ((Style(candidate) & WS_TABSTOP) && Usable(candidate)) return candidate;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!CheckNavigation(dialog, &control)) return nullptr;
  std::vector<HWND> controls = DialogControls(dialog);
  const int count = static_cast<int>(controls.size());
  if (count == 0) return control;
  int at = IndexOf(controls, dialog, control);
  if (at < 0) at = previous ? count - 1 : 0;
  // The group runs from the nearest WS_GROUP control at or before `at` up to the next one. With
  // WS_GROUP at 2 and 5, index 3 gives first 2, end 5 and size 3, and a step forward from 4 wraps
  // to 2.
  int first = at;
  while (first > 0 && !(Style(controls[static_cast<size_t>(first)]) & WS_GROUP)) --first;
  int end = at + 1;
  while (end < count && !(Style(controls[static_cast<size_t>(end)]) & WS_GROUP)) ++end;
  const int size = end - first;
  for (int k = 1; k <= size; ++k) {
    int i = first + ((at - first + (previous ? -k : k)) % size + size) % size;
    HWND candidate = controls[static_cast<size_t>(i)];
    if (Usable(candidate)) return candidate;
  }
  return control;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Messages for other windows, such as another top-level window of the thread, stay with the
  // caller.
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (DialogKey(dialog, msg)) return TRUE;
  // Translating a key-down posts its character message, which comes back through this function and
  // can then match a mnemonic. TRUE means the message is used up, so the caller must not dispatch
  // it again.
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}
