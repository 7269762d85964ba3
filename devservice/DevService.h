#pragma once
// A local stand-in of the web service for tests and demonstrations. It
// speaks the client's protocol on two listeners of 127.0.0.1 (TLS and plain
// HTTP, same handlers, ephemeral ports), verifies every signed request as
// the service does, keeps its state in SQLite and queues notifications for
// the members of each loop. A third listener serves the admin interface
// (fault injection, request log, stored state), guarded by a token that is
// new at every start; the same calls are offered here in-process.
//
// It is not a product: it implements what the client sends and expects and
// nothing more. It never listens on anything but loopback. Start makes the
// process ignore SIGPIPE, so that a client vanishing mid-answer cannot end it.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devservice/FaultRules.h"
#include "devservice/RequestLog.h"

namespace devservice {

struct Options {
  // SQLite state file; empty keeps the state in memory.
  std::filesystem::path stateFile;
  // Where the generated authority certificate is written; empty puts it in
  // a private temporary folder that Stop removes.
  std::filesystem::path caFile;
  // A certificate and key (PEM) to use instead of generating them.
  std::filesystem::path certFile;
  std::filesystem::path keyFile;
  // Host names of the server list answer.
  std::vector<std::string> serverList = {"127.0.0.1"};
  // Largest request body accepted (images included).
  size_t maxBodyBytes = 8 * 1024 * 1024;
  // Largest JSON body accepted.
  size_t maxJsonBytes = 64 * 1024;
  // First serial number of new clients; random when not given.
  std::optional<uint32_t> firstSerial;
  // Seeds the sample loop at start unless the state holds it already.
  bool sampleLoop = false;
  // Serves the stand-in's support files and a version text naming
  // appVersion; without it both answer 404 until a test sets a file.
  bool supportFiles = false;
  std::string appVersion;
};

class DevService {
 public:
  explicit DevService(Options options = {});
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // Opens the state, makes the certificates and starts the listeners.
  [[nodiscard]] bool Start(std::string* error);
  // Stops the listeners; pending delays end at once. Safe to call twice.
  void Stop();

  static constexpr const char* kHost = "127.0.0.1";
  uint16_t TlsPort() const;
  uint16_t PlainPort() const;
  uint16_t AdminPort() const;
  const std::string& AdminToken() const;
  // The authority certificate that clients must trust (PEM).
  std::filesystem::path CaFile() const;

  int InjectFault(const FaultRule& rule);
  void ClearFaults();
  std::vector<FaultRule> PendingFaults() const;
  std::vector<LogEntry> RequestLog() const;
  void ClearRequestLog();
  // The stored state as JSON: clients (never their keys), loops with
  // members, frames and comments, invitations and abuse reports; only one
  // client's part when given.
  std::string StateJson(std::optional<uint32_t> client = std::nullopt) const;
  // Moves the client's session to a new generation, so that its next request
  // is refused with 400 until it fetches the server list again.
  bool ExpireSession(uint32_t client);
  // Makes the client a member of the loop as a web page would; it learns of
  // the membership by notification.
  bool SubscribeFromWeb(uint32_t client, uint32_t loop);

  // The sample loop's ticket, for a client to join it with; nullopt while
  // the state holds no sample loop.
  std::optional<std::string> SampleTicket() const;
  // Seeds the sample loop into a running service (as Options::sampleLoop
  // does at start) and answers its ticket.
  std::string SeedSampleLoop();

  // Replaces a support file ("menus.xml", "welcome/welcome.htm") or the
  // version text (nullopt: not served) while the service runs.
  void SetSupportFile(const std::string& name, std::string body);
  void RemoveSupportFile(const std::string& name);
  void SetVersionText(std::optional<std::string> text);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace devservice
