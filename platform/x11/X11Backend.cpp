#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/window/Backend.h"

namespace platform::x11 {

std::unique_ptr<DisplayBackend> CreateBackend() {
  fprintf(stderr, "the x11 display backend is not built yet\n");
  std::exit(1);
}

}  // namespace platform::x11
