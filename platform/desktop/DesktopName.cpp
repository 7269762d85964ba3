/*
 * Reads the desktop name from the environment, with a fixed name otherwise.
 */
#include "platform/desktop/DesktopName.h"

#include <cstdlib>

namespace platform {

std::string GetThreadDesktopName() {
  const char* name = std::getenv("QV_DESKTOP_NAME");
  return name && *name ? name : "Default";
}

}  // namespace platform
