#pragma once
// The process-wide list of open modeless windows, front first. It gives them
// a common z-order (the window brought forward goes first and the other
// visible ones are stacked behind it in list order), shows, hides and closes
// them all at once, and focuses the next window when the front one leaves.
// Entries are not owned; they are compared by object, and the handle is read
// through the object, so a window keeps its entry across a new handle.
// User-interface thread only.
#include <vector>

#include "platform/winlib/WindowImpl.h"

namespace ui {

// Asks a modeless window to close: wParam is a flag handed to the window
// class; lParam 1 when the window asked itself (it also leaves the
// registry), 0 when the registry closes it and has already dropped it.
constexpr UINT UWM_CLOSE_REQUEST = 0x8028;

class CWindowRegistry {
 public:
  static CWindowRegistry& Instance();

  // False when `window` is registered already.
  bool Add(platform::Window* window, bool atFront);
  // False when not registered. When the front window leaves and others
  // remain, the new front one is raised and focused.
  bool Remove(platform::Window* window);
  // Drops `window` without raising or focusing anything: for a window
  // object that goes away without closing through the registry.
  void Forget(platform::Window* window);
  // Moves (or adds) `window` to the front and stacks the visible others
  // behind it in list order, without moving, sizing or activating them.
  void BringToFront(platform::Window* window);
  void ShowAll();
  void HideAll();
  // Posts the close request (1, 0) to every live window but `except`, then
  // keeps only `except` (or nothing).
  void CloseAllExcept(platform::Window* except);
  platform::Window* GetAt(int index) const;
  void EnableAll(bool enable);
  void FocusFirst();
  int Count() const { return static_cast<int>(windows_.size()); }

 private:
  CWindowRegistry() = default;
  std::vector<platform::Window*> windows_;
};

}  // namespace ui
