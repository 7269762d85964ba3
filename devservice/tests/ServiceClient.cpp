/*
 * Sends HTTP requests to a local service through libcurl and signs them as a client would.
 * Register() obtains the id, key and first serial, OpenSession() replaces the serial and takes the
 * generation, and Signed() then uses these for each request and moves the serial on. That order
 * matters, since a digest needs the key and the current serial. Every request ends in Http::Send,
 * which reuses one curl handle and collects status, headers and body. The remaining functions read
 * values out of JSON answers and build the multipart body of a frame upload.
 */
#include "devservice/tests/ServiceClient.h"

#include <gtest/gtest.h>
#include <json-c/json.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdlib>

namespace devtest {

namespace {

// libcurl may deliver a body in several pieces, so each is appended. A return value other than the
// size given would abort the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Called once for each header line, whose data has no terminating null. A status line such as
// "HTTP/1.1 200 OK" has no colon and is skipped. "X-QV-SN: 1f\r\n" is stored as "x-qv-sn" with the
// value "1f"; when a name comes twice, the later value replaces the earlier.
size_t CollectHeader(char* data, size_t size, size_t count, void* out) {
  std::string line(data, size * count);
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
      value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * count;
}

}  // namespace

// Only a reference to the service is kept, so the service must outlive this object.
Http::Http(const qvtest::LocalService& service) : service_(service), curl_(curl_easy_init()) {}

Http::~Http() {
  curl_easy_cleanup(curl_);
}

std::string Http::Url(bool tls, const std::string& path) const {
  return (tls ? service_.TlsBase() : service_.PlainBase()) + path;
}

std::string Http::AdminUrl(const std::string& path) const {
  return "http://" + service_.Host() + ":" + std::to_string(service_.AdminPort()) + path;
}

HttpResult Http::Send(const std::string& method,
                      const std::string& url,
                      const std::string& body,
                      const HeaderList& headers) {
  HttpResult result;
  // Clears what the previous request set, such as NOBODY after a HEAD, but keeps open connections
  // for reuse.
  curl_easy_reset(curl_);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_CAINFO, service_.CaFile().c_str());
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate's name match the host in the URL.
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl_, CURLOPT_PROXY, "");
  if (fresh_) curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &result.headers);
  if (method == "HEAD") {
    // Sends HEAD and keeps libcurl from waiting for a body that will not come.
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  // POST and PUT set the fields even for an empty body, so that a length of 0 is sent.
  if (method == "POST" || method == "PUT" || !body.empty()) {
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    // libcurl does not copy the body, which lives until this call returns. The explicit size lets
    // it hold null bytes, as a JPEG does.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_slist* list = nullptr;
  // A name with nothing after the colon removes that header. Otherwise libcurl may announce a
  // larger body with "Expect: 100-continue" and wait for an answer before sending it.
  list = curl_slist_append(list, "Expect:");
  bool typed = false;
  for (const auto& [name, value] : headers) {
    // libcurl reads "Name:" as a removal, so a header with an empty value has to be written as
    // "Name;".
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
    typed = typed || strcasecmp(name.c_str(), "Content-type") == 0;
  }
  // libcurl would label a body form data; the client sends none or its own.
  if (!typed) list = curl_slist_append(list, "Content-Type:");
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
  result.curl = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &result.status);
  // libcurl uses the list without copying it, so it is freed only after the transfer.
  curl_slist_free_all(list);
  return result;
}

std::string TestDigest(const std::string& key, uint32_t serial, const std::string& uri) {
  std::string message;
  // The low byte goes first whatever the machine's own order: serial 0x01020304 becomes 04 03 02
  // 01.
  for (int i = 0; i < 4; ++i)
    message.push_back(static_cast<char>((serial >> (8 * i)) & 0xFF));
  message += uri;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  unsigned char text[64] = {};
  EVP_EncodeBlock(text, mac, static_cast<int>(length));
  // The 20 bytes of the SHA-1 MAC make 28 base64 characters; the first 20 kept here carry 15 of
  // those bytes.
  return std::string(reinterpret_cast<char*>(text), 20);
}

HttpResult ServiceClient::Register() {
  HttpResult result = http_.Send("POST", http_.Url(true, "/clients/registrations"), "", {});
  // Any other answer leaves id, key and serial as they were.
  if (result.status != 201) return result;
  std::string location = result.Header("location");
  // The id is the part after the last slash, so a location ending in "/17" gives 17. A missing
  // header gives 0.
  id =
      static_cast<uint32_t>(strtoul(location.substr(location.rfind('/') + 1).c_str(), nullptr, 10));
  std::string keyText = result.Header("x-qv-ms");
  unsigned char bytes[64] = {};
  // EVP_DecodeBlock counts padding as decoded bytes: 28 characters with one '=' give 21, and
  // dropping the last leaves the 20 key bytes.
  int decoded = EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(keyText.data()),
                                static_cast<int>(keyText.size()));
  key.assign(reinterpret_cast<char*>(bytes), decoded >= 1 ? decoded - 1 : 0);  // one '=' pad
  // The serial is sent in hexadecimal, so "1f" means 31.
  serial = static_cast<uint32_t>(strtoul(result.Header("x-qv-sn").c_str(), nullptr, 16));
  return result;
}

HttpResult ServiceClient::OpenSession() {
  // Goes over TLS and without a generation header, even when an earlier session left a generation
  // here.
  HttpResult result = Signed("GET", Path("/servers"), "", {}, true, false);
  if (result.status == 200) {
    // Replaces the serial that Signed() has just advanced; the next request starts from the
    // service's number.
    serial = static_cast<uint32_t>(strtoul(result.Header("x-qv-sn").c_str(), nullptr, 16));
    generation = result.Header("x-qv-gen");
  }
  return result;
}

void ServiceClient::Join() {
  HttpResult registration = Register();
  // ASSERT leaves only this function, and the calling test runs on, so a client that failed to
  // join shows up again in later checks.
  ASSERT_EQ(registration.status, 201) << registration.body;
  HttpResult session = OpenSession();
  ASSERT_EQ(session.status, 200) << session.body;
}

HttpResult ServiceClient::Signed(const std::string& method,
                                 const std::string& path,
                                 const std::string& body,
                                 HeaderList headers,
                                 bool tls,
                                 bool withGeneration) {
  // The digest covers the path without scheme and host, the same text that goes into X-QV-URI, and
  // uses the serial before it advances.
  headers.emplace_back("X-QV-DIGEST", TestDigest(key, serial, path));
  headers.emplace_back("X-QV-URI", path);
  if (withGeneration && !generation.empty()) headers.emplace_back("X-QV-GEN", generation);
  // Counting goes from 0xFFFFFFFE straight to 0, so 0xFFFFFFFF is skipped.
  serial = serial == 0xFFFFFFFEu ? 0u : serial + 1u;
  return http_.Send(method, http_.Url(tls, path), body, headers);
}

std::string ServiceClient::Path(const std::string& rest) const {
  return "/clients/" + std::to_string(id) + rest;
}

// Returns 0 when the text does not parse or has no "id".
uint32_t JsonId(const std::string& body) {
  json_object* value = json_tokener_parse(body.c_str());
  json_object* id = nullptr;
  uint32_t result = 0;
  if (value && json_object_object_get_ex(value, "id", &id)) {
    result = static_cast<uint32_t>(json_object_get_int64(id));
  }
  json_object_put(value);
  return result;
}

std::string JsonText(const std::string& body, const char* key) {
  json_object* value = json_tokener_parse(body.c_str());
  json_object* member = nullptr;
  std::string result;
  if (value && json_object_object_get_ex(value, key, &member)) {
    // The returned text belongs to the JSON object, so it is copied into result before the object
    // is released.
    result = json_object_get_string(member);
  }
  json_object_put(value);
  return result;
}

uint32_t MemberIdOf(const std::string& state, uint32_t loop, uint32_t client) {
  json_object* root = json_tokener_parse(state.c_str());
  uint32_t result = 0;
  json_object* loops = nullptr;
  if (root && json_object_object_get_ex(root, "loops", &loops)) {
    for (size_t i = 0; i < json_object_array_length(loops); ++i) {
      json_object* entry = json_object_array_get_idx(loops, i);
      json_object *id = nullptr, *members = nullptr;
      // Entries for other loops, or without a member list, are passed over. With no match at all
      // the result stays 0.
      if (!json_object_object_get_ex(entry, "id", &id) || json_object_get_int64(id) != loop ||
          !json_object_object_get_ex(entry, "members", &members)) {
        continue;
      }
      for (size_t j = 0; j < json_object_array_length(members); ++j) {
        json_object* m = json_object_array_get_idx(members, j);
        json_object *who = nullptr, *memberId = nullptr;
        json_object_object_get_ex(m, "client", &who);
        json_object_object_get_ex(m, "id", &memberId);
        if (json_object_get_int64(who) == client) {
          // The search does not stop here, so if the client were listed twice the last entry would
          // count.
          result = static_cast<uint32_t>(json_object_get_int64(memberId));
        }
      }
    }
  }
  json_object_put(root);
  return result;
}

std::string FrameUpload(const std::string& frameJson,
                        const std::string& jpeg,
                        const std::string& boundary) {
  // Lines end in a bare "\n". The JPEG goes in unencoded, so the boundary must not occur inside
  // it, and the last boundary closes with two more dashes.
  return "--" + boundary + "\nContent-type: text/x-json\n\n" + frameJson + "\n--" + boundary +
         "\nContent-type: image/jpeg\n\n" + jpeg + "\n--" + boundary + "--\n";
}

std::string UploadType(const std::string& boundary) {
  // The boundary has to be the one given to FrameUpload; both functions have the same default.
  return "multipart/related; boundary=\"" + boundary + "\"";
}

}  // namespace devtest
