#pragma once
// The ordered log of the requests the service answered, for tests to read.
// It holds the request line, the status and the signing headers, never a
// body (bodies may carry profiles, tickets or keys). Bounded: the oldest
// entries give way past the capacity.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace devservice {

struct LogEntry {
  uint64_t seq = 0;
  // "tls" or "plain".
  std::string listener;
  std::string method;
  std::string path;
  // 0 when the connection was dropped without an answer.
  int status = 0;
  // The client named by the path, 0 when none.
  uint32_t clientId = 0;
  std::string digest;      // X-QV-DIGEST
  std::string uri;         // X-QV-URI
  std::string generation;  // X-QV-GEN
  std::string version;     // X-QV-VERSION
  std::string focus;       // X-QV-Focus
  // The error reason of a refused request, empty otherwise.
  std::string reason;
  // The injected fault that answered, 0 when none.
  int faultId = 0;
  bool dropped = false;
  // A diagnosis for a refused signature (which serial the digest matches).
  std::string note;
};

class RequestLog {
 public:
  explicit RequestLog(size_t capacity = 10000) : capacity_(capacity) {}
  void Add(LogEntry entry);
  std::vector<LogEntry> Entries() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<LogEntry> entries_;
  uint64_t nextSeq_ = 1;
  size_t capacity_;
};

}  // namespace devservice
