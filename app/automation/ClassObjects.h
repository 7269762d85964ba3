#pragma once
// The program's three automation classes on the bus: the player object and
// the class objects of the two data classes. What it returns keeps them
// exported (and the data instances alive) until it goes; null when the
// player object could not be exported. The data classes missing is logged
// and leaves the player object alone.
#include <memory>

namespace platform::ipc {
class BusConnection;
}

namespace app {

std::shared_ptr<void> ExportClassObjects(std::shared_ptr<platform::ipc::BusConnection> bus);

}  // namespace app
