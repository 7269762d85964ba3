/*
 * Makes the player window and hands over owner and handle together; when Create fails, the object
 * is deleted on return.
 */
#include "app/MainWindow.h"

#include "player/CPlayerWnd.h"

namespace app {

CPlayerModule::MainWindow CreatePlayerWindow(bool updatePending, bool startHidden) {
  CPlayerModule::MainWindow made;
  auto window = std::make_unique<CPlayerWnd>(updatePending, startHidden);
  const HWND hwnd = window->Create(nullptr);
  if (!hwnd) return made;
  made.hwnd = hwnd;
  made.object = std::move(window);
  return made;
}

}  // namespace app
