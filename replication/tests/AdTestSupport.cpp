#include "replication/tests/AdTestSupport.h"

#include "devservice/AdImages.h"

namespace adtest {

qvtest::ScriptedReply HeldAdServer::Answer(const qvtest::ScriptedRequest& request) {
  const std::string base = "http://127.0.0.1:" + std::to_string(port_.load());
  if (request.target.rfind("/xserver/", 0) == 0) {
    const std::string n = std::to_string(++ad_requests_);
    gate_.Wait();
    return {qvtest::ScriptedServer::Answer(
        "302 Found", "",
        {"Location: " + base + "/img/" + n + ".jpg", "x-qv-caption: Held " + n,
         "x-qv-clickurl: " + base + "/click/" + n})};
  }
  return {qvtest::ScriptedServer::Answer("200 OK", devservice::MakeJpeg(7, 16, 12),
                                         {"Content-Type: image/jpeg"})};
}

}  // namespace adtest
