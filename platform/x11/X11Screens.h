#pragma once
// Internal to platform/x11: the monitors of the display (RandR) with the
// current desktop's work area cut to each.
#include <vector>

#include "platform/window/Backend.h"

namespace platform::x11 {

std::vector<Screen> DisplayScreens();

}  // namespace platform::x11
