#include "platform/window/PumpedCall.h"

namespace platform {

void PumpedCall(const std::function<void()>& fn) { fn(); }

}  // namespace platform
