/*
 * Lists the monitors in the program's pixels, under the control's lock. Monitor bounds and the
 * window manager's work area are both in display pixels, so they are intersected first and scaled
 * down last. The result holds at least one screen and at least one primary, whatever RandR
 * reports.
 */
#include "platform/x11/X11Screens.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/x11/X11Internal.h"

namespace platform::x11 {

std::vector<Screen> DisplayScreens() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  std::vector<Screen> screens;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count);
  for (int i = 0; i < count; ++i) {
    const auto& m = monitors[i];
    RECT rect{m.x, m.y, m.x + m.width, m.y + m.height};
    // The work area starts as the whole monitor and stays so unless the root window's properties
    // give a usable one.
    screens.push_back(Screen{rect, rect, m.primary != 0});
  }
  if (monitors) XRRFreeMonitors(monitors);
  // With no monitor reported, the whole X screen stands in as a single primary one.
  if (screens.empty()) {
    RECT rect{0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    screens.push_back(Screen{rect, rect, true});
  }
  if (std::none_of(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; })) {
    screens.front().primary = true;
  }
  // The work area of the current desktop, cut to each monitor.
  long desktop = 0;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_CURRENT_DESKTOP, 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && items == 1) {
    desktop = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_WORKAREA, 0, 4 * 64, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && format == 32 && items >= static_cast<unsigned long>(4 * (desktop + 1))) {
    // Each desktop has four values: x, y, width, height. Desktop 2 starts at index 8, and the
    // check above requires 12 items for it.
    auto* values = reinterpret_cast<long*>(data) + 4 * desktop;
    RECT work{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
              static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3])};
    for (auto& screen : screens) {
      RECT cut{std::max(screen.rect.left, work.left), std::max(screen.rect.top, work.top),
               std::min(screen.rect.right, work.right), std::min(screen.rect.bottom, work.bottom)};
      // A monitor the work area does not touch would get an empty or inverted rectangle, so it
      // keeps its full bounds.
      if (cut.right > cut.left && cut.bottom > cut.top) screen.work = cut;
    }
  }
  if (data) XFree(data);
  // The program sees its own pixels: each screen holds a whole number of them.
  if (c.scale != 1) {
    // Edges are converted, not widths, so two monitors that share an edge still share it
    // afterwards.
    auto down = [s = c.scale](RECT r) {
      return RECT{ToProgram(r.left, s), ToProgram(r.top, s), ToProgram(r.right, s),
                  ToProgram(r.bottom, s)};
    };
    for (auto& screen : screens) {
      screen.rect = down(screen.rect);
      screen.work = down(screen.work);
    }
  }
  return screens;
}

}  // namespace platform::x11
