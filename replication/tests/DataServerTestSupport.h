#pragma once
// What the tests of the data service's start and stop share: the facade
// made on the service stand-in in the test's world, its data folder, the
// whole log of a session, and the registrations the stand-in saw.
#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/tests/ReplicationTestSupport.h"

namespace rtest {

class DataServerWorldTest : public ServiceWorldTest {
 protected:
  void TearDown() override {
    CDataServer::DestroyInstance();
    ServiceWorldTest::TearDown();
  }

  CDataServer* Server() {
    CDataServer* server = CDataServer::Instance();
    server->SetReplicationTimings(waits.Timings());
    return server;
  }

  std::filesystem::path DataFolder() const { return world.DataHome() / "Quorvale"; }
  // The whole log of the data service: shutting down stops the logger, which
  // copies every line it wrote aside.
  std::string FinalLog() const {
    CDataServer::DestroyInstance();
    return qvtest::ReadFile(DataFolder() / "Logs/server_copy.log");
  }

  size_t Registrations() const { return Logged("POST", "/clients/registrations").size(); }

  static DWORD UserDword(const char* name) {
    RegKey user;
    user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS);
    return user.ReadDword(name, 0);
  }

  RecordedWaits waits;
};

}  // namespace rtest
