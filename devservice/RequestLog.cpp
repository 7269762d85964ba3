/*
 * Numbers and stores request entries under a mutex, dropping the oldest past the capacity, and
 * hands out copies.
 */
#include "devservice/RequestLog.h"

namespace devservice {

void RequestLog::Add(LogEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entry.seq = nextSeq_++;
  entries_.push_back(std::move(entry));
  while (entries_.size() > capacity_)
    entries_.pop_front();
}

std::vector<LogEntry> RequestLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::vector<LogEntry>(entries_.begin(), entries_.end());
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // nextSeq_ runs on, so sequence numbers are not reused after a clear.
  entries_.clear();
}

}  // namespace devservice
