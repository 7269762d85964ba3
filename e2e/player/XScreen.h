#pragma once
// The test's own connection to the X server the program shows on: grabs of
// the root window's pixels, the program's top-level X window, the stacking
// order and the input focus, and a plain window of the test's that covers
// the program's. Kept apart from the window kit's types: Xlib's macros
// would clash with them.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};

class XScreen {
 public:
  XScreen();  // $DISPLAY
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;

  bool ok() const { return display_ != nullptr; }
  Box Size() const;
  // The desktop's work area (_NET_WORKAREA of the first desktop): the
  // screen less the panels, or the whole screen without a window manager.
  Box WorkArea() const;

  // The root's pixels inside `box` (cut to the screen), row by row; empty
  // when nothing of it is on the screen.
  std::vector<uint32_t> Grab(const Box& box);

  // A viewable top-level window with this WM_CLASS class and title, or 0.
  unsigned long FindWindow(const std::string& resClass, const std::string& title);
  // Whether `upper` lies above `lower` among the root's children.
  bool StackedAbove(unsigned long upper, unsigned long lower);
  unsigned long Focus();
  // Where the pointer is on the root window.
  Box Pointer();

  // Maps a plain window of ours over `box`, raised (and focused when
  // `focus`), and answers it once it is viewable (0 when it did not become
  // so in time).
  unsigned long Cover(const Box& box, std::chrono::milliseconds bound, bool focus = true);

 private:
  // The root's child that holds `window` (itself when it is one).
  unsigned long TopOf(unsigned long window);

  _XDisplay* display_ = nullptr;
  std::vector<unsigned long> mine_;
};

}  // namespace e2e
