#pragma once
// A re-entrant lock that is handed over in the order it was asked for. The
// working connection is shared by a thread that makes many short changes in
// a row (the user's) and the replication thread: with a plain mutex the
// first could take the lock back again and again before the other woke,
// leaving replication waiting for a whole burst of changes.
//
// A waiter first watches for its turn for a short while before it sleeps:
// the lock is mostly held for one statement, and waking a sleeping thread
// at each hand-over would cost more than that statement, every turn.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CFairLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    uint64_t ticket = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
      }
      ticket = next_ticket_++;
      if (ticket == serving_.load(std::memory_order_relaxed)) {
        owner_ = me;
        depth_ = 1;
        return;
      }
    }
    WatchForTurn(ticket);
    std::unique_lock<std::mutex> guard(mutex_);
    if (serving_.load(std::memory_order_relaxed) != ticket) {
      ++waiting_;
      turn_.wait(guard, [&] { return serving_.load(std::memory_order_relaxed) == ticket; });
      --waiting_;
    }
    owner_ = me;
    depth_ = 1;
  }

  void unlock() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
    serving_.fetch_add(1, std::memory_order_release);
    if (waiting_ > 0) turn_.notify_all();
  }

  // How many threads sleep waiting for their turn.
  int waiting() {
    std::lock_guard<std::mutex> guard(mutex_);
    return waiting_;
  }

 private:
  static constexpr std::chrono::microseconds kWatchTime{50};

  void WatchForTurn(uint64_t ticket) const {
    // With one processor the holder cannot run while this one watches.
    static const bool kWatch = std::thread::hardware_concurrency() > 1;
    if (!kWatch) return;
    const auto until = std::chrono::steady_clock::now() + kWatchTime;
    while (serving_.load(std::memory_order_acquire) != ticket) {
      for (int i = 0; i < 64; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
      }
      if (std::chrono::steady_clock::now() >= until) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  std::thread::id owner_;
  int depth_ = 0;
  int waiting_ = 0;
  uint64_t next_ticket_ = 0;
  std::atomic<uint64_t> serving_{0};
};
