#include "platform/winlib/ProcThunks.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Win32Errors.h"

namespace platform {

namespace {

struct Slot {
  void* object = nullptr;
  ThunkTarget target = nullptr;
  bool used = false;
};

std::array<Slot, kThunkCount> g_slots;

// The procedures only pass their index on: one body instead of kThunkCount
// copies of it halves the time this file takes to compile.
[[gnu::noinline]] LRESULT Dispatch(size_t index, HWND hwnd, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  const Slot& slot = g_slots[index];
  if (!slot.target) return DefWindowProc(hwnd, message, wParam, lParam);
  return slot.target(slot.object, hwnd, message, wParam, lParam);
}

template <size_t I>
LRESULT Thunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(I, hwnd, message, wParam, lParam);
}

template <size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> MakeThunks(std::index_sequence<I...>) {
  return {&Thunk<I>...};
}

const std::array<WNDPROC, kThunkCount> kThunks =
    MakeThunks(std::make_index_sequence<kThunkCount>());

struct Pool {
  std::mutex mu;
  std::vector<size_t> free;
  Pool() {
    free.reserve(kThunkCount);
    for (size_t i = kThunkCount; i > 0; --i)
      free.push_back(i - 1);
  }
};

Pool& ThePool() {
  static auto* pool = new Pool;
  return *pool;
}

struct Forwarding {
  WNDPROC self;
  WNDPROC next;
};

LRESULT Forward(void* object, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* forwarding = static_cast<Forwarding*>(object);
  LRESULT result = CallWindowProc(forwarding->next, hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    FreeThunk(forwarding->self);
    delete forwarding;
  }
  return result;
}

}  // namespace

WNDPROC AllocateThunk(void* object, ThunkTarget target) {
  auto& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  if (pool.free.empty()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  size_t index = pool.free.back();
  pool.free.pop_back();
  g_slots[index] = Slot{object, target, true};
  return kThunks[index];
}

void FreeThunk(WNDPROC proc) {
  if (!proc) return;
  auto& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  for (size_t i = 0; i < kThunkCount; ++i) {
    if (kThunks[i] == proc && g_slots[i].used) {
      g_slots[i] = Slot{};
      pool.free.push_back(i);
      return;
    }
  }
}

void ForwardThunk(WNDPROC proc, WNDPROC next) {
  if (!proc) return;
  auto& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  for (size_t i = 0; i < kThunkCount; ++i) {
    if (kThunks[i] == proc && g_slots[i].used) {
      g_slots[i].object = new Forwarding{proc, next};
      g_slots[i].target = &Forward;
      return;
    }
  }
}

size_t ThunksInUse() {
  auto& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  return kThunkCount - pool.free.size();
}

}  // namespace platform
