#pragma once
// What the session and REST tests share: the local service stand-in
// started in the test's world and trusted through "CAFile", policies
// pointed at it, and clients registered and started the way the data
// service starts them.
#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/LocalService.h"
#include "testsupport/TestTls.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/CSessionPolicy.h"
#include "webservice/tests/HttpTestSupport.h"

namespace wstest {

class ServiceTest : public LoopbackTest {
 protected:
  void SetUp() override {
    LoopbackTest::SetUp();
    qvtest::TrustCaFile(service.CaFile());
  }

  // A policy whose endpoints name the stand-in; before a session exists the
  // plain endpoint is the stand-in's TLS port as well.
  std::shared_ptr<CSessionPolicy> NewPolicy() const {
    auto policy = std::make_shared<CSessionPolicy>();
    policy->user_agent = "Quorvale Player test";
    policy->secure_host = service.Host();
    policy->secure_port = service.TlsPort();
    policy->host = service.Host();
    policy->port = service.TlsPort();
    policy->timeout_ms = 10000;
    policy->SetSleeperForTesting([](std::chrono::milliseconds) {});
    return policy;
  }

  // A new client registered and started as at the first start: register,
  // then client id, key and serial, then a session.
  std::shared_ptr<CSessionPolicy> NewClient() const {
    std::shared_ptr<CSessionPolicy> policy = NewPolicy();
    const DWORD id = policy->RegisterClient();
    const std::string key = policy->GetSecretKey();
    const std::string serial = policy->GetSerialNumber();
    policy->SetClientId(id);
    policy->SetSecretKey(key);
    if (!serial.empty()) policy->SetSerialNumber(serial);
    EXPECT_EQ(policy->EnsureSession(), CSessionPolicy::kSessionValid);
    return policy;
  }

  // An agent of the policy with its service open on the session's server.
  static std::unique_ptr<CSessionAgent> OpenAgent(std::shared_ptr<CSessionPolicy> policy,
                                                  bool secure = false) {
    auto agent = std::make_unique<CSessionAgent>(std::move(policy));
    agent->OpenService(secure);
    return agent;
  }

  // Entries of the stand-in's request log for one path.
  std::vector<devservice::LogEntry> Logged(const std::string& path) const {
    std::vector<devservice::LogEntry> found;
    for (const devservice::LogEntry& entry : service.RequestLog()) {
      if (entry.path == path) found.push_back(entry);
    }
    return found;
  }

  devservice::FaultRule Fault(const std::string& method,
                              const std::string& path,
                              int status,
                              int count = 1) const {
    devservice::FaultRule rule;
    rule.method = method;
    rule.pathPattern = path;
    rule.status = status;
    rule.count = count;
    return rule;
  }

  qvtest::LocalService service{world};
};

}  // namespace wstest
