#pragma once
// A re-entrant lock that is handed over in the order it was asked for. The
// working connection is shared by a thread that makes many short changes in
// a row (the user's) and the replication thread: with a plain mutex the
// first could take the lock back again and again before the other woke,
// leaving replication waiting for a whole burst of changes.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CFairLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    if (depth_ > 0 && owner_ == me) {
      ++depth_;
      return;
    }
    const uint64_t ticket = next_ticket_++;
    if (ticket != serving_) {
      ++waiting_;
      turn_.wait(guard, [&] { return serving_ == ticket; });
      --waiting_;
    }
    owner_ = me;
    depth_ = 1;
  }

  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    ++serving_;
    if (waiting_ > 0) turn_.notify_all();
  }

  // How many threads wait for their turn.
  int waiting() {
    std::lock_guard<std::mutex> guard(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable turn_;
  std::thread::id owner_;
  int depth_ = 0;
  int waiting_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
};
