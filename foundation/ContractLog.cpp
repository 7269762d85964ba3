/*
 * Keeps the recorded calls in one process-wide list behind a mutex that recording, reading and
 * clearing all take.
 */
#include "foundation/ContractLog.h"

#include <mutex>

#include "foundation/log/Logger.h"

namespace qvtest {

namespace {
std::mutex g_contract_mu;
std::vector<std::string> g_contract_calls;
}  // namespace

void ContractLog::Record(const std::string& call) {
  GetLogger()->Info("Not available yet: %s", call.c_str());
  // Locked only after logging, so the logger never runs while the list is held.
  std::lock_guard<std::mutex> lock(g_contract_mu);
  g_contract_calls.push_back(call);
}

std::vector<std::string> ContractLog::Calls() {
  std::lock_guard<std::mutex> lock(g_contract_mu);
  // Copied while the lock is held, so later calls cannot change the caller's list.
  return g_contract_calls;
}

void ContractLog::Clear() {
  std::lock_guard<std::mutex> lock(g_contract_mu);
  g_contract_calls.clear();
}

}  // namespace qvtest
