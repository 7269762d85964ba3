#pragma once
// The idle benchmark's plain handler: an empty idle handler plus one clock
// read, in a unit of its own so the timing code cannot inline it.
#include "platform/winlib/WindowImpl.h"

namespace bench {

// Made once at start-up, like the window, and never freed.
platform::CIdleHandler* MakeClockOnlyIdle();

}  // namespace bench
