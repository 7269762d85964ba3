#pragma once
// What every benchmark against the service stand-in sets up first.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "devservice/DevService.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/inet/ConnectedState.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TestTls.h"

namespace bench {

inline void Require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(what);
}

// Starts the stand-in (state in memory: its own disk writes would weigh on
// both sides alike and only blur the difference) and points the private
// world's settings at it, over TLS it trusts and with no proxy.
inline std::unique_ptr<devservice::DevService> StartStandIn(qvtest::PrivateWorld& world,
                                                           bool supportFiles = false) {
  devservice::Options options;
  options.caFile = world.Root() / "ca.pem";
  options.supportFiles = supportFiles;
  auto service = std::make_unique<devservice::DevService>(options);
  std::string error;
  Require(service->Start(&error), "service");
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
    world.SetEnv(name, std::nullopt);
  qvtest::TrustCaFile(service->CaFile());
  RegKey machine;
  Require(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true), "registry");
  machine.WriteString("SiteHost", devservice::DevService::kHost);
  machine.WriteDword("SitePort", service->TlsPort());
  platform::ForceConnectedStateForTesting(true);
  return service;
}

}  // namespace bench
