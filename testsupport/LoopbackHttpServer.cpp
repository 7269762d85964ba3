/*
 * Owns a plain or TLS server behind one base pointer and runs its blocking listen loop on a
 * separate thread. Start binds on the calling thread, so the port is known before that thread
 * exists.
 */
#include "testsupport/LoopbackHttpServer.h"

#include <stdexcept>

#include "testsupport/PrivateWorld.h"

namespace qvtest {

LoopbackHttpServer::LoopbackHttpServer() : server_(std::make_unique<httplib::Server>()) {}

LoopbackHttpServer::LoopbackHttpServer(const TlsMaterial& tls) {
  auto server =
      std::make_unique<httplib::SSLServer>(tls.server_certificate.c_str(), tls.server_key.c_str());
  if (!server->is_valid()) throw std::runtime_error("HTTPS server: certificate or key refused");
  server_ = std::move(server);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Without a successful bind there is no thread to end. Otherwise stop makes the listen loop
  // return, which lets the join finish.
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

void LoopbackHttpServer::Start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("HTTP server: bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waiting for the running state means requests can be sent as soon as Start returns.
  if (!WaitFor([this] { return server_->is_running(); })) {
    throw std::runtime_error("HTTP server: did not start");
  }
}

}  // namespace qvtest
