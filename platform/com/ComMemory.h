#pragma once
// The allocator behind BSTR and SAFEARRAY storage. It returns null when
// memory runs out, which the callers turn into E_OUTOFMEMORY. Tests can make
// one chosen allocation fail to prove that every caller copes with it.
#include <cstddef>

namespace platform {

void* ComAllocate(size_t bytes) noexcept;
void ComFree(void* block) noexcept;

// While alive, the nth ComAllocate call on this thread (counting from 1)
// returns null; every other call behaves normally. Scopes do not nest.
class ScopedComAllocFailure {
 public:
  explicit ScopedComAllocFailure(int nth);
  ~ScopedComAllocFailure();
  ScopedComAllocFailure(const ScopedComAllocFailure&) = delete;
  ScopedComAllocFailure& operator=(const ScopedComAllocFailure&) = delete;

  // Whether the chosen allocation has been reached (and failed).
  bool Fired() const;
};

}  // namespace platform
