/*
 * Holds one process-wide atomic flag; relaxed order is enough because the flag guards no other
 * data.
 */
#include "ui/controls/MouseResizing.h"

#include <atomic>

namespace ui {
namespace {
std::atomic<bool> g_resizing{false};
}  // namespace

bool IsResizingWithMouse() {
  return g_resizing.load(std::memory_order_relaxed);
}
void SetResizingWithMouse(bool resizing) {
  g_resizing.store(resizing, std::memory_order_relaxed);
}

}  // namespace ui
