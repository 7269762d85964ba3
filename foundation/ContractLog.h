#pragma once
// The calls that reached a class which is not built yet. Such a class keeps
// its real header and a body that records each call here (and logs it), so
// the callers' contract is tested now and still holds once the real body
// replaces it. It lives in the foundation because the waiting classes sit
// on every floor above it, and production code cannot see the test support.
#include <string>
#include <vector>

namespace qvtest {

class ContractLog {
 public:
  // `call` as "Class::Method(arg, arg)". Safe from any thread.
  static void Record(const std::string& call);
  // Every call recorded since the last Clear, in order.
  static std::vector<std::string> Calls();
  static void Clear();
};

}  // namespace qvtest
