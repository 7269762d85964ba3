#pragma once
// How the access layer treats an SQLITE_BUSY answer: wait, then try again,
// at most `max_retries` times; after that the operation fails with
// SQLException 5. Tests shorten both.
#include <chrono>

struct SQLBusyPolicy {
  int max_retries = 20;
  std::chrono::milliseconds wait{300};
};
