#pragma once
// A bare HTTP/1.1 server on 127.0.0.1 whose answers are scripted byte for
// byte, for what a regular server will not do: odd status lines, bodies
// without a length, answers cut short, connections dropped or left silent.
// It records every request as it arrived (head and body) and counts the
// connections it accepted. One thread serves all connections; it is started
// by the constructor and joined by the destructor.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvtest {

struct ScriptedRequest {
  std::string method;
  std::string target;
  std::string version;
  // In the order received, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Request line and headers exactly as received, up to the empty line.
  std::string head;
  int connection = 0;

  // The first header of that name (any letter case); empty when missing.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct ScriptedReply {
  // Written as they are; nothing is added.
  std::string bytes;
  // Close the connection after writing (with no bytes: drop it unanswered).
  bool close = false;
  // Neither answer nor close: the client waits until it gives up.
  bool silent = false;
};

class ScriptedServer {
 public:
  using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;

  explicit ScriptedServer(Handler handler);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  std::vector<ScriptedRequest> Requests() const;
  int Connections() const;

  // "HTTP/1.1 <status>\r\n" + headers + "Content-Length" + body.
  static std::string Answer(const std::string& status,
                            const std::string& body,
                            const std::vector<std::string>& headers = {});

 private:
  void Run();

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<ScriptedRequest> requests_;
  int connections_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 that accepts connections in the kernel's backlog and
// never reads or answers: a client's request there waits until it times out.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 with nothing listening on it, held for the rest of
// the process so that no other socket takes it.
int ClosedPort();

}  // namespace qvtest
