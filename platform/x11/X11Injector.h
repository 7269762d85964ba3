#pragma once
// Internal to platform/x11: test input through XTest. The server makes the
// events, so they reach whichever client the display routes them to, as
// real input would.
#include "platform/window/Backend.h"

namespace platform::x11 {

InputInjector& TheInjector();

}  // namespace platform::x11
