// This program runs the window tests on the X11 backend (qvtest::WindowTest
// chooses headless only when nothing was chosen before it).
#include <cstdlib>

namespace {

const bool kX11Chosen = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 0);
  return true;
}();

}  // namespace

// Under AddressSanitizer this suite also looks for stack frames written
// after their return: the clipboard thread answers callers that may have
// stopped waiting for it. ASAN_OPTIONS still has the last word.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_X11_TESTS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QV_X11_TESTS_ASAN)
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "detect_stack_use_after_return=1";
}
#endif
