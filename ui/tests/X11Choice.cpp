// Linked only into ui_x11_tests: its window tests run on the X11 backend
// (qvtest::WindowTest chooses headless only when nothing was chosen before).
#include <cstdlib>

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

}  // namespace
