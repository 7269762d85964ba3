/*
 * Sits out the replication engine's pauses, cut short by a stop event, and works out how they grow
 * as failures repeat.
 */
#include "replication/manager/ReplicationTimings.h"

#include <algorithm>
#include <mutex>

#include "foundation/log/StopCondition.h"

bool ReplicationTimings::Wait(CStopEvent& stop, DWORD milliseconds) const {
  if (wait) return wait(stop, milliseconds);
  // Even a wait of nothing would cost a trip through the kernel.
  if (stop.IsSet() || milliseconds == 0) return stop.IsSet();
  std::mutex mutex;
  CStopCondition condition;
  std::unique_lock<std::mutex> lock(mutex);
  return condition.WaitOrStop(lock, stop, milliseconds) == CStopCondition::kStopped;
}

DWORD ReplicationTimings::TransportWait(DWORD base, int failures) const {
  const DWORD cap = std::max(retryWaitMaxMs, base);
  DWORD result = std::max<DWORD>(base, 1);
  for (int i = 1; i < failures && result < cap; ++i) {
    // Comparing with half the cap keeps the doubling from overflowing; by default 15000 becomes
    // 30000, 60000, then 120000 at the fourth failure.
    result = result > cap / 2 ? cap : result * 2;
  }
  return std::min(result, cap);
}
