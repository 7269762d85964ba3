#pragma once
// The file list on the clipboard (CF_HDROP), as the player pastes photos
// from it: every name in order, at its full length.
#include <vector>

#include "platform/CString.h"
#include "platform/window/Window.h"

// Empty when the clipboard holds no file list, cannot be opened for
// `window`, or gives no data.
std::vector<CString> GetClipboardFiles(HWND window);
