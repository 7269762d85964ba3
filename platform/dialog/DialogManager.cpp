/*
 * Turns dialog templates into live windows and runs the modal ones. The modeless and modal entry
 * points meet in CreateFromTemplate, which makes the window, then its font and controls, and then
 * sends WM_INITDIALOG; modal calls go on to RunModal, which pumps messages until the dialog ends.
 * EndDialog and that loop talk through the DialogState that exists from WM_NCCREATE on: one stores
 * the result and the ended flag, the other reads them. Failures are reported through the last
 * error, so paths that log or destroy a window set it afterwards.
 */
#include <cstring>
#include <string>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/controls/StandardControls.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogState.h"

using namespace platform::dialog;

namespace {

const platform::DialogTemplate* FindTemplate(const char* name) {
  uint32_t id = 0;
  if (!ResourceId(name, &id)) {
    // An integer resource id is a small number in a pointer's place and must not be read as text,
    // so such names, null included, are logged as "(null)".
    platform::LogWarning("dialog", "no dialog named %s",
                         name && !IS_INTRESOURCE(name) ? name : "(null)");
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::string why;
  const platform::DialogTemplate* found = platform::LoadDialogTemplate(id, &why);
  if (!found) {
    // Saved before logging, which may change the last error, and put back below for the caller.
    LONG error = GetLastError();
    if (error == ERROR_INVALID_DATA) {
      platform::LogWarning("dialog", "dialog %u: its template does not parse: %s", id, why.c_str());
    } else {
      platform::LogWarning("dialog", "dialog %u: no such dialog", id);
    }
    SetLastError(error);
  }
  return found;
}

HFONT MakeFont(const platform::DialogTemplate& dialog) {
  LOGFONT font;
  // A negative height asks for character height rather than cell height. At 96 dpi, 9 points give
  // 9 * 96 / 72 = 12, so -12; MulDiv rounds, so 8 points give -11.
  font.lfHeight = -MulDiv(dialog.fontPoints, 96, 72);
  font.lfWeight = FW_NORMAL;
  strncpy(font.lfFaceName, dialog.fontFace.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirect(&font);
}

// Centred on the owner's top-level, or on the work area without one.
POINT Place(HWND parent, DWORD style, int width, int height) {
  if (style & WS_CHILD) return POINT{0, 0};
  RECT area{};
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  if (!owner || !GetWindowRect(owner, &area)) SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  // With an owner from 100 to 500 and a width of 200, left is 100 + (400 - 200) / 2 = 200. A
  // dialog wider than its owner sticks out equally on both sides.
  return POINT{area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2};
}

enum class Show { kAsTemplateSays, kLater };

HWND CreateFromTemplate(HINSTANCE instance,
                        const platform::DialogTemplate& dialog,
                        HWND parent,
                        DLGPROC proc,
                        LPARAM param,
                        Show show) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  platform::controls::RegisterStandardControls();
  const char* class_name = dialog.className.empty() ? "#32770" : dialog.className.c_str();
  WNDCLASSEX info;
  if (!GetClassInfoEx(instance, class_name, &info)) {
    platform::LogWarning("dialog", "dialog %u: no window class \"%s\"", dialog.id, class_name);
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  // The DWLP_ slots live in the window's extra bytes, so a class with fewer than DLGWINDOWEXTRA
  // has no room for them.
  if (info.cbWndExtra < DLGWINDOWEXTRA) {
    platform::LogWarning("dialog", "dialog %u: class \"%s\" lacks the dialog extra bytes",
                         dialog.id, class_name);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }

  DWORD style = dialog.style;
  DWORD ex_style = dialog.exStyle;
  const bool visible = style & WS_VISIBLE;
  // Created hidden, so that no half-built dialog is seen; the wish to be visible is kept in
  // `visible` and acted on after WM_INITDIALOG.
  style &= ~WS_VISIBLE;
  // A DS_CONTROL dialog is a page inside another one: it loses its popup frame, and
  // WS_EX_CONTROLPARENT lets Tab reach its controls. This has to precede the size and position
  // steps, which both depend on the final style.
  if (style & DS_CONTROL) {
    style = (style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU)) | WS_CHILD;
    ex_style |= WS_EX_CONTROLPARENT;
  }
  if (style & DS_MODALFRAME) ex_style |= WS_EX_DLGMODALFRAME;
  // The template gives the client size in dialog units; the frame is added around it in pixels.
  RECT frame = platform::DialogUnitsToPixels(RECT{0, 0, dialog.cx, dialog.cy});
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  POINT at = Place(parent, style, width, height);

  // The procedure is handed over at WM_NCCREATE, inside CreateWindowEx. Clearing it afterwards
  // keeps a creation that failed earlier from leaving it to the next dialog on this thread.
  SetCreatingProc(proc);
  HWND hwnd = CreateWindowEx(ex_style, class_name, dialog.caption.c_str(), style, at.x, at.y, width,
                             height, parent, nullptr, instance, nullptr);
  SetCreatingProc(nullptr);
  if (!hwnd) return nullptr;
  auto state = FindDialog(hwnd);
  if (!state) {
    // The class procedure never passed WM_NCCREATE to DefDlgProc.
    platform::LogWarning("dialog", "dialog %u: class \"%s\" does not use DefDlgProc", dialog.id,
                         class_name);
    DestroyWindow(hwnd);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // EndDialog reads this to choose between waking a modal loop and hiding a modeless window.
  state->modal = show == Show::kLater;
  // Focus and mnemonic cues stay hidden until the keyboard moves in the
  // dialog; its controls inherit this as they are made.
  if (!(style & WS_CHILD)) {
    SendMessage(hwnd, WM_UPDATEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL),
                0);
  }

  if (!dialog.fontFace.empty()) {
    state->font = MakeFont(dialog);
    state->owns_font = state->font != nullptr;
    HFONT font = state->font;
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    state->font = font;  // the dialog's own, whatever its procedure did
  }
  for (const auto& item : dialog.items) {
    // Both corners are converted, not the size, so controls that share an edge in dialog units
    // share it in pixels too.
    RECT box = platform::DialogUnitsToPixels(
        RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
    // Widening through int32_t keeps the sign: an id held as 0xFFFFFFFF reaches the control as -1.
    auto id = static_cast<intptr_t>(static_cast<int32_t>(item.id));
    HWND control = CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(),
                                  item.text.c_str(), item.style | WS_CHILD, box.left, box.top,
                                  box.right - box.left, box.bottom - box.top, hwnd,
                                  reinterpret_cast<HMENU>(id), instance, nullptr);
    // One missing control fails the whole dialog; destroying the window takes the controls already
    // made with it.
    if (!control) {
      LONG error = GetLastError();
      platform::LogWarning(
          "dialog", "dialog %u: control %d of class \"%s\" could not be created (error %ld)",
          dialog.id, static_cast<int>(id), item.className.c_str(), static_cast<long>(error));
      DestroyWindow(hwnd);
      SetLastError(error);
      return nullptr;
    }
    if (state->font) SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    // The first control that reports itself a default push button supplies the default id; later
    // ones are ignored once it is nonzero.
    if (!state->def_id && (DlgCode(control, nullptr) & DLGC_DEFPUSHBUTTON)) {
      state->def_id = static_cast<WORD>(id);
    }
  }

  HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  // Sent once all controls exist and have their font, so the procedure can fill them. Returning
  // TRUE accepts the proposed focus; FALSE means that the procedure has dealt with it.
  INT_PTR focus_first =
      SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may have destroyed the dialog, or just the control meant for the focus, so both
  // handles are tested again.
  if (!IsWindow(hwnd)) return nullptr;
  if (focus_first && first && IsWindow(first)) {
    // A hidden dialog gets it when it is activated.
    state->saved_focus = first;
    if (GetActiveWindow() == GetAncestor(hwnd, GA_ROOT)) MoveFocus(hwnd, first);
  }
  if (visible && show == Show::kAsTemplateSays) ShowWindow(hwnd, SW_SHOWNORMAL);
  return hwnd;
}

INT_PTR RunModal(HWND hwnd, HWND owner) {
  // The shared pointer keeps the state readable after WM_NCDESTROY has removed the entry, which
  // the final return relies on.
  auto state = FindDialog(hwnd);
  bool disabled_owner = false;
  // Only an owner that was enabled is disabled, so one that a dialog further out had already
  // disabled is not enabled too early.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    disabled_owner = true;
  }
  // A procedure that calls EndDialog during WM_INITDIALOG gets its result returned without the
  // dialog being shown.
  if (!state->ended) ShowWindow(hwnd, SW_SHOWNORMAL);
  bool quit = false;
  MSG msg;
  while (!state->ended && IsWindow(hwnd)) {
    BOOL got = GetMessage(&msg, nullptr, 0, 0);
    if (got == 0) {
      // WM_QUIT belongs to the outer loop as well, so it is posted again with its exit code before
      // leaving.
      PostQuitMessage(static_cast<int>(msg.wParam));
      quit = true;
      break;
    }
    if (got < 0) break;
    if (CallMsgFilter(&msg, MSGF_DIALOGBOX)) continue;
    if (!IsDialogMessage(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // Enabled before the dialog goes away: a disabled owner could not take the activation, and
  // another window might come to the front.
  if (disabled_owner) EnableWindow(owner, TRUE);
  if (owner && IsWindow(hwnd) && GetActiveWindow() == hwnd) SetActiveWindow(owner);
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  // A dialog that was destroyed without EndDialog, or cut short by WM_QUIT, yields 0; failing to
  // create one yields -1 instead.
  return quit || !state->ended ? 0 : state->result.load();
}

INT_PTR DialogBox(HINSTANCE instance,
                  const platform::DialogTemplate* dialog,
                  HWND owner,
                  DLGPROC proc,
                  LPARAM param) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  // The owner's top-level window is what gets disabled, so passing a control as owner blocks its
  // whole window.
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  HWND hwnd = CreateFromTemplate(instance, *dialog, top, proc, param, Show::kLater);
  if (!hwnd) return -1;
  return RunModal(hwnd, top);
}

}  // namespace

HWND CreateDialogParam(HINSTANCE instance,
                       const char* templateName,
                       HWND parent,
                       DLGPROC dialogProc,
                       LPARAM initParam) {
  const platform::DialogTemplate* dialog = FindTemplate(templateName);
  if (!dialog) return nullptr;
  return CreateFromTemplate(instance, *dialog, parent, dialogProc, initParam,
                            Show::kAsTemplateSays);
}

HWND CreateDialogIndirectParam(HINSTANCE instance,
                               const platform::DialogTemplate* dialogTemplate,
                               HWND parent,
                               DLGPROC dialogProc,
                               LPARAM initParam) {
  if (!dialogTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateFromTemplate(instance, *dialogTemplate, parent, dialogProc, initParam,
                            Show::kAsTemplateSays);
}

INT_PTR DialogBoxParam(HINSTANCE instance,
                       const char* templateName,
                       HWND owner,
                       DLGPROC dialogProc,
                       LPARAM initParam) {
  const platform::DialogTemplate* dialog = FindTemplate(templateName);
  if (!dialog) return -1;
  return DialogBox(instance, dialog, owner, dialogProc, initParam);
}

INT_PTR DialogBoxIndirectParam(HINSTANCE instance,
                               const platform::DialogTemplate* dialogTemplate,
                               HWND owner,
                               DLGPROC dialogProc,
                               LPARAM initParam) {
  if (!dialogTemplate) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return DialogBox(instance, dialogTemplate, owner, dialogProc, initParam);
}

// Only marks the dialog as ended. A modal one is destroyed by RunModal once its loop sees the
// flag; a modeless one is just hidden, and destroying it remains the caller's job.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto state = FindDialog(dialog);
  if (!state) {
    SetLastError(ERROR_WINDOW_NOT_DIALOG);
    return FALSE;
  }
  // The result is stored before the flag, so a loop that sees `ended` finds the result in place.
  state->result = result;
  state->ended = true;
  if (state->modal) {
    // Wakes the dialog's loop when this ran outside its dispatch.
    PostMessage(dialog, WM_NULL, 0, 0);
  } else {
    ShowWindow(dialog, SW_HIDE);
  }
  return TRUE;
}
