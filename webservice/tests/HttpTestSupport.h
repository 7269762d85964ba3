#pragma once
// Shared pieces of the web-service tests: a private world without proxy
// settings (so nothing leaves loopback) and a whole-exchange helper.
#include <memory>
#include <string>

#include "testsupport/PrivateWorld.h"
#include "webservice/http/CHttpServiceConfig.h"
#include "webservice/http/IHttpRequest.h"
#include "webservice/http/IHttpResponse.h"
#include "webservice/http/IHttpService.h"

namespace wstest {

class LoopbackTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"}) {
      world.SetEnv(name, std::nullopt);
    }
  }

  // Settings for a service on 127.0.0.1 at `port`, plain and secure alike.
  static CHttpServiceConfig Loopback(int port) {
    CHttpServiceConfig config;
    config.user_agent = "Quorvale Player 1.0";
    config.host = "127.0.0.1";
    config.secure_host = "127.0.0.1";
    config.port = static_cast<WORD>(port);
    config.secure_port = static_cast<WORD>(port);
    return config;
  }

  // The whole body of a response, read in small pieces.
  static std::string ReadAll(IHttpResponse& response) {
    std::string body;
    char buffer[100];
    for (DWORD n; (n = response.Read(buffer, sizeof(buffer))) > 0;)
      body.append(buffer, n);
    return body;
  }
};

}  // namespace wstest
