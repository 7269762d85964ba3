#pragma once
// A real HTTP or HTTPS server (cpp-httplib) on 127.0.0.1 with an ephemeral
// port, serving on its own thread from Start until the object is destroyed.
// Handlers are registered on Server() before Start.
#include <httplib.h>
// The resolver header httplib pulls in defines DELETE, which is the name of
// an access right in platform/registry/Registry.h.
#undef DELETE

#include <memory>
#include <thread>

#include "testsupport/TestTls.h"

namespace qvtest {

class LoopbackHttpServer {
 public:
  // Plain HTTP.
  LoopbackHttpServer();
  // HTTPS with the server certificate and key of `tls`.
  explicit LoopbackHttpServer(const TlsMaterial& tls);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  httplib::Server& Server() { return *server_; }
  // Binds, starts serving and returns once the server accepts requests.
  void Start();
  int Port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace qvtest
