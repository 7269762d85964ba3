#pragma once
// The method tables behind the data class instances, one entry per method
// of their interface XML. Each holds its object weakly: once the instance
// ended, every method answers UnknownObject.
#include <memory>

#include "platform/ipc/Bus.h"

class QVFrameManager;
class QVLoopManager;

namespace app {

platform::ipc::MethodTable LoopManagerMethodTable(const std::shared_ptr<QVLoopManager>& object);
platform::ipc::MethodTable FrameManagerMethodTable(const std::shared_ptr<QVFrameManager>& object);

}  // namespace app
