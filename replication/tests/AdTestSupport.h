#pragma once
// What the ad tests share: the data service started on the stand-in with
// the ad client pointed at an ad server, and an ad server of the test's own
// that holds each ad request until the test lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/TestTls.h"
#include "webservice/CAdImageFetcher.h"
#include "webservice/CAdManager.h"

namespace adtest {

struct Ad {
  std::string caption;
  std::string clickUrl;
  std::string imagePath;
  bool operator==(const Ad&) const = default;
};

class AdWorldTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    CAdManager::ResetTurnsForTesting();
    PointAdServerAt(service.TlsPort());
  }
  void TearDown() override {
    CAdImageFetcher::DestroyInstance();
    CDataServer::DestroyInstance();
    rtest::ServiceWorldTest::TearDown();
  }

  // Read by the ad client when the data service starts.
  static void PointAdServerAt(int port) {
    RegKey machine;
    ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.WriteString("AdServerHost", "127.0.0.1"));
    ASSERT_TRUE(machine.WriteDword("AdServerPort", static_cast<DWORD>(port)));
  }

  // The data service started and connected, so its cached ads are loaded.
  CDataServer* StartServer(bool offline = false) {
    CDataServer* server = CDataServer::Instance();
    server->SetReplicationTimings(waits.Timings());
    EXPECT_TRUE(server->Initialize(offline));
    DWORD connection = 0;
    EXPECT_TRUE(server->Connect(connection));
    return server;
  }

  // Ad requests the stand-in answered, in order.
  std::vector<std::string> AdRequestPaths() const {
    std::vector<std::string> paths;
    for (const devservice::LogEntry& entry : service.RequestLog()) {
      if (entry.path.rfind("/xserver/", 0) == 0) paths.push_back(entry.path);
    }
    return paths;
  }

  std::filesystem::path AdCache() const { return world.DataHome() / "Quorvale/AdCache"; }

  // What the stand-in's ad server gives for the n-th ad of a kind.
  Ad StandInAd(const std::string& kind, int n) const {
    const std::string name = kind + "_" + std::to_string(n);
    return {"Ad " + kind + " " + std::to_string(n), service.TlsBase() + "/adclick/" + name, ""};
  }

  rtest::RecordedWaits waits;
};

// An HTTPS ad server on 127.0.0.1 that holds every ad request until the
// test opens it, then redirects to an image it serves itself. The n-th ad
// is captioned "Held <n>". Its authority is trusted beside the stand-in's
// once Trust is called.
class HeldAdServer {
 public:
  HeldAdServer(const std::filesystem::path& folder, const std::filesystem::path& service_ca);
  ~HeldAdServer() { gate_.Open(); }

  int Port() const { return server_.Port(); }
  int AdRequests() const { return ad_requests_; }
  bool WaitForAdRequests(int count) const {
    return qvtest::WaitFor([&] { return ad_requests_ >= count; });
  }
  void Open() { gate_.Open(); }
  void Trust() const { qvtest::TrustCaFile(bundle_); }

 private:
  void Answer(const httplib::Request& request, httplib::Response& response);

  std::filesystem::path bundle_;
  qvtest::TlsMaterial tls_;
  std::atomic<int> ad_requests_{0};
  rtest::Gate gate_;
  // Last, so that it stops before what its handler uses goes away.
  qvtest::LoopbackHttpServer server_;
};

}  // namespace adtest
