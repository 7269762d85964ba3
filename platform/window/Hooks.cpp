/*
 * Keeps a thread's hooks in its queue in order of installation and runs them from the newest to
 * the oldest. CallHooks starts the newest hook of a kind, and CallNextHookEx finds the next older
 * one of the same kind, so an older hook runs only if the newer one passes the call on.
 * Installing, removing and calling work on the calling thread's own queue and take no lock.
 */
#include "platform/window/Hooks.h"

#include <algorithm>

#include "platform/Win32Errors.h"
#include "platform/window/WindowCore.h"

namespace platform::window_core {

namespace {

std::atomic<uintptr_t> g_next_hook{0x100};

// The newest hook of `id` older than position `before` (exclusive), or -1.
int OlderHook(const Queue& queue, int id, int before) {
  for (int i = before - 1; i >= 0; --i) {
    if (queue.hooks[static_cast<size_t>(i)].id == id) return i;
  }
  return -1;
}

LRESULT CallFrom(Queue& queue, int index, int code, WPARAM wParam, LPARAM lParam) {
  if (index < 0) return 0;
  // Copied out before the call, because the hook may add or remove hooks and so move the elements
  // of the vector.
  auto proc = queue.hooks[static_cast<size_t>(index)].proc;
  return proc(code, wParam, lParam);
}

}  // namespace

bool HasHooks(const Queue& queue, int id) {
  if (queue.hooks.empty()) return false;
  return std::any_of(queue.hooks.begin(), queue.hooks.end(),
                     [id](const Hook& hook) { return hook.id == id; });
}

LRESULT CallHooks(int id, int code, WPARAM wParam, LPARAM lParam) {
  auto queue = CurrentQueue();
  // A hook's own sends do not run the hooks again.
  if (queue->in_hook) return 0;
  queue->in_hook = true;
  // Clears the flag on every way out, an exception included. It is declared after `queue`, so it
  // runs while the queue is still held.
  struct Reset {
    ~Reset() { queue->in_hook = false; }
    Queue* queue;
  } reset{queue.get()};
  // The search starts one past the end, so the newest hook counts too. With WH_CBT, WH_MOUSE,
  // WH_CBT installed, a WH_CBT call starts at index 2, and CallNextHookEx from there reaches index
  // 0.
  return CallFrom(*queue, OlderHook(*queue, id, static_cast<int>(queue->hooks.size())), code,
                  wParam, lParam);
}

}  // namespace platform::window_core

using namespace platform::window_core;

HHOOK SetWindowsHookEx(int id, HOOKPROC proc, HINSTANCE, DWORD threadId) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A thread id of 0 fails here as well, since it differs from the current thread's id.
  if (threadId != GetCurrentThreadId() ||
      (id != WH_MSGFILTER && id != WH_KEYBOARD && id != WH_CBT && id != WH_MOUSE &&
       id != WH_CALLWNDPROCRET)) {
    SetLastError(ERROR_NOT_SUPPORTED);  // global and other-thread hooks are not offered
    return nullptr;
  }
  Hook hook;
  hook.id = id;
  hook.proc = proc;
  hook.handle = reinterpret_cast<void*>(g_next_hook.fetch_add(4));
  CurrentQueue()->hooks.push_back(hook);
  return static_cast<HHOOK>(hook.handle);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto& hooks = CurrentQueue()->hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(),
                         [hook](const Hook& h) { return h.handle == static_cast<void*>(hook); });
  if (it == hooks.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  hooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  auto queue = CurrentQueue();
  auto& hooks = queue->hooks;
  auto it = std::find_if(hooks.begin(), hooks.end(),
                         [hook](const Hook& h) { return h.handle == static_cast<void*>(hook); });
  // A hook that removed itself before passing on has no position any more, so the chain ends here.
  if (it == hooks.end()) return 0;
  int index = static_cast<int>(it - hooks.begin());
  return CallFrom(*queue, OlderHook(*queue, it->id, index), code, wParam, lParam);
}

BOOL CallMsgFilter(MSG* msg, int code) {
  auto queue = CurrentQueue();
  if (!msg || !HasHooks(*queue, WH_MSGFILTER)) return FALSE;
  // Called from inside a running hook this gives FALSE, because CallHooks then answers 0.
  return CallHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}
