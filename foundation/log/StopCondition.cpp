/*
 * Lets a thread sleep on a caller's mutex until it is notified, a stop event is set or its time is
 * up. Notifiers grant wake-ups by raising pending_, and a notified waiter leaves by taking one, so
 * pending_ stays at or below waiters_. WaitOrStop also enters the condition in the event's list,
 * through which Set wakes it.
 */
#include "foundation/log/StopCondition.h"

#include <algorithm>
#include <chrono>

void CStopEvent::Set() {
  std::lock_guard<std::mutex> guard(mutex_);
  set_.store(true, std::memory_order_release);
  for (CStopCondition* condition : waiters_)
    condition->WakeForStop();
}

void CStopEvent::Register(CStopCondition* condition) {
  std::lock_guard<std::mutex> guard(mutex_);
  waiters_.push_back(condition);
}

void CStopEvent::Unregister(CStopCondition* condition) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = std::find(waiters_.begin(), waiters_.end(), condition);
  if (it != waiters_.end()) waiters_.erase(it);
}

// The waiters are woken after the lock is let go, so that they do not wake
// only to wait for it.
void CStopCondition::notify_one() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // With no waiter 0 >= 0 holds and the notification is lost; with two waiters and one grant
    // open, a second grant is added.
    if (pending_ >= waiters_) return;
    ++pending_;
  }
  cv_.notify_all();
}

void CStopCondition::notify_all() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiters_ == 0) return;
    pending_ = waiters_;
  }
  cv_.notify_all();
}

void CStopCondition::WakeForStop() {
  // Holding the mutex keeps this wake-up from falling between a waiter's look at the event and its
  // sleep, where it would be missed.
  std::lock_guard<std::mutex> guard(mutex_);
  cv_.notify_all();
}

void CStopCondition::wait(std::unique_lock<std::mutex>& lock) {
  std::unique_lock<std::mutex> inner(mutex_);
  ++waiters_;
  // Let go after this waiter is counted, so a notifier that takes the caller's mutex next finds
  // it.
  lock.unlock();
  cv_.wait(inner, [this] { return pending_ > 0; });
  --pending_;
  --waiters_;
  inner.unlock();
  lock.lock();
}

int CStopCondition::WaitOrStop(std::unique_lock<std::mutex>& lock,
                               CStopEvent& stop,
                               DWORD timeout_ms) {
  // Registered before the first look at the event, so a Set that comes later
  // always finds this waiter.
  stop.Register(this);
  int result = kTimeout;
  {
    std::unique_lock<std::mutex> inner(mutex_);
    ++waiters_;
    lock.unlock();
    auto ready = [&] {
      if (pending_ > 0) {
        --pending_;
        result = kNotified;
        return true;
      }
      if (stop.IsSet()) {
        result = kStopped;
        return true;
      }
      return false;
    };
    if (timeout_ms == kInfinite) {
      cv_.wait(inner, ready);
    } else {
      cv_.wait_for(inner, std::chrono::milliseconds(timeout_ms), ready);
    }
    --waiters_;
    pending_ = std::min(pending_, waiters_);
  }
  lock.lock();
  stop.Unregister(this);
  return result;
}
