/*
 * Keeps timers in a mutex-guarded map that one detached thread scans for the earliest due time,
 * sleeping on a condition variable until then. Start and Stop change the map and wake that thread,
 * so it picks its deadline again. The timeSetEvent family and StartTimer/StopTimer share the one
 * instance, and so one series of ids.
 */
#include "platform/threading/MultimediaTimer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

class TimerThread {
 public:
  static TimerThread& Instance() {
    // Lives for the whole process, like the system's timer thread: a
    // callback may still be running while the process exits.
    static TimerThread* instance = [] {
      auto* timers = new TimerThread;
      std::thread([timers] { timers->Run(); }).detach();
      return timers;
    }();
    return *instance;
  }

  UINT Start(uint32_t delay_ms, uint32_t period_ms, std::function<void(UINT)> callback) {
    std::lock_guard<std::mutex> lock(mu_);
    UINT id = next_id_++;
    // 0 means failure to callers, so the counter skips it on wrapping: after 4294967295 comes 1.
    if (next_id_ == 0) next_id_ = 1;
    timers_[id] = Timer{Clock::now() + std::chrono::milliseconds(delay_ms),
                        std::chrono::milliseconds(period_ms), std::move(callback)};
    cv_.notify_one();
    return id;
  }

  bool Stop(UINT id) {
    std::lock_guard<std::mutex> lock(mu_);
    bool found = timers_.erase(id) > 0;
    cv_.notify_one();
    return found;
  }

 private:
  struct Timer {
    Clock::time_point due;
    Clock::duration period;  // zero for a one-shot timer
    std::function<void(UINT)> callback;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (timers_.empty()) {
        // A wakeup proves nothing by itself: the loop looks at the map again, so a spurious one is
        // harmless.
        cv_.wait(lock);
        continue;
      }
      auto next = timers_.begin();
      for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // Strictly earlier, so of two timers due at the same instant the lower id runs first.
        if (it->second.due < next->second.due) next = it;
      }
      auto now = Clock::now();
      if (next->second.due > now) {
        // A copy: the timer may be stopped, and its entry freed, while this
        // thread waits.
        const Clock::time_point due = next->second.due;
        cv_.wait_until(lock, due);
        continue;
      }
      UINT id = next->first;
      std::function<void(UINT)> callback;
      if (next->second.period == Clock::duration::zero()) {
        callback = std::move(next->second.callback);
        // Gone before its callback runs, so stopping a one-shot from then on finds nothing and
        // returns false.
        timers_.erase(next);
      } else {
        // Copied, because the entry may be erased by Stop while the callback runs.
        callback = next->second.callback;
        // Beats missed while the thread was busy are skipped, not replayed.
        next->second.due += next->second.period;
        // With period 10 and due 100, a run at 105 gives 110; a run at 135 finds 110 already past
        // and gives 145.
        if (next->second.due <= now) next->second.due = now + next->second.period;
      }
      // A callback may start or stop timers, which takes mu_; holding it here would deadlock.
      lock.unlock();
      callback(id);
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<UINT, Timer> timers_;
  UINT next_id_ = 1;
};

}  // namespace

UINT StartTimer(uint32_t delay_ms, uint32_t period_ms, std::function<void()> callback) {
  if (!callback) return 0;
  return TimerThread::Instance().Start(delay_ms, period_ms,
                                       [callback = std::move(callback)](UINT) { callback(); });
}

bool StopTimer(UINT id) {
  return id != 0 && TimerThread::Instance().Stop(id);
}

}  // namespace platform

UINT timeSetEvent(UINT delay, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  bool periodic = (flags & TIME_PERIODIC) != 0;
  // Period 0 marks a one-shot in the map, so a periodic timer with delay 0 would fire just once.
  if (!callback || (periodic && delay == 0)) return 0;
  return platform::TimerThread::Instance().Start(
      delay, periodic ? delay : 0, [callback, user](UINT id) { callback(id, 0, user, 0, 0); });
}

UINT timeKillEvent(UINT timerId) {
  return platform::StopTimer(timerId) ? TIMERR_NOERROR : MMSYSERR_INVALPARAM;
}

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period) {
  return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
  return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR;
}
