#pragma once
// The name of the desktop the calling thread runs on: "Default", or
// $QV_DESKTOP_NAME when set (tests). X11 has no secure desktop.
#include <string>

namespace platform {

std::string GetThreadDesktopName();

}  // namespace platform
