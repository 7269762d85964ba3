/*
 * Holds the list of injected faults and picks the one that answers a request. Add clamps a rule's
 * numbers and appends it; Take scans in that order and spends one use of the first rule whose
 * method and path both match. Each access to the list holds mutex_, and callers get copies.
 */
#include "devservice/FaultRules.h"

#include <algorithm>

namespace devservice {

bool GlobMatch(const std::string& pattern, const std::string& text) {
  // Iterative matcher with one backtrack point: linear in practice and never
  // recursive, whatever the pattern.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      // The last star absorbs one more character and matching resumes after it: "*b" against "ab"
      // fails at 'a', then mark becomes 1 and 'b' matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

int FaultRules::Add(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rule.id = nextId_++;
  rule.count = std::max(rule.count, 1);
  rule.delayMs = std::clamp(rule.delayMs, 0, 30000);
  rules_.push_back(rule);
  return rule.id;
}

void FaultRules::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
}

std::vector<FaultRule> FaultRules::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rules_;
}

std::optional<FaultRule> FaultRules::Take(const std::string& method, const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->method != "*" && it->method != method) continue;
    if (!GlobMatch(it->pathPattern, path)) continue;
    // Copied before the count drops, since the erase below would invalidate the iterator.
    FaultRule taken = *it;
    if (--it->count <= 0) rules_.erase(it);
    return taken;
  }
  return std::nullopt;
}

}  // namespace devservice
