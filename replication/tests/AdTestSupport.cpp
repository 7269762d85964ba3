/*
 * A TLS server that holds each ad request at a gate, then redirects it to an image on itself, so
 * tests can act mid-fetch.
 */
#include "replication/tests/AdTestSupport.h"

#include "devservice/AdImages.h"

namespace adtest {

HeldAdServer::HeldAdServer(const std::filesystem::path& folder,
                           const std::filesystem::path& service_ca)
    : bundle_(folder / "bundle.pem"), tls_(qvtest::MakeTlsMaterial(folder)), server_(tls_) {
  // Both CA certificates go in one file, so a client trusting it accepts the service and this
  // server alike.
  qvtest::WriteFile(bundle_, qvtest::ReadFile(service_ca) + qvtest::ReadFile(tls_.ca_certificate));
  server_.Server().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
    Answer(request, response);
  });
  server_.Start();
}

void HeldAdServer::Answer(const httplib::Request& request, httplib::Response& response) {
  const std::string base = "https://127.0.0.1:" + std::to_string(server_.Port());
  if (request.path.rfind("/xserver/", 0) == 0) {
    // Counted before the wait, so held requests are included; the second gets "Held 2" and
    // /img/2.jpg.
    const std::string n = std::to_string(++ad_requests_);
    gate_.Wait();
    response.status = 302;
    response.set_header("Location", base + "/img/" + n + ".jpg");
    response.set_header("x-qv-caption", "Held " + n);
    response.set_header("x-qv-clickurl", base + "/click/" + n);
    return;
  }
  // Other paths, such as /img/2.jpg, are answered ungated and uncounted.
  response.set_content(devservice::MakeJpeg(7, 16, 12), "image/jpeg");
}

}  // namespace adtest
