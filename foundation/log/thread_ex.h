#pragma once
// thread_ex owns one running thread, always through a shared pointer. The
// thread starts in the constructor; Join waits for it. A holder destroyed
// before its thread was joined lets the thread run on (detaches it), so the
// owner must make sure the thread no longer needs anything it is about to
// destroy.
#include <functional>
#include <thread>

#include "platform/types.h"

// Calls a member of T that takes and returns nothing on one object; the
// callable that thread_ex runs for the file logger's writer and similar loops.
template <class T>
class mem_func_thread_adapter {
 public:
  using Member = void (T::*)();
  mem_func_thread_adapter(Member member, T* object) : member_(member), object_(object) {}
  void operator()() const { (object_->*member_)(); }

 private:
  Member member_;
  T* object_;
};

class thread_ex {
 public:
  // Starts the thread at once. Throws std::system_error ("thread_resource_error")
  // when no thread can be made.
  explicit thread_ex(std::function<void()> body);
  virtual ~thread_ex();
  thread_ex(const thread_ex&) = delete;
  thread_ex& operator=(const thread_ex&) = delete;

  // Waits until the thread has ended; nothing when it was joined already or
  // when called on the thread itself (which would never return).
  void Join();
  bool IsJoinable() const { return thread_.joinable(); }
  // The kernel's identifier of the thread, as the log lines show it.
  DWORD GetThreadId() const { return thread_id_; }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

// The calling thread's kernel identifier.
DWORD CurrentThreadId();
