#pragma once
// What the screen shows, for tests that compare pixels the way a person
// would see them.
#include "platform/imaging/Image.h"
#include "platform/window/Geometry.h"

namespace qvtest {

// An area of the screen (screen coordinates) as it is shown: headless, the
// visible top-levels over grey, in display pixels of the finest of them; on
// an X display, in its display pixels (area x its scale), once the calling
// thread's windows have presented what they drew and answered the exposures
// pending, each of our top-levels as the server holds it, over black (other
// programs' windows are left out).
platform::Image ShownPicture(const RECT& area);

}  // namespace qvtest
