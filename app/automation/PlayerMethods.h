#pragma once
// The method table behind the player's automation object, one entry per
// method of its interface XML.
#include "platform/ipc/Bus.h"

namespace app {

platform::ipc::MethodTable PlayerMethodTable();

}  // namespace app
