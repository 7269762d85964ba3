/*
 * Drives the HTTP layer end to end over loopback and checks both what the server received and what
 * the caller gets back. In the typical test a ScriptedServer maps a request to raw reply text, a
 * config aimed at its port creates a service, the service creates a request, and Send returns a
 * response whose body is then read in pieces. Failures surface as CHttpException, which pairs the
 * layer's own code with a system error number. The HTTPS fixture replaces the scripted server with
 * a TLS one and varies which CA file the client accepts.
 */
#include <functional>
#include <sstream>
#include <string>

#include "platform/inet/InternetErrors.h"
#include "testsupport/LoopbackHttpServer.h"
#include "testsupport/ScriptedServer.h"
#include "testsupport/TestTls.h"
#include "webservice/http/CHttpException.h"
#include "webservice/tests/HttpTestSupport.h"

namespace {

using qvtest::ScriptedReply;
using qvtest::ScriptedRequest;
using qvtest::ScriptedServer;

class HttpLayerTest : public wstest::LoopbackTest {};

TEST_F(HttpLayerTest, ExchangeCarriesVerbPathHeadersAndBody) {
  ScriptedServer server([](const ScriptedRequest& request) {
    // The reply echoes method, target and body, so the check of the response body below also
    // proves what reached the server.
    return ScriptedReply{ScriptedServer::Answer(
        "201 Created", request.method + " " + request.target + " " + request.body,
        {"X-QV-LID: 42", "Location: https://127.0.0.1/clients/7",
         "X-Long: " + std::string(300, 'v')})};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  auto request = service->CreateRequest();
  request->SetVerb(kHttpPost);
  request->SetPath("/clients/7/loops/incoming");
  request->SetHeader("X-QV-URI", "/clients/7/loops/incoming");
  request->SetHeader("Content-type", "text/x-json");
  request->SetHeader("X-QV-DIGEST", "abcdefghijklmnopqrst");
  const std::string body = "{\"name\":\"Trip\"}";
  // SetBody takes a bare pointer, so the size has to be given separately.
  request->SetBody(body.data());
  request->SetBodyLength(static_cast<DWORD>(body.size()));

  auto response = request->Send();
  EXPECT_EQ(response->GetStatusCode(), 201u);
  EXPECT_EQ(response->GetStatusText(), "Created");
  EXPECT_EQ(response->GetHeader("X-QV-LID"), "42");
  // Response headers are found whatever the case of the name, unlike the entries of a request's
  // header map.
  EXPECT_EQ(response->GetHeader("x-qv-lid"), "42");
  EXPECT_EQ(response->GetHeader("Location"), "https://127.0.0.1/clients/7");
  // Longer than the first buffer: still whole.
  EXPECT_EQ(response->GetHeader("X-Long"), std::string(300, 'v'));
  // An absent or null name gives an empty string here, where the request's GetHeader answers with
  // a null pointer.
  EXPECT_EQ(response->GetHeader("X-Missing"), "");
  EXPECT_EQ(response->GetHeader(nullptr), "");
  const std::string expected = "POST /clients/7/loops/incoming " + body;
  EXPECT_EQ(response->GetContentLength(), expected.size());
  EXPECT_EQ(ReadAll(*response), expected);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quorvale Player 1.0");
  EXPECT_EQ(requests[0].Header("Content-type"), "text/x-json");
  // Headers go out in ascending order of name, whatever order they were set in.
  const std::string& head = requests[0].head;
  EXPECT_LT(head.find("Content-type:"), head.find("X-QV-DIGEST:"));
  EXPECT_LT(head.find("X-QV-DIGEST:"), head.find("X-QV-URI:"));
}

TEST_F(HttpLayerTest, EveryVerbReachesTheServer) {
  ScriptedServer server([](const ScriptedRequest& request) {
    // The count travels in a header so that it can be checked for HEAD too, which has no body to
    // look at.
    return ScriptedReply{ScriptedServer::Answer("200 OK", request.method, {"X-QV-Frame-Views: 3"})};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  const struct {
    int verb;
    const char* text;
  } verbs[] = {{kHttpHead, "HEAD"},
               {kHttpGet, "GET"},
               {kHttpPut, "PUT"},
               {kHttpPost, "POST"},
               {kHttpDelete, "DELETE"}};
  for (const auto& v : verbs) {
    auto request = service->CreateRequest();
    request->SetVerb(v.verb);
    request->SetPath("/r");
    auto response = request->Send();
    EXPECT_EQ(response->GetHeader("X-QV-Frame-Views"), "3") << v.text;
    // A HEAD answer reads as empty; for the other verbs the body is the method name as the server
    // saw it.
    EXPECT_EQ(ReadAll(*response), v.verb == kHttpHead ? "" : v.text);
    EXPECT_TRUE(service->ReleaseRequest(request));
  }
  ASSERT_EQ(server.Requests().size(), 5u);
  // Requests are recorded in the order they were sent, so they line up with the table row by row.
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(server.Requests()[i].method, verbs[i].text);
  // One service, one kept-alive connection.
  EXPECT_EQ(server.Connections(), 1);
}

TEST_F(HttpLayerTest, RedirectsAreHandedBackNotFollowed) {
  ScriptedServer server([](const ScriptedRequest&) {
    return ScriptedReply{ScriptedServer::Answer("302 Found", "moved", {"Location: /elsewhere"})};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  // The temporary service is gone after this statement; the request alone keeps it going.
  auto request = config.CreateService(false)->CreateRequest();
  request->SetPath("/here");
  auto response = request->Send();
  EXPECT_EQ(response->GetStatusCode(), 302u);
  EXPECT_EQ(response->GetHeader("Location"), "/elsewhere");
  EXPECT_EQ(ReadAll(*response), "moved");
  // A single recorded request proves that the client did not go on to /elsewhere by itself.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpLayerTest, RequestHeaderMapReplacesRemovesAndAnswersNull) {
  ScriptedServer server([](const ScriptedRequest&) {
    return ScriptedReply{ScriptedServer::Answer("204 No Content", "")};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto request = config.CreateService(false)->CreateRequest();
  // These are the defaults of a fresh request: GET over HTTP 1.1, not secure, no cookies.
  EXPECT_EQ(request->GetVerb(), kHttpGet);
  EXPECT_EQ(request->GetVersion(), kHttp11);
  EXPECT_FALSE(request->IsSecure());
  EXPECT_FALSE(request->GetUseCookies());

  request->SetHeader("X-A", "1");
  request->SetHeader("X-A", "2");
  EXPECT_STREQ(request->GetHeader("X-A"), "2");
  // Names compare byte by byte.
  EXPECT_EQ(request->GetHeader("x-a"), nullptr);
  EXPECT_EQ(request->GetHeader(nullptr), nullptr);
  // A null name is ignored, while a null value removes the entry, so X-B must not show up at the
  // server.
  request->SetHeader(nullptr, "ignored");
  request->SetHeader("X-B", "gone");
  request->SetHeader("X-B", nullptr);
  EXPECT_EQ(request->GetHeader("X-B"), nullptr);

  request->Send();
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].Header("X-A"), "2");
  EXPECT_FALSE(server.Requests()[0].HasHeader("X-B"));
}

TEST_F(HttpLayerTest, BadVerbOrVersionFailsBeforeAnythingIsSent) {
  ScriptedServer server(
      [](const ScriptedRequest&) { return ScriptedReply{ScriptedServer::Answer("200 OK", "")}; });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  // The last row has both values wrong and expects the version error, which fixes the order of the
  // checks: version first, then verb.
  const struct {
    int verb;
    int version;
    int code;
  } cases[] = {{5, kHttp11, HttpError::kBadVerb},
               {-1, kHttp11, HttpError::kBadVerb},
               {kHttpGet, 2, HttpError::kBadVersion},
               {5, 2, HttpError::kBadVersion}};
  for (const auto& c : cases) {
    auto request = service->CreateRequest();
    request->SetVerb(c.verb);
    request->SetVersion(c.version);
    try {
      request->Send();
      ADD_FAILURE() << "sent verb " << c.verb;
    } catch (const CHttpException& e) {
      EXPECT_EQ(e.GetCode(), c.code);
      // The layer rejects these values itself, so there is no system error beneath: the number is
      // 0 and the text empty.
      EXPECT_EQ(e.GetOSErrorCode(), 0u);
      EXPECT_EQ(e.GetOSErrorMessage(), "");
    }
  }
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpLayerTest, AnswerWithoutLengthAndOverlongStatusText) {
  // Two replies come without a Content-Length, one chunked and one ended by closing the
  // connection; any other path gets a status text of 255 characters.
  ScriptedServer server([](const ScriptedRequest& request) {
    if (request.target == "/chunked") {
      // The chunks carry 5 and 6 bytes, "hello" and " world", and the zero-sized chunk ends the
      // body. The reader must see the joined text without the size lines.
      return ScriptedReply{
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n"
          "0\r\n\r\n"};
    }
    if (request.target == "/close") {
      // The true flag closes the connection after the text, which is the only end mark this body
      // has.
      return ScriptedReply{"HTTP/1.0 200 OK\r\n\r\nuntil close", true};
    }
    return ScriptedReply{ScriptedServer::Answer("200 " + std::string(255, 's'), "x")};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  for (const char* path : {"/chunked", "/close"}) {
    auto request = service->CreateRequest();
    request->SetPath(path);
    auto response = request->Send();
    // Without a length header the response reports 0 even though a body follows. A zero therefore
    // does not mean an empty body, and callers have to read until Read returns 0.
    EXPECT_EQ(response->GetContentLength(), 0u) << path;
    EXPECT_EQ(ReadAll(*response), path == std::string("/chunked") ? "hello world" : "until close");
  }
  auto request = service->CreateRequest();
  request->SetPath("/long-status");
  try {
    request->Send();
    ADD_FAILURE() << "a 255-character status text was accepted";
  } catch (const CHttpException& e) {
    EXPECT_EQ(e.GetCode(), HttpError::kHeader);
    // The text is refused as a whole instead of being cut to fit, and the system error number
    // tells why.
    EXPECT_EQ(e.GetOSErrorCode(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
}

// How each transport failure reaches the caller: the layer's code and the
// system error number under it.
TEST_F(HttpLayerTest, TransportFailuresMapToTheirCodes) {
  // The path picks the fault: /drop closes without a reply, /cut promises 100 bytes but closes
  // after the 7 of "partial", /huge announces 40000000 bytes and sends none, and any other path is
  // left without an answer.
  ScriptedServer scripted([](const ScriptedRequest& request) {
    if (request.target == "/drop") return ScriptedReply{"", true};
    if (request.target == "/cut") {
      return ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", true};
    }
    if (request.target == "/huge") {
      return ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 40000000\r\n\r\n", true};
    }
    return ScriptedReply{"", false, true};
  });
  // These two ports stand for hosts without a working server: one never takes up the connection,
  // the other turns it away at once.
  qvtest::SilentListener silent;
  const int closed = qvtest::ClosedPort();

  // A row names the fault and the pair of numbers expected for it. Only the malformed host name is
  // a kConnect failure; a refused connection still counts as kSend, and so does a body that breaks
  // off while it is being read.
  struct Case {
    const char* name;
    int port;
    const char* host;
    const char* path;
    int code;
    LONG os_error;
  } cases[] = {
      {"refused", closed, "127.0.0.1", "/", HttpError::kSend, ERROR_INTERNET_CANNOT_CONNECT},
      {"never accepted", silent.Port(), "127.0.0.1", "/", HttpError::kSend, ERROR_INTERNET_TIMEOUT},
      {"never answered", scripted.Port(), "127.0.0.1", "/silent", HttpError::kSend,
       ERROR_INTERNET_TIMEOUT},
      {"dropped", scripted.Port(), "127.0.0.1", "/drop", HttpError::kSend,
       ERROR_INTERNET_CONNECTION_ABORTED},
      {"cut short", scripted.Port(), "127.0.0.1", "/cut", HttpError::kSend,
       ERROR_INTERNET_CONNECTION_ABORTED},
      {"too large", scripted.Port(), "127.0.0.1", "/huge", HttpError::kSend, ERROR_FILE_TOO_LARGE},
      {"bad host", scripted.Port(), "host/with?path", "/", HttpError::kConnect,
       ERROR_INTERNET_INVALID_URL},
  };
  for (const Case& c : cases) {
    CHttpServiceConfig config = Loopback(c.port);
    config.host = c.host;
    // The two timeout rows fail only once this has run out, so a second each keeps the test short.
    config.timeout_ms = 1000;
    try {
      // Everything from creating the service to the first Read is inside the try block, because
      // the faults show at different stages. The /cut reply, for example, has a complete header
      // and lacks only part of its body.
      auto service = config.CreateService(false);
      auto request = service->CreateRequest();
      request->SetPath(c.path);
      auto response = request->Send();
      char buffer[100];
      response->Read(buffer, sizeof(buffer));
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const CHttpException& e) {
      EXPECT_EQ(e.GetCode(), c.code) << c.name;
      EXPECT_EQ(e.GetOSErrorCode(), static_cast<DWORD>(c.os_error)) << c.name;
      // A system error lies beneath each of these failures, so there must be a text for it, unlike
      // with a bad verb or version.
      EXPECT_FALSE(e.GetOSErrorMessage().empty()) << c.name;
    }
  }
}

TEST_F(HttpLayerTest, FailedSendLeavesTheRequestUsable) {
  // The handler captures this flag by reference: the server drops the connection while it is false
  // and answers once the test sets it.
  bool up = false;
  ScriptedServer server([&](const ScriptedRequest&) {
    return up ? ScriptedReply{ScriptedServer::Answer("200 OK", "ok")} : ScriptedReply{"", true};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  auto request = service->CreateRequest();
  // The same request object is sent again below with nothing set anew, so a failed attempt must
  // not use up or spoil its state.
  EXPECT_THROW(request->Send(), CHttpException);
  up = true;
  auto response = request->Send();
  EXPECT_EQ(ReadAll(*response), "ok");
}

TEST_F(HttpLayerTest, RequestKeepsItsServiceAlive) {
  ScriptedServer server([](const ScriptedRequest&) {
    return ScriptedReply{ScriptedServer::Answer("200 OK", "still here")};
  });
  CHttpServiceConfig config = Loopback(server.Port());
  auto service = config.CreateService(false);
  auto request = service->CreateRequest();
  // From here on the request is the sole holder of the service the test knows of, and Send still
  // has to work through it.
  service.reset();
  auto response = request->Send();
  // The body is read only after the request is gone, so the response must hold on to whatever the
  // reading needs.
  request.reset();
  EXPECT_EQ(ReadAll(*response), "still here");
}

TEST_F(HttpLayerTest, ExceptionPrintsFourLines) {
  // The expected numbers are the decimal values of these two constants, 14006 for kSend and 12029
  // for the refused connection.
  CWin32HttpException e(HttpError::kSend, ERROR_INTERNET_CANNOT_CONNECT, "No way through.");
  std::ostringstream out;
  // Printing through the base reference mirrors a handler that catches CHttpException; the
  // returned stream must be the one passed in, so that output can be chained.
  const CHttpException& base = e;
  EXPECT_EQ(&base.Print(out), &out);
  EXPECT_EQ(out.str(),
            "Http Exception:\n\tException Code: 14006\n\tOS Error Code: 12029\n"
            "\tOS Error Msg: No way through.\n");
  // Throwing or catching by value may copy an exception, so a copy has to carry the code and the
  // text along.
  CWin32HttpException copy = e;
  EXPECT_EQ(copy.GetCode(), 14006);
  EXPECT_EQ(copy.GetOSErrorMessage(), "No way through.");
}

// Runs secure requests against servers whose certificates are made for the test under its private
// root directory, so each test decides which CA signed what.
class HttpsTest : public wstest::LoopbackTest {
 protected:
  void SetUp() override {
    // The base step clears the proxy variables and has to run here as well, since this override
    // hides it.
    wstest::LoopbackTest::SetUp();
    trusted_ = qvtest::MakeTlsMaterial(world.Root() / "tls");
  }

  // Starts an HTTPS server with `tls` that answers every GET with the
  // client's port, so a test sees whether requests shared a connection.
  std::unique_ptr<qvtest::LoopbackHttpServer> Serve(const qvtest::TlsMaterial& tls) {
    // The caller owns the server and must hold the pointer for as long as it sends requests.
    auto server = std::make_unique<qvtest::LoopbackHttpServer>(tls);
    server->Server().Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(std::to_string(request.remote_port), "text/plain");
    });
    server->Start();
    return server;
  }

  // Makes one secure GET on the given service and returns the body, which is the client's port
  // number as Serve writes it.
  static std::string SecureGet(IHttpService& service) {
    auto request = service.CreateRequest();
    request->SetSecure(true);
    request->SetPath("/clients/7/servers");
    return ReadAll(*request->Send());
  }

  // Expects a secure GET to fail with kSend and returns the system error number, which tells an
  // unknown CA from a wrong name. A new service is created on each call, so no earlier connection
  // can be reused.
  static DWORD SecureFailure(const CHttpServiceConfig& config) {
    try {
      SecureGet(*config.CreateService(true));
    } catch (const CHttpException& e) {
      EXPECT_EQ(e.GetCode(), HttpError::kSend);
      return e.GetOSErrorCode();
    }
    ADD_FAILURE() << "the certificate was accepted";
    // Zero is none of the expected error numbers, so the comparison in the calling test fails as
    // well.
    return 0;
  }

  qvtest::TlsMaterial trusted_;
};

TEST_F(HttpsTest, TrustedThroughTheCaFileSettingAndKeptAlive) {
  auto server = Serve(trusted_);
  CHttpServiceConfig config = Loopback(server->Port());
  // Without the setting the system's store decides, and it does not know
  // the test's CA.
  EXPECT_EQ(SecureFailure(config), static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));

  // The CA file is set outside the config: the same config object failed above and succeeds with a
  // service created after this line.
  qvtest::TrustCaFile(trusted_.ca_certificate);
  auto service = config.CreateService(true);
  const std::string first = SecureGet(*service);
  EXPECT_FALSE(first.empty());
  // The same client port twice means that the second request went over the first one's connection.
  EXPECT_EQ(SecureGet(*service), first);
}

TEST_F(HttpsTest, UntrustedOrMisnamedCertificatesAreRefused) {
  qvtest::TrustCaFile(trusted_.ca_certificate);
  // This server's material is generated separately from the one whose CA file was just set, so its
  // signer is unknown to the client.
  auto stranger = Serve(qvtest::MakeTlsMaterial(world.Root() / "stranger"));
  EXPECT_EQ(SecureFailure(Loopback(stranger->Port())),
            static_cast<DWORD>(ERROR_INTERNET_INVALID_CA));

  // Signed by a trusted CA, but for another name.
  qvtest::TlsMaterial misnamed =
      qvtest::MakeTlsMaterial(world.Root() / "misnamed", {"other.example"}, {});
  // Accepting this CA removes the unknown-signer error, leaving the name as the only reason to
  // refuse: the certificate is for other.example, the connection goes to 127.0.0.1.
  qvtest::TrustCaFile(misnamed.ca_certificate);
  auto wrong_name = Serve(misnamed);
  EXPECT_EQ(SecureFailure(Loopback(wrong_name->Port())),
            static_cast<DWORD>(ERROR_INTERNET_SEC_CERT_CN_INVALID));
}

}  // namespace
