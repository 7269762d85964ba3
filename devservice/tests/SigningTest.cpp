// Registration, the server list and the checking of signed requests.
#include <gtest/gtest.h>

#include "devservice/Signature.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

class SigningTest : public qvtest::PrivateWorldTest {
 protected:
  qvtest::LocalService service{world};
};

using DigestTest = qvtest::PrivateWorldTest;

TEST_F(DigestTest, MatchesKnownAnswers) {
  devservice::SigningKey key;
  for (int i = 0; i < 20; ++i)
    key[i] = static_cast<unsigned char>(i);
  // Computed independently (HMAC-SHA1, serial little-endian, base64 cut at 20).
  EXPECT_EQ(devservice::ComputeDigest(key, 0x01020304u, "/clients/7001/servers"),
            "KH3+zNvPF4boYQduCKcM");
  EXPECT_EQ(devservice::ComputeDigest(key, 0xFFFFFFFEu, "/clients/7001/loops/101/info"),
            "1b+eEktL8ASq1VQlfHI7");
  EXPECT_EQ(devservice::NextSerial(0xFFFFFFFEu), 0u);
  EXPECT_EQ(devservice::NextSerial(0xFFFFFFFFu), 0u);
  EXPECT_EQ(devservice::SerialText(0xABCu), "abc");
}

TEST_F(SigningTest, RegistrationOverTlsHandsOutKeySerialAndLocation) {
  ServiceClient client(service);
  HttpResult answer = client.Register();
  ASSERT_EQ(answer.curl, CURLE_OK);
  ASSERT_EQ(answer.status, 201);
  EXPECT_EQ(answer.Header("location"), service.TlsBase() + "/clients/" + std::to_string(client.id));
  EXPECT_EQ(answer.Header("x-qv-ms").size(), 28u);
  EXPECT_EQ(answer.Header("x-qv-ms").back(), '=');
  EXPECT_EQ(client.key.size(), 20u);
  EXPECT_FALSE(answer.Header("x-qv-sn").empty());

  ServiceClient second(service);
  ASSERT_EQ(second.Register().status, 201);
  EXPECT_NE(second.id, client.id);
  EXPECT_NE(second.key, client.key);
}

TEST_F(SigningTest, SecretsTravelOverTlsOnly) {
  ServiceClient client(service);
  ASSERT_EQ(client.Register().status, 201);
  HttpResult plainRegistration =
      client.http().Send("POST", client.http().Url(false, "/clients/registrations"), "", {});
  EXPECT_EQ(plainRegistration.status, 403);
  EXPECT_EQ(JsonText(plainRegistration.body, "reason"), "ERR_RQ_SECURE_ONLY");
  EXPECT_TRUE(plainRegistration.Header("x-qv-ms").empty());

  HttpResult plainList = client.Signed("GET", client.Path("/servers"), "", {}, false, false);
  EXPECT_EQ(plainList.status, 403);
  EXPECT_TRUE(plainList.Header("x-qv-ms").empty());
  HttpResult plainProfile = client.Signed("PUT", client.Path("/profile"), "{}", {}, false);
  EXPECT_EQ(plainProfile.status, 403);
}

TEST_F(SigningTest, CertificateNamesLoopbackAndLocalhost) {
  Http http(service);
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    std::string url =
        "https://" + host + ":" + std::to_string(service.TlsPort()) + "/adimages/check_1.jpg";
    HttpResult answer = http.Send("GET", url, "", {});
    EXPECT_EQ(answer.curl, CURLE_OK);
    EXPECT_EQ(answer.status, 200);
  }
  // A client that trusts only the system's authorities refuses the service.
  CURL* curl = curl_easy_init();
  std::string url = service.TlsBase() + "/adimages/check_1.jpg";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  EXPECT_EQ(curl_easy_perform(curl), CURLE_PEER_FAILED_VERIFICATION);
  curl_easy_cleanup(curl);
}

TEST_F(SigningTest, ServerListCarriesKeyNextSerialAndGeneration) {
  ServiceClient client(service);
  ASSERT_EQ(client.Register().status, 201);
  uint32_t signedWith = client.serial;
  std::string key = client.key;
  HttpResult answer = client.OpenSession();
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body, "[\"127.0.0.1\"]");
  EXPECT_EQ(answer.Header("x-qv-sn"), devservice::SerialText(signedWith + 1));
  EXPECT_FALSE(answer.Header("x-qv-gen").empty());
  EXPECT_EQ(client.key, key);
  EXPECT_EQ(answer.Header("x-qv-ms").size(), 28u);

  HttpResult loop = client.SignedJson("POST", client.Path("/loops/incoming"), "{\"name\":\"a\"}");
  EXPECT_EQ(loop.status, 201) << loop.body;
}

TEST_F(SigningTest, RefusedSignaturesNameTheExpectedSerial) {
  ServiceClient client(service);
  client.Join();
  const std::string path = client.Path("/loops/incoming");
  struct Case {
    const char* name;
    std::function<HeaderList(ServiceClient&)> headers;
  };
  // Each case signs wrongly; the serial the service expects stays put.
  Case cases[] = {
      {"wrong digest",
       [&](ServiceClient& c) {
         return HeaderList{{"X-QV-DIGEST", "AAAAAAAAAAAAAAAAAAAA"},
                           {"X-QV-URI", path},
                           {"X-QV-GEN", c.generation}};
       }},
      {"serial already used",
       [&](ServiceClient& c) {
         return HeaderList{{"X-QV-DIGEST", TestDigest(c.key, c.serial - 1, path)},
                           {"X-QV-URI", path},
                           {"X-QV-GEN", c.generation}};
       }},
      {"serial ahead",
       [&](ServiceClient& c) {
         return HeaderList{{"X-QV-DIGEST", TestDigest(c.key, c.serial + 3, path)},
                           {"X-QV-URI", path},
                           {"X-QV-GEN", c.generation}};
       }},
      {"signed for another path",
       [&](ServiceClient& c) {
         std::string other = c.Path("/notifications");
         return HeaderList{{"X-QV-DIGEST", TestDigest(c.key, c.serial, other)},
                           {"X-QV-URI", other},
                           {"X-QV-GEN", c.generation}};
       }},
      {"no digest",
       [&](ServiceClient& c) {
         return HeaderList{{"X-QV-URI", path}, {"X-QV-GEN", c.generation}};
       }},
      {"wrong key",
       [&](ServiceClient& c) {
         std::string key(20, 'k');
         return HeaderList{{"X-QV-DIGEST", TestDigest(key, c.serial, path)},
                           {"X-QV-URI", path},
                           {"X-QV-GEN", c.generation}};
       }},
  };
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    HttpResult answer =
        client.http().Send("POST", client.http().Url(false, path), "{}", test.headers(client));
    EXPECT_EQ(answer.status, 409);
    EXPECT_EQ(answer.Header("x-qv-sn"), devservice::SerialText(client.serial));
  }
  // The log tells which serial a refused digest was made with.
  std::string made = "made with serial " + devservice::SerialText(client.serial + 3);
  bool noted = false;
  for (const devservice::LogEntry& entry : service.RequestLog()) {
    noted = noted || (entry.status == 409 && entry.note.find(made) != std::string::npos);
  }
  EXPECT_TRUE(noted);
  // After all the refusals the right serial still works.
  EXPECT_EQ(client.SignedJson("POST", path, "{}").status, 201);
}

TEST_F(SigningTest, ClientResynchronisesFromTheRefusal) {
  ServiceClient client(service);
  client.Join();
  client.serial += 5;  // as after requests that never reached the service
  HttpResult refused = client.Signed("GET", client.Path("/notifications"));
  ASSERT_EQ(refused.status, 409);
  client.serial = static_cast<uint32_t>(strtoul(refused.Header("x-qv-sn").c_str(), nullptr, 16));
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
}

TEST_F(SigningTest, GenerationIsCheckedAfterTheDigest) {
  ServiceClient client(service);
  client.Join();
  std::string current = client.generation;

  client.generation = "";
  HttpResult missing = client.Signed("GET", client.Path("/notifications"));
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(JsonText(missing.body, "reason"), "ERR_RQ_GENERATION");
  client.generation = current + "9";
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 400);
  // The refused requests used up their serials, so the client stays in step.
  client.generation = current;
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);

  ASSERT_TRUE(service.Service().ExpireSession(client.id));
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 400);
  ASSERT_EQ(client.OpenSession().status, 200);
  EXPECT_NE(client.generation, current);
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
}

TEST_F(SigningTest, UnknownClientIsRefused) {
  ServiceClient client(service);
  client.Join();
  client.id += 1000;
  HttpResult answer = client.Signed("GET", client.Path("/notifications"));
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(JsonText(answer.body, "reason"), "ERR_RQ_UNKNOWN_CLIENT");
}

class SerialWrapTest : public qvtest::PrivateWorldTest {
 protected:
  qvtest::LocalService service{world, [] {
                                 devservice::Options options;
                                 options.firstSerial = 0xFFFFFFFDu;
                                 options.serverList = {"a.test", "127.0.0.1"};
                                 return options;
                               }()};
};

TEST_F(SerialWrapTest, SerialFFFFFFFEIsFollowedByZero) {
  ServiceClient client(service);
  ASSERT_EQ(client.Register().status, 201);
  ASSERT_EQ(client.serial, 0xFFFFFFFDu);
  HttpResult list = client.OpenSession();
  ASSERT_EQ(list.status, 200);
  EXPECT_EQ(list.Header("x-qv-sn"), "fffffffe");
  EXPECT_EQ(list.body, "[\"a.test\",\"127.0.0.1\"]");
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
  EXPECT_EQ(client.serial, 0u);
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
}

}  // namespace
}  // namespace devtest
