// This program runs the window tests on the X11 backend (qvtest::WindowTest
// chooses headless only when nothing was chosen before it).
#include <cstdlib>

#include "testsupport/Sanitizers.h"

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

}  // namespace

// Under AddressSanitizer this suite also looks for stack frames written
// after their return: the clipboard thread answers callers that may have
// stopped waiting for it. ASAN_OPTIONS still has the last word.
#if QV_ASAN
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_stack_use_after_return=1";
}
#endif
