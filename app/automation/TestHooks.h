#pragma once
// What tests and scripts read of the running player's windows, as
// org.quorvale.Quorvale.Test beside App at /org/quorvale/Quorvale: the
// top-level windows, the strip of a player window and a picture of what a
// window drew. Exported only when the program runs with QV_TEST_HOOKS=1,
// so a user's player never offers it.
#include <memory>

#include "platform/ipc/Bus.h"
#include "platform/window/Window.h"

namespace app {

inline constexpr const char* kTestInterface = "org.quorvale.Quorvale.Test";

// Whether QV_TEST_HOOKS is "1".
bool TestHooksEnabled();

// The interface's methods. `mainWindow` is the program's main window, whose
// strip is read through the module when it is not attached as a player
// window base. Every call runs on the windows' thread.
platform::ipc::MethodTable TestHookMethods(HWND mainWindow);

// Exports the interface on `bus` at the App object's path; withdrawn when
// the result goes. Null when it could not be exported (logged).
std::unique_ptr<platform::ipc::ExportedObject> ExportTestHooks(
    std::shared_ptr<platform::ipc::BusConnection> bus,
    HWND mainWindow);

}  // namespace app
