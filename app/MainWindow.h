#pragma once
// The program's main window as the module's factory makes it: the player
// window created without a parent, or nothing when creation failed.
#include "shell/core/module/CPlayerModule.h"

namespace app {

CPlayerModule::MainWindow CreatePlayerWindow(bool updatePending, bool startHidden);

}  // namespace app
