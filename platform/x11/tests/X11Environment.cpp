// This program runs the window tests on the X11 backend (qvtest::WindowTest
// chooses headless only when nothing was chosen before it).
#include <cstdlib>

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

}  // namespace
