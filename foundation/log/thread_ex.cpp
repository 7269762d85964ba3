/*
 * Runs a body on its own thread; the constructor waits until that thread has reported its kernel
 * identifier, so GetThreadId is valid as soon as the object exists.
 */
#include "foundation/log/thread_ex.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <future>

DWORD CurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

thread_ex::thread_ex(std::function<void()> body) {
  std::promise<DWORD> started;
  std::future<DWORD> id = started.get_future();
  thread_ = std::thread([body = std::move(body), started = std::move(started)]() mutable {
    started.set_value(CurrentThreadId());
    body();
  });
  thread_id_ = id.get();
}

thread_ex::~thread_ex() {
  // Destroying a std::thread that is still joinable would end the process.
  if (thread_.joinable()) thread_.detach();
}

void thread_ex::Join() {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}
