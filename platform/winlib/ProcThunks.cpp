#include "platform/winlib/ProcThunks.h"

#include <array>
#include <cstdint>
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
// copies of it.
[[gnu::noinline]] LRESULT Dispatch(size_t index, HWND hwnd, UINT message, WPARAM wParam,
                                   LPARAM lParam) {
  const Slot& slot = g_slots[index];
  if (!slot.target) return DefWindowProc(hwnd, message, wParam, lParam);
  return slot.target(slot.object, hwnd, message, wParam, lParam);
}

}  // namespace

#if defined(__x86_64__)
// On x86-64 the procedures are 16-byte stubs the assembler repeats: each puts
// its index in the fifth argument's register and jumps to one dispatcher.
// Made as C++ templates, the 8192 functions took the compiler a minute.
extern "C" [[gnu::visibility("hidden"), gnu::used]] LRESULT QvThunkDispatch(
    HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, size_t index) {
  return Dispatch(index, hwnd, message, wParam, lParam);
}

extern "C" const char qv_thunk_table[];
static_assert(kThunkCount == 8192, "the stub table below repeats 8192 times");
asm(R"(
  .pushsection .text
  .balign 16
  .globl qv_thunk_table
  .hidden qv_thunk_table
  .type qv_thunk_table, @function
qv_thunk_table:
  .set qv_thunk_index, 0
  .rept 8192
  .balign 16
  endbr64
  movl $qv_thunk_index, %r8d
  jmp QvThunkDispatch
  .set qv_thunk_index, qv_thunk_index + 1
  .endr
  .size qv_thunk_table, . - qv_thunk_table
  .popsection
)");

namespace {

const std::array<WNDPROC, kThunkCount>& Thunks() {
  static const auto thunks = [] {
    std::array<WNDPROC, kThunkCount> all{};
    for (size_t i = 0; i < kThunkCount; ++i)
      all[i] = reinterpret_cast<WNDPROC>(reinterpret_cast<uintptr_t>(qv_thunk_table + 16 * i));
    return all;
  }();
  return thunks;
}

#else
namespace {

template <size_t I>
LRESULT Thunk(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Dispatch(I, hwnd, message, wParam, lParam);
}

template <size_t... I>
constexpr std::array<WNDPROC, sizeof...(I)> MakeThunks(std::index_sequence<I...>) {
  return {&Thunk<I>...};
}

const std::array<WNDPROC, kThunkCount> kAllThunks =
    MakeThunks(std::make_index_sequence<kThunkCount>());

const std::array<WNDPROC, kThunkCount>& Thunks() { return kAllThunks; }
#endif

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
  return Thunks()[index];
}

void FreeThunk(WNDPROC proc) {
  if (!proc) return;
  auto& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  for (size_t i = 0; i < kThunkCount; ++i) {
    if (Thunks()[i] == proc && g_slots[i].used) {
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
    if (Thunks()[i] == proc && g_slots[i].used) {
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
