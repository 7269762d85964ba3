#pragma once
// How long the calls to the player wait, and the pause before the one retry
// of a start that ended at once (automation/ActivatingProxy.h).
#include <chrono>
#include <functional>
#include <limits>

namespace automation {

struct ActivationPolicy {
  int first_call_ms = 60000;
  int modal_ms = std::numeric_limits<int>::max();  // no time limit
  int plain_ms = -1;                               // the bus's default
  std::chrono::milliseconds retry_pause{500};
  // How the pause before the retry is waited; a plain sleep when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

}  // namespace automation
