/*
 * Wraps malloc and free, with a per-thread countdown that can make one allocation fail.
 */
#include "platform/com/ComMemory.h"

#include <cstdlib>

namespace platform {
namespace {

struct FailurePlan {
  int remaining = 0;  // 0: no failure planned.
  bool fired = false;
};

thread_local FailurePlan plan;

}  // namespace

void* ComAllocate(size_t bytes) noexcept {
  // With remaining at 2, the first call succeeds and leaves 1; the second reaches 0 and fails, and
  // later calls succeed.
  if (plan.remaining > 0 && --plan.remaining == 0) {
    plan.fired = true;
    return nullptr;
  }
  // malloc(0) may return null, which callers would read as exhausted memory.
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void ComFree(void* block) noexcept {
  std::free(block);
}

ScopedComAllocFailure::ScopedComAllocFailure(int nth) {
  plan = FailurePlan{nth > 0 ? nth : 0, false};
}

ScopedComAllocFailure::~ScopedComAllocFailure() {
  plan = FailurePlan{};
}

bool ScopedComAllocFailure::Fired() const {
  return plan.fired;
}

}  // namespace platform
