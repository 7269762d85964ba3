/*
 * Creates the EDIT and attaches the editor object first, so that the object's handlers are in
 * place when the focus arrives.
 */
#include "ui/edit/InplaceEditor.h"

#include "platform/controls/CommonControls.h"

namespace ui {

HWND OpenInplaceEditor(platform::BoundWindowBase& editor, HWND parent, const RECT& rect, DWORD style,
                       const std::string& text, int limit) {
  HWND edit = ::CreateWindowEx(0, "EDIT", "", style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  if (!edit) return nullptr;
  // A window that cannot be attached is destroyed, since no editor object would be there to end
  // it.
  if (!editor.SubclassWindow(edit)) {
    ::DestroyWindow(edit);
    return nullptr;
  }
  ::SendMessage(edit, WM_SETFONT, ::SendMessage(parent, WM_GETFONT, 0, 0), FALSE);
  ::SendMessage(edit, EM_LIMITTEXT, limit, 0);
  ::SetWindowText(edit, text.c_str());
  ::SetFocus(edit);
  return edit;
}

}  // namespace ui
