#include "bench/idle/ClockOnlyIdle.h"

#include <ctime>
#include <new>

namespace bench {
namespace {

class ClockOnlyIdle final : public platform::CIdleHandler {
 public:
  BOOL OnIdle() override;
  time_t last = 0;
};

// A page of its own, away from the timing code, as the window's handler is.
__attribute__((section(".text.bench_clock_only_idle"), aligned(4096))) BOOL
ClockOnlyIdle::OnIdle() {
  last = std::time(nullptr);
  return FALSE;
}

}  // namespace

platform::CIdleHandler* MakeClockOnlyIdle() {
  // Its own page too, so no neighbour on the heap warms it between calls.
  return new (std::align_val_t(4096)) ClockOnlyIdle;
}

}  // namespace bench
