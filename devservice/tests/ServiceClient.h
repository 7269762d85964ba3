#pragma once
// A plain libcurl client for the stand-in's own tests: it registers, fetches
// the server list and signs its requests with its own HMAC code, so the
// service's verification is checked against an independent signer.
#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/LocalService.h"

namespace devtest {

struct HttpResult {
  CURLcode curl = CURLE_OK;
  long status = 0;
  std::string body;
  // Header names in lower case.
  std::map<std::string, std::string> headers;

  std::string Header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? "" : it->second;
  }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class Http {
 public:
  explicit Http(const qvtest::LocalService& service);
  ~Http();
  Http(const Http&) = delete;
  Http& operator=(const Http&) = delete;

  // Sends one request to the TLS or plain listener (or the admin one).
  HttpResult Send(const std::string& method,
                  const std::string& url,
                  const std::string& body,
                  const HeaderList& headers);
  std::string Url(bool tls, const std::string& path) const;
  std::string AdminUrl(const std::string& path) const;
  // A new connection for every request, so that libcurl never resends a
  // request whose reused connection the service dropped.
  void SetFreshConnections(bool fresh) { fresh_ = fresh; }

 private:
  const qvtest::LocalService& service_;
  CURL* curl_;
  bool fresh_ = false;
};

// HMAC-SHA1 over the serial (little-endian) and the path, base64, first 20
// characters.
std::string TestDigest(const std::string& key, uint32_t serial, const std::string& uri);

class ServiceClient {
 public:
  explicit ServiceClient(const qvtest::LocalService& service) : http_(service) {}

  // POST /clients/registrations over TLS; fills id, key and serial.
  HttpResult Register();
  // GET the server list over TLS; takes its serial, key and generation.
  HttpResult OpenSession();
  // Registers and opens a session; the test fails when either does not.
  void Join();

  // A signed request with the next serial; the serial advances as the
  // client's does, whatever the answer.
  HttpResult Signed(const std::string& method,
                    const std::string& path,
                    const std::string& body = "",
                    HeaderList headers = {},
                    bool tls = false,
                    bool withGeneration = true);
  HttpResult SignedJson(const std::string& method,
                        const std::string& path,
                        const std::string& json) {
    return Signed(method, path, json, {{"Content-type", "text/x-json"}});
  }

  std::string Path(const std::string& rest) const;
  Http& http() { return http_; }

  uint32_t id = 0;
  std::string key;  // the 20 key bytes
  uint32_t serial = 0;
  std::string generation;

 private:
  Http http_;
};

// Helpers over the answers.
uint32_t JsonId(const std::string& body);
std::string JsonText(const std::string& body, const char* key);
// The member id of a client in a loop, read from the admin state.
uint32_t MemberIdOf(const std::string& state, uint32_t loop, uint32_t client);
std::string FrameUpload(const std::string& frameJson,
                        const std::string& jpeg,
                        const std::string& boundary = "imaboundary");
std::string UploadType(const std::string& boundary = "imaboundary");

}  // namespace devtest
