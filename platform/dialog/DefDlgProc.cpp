/*
 * Runs the default side of the dialog procedure protocol. DefDlgProc offers a message first to the
 * DLGPROC kept in the window's extra bytes, and what that leaves unanswered goes to
 * DefaultMessage, which handles colours, closing, focus and the default button before falling back
 * to DefWindowProc. Per-dialog state sits in a mutex-guarded map keyed by window, added at
 * WM_NCCREATE and removed at WM_NCDESTROY. A creator hands over its DLGPROC through a thread-local
 * slot, so SetCreatingProc must run on the creating thread before the window is made.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/Win32Errors.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogState.h"
#include "platform/window/HeadlessBackend.h"

namespace platform {

bool IsDialogResultMessage(UINT message) {
  switch (message) {
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
      return true;
    default:
      return message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC;
  }
}

namespace dialog {

namespace {

// mu guards the map, not the states in it: lookups hand out shared_ptrs that are used after the
// lock is released.
struct Registry {
  std::mutex mu;
  std::map<HWND, std::shared_ptr<DialogState>> dialogs;
};

// Allocated once and never deleted, so windows torn down during static destruction can still look
// themselves up.
Registry& Dialogs() {
  static auto* registry = new Registry;
  return *registry;
}

// One slot per thread, so dialogs created at the same time on two threads cannot take each other's
// procedure.
thread_local DLGPROC t_creating_proc = nullptr;

bool IsDescendant(HWND dialog, HWND hwnd) {
  return hwnd && hwnd != dialog && IsChild(dialog, hwnd);
}

// Leaves saved_focus as it was when the focus is on the dialog itself or outside it, so an earlier
// choice survives.
void SaveFocus(HWND dialog, DialogState& state) {
  HWND focus = GetFocus();
  if (IsDescendant(dialog, focus)) state.saved_focus = focus;
}

// Focus to the saved control, else the first tab stop, else the first
// control; failing those, the dialog itself.
void RestoreFocus(HWND dialog, DialogState& state, bool dialog_has_focus) {
  HWND target = state.saved_focus;
  // The saved control may have been destroyed, reparented or disabled since it was saved, so it is
  // checked again before use.
  if (!IsDescendant(dialog, target) || !IsWindowEnabled(target)) {
    target = GetNextDlgTabItem(dialog, nullptr, FALSE);
    if (!target) target = GetWindow(dialog, GW_CHILD);
  }
  if (target) MoveFocus(dialog, target);
  // A lone control that cannot take the focus leaves it with the dialog.
  if (!dialog_has_focus && GetFocus() != target) SetFocus(dialog);
}

// Scroll bars return before the DC is touched. For the rest the DC's background colour is set to
// match the returned brush, so text drawn by the control blends with its background.
LRESULT DefaultColors(UINT message, HDC dc) {
  int face = COLOR_3DFACE;
  if (message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX) face = COLOR_WINDOW;
  if (message == WM_CTLCOLORSCROLLBAR) return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
  if (dc) {
    SetBkColor(dc, GetSysColor(face));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  return reinterpret_cast<LRESULT>(GetSysColorBrush(face));
}

// An explicit def_id wins over a search for the first control that reports itself as the default
// button. Id 1 is answered as 0x534B0001; 0 means there is none, and Enter in DialogKeys.cpp then
// uses IDOK.
LRESULT DefaultId(HWND dialog, const DialogState& state) {
  if (state.def_id) return MAKELPARAM(state.def_id, DC_HASDEFID);
  for (HWND control : DialogControls(dialog)) {
    if (DlgCode(control, nullptr) & DLGC_DEFPUSHBUTTON) {
      return MAKELPARAM(GetDlgCtrlID(control), DC_HASDEFID);
    }
  }
  return 0;
}

// A nonzero low word of lParam makes wParam the control to focus; otherwise wParam is a direction,
// nonzero for the previous tab stop.
void NextControl(HWND dialog, WPARAM wParam, LPARAM lParam) {
  HWND target;
  if (LOWORD(static_cast<uintptr_t>(lParam))) {
    target = reinterpret_cast<HWND>(wParam);
    if (!IsDescendant(dialog, target)) return;
  } else {
    HWND focus = GetFocus();
    if (focus != dialog && !IsDescendant(dialog, focus)) return;  // not ours
    target = GetNextDlgTabItem(dialog, focus == dialog ? nullptr : focus, wParam != 0);
  }
  if (target) MoveFocus(dialog, target);
}

LRESULT DefaultMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Holding the shared_ptr keeps the state alive to the end of this call, even if a message sent
  // below destroys the dialog.
  auto state = FindDialog(dialog);
  if (!state) return DefWindowProc(dialog, message, wParam, lParam);
  switch (message) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself, so its DLGPROC can supply the background brush; if it declines,
      // DefaultColors answers.
      auto brush = reinterpret_cast<HBRUSH>(
          SendMessage(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
      if (!brush) brush = GetSysColorBrush(COLOR_3DFACE);
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(dc, &client, brush);
      return TRUE;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return DefaultColors(message, reinterpret_cast<HDC>(wParam));
    case WM_CLOSE: {
      HWND cancel = nullptr;
      for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetWindowLongPtr(child, GWLP_ID) == IDCANCEL) cancel = child;
      }
      // A disabled cancel button blocks closing. With no cancel button at all the command still
      // goes out, with a null control handle.
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      // Closing is only a request: nothing here destroys the dialog, so its DLGPROC has to act on
      // IDCANCEL. Posting lets WM_CLOSE return first.
      PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, kBnClicked),
                  reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return DefaultId(dialog, *state);
    case DM_SETDEFID:
      state->def_id = static_cast<WORD>(wParam);
      UpdateDefaultButton(dialog, GetFocus());
      return TRUE;
    case WM_NEXTDLGCTL:
      NextControl(dialog, wParam, lParam);
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(dialog, *state, true);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Saved on deactivation so that the next activation can put the focus back on the same
        // control.
        SaveFocus(dialog, *state);
      } else if (!IsIconic(dialog) && !IsDescendant(dialog, GetFocus())) {
        RestoreFocus(dialog, *state, GetFocus() == dialog);
      }
      return 0;
    case WM_SHOWWINDOW:
      if (!wParam) SaveFocus(dialog, *state);
      return DefWindowProc(dialog, message, wParam, lParam);
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before the
      // comparison.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) SaveFocus(dialog, *state);
      return DefWindowProc(dialog, message, wParam, lParam);
    case WM_SETFONT:
      state->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(state->font);
    case WM_INITDIALOG:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return 0;
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

}  // namespace

std::shared_ptr<DialogState> FindDialog(HWND dialog) {
  auto& registry = Dialogs();
  std::lock_guard<std::mutex> lock(registry.mu);
  auto it = registry.dialogs.find(dialog);
  return it == registry.dialogs.end() ? nullptr : it->second;
}

std::shared_ptr<DialogState> AddDialog(HWND dialog) {
  auto& registry = Dialogs();
  std::lock_guard<std::mutex> lock(registry.mu);
  auto& entry = registry.dialogs[dialog];
  if (!entry) entry = std::make_shared<DialogState>();
  return entry;
}

// The entry leaves the map under the lock, but the font is deleted after it is released. A second
// call finds no entry and returns; clearing font keeps other holders of the state from using a
// deleted handle.
void RemoveDialog(HWND dialog) {
  std::shared_ptr<DialogState> state;
  {
    auto& registry = Dialogs();
    std::lock_guard<std::mutex> lock(registry.mu);
    auto it = registry.dialogs.find(dialog);
    if (it == registry.dialogs.end()) return;
    state = std::move(it->second);
    registry.dialogs.erase(it);
  }
  if (state->owns_font && state->font) DeleteObject(state->font);
  state->font = nullptr;
}

void SetCreatingProc(DLGPROC proc) {
  t_creating_proc = proc;
}

// Emptying the slot keeps a later dialog on this thread from inheriting this procedure.
DLGPROC TakeCreatingProc() {
  DLGPROC proc = t_creating_proc;
  t_creating_proc = nullptr;
  return proc;
}

bool ResourceId(const char* name, uint32_t* id) {
  if (!name) return false;
  if (IS_INTRESOURCE(name)) {
    *id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
    return *id != 0;
  }
  if (name[0] != '#') return false;
  char* end = nullptr;
  unsigned long value = strtoul(name + 1, &end, 10);
  // Rejects "#" (no digits), "#12x" (trailing text), "#0" and "#70000" (over 16 bits); "#101"
  // gives 101.
  if (end == name + 1 || *end || value == 0 || value > 0xFFFF) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace dialog
}  // namespace platform

using namespace platform::dialog;

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Done before the lookup below, so the DLGPROC already receives WM_NCCREATE.
  if (message == WM_NCCREATE) {
    AddDialog(dialog);
    if (DLGPROC proc = TakeCreatingProc()) {
      SetWindowLongPtr(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    }
  }
  // A class without the dialog extra bytes has no DLGPROC to call.
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(dialog, DWLP_DLGPROC));
  if (proc) {
    // Cleared so that a TRUE without a stored result yields 0, not a stale value. A message sent
    // to this dialog from inside the procedure clears it too, so a DLGPROC should store its result
    // last.
    SetWindowLongPtr(dialog, DWLP_MSGRESULT, 0);
    INT_PTR answer = proc(dialog, message, wParam, lParam);
    // WM_NCDESTROY falls through whatever the answer, or the registry entry would outlive the
    // window.
    if (answer && message != WM_NCDESTROY) {
      if (platform::IsDialogResultMessage(message)) return answer;
      return IsWindow(dialog) ? GetWindowLongPtr(dialog, DWLP_MSGRESULT) : 0;
    }
  }
  if (message == WM_NCDESTROY) {
    RemoveDialog(dialog);
    return DefWindowProc(dialog, message, wParam, lParam);
  }
  // The DLGPROC may have destroyed the dialog while handling the message.
  if (!IsWindow(dialog)) return 0;
  return DefaultMessage(dialog, message, wParam, lParam);
}
