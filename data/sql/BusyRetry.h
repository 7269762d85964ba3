#pragma once
// The access layer's one retry loop for SQLITE_BUSY answers (internal).
#include <sqlite3.h>

#include <thread>

#include "data/sql/SQLBusyPolicy.h"
#include "foundation/log/Logger.h"

namespace sqlaccess {

// Runs `attempt` until it answers something other than SQLITE_BUSY or the
// policy's retries are used up; returns the last answer. Before each wait it
// logs "<busy_prefix>Waiting for <ms>ms..." at debug level, when a prefix is
// given.
template <class Attempt>
int RetryWhileBusy(const SQLBusyPolicy& policy, const char* busy_prefix, Attempt attempt) {
  for (int retries = 0;; ++retries) {
    int rc = attempt();
    if (rc != SQLITE_BUSY || retries >= policy.max_retries) return rc;
    if (busy_prefix) {
      GetLogger()->Debug("%sWaiting for %lldms...", busy_prefix,
                         static_cast<long long>(policy.wait.count()));
    }
    std::this_thread::sleep_for(policy.wait);
  }
}

}  // namespace sqlaccess
