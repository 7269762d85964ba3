#pragma once
// The waits of the replication engine as data, and the one function that
// waits, so that a test can record the waits instead of sleeping through
// them. Defaults are the engine's; the notification waits come from the
// settings ("__Timeout__", "NotificationInterval") and are not here.
#include <functional>

#include "platform/types.h"

class CStopEvent;

struct ReplicationTimings {
  // After a transport failure, and after a busy answer without Retry-After.
  DWORD retryWaitMs = 15000;
  // Repeated transport failures of one request double the wait up to this.
  DWORD retryWaitMaxMs = 120000;
  // After a generation error (400).
  DWORD generationRetryWaitMs = 1000;
  // Between session renewals, and after a session request got no answer
  // (doubling up to retryWaitMaxMs while it gets none).
  DWORD sessionRetryWaitMs = 1000;
  // After the service asked to come back later for a session.
  DWORD sessionBusyWaitMs = 45000;
  // Before the thread ends on a refused session.
  DWORD sessionRefusedPauseMs = 2000;
  // After each notification and each notification job, so that a large
  // batch leaves the user's work responsive.
  DWORD notificationPaceMs = 100;
  // Without a pace, consecutive notification jobs share one write
  // transaction; a transaction takes no further job once it has run this
  // long, so the database lock is never held much longer than twice this.
  DWORD notificationBatchMs = 10;
  // Renewals a synchronous service call tries before it gives up.
  int remoteRenewalAttempts = 5;

  // Waits `milliseconds` or until `stop` is set; true when stopped. Null
  // waits for real.
  std::function<bool(CStopEvent& stop, DWORD milliseconds)> wait;

  // Calls `wait`, or waits for real.
  bool Wait(CStopEvent& stop, DWORD milliseconds) const;
  // The wait after the n-th transport failure in a row (n from 1).
  DWORD TransportWait(DWORD base, int failures) const;
};
