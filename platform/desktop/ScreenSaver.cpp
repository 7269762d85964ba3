#include "platform/desktop/ScreenSaver.h"

namespace platform::desktop {

bool IsScreenSaverActive() { return false; }

}  // namespace platform::desktop
