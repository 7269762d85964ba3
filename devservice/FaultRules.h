#pragma once
// Injected faults: each rule answers requests whose method and path match
// with a given status (or a delay, or a dropped connection) for a number of
// requests, then is spent. Rules are tried in the order they were added and
// at most one applies to a request. Safe for concurrent use.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

struct FaultRule {
  // "GET", "POST", ... or "*" for any method.
  std::string method = "*";
  // Glob over the request path; '*' matches any run of characters, '/'
  // included.
  std::string pathPattern = "*";
  // Status to answer with; 0 answers normally (after the delay).
  int status = 0;
  // How many matching requests the rule applies to.
  int count = 1;
  // Seconds for a Retry-After header.
  std::optional<int> retryAfter;
  // With a reason, the answer carries the JSON error body {"code","reason",
  // "detail"}; with a body, that text is sent as it is instead.
  std::string reason;
  std::string detail;
  int code = 1000;
  std::optional<std::string> body;
  // Wait before answering (bounded to 30 s).
  int delayMs = 0;
  // Close the connection without answering.
  bool drop = false;
  // Answer `status` (200 when 0) with a body that never ends: one byte
  // every dripMs until the client goes away or the service stops.
  int dripMs = 0;

  // Filled by the service.
  int id = 0;
};

bool GlobMatch(const std::string& pattern, const std::string& text);

class FaultRules {
 public:
  // Returns the rule's id.
  int Add(FaultRule rule);
  void Clear();
  // Rules with uses left.
  std::vector<FaultRule> Pending() const;
  // Takes one use of the first rule that matches; nullopt when none does.
  std::optional<FaultRule> Take(const std::string& method, const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  int nextId_ = 1;
};

}  // namespace devservice
