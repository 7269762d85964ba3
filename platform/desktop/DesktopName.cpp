#include "platform/desktop/DesktopName.h"

namespace platform {

std::string GetThreadDesktopName() { return "Default"; }

}  // namespace platform
