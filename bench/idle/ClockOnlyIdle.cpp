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

// Away from the timing code, as the window's handler is: on a 64 KB boundary
// of its own, since the page table entries of eight neighbouring pages share
// a cache line and a page just beside the timing code would find its entry
// warm.
__attribute__((section(".text.bench_clock_only_idle"), aligned(0x10000))) BOOL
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
