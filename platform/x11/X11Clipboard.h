#pragma once
// The CLIPBOARD selection as a clipboard transport. It runs on a thread of
// its own with its own connection and hidden window, so other programs are
// served while our UI threads are busy, and a read blocks its caller at
// most 2 s when the owner never answers. Another program that keeps the
// clipboard thread busy for longer (a flood of requests, a server grab)
// costs a caller the same 2 s and nothing more: what we own stays ours and
// is served once the thread is free, and a SetText() or SetFiles() still
// unconfirmed then answers true. Reads are bounded (64 MiB, one property
// or in chunks), and our content goes out as one shared copy.
#include "platform/window/Backend.h"

namespace platform::x11 {

Clipboard& SelectionClipboard();

// Transfers of our content in chunks (INCR) at once, per requesting window
// and in all; a request beyond either is refused, and the requestor may
// ask again later.
inline constexpr int kTransfersPerRequestor = 4;
inline constexpr int kTransfersInAll = 32;

// At exit: a clipboard manager (the CLIPBOARD_MANAGER owner) takes a copy
// of the clipboard we own, within 2 s. False when we own nothing, no
// manager runs, or it refused or did not answer.
bool HandOverClipboard();

}  // namespace platform::x11
