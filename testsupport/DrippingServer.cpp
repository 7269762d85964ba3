/*
 * Answers GET, POST and PUT on every path with a chunked body that a provider callback produces
 * piece by piece, sleeping before each piece but the first. The settings are fixed at construction
 * and shared by all requests, while each request keeps its own count of bytes sent. The atomic
 * flag and counters connect the server's threads with the test's thread.
 */
#include "testsupport/DrippingServer.h"

#include <algorithm>
#include <thread>

namespace qvtest {

DrippingServer::DrippingServer(DripPlan plan)
    : plan_(std::move(plan)), server_(std::make_unique<LoopbackHttpServer>()) {
  Start();
}

DrippingServer::DrippingServer(DripPlan plan, const TlsMaterial& tls)
    : plan_(std::move(plan)), server_(std::make_unique<LoopbackHttpServer>(tls)) {
  Start();
}

DrippingServer::~DrippingServer() {
  // The flag comes first so that running providers give up at their next check. The server is then
  // destroyed here, not with the members, because its callbacks still use the flag and counters,
  // which are declared after it and would be gone before it.
  stopping_ = true;
  server_.reset();
}

void DrippingServer::Start() {
  auto handler = [this](const httplib::Request&, httplib::Response& res) {
    ++started_;
    // The provider runs after this handler has returned, so its count lives on the heap, shared by
    // the copies of the callback.
    auto sent = std::make_shared<size_t>(0);
    res.set_chunked_content_provider(plan_.content_type,
                                     [this, sent](size_t, httplib::DataSink& sink) {
                                       if (stopping_) return false;
                                       // A finished body is ended with done and true; returning
                                       // false instead aborts the answer.
                                       if (plan_.bytes != 0 && *sent >= plan_.bytes) {
                                         sink.done();
                                         return true;
                                       }
                                       // The pause is the hostile part: the client waits on it.
                                       if (*sent > 0) std::this_thread::sleep_for(plan_.pause);
                                       size_t count = plan_.step;
                                       // The last piece is cut to what remains: 20 bytes in steps
                                       // of 8 go out as 8, 8 and 4.
                                       if (plan_.bytes != 0)
                                         count = std::min(count, plan_.bytes - *sent);
                                       const std::string chunk(count, ' ');
                                       if (stopping_ || !sink.write(chunk.data(), chunk.size()))
                                         return false;
                                       *sent += count;
                                       written_ += count;
                                       return true;
                                     });
  };
  server_->Server().Get(".*", handler);
  server_->Server().Post(".*", handler);
  server_->Server().Put(".*", handler);
  server_->Start();
}

}  // namespace qvtest
