#pragma once
// The local web-service stand-in started in-process inside a test's private
// world: its state file and the certificate authority that clients must
// trust live under the world's root. Starts at construction (throws when it
// cannot) and stops with the object.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "devservice/DevService.h"
#include "testsupport/PrivateWorld.h"

namespace qvtest {

class LocalService {
 public:
  explicit LocalService(const PrivateWorld& world, devservice::Options options = {});
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  std::string Host() const { return devservice::DevService::kHost; }
  uint16_t TlsPort() const { return service_.TlsPort(); }
  uint16_t PlainPort() const { return service_.PlainPort(); }
  uint16_t AdminPort() const { return service_.AdminPort(); }
  std::filesystem::path CaFile() const { return service_.CaFile(); }
  std::string AdminToken() const { return service_.AdminToken(); }
  // "https://127.0.0.1:<port>" and "http://127.0.0.1:<port>".
  std::string TlsBase() const;
  std::string PlainBase() const;

  // Answers requests matching method ("*" for any) and path glob with a
  // status, count times; returns the rule's id.
  int InjectFault(const std::string& method,
                  const std::string& pathPattern,
                  int status,
                  int count = 1,
                  const std::string& reason = "");
  int InjectFault(const devservice::FaultRule& rule) { return service_.InjectFault(rule); }
  void ClearFaults() { service_.ClearFaults(); }
  std::vector<devservice::LogEntry> RequestLog() const { return service_.RequestLog(); }
  // The stored state as JSON text (one client's part when given).
  std::string State(std::optional<uint32_t> client = std::nullopt) const {
    return service_.StateJson(client);
  }

  // The sample loop's ticket (Options::sampleLoop, or SeedSampleLoop).
  std::optional<std::string> SampleTicket() const { return service_.SampleTicket(); }

  devservice::DevService& Service() { return service_; }

 private:
  static devservice::Options WithWorld(const PrivateWorld& world, devservice::Options options);
  devservice::DevService service_;
};

}  // namespace qvtest
