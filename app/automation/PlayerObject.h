#pragma once
// The player's automation object on the session bus: CoPlayer's methods as
// org.quorvale.QvPlayer.Player at /org/quorvale/QvPlayer/Player.
#include <memory>

namespace platform::ipc {
class BusConnection;
class ExportedObject;
}  // namespace platform::ipc

namespace app {

// Exports the object on `bus`; its calls are served on the calling thread
// (the UI thread, whose ServedContext must exist already). The object is
// withdrawn when the result goes. Null when it could not be exported (the
// reason is logged).
std::unique_ptr<platform::ipc::ExportedObject> ExportPlayerObject(
    std::shared_ptr<platform::ipc::BusConnection> bus);

}  // namespace app
