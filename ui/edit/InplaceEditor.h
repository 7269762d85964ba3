#pragma once
// What the in-place editors of lists share: an EDIT child over a row or
// cell, attached to its editor object, in the list's font, holding the text
// and the focus.
#include <string>

#include "platform/winlib/WindowImpl.h"

namespace ui {

// Creates the EDIT over `rect` in `parent` with `style`, attaches `editor`,
// and shows `text` limited to `limit` characters with the focus. Null, with
// no window left behind, on failure.
HWND OpenInplaceEditor(platform::BoundWindowBase& editor, HWND parent, const RECT& rect, DWORD style,
                       const std::string& text, int limit);

}  // namespace ui
