#pragma once
// The "EDIT" class: single- and multi-line text entry.
//
// Text is UTF-8 at the boundary (WM_SETTEXT, WM_GETTEXT, EM_REPLACESEL,
// EM_GETLINE) and positions are character positions; a UTF-8 sequence is
// never split, also not when a buffer is too small. Lines are the lines as
// shown: a multi-line edit without ES_AUTOHSCROLL wraps at spaces (inside a
// word too long for the line), and every wrapped line counts for
// EM_GETLINECOUNT, EM_LINEINDEX and the other line messages, as on Win32.
// A line break in the text is "\r\n" (a lone "\n" breaks too).
//
// Notifications: EN_UPDATE then EN_CHANGE after every change of the text,
// WM_SETTEXT included; EN_MAXTEXT when input meets the limit or, without
// ES_AUTOHSCROLL (single-line) or ES_AUTOVSCROLL (multi-line), the edge;
// EN_SETFOCUS and EN_KILLFOCUS. The parent gives colours through
// WM_CTLCOLOREDIT, or WM_CTLCOLORSTATIC while the edit is read-only or
// disabled.
//
// Keys: arrows, Home/End (Ctrl: whole text), Page Up/Down, Shift extends
// the selection, Ctrl+Left/Right move by words, Backspace/Delete, Ctrl+A
// selects all, Ctrl+C/X/V/Z and Ctrl/Shift+Insert, Shift+Delete. The mouse
// selects by press and drag (captured) and a double click selects a word.
//
// Deliberate differences from Win32: a paste into an ES_NUMBER edit that
// holds anything but digits is refused with a beep (Win32 lets it in); a
// password edit never copies or cuts. A multi-line edit with WS_VSCROLL
// keeps its bar in step with the lines and scrolls by it (EN_VSCROLL); a
// horizontal bar is not driven.
#include <optional>
#include <string>

namespace platform::controls {

void RegisterEditClass();

// Where edits copy to and paste from: the backend's clipboard, shared with
// other programs, unless a test puts its own here.
class TextClipboard {
 public:
  virtual ~TextClipboard() = default;
  virtual void SetText(const std::string& utf8) = 0;
  virtual std::optional<std::string> GetText() = 0;
};

// Null restores the backend's clipboard.
void SetTextClipboard(TextClipboard* clipboard);
TextClipboard& CurrentTextClipboard();

}  // namespace platform::controls
