#pragma once
// The CLIPBOARD selection as a clipboard transport. It runs on a thread of
// its own with its own connection and hidden window, so other programs are
// served while our UI threads are busy, and a read blocks its caller at
// most 2 s when the owner never answers.
#include "platform/window/Backend.h"

namespace platform::x11 {

Clipboard& SelectionClipboard();

// At exit: a clipboard manager (the CLIPBOARD_MANAGER owner) takes a copy
// of the clipboard we own, within 2 s. False when we own nothing, no
// manager runs, or it refused or did not answer.
bool HandOverClipboard();

}  // namespace platform::x11
