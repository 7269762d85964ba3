#pragma once
// A hostile server on 127.0.0.1 (plain or HTTPS) that answers every request
// with 200 and a body of `bytes` bytes (endless when 0) written a few bytes
// at a time with a pause between: enough to keep any time-out on silence
// from firing, and never done in time. It stops writing when the client goes
// away or the server is destroyed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "testsupport/LoopbackHttpServer.h"

namespace qvtest {

struct DripPlan {
  // Bytes written per pause; a large step makes a fast, endless answer.
  size_t step = 1;
  std::chrono::milliseconds pause{20};
  // The whole body; 0 for no end.
  size_t bytes = 0;
  std::string content_type = "text/x-json";
};

class DrippingServer {
 public:
  explicit DrippingServer(DripPlan plan);
  DrippingServer(DripPlan plan, const TlsMaterial& tls);
  ~DrippingServer();

  int Port() const { return server_->Port(); }
  // Requests whose answer has begun.
  int Started() const { return started_.load(); }
  // Body bytes the server managed to write, over all requests.
  size_t Written() const { return written_.load(); }

 private:
  void Start();

  DripPlan plan_;
  std::unique_ptr<LoopbackHttpServer> server_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> started_{0};
  std::atomic<size_t> written_{0};
};

}  // namespace qvtest
