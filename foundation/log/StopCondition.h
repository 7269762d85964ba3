#pragma once
// CStopEvent is a manual-reset event that is set once and never reset; every
// CStopCondition::WaitOrStop that waits on it wakes when it is set.
//
// CStopCondition is a condition variable used with a caller's mutex whose
// WaitOrStop also ends when a stop event is set. Notifications reach only
// threads that are already waiting, as with any condition variable: a
// notification with no waiter is lost, so callers test their predicate under
// the mutex before waiting.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/types.h"

class CStopCondition;

class CStopEvent {
 public:
  CStopEvent() = default;
  CStopEvent(const CStopEvent&) = delete;
  CStopEvent& operator=(const CStopEvent&) = delete;

  void Set();
  bool IsSet() const { return set_.load(std::memory_order_acquire); }

 private:
  friend class CStopCondition;
  void Register(CStopCondition* condition);
  void Unregister(CStopCondition* condition);

  std::mutex mutex_;
  std::atomic<bool> set_{false};
  std::vector<CStopCondition*> waiters_;
};

class CStopCondition {
 public:
  static constexpr DWORD kInfinite = 0xFFFFFFFFu;
  static constexpr int kNotified = 0;
  static constexpr int kStopped = 1;
  static constexpr int kTimeout = 258;

  CStopCondition() = default;
  virtual ~CStopCondition() = default;
  CStopCondition(const CStopCondition&) = delete;
  CStopCondition& operator=(const CStopCondition&) = delete;

  void notify_one();
  void notify_all();
  // Releases the caller's lock while waiting and holds it again on return.
  void wait(std::unique_lock<std::mutex>& lock);

  // The caller holds `lock`. Returns kNotified (0) when notified, kStopped (1)
  // when `stop` is set, kTimeout (258) when `timeout_ms` passed; a notification
  // wins over a stop that is pending at the same time.
  int WaitOrStop(std::unique_lock<std::mutex>& lock, CStopEvent& stop, DWORD timeout_ms);

 private:
  friend class CStopEvent;
  void WakeForStop();

  // Lock order: the caller's mutex, then the stop event's, then this one.
  // A waiter never holds `mutex_` while it takes the caller's mutex.
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiters_ = 0;
  int pending_ = 0;  // notifications granted to waiters and not yet taken
};
