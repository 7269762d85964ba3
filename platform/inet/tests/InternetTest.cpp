/*
 * Exercises the HTTP client from both ends, comparing what a request reports to its caller with
 * what loopback servers in the same process saw of it. A session carries agent, route and
 * time-outs, a connection adds host and port, and a request is opened on that, given its headers
 * and sent. Send already judges the complete answer, so size, deadline and lost-connection
 * failures show there, and Read hands out what was kept. Failures come back as false or null, with
 * the reason in the last-error value. The cookie tests also rely on a jar file that outlives a
 * single session.
 */
#include "platform/inet/Internet.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

#include "platform/inet/ConnectedState.h"
#include "testsupport/DrippingServer.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/ScriptedServer.h"

namespace {

using platform::HttpRequest;
using platform::InternetAccess;
using platform::InternetConnection;
using platform::InternetSession;
using qvtest::ScriptedReply;
using qvtest::ScriptedRequest;
using qvtest::ScriptedServer;

// Keeps the machine's proxy settings out of the tests and offers two shortcuts: one opens a
// session with a connection, the other runs a request to its end.
class InternetTest : public qvtest::PrivateWorldTest {
 protected:
  // A proxy configured on the machine could take loopback requests away from the test's servers,
  // so the variables are cleared before each test. ProxySettingsDecideTheRoute sets http_proxy
  // again for itself.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
                             "no_proxy", "NO_PROXY"}) {
      world.SetEnv(name, std::nullopt);
    }
  }

  // Each call opens a session of its own, so two connections made here have nothing in common
  // through their sessions. The cookie test uses this to show that cookies come from the jar.
  std::unique_ptr<InternetConnection> Connect(int port,
                                              InternetAccess access = InternetAccess::kDirect,
                                              const std::string& proxy = "",
                                              uint16_t proxy_port = 0) {
    auto session = InternetSession::Open("Agent/1.0", access, proxy, proxy_port);
    // A fatal ASSERT needs a function that returns void, so a null session is recorded here as a
    // failure and the function goes on.
    EXPECT_NE(session, nullptr);
    return InternetConnection::Connect(session, "127.0.0.1", static_cast<uint16_t>(port));
  }

  // Sends one request and returns its whole body, or "<failed N>".
  static std::string Exchange(InternetConnection& connection,
                              const std::string& verb,
                              const std::string& path,
                              const std::string& body = "",
                              bool cookies = false) {
    // The second option, taken from `cookies`, decides whether the request may use the cookie jar.
    // It is off unless a test asks for it.
    auto request = HttpRequest::Open(connection, verb, path, "HTTP/1.1", {false, cookies});
    if (!request) return "<open failed>";
    if (!request->Send(body.data(), body.size())) {
      // The error code becomes part of the returned text, so a test can compare a failure in the
      // same way as a body.
      return "<failed " + std::to_string(GetLastError()) + ">";
    }
    std::string answer;
    char buffer[7];
    size_t read = 0;
    // A successful Read of zero bytes marks the end of the body. A failing Read ends the loop too,
    // and what was gathered until then is returned.
    while (request->Read(buffer, sizeof(buffer), &read) && read > 0)
      answer.append(buffer, read);
    return answer;
  }
};

TEST_F(InternetTest, RequestsGoOutAsGivenAndShareOneConnection) {
  // Echoing the body lets the client side show which request an answer belongs to: a DELETE
  // without a body must get exactly "echo:".
  ScriptedServer server([](const ScriptedRequest& request) {
    return ScriptedReply{ScriptedServer::Answer("200 OK", "echo:" + request.body)};
  });
  auto connection = Connect(server.Port());
  ASSERT_NE(connection, nullptr);

  // The path lacks its leading slash and holds a space, a line break and a '#'. The slash is added
  // and those bytes are escaped, while '?' stays as the start of the query.
  auto request = HttpRequest::Open(*connection, "POST", "loops/a b\r\n#x?q=1", "HTTP/1.1", {});
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(request->AddHeader("X-QV-URI", "/loops"));
  ASSERT_TRUE(request->AddHeader("X-Multi", "one"));
  // Header names ignore case, so this is a second value for X-Multi and not a new header. The
  // server must see both values in the order they were added.
  ASSERT_TRUE(request->AddHeader("x-multi", "two"));
  ASSERT_TRUE(request->AddHeader("X-Empty", ""));
  const std::string body = "{\"a\":1}";
  ASSERT_TRUE(request->Send(body.data(), body.size()));
  EXPECT_EQ(request->GetStatusCode(), 200u);
  EXPECT_EQ(request->GetStatusText(), "OK");
  // The POST request is still open and its body unread at this point. The next requests must
  // nevertheless go out on the same connection, which the count at the end confirms.
  EXPECT_EQ(Exchange(*connection, "DELETE", "/loops/7"), "echo:");
  // An answer to HEAD has no body, so the first read must report the end instead of waiting for
  // bytes.
  EXPECT_EQ(Exchange(*connection, "HEAD", "/loops/7"), "");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  const ScriptedRequest& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  // Unsafe bytes are escaped rather than let into the request line.
  EXPECT_EQ(post.target, "/loops/a%20b%0D%0A%23x?q=1");
  EXPECT_EQ(post.version, "HTTP/1.1");
  EXPECT_EQ(post.body, body);
  EXPECT_EQ(post.Header("X-Multi"), "one, two");
  EXPECT_TRUE(post.HasHeader("X-Empty"));
  EXPECT_EQ(post.Header("X-Empty"), "");
  EXPECT_EQ(post.Header("User-Agent"), "Agent/1.0");
  EXPECT_EQ(post.Header("Pragma"), "no-cache");
  // Nothing the caller did not ask for.
  EXPECT_FALSE(post.HasHeader("Content-Type"));
  EXPECT_FALSE(post.HasHeader("Expect"));
  EXPECT_FALSE(post.HasHeader("Accept"));
  EXPECT_EQ(requests[1].method, "DELETE");
  // A request sent without a body announces no length, not even zero.
  EXPECT_FALSE(requests[1].HasHeader("Content-Length"));
  EXPECT_EQ(requests[2].method, "HEAD");
  // Kept alive: every request rode the first connection.
  EXPECT_EQ(server.Connections(), 1);
}

// Bad input has to be stopped before sending, so the server stays up throughout and must have
// recorded no request at the end.
TEST_F(InternetTest, RefusedInputsNeverReachTheWire) {
  ScriptedServer server(
      [](const ScriptedRequest&) { return ScriptedReply{ScriptedServer::Answer("200 OK", "")}; });
  auto connection = Connect(server.Port());
  ASSERT_NE(connection, nullptr);

  auto request = HttpRequest::Open(*connection, "GET", "/a", "HTTP/1.1", {});
  // The line break in the value would start a second header on the wire.
  EXPECT_FALSE(request->AddHeader("X-QV-URI", "/a\r\nX-Injected: 1"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));
  EXPECT_FALSE(request->AddHeader("Bad Name", "v"));
  // A refused header also makes Send fail with the same error. A caller that ignores the result of
  // AddHeader therefore cannot send the request without that header.
  EXPECT_FALSE(request->Send(nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HTTP_INVALID_HEADER));

  // The verb and the protocol version are checked when the request is opened, so there is no
  // request object to send.
  EXPECT_EQ(HttpRequest::Open(*connection, "PATCH", "/a", "HTTP/1.1", {}), nullptr);
  EXPECT_EQ(HttpRequest::Open(*connection, "GET", "/a", "HTTP/2", {}), nullptr);

  auto session = InternetSession::Open("a", InternetAccess::kDirect, "");
  // The hosts carry, in turn, nothing, a path and query, user information, a space, an unclosed
  // bracket and a line break. A host must be a bare name or address, or parts of it could be read
  // as something else in the URL.
  for (const char* host : {"", "evil.example/x?", "user@host", "host name", "[::1", "a\r\nb"}) {
    EXPECT_EQ(InternetConnection::Connect(session, host, 80), nullptr) << host;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
  }
  // An IPv6 address is taken without brackets. Neither host has to be reachable, since making a
  // connection object does not depend on an answer from it.
  EXPECT_NE(InternetConnection::Connect(session, "::1", 80), nullptr);
  EXPECT_NE(InternetConnection::Connect(session, "service-1.example", 80), nullptr);
  EXPECT_EQ(InternetSession::Open("agent\r\nX-A: b", InternetAccess::kDirect, ""), nullptr);
  // Zero is refused as a time-out instead of being taken as "no limit".
  EXPECT_FALSE(session->SetReceiveTimeout(0));

  EXPECT_TRUE(server.Requests().empty());
}

// Covers three ways to be too large: a length announced up front, headers that grow without end in
// sight, and a chunked body whose size is unknown until it arrives.
TEST_F(InternetTest, AnswersAboveTheBoundAreRefused) {
  ScriptedServer server([](const ScriptedRequest& request) {
    if (request.target == "/announced") {
      // Three bytes follow an announced length of nearly 100 GB, so the refusal must come from the
      // announcement and not from the bytes received.
      return ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nabc", true};
    }
    if (request.target == "/headers") {
      std::string bytes = "HTTP/1.1 200 OK\r\n";
      // 300 lines of a little over 1,000 bytes make about 300 KB of headers. The body is empty, so
      // nothing but the headers can exceed a bound.
      for (int i = 0; i < 300; ++i)
        bytes += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
      return ScriptedReply{bytes + "Content-Length: 0\r\n\r\n", true};
    }
    // Chunked, so the size shows only as it arrives.
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Each chunk has 0x400 = 1,024 bytes, so the whole body is 3,072 bytes.
    for (int i = 0; i < 3; ++i)
      bytes += "400\r\n" + std::string(0x400, 'x') + "\r\n";
    return ScriptedReply{bytes + "0\r\n\r\n"};
  });
  auto connection = Connect(server.Port());
  EXPECT_EQ(Exchange(*connection, "GET", "/announced"),
            "<failed " + std::to_string(ERROR_FILE_TOO_LARGE) + ">");
  EXPECT_EQ(Exchange(*connection, "GET", "/headers"),
            "<failed " + std::to_string(ERROR_FILE_TOO_LARGE) + ">");

  auto request = HttpRequest::Open(*connection, "GET", "/chunked", "HTTP/1.1", {});
  // The bound is crossed in the middle of the answer: two chunks make exactly 2,048 bytes and the
  // third goes over. Send fails then, although the status was 200.
  request->SetMaxBodySize(2048);
  EXPECT_FALSE(request->Send(nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_TOO_LARGE));

  auto fits = HttpRequest::Open(*connection, "GET", "/chunked", "HTTP/1.1", {});
  // A bound equal to the body's size still accepts it, so the limit is inclusive.
  fits->SetMaxBodySize(3072);
  ASSERT_TRUE(fits->Send(nullptr, 0));
  // The buffer is larger than the body, so one Read must return all 3,072 bytes and report that
  // number, not the buffer's size.
  std::string body(4000, '\0');
  size_t read = 0;
  ASSERT_TRUE(fits->Read(body.data(), body.size(), &read));
  EXPECT_EQ(read, 3072u);
}

TEST_F(InternetTest, AnAnswerCutShortFailsTheSend) {
  // Headers and a part of the body came, then the connection was lost or
  // the deadline ended the transfer: no part may pass for the answer.
  ScriptedServer cut([](const ScriptedRequest&) {
    // Five of the ten announced bytes are sent before the connection closes.
    return ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", true};
  });
  // One byte every 20 ms keeps the line from ever being silent for the receive time-out, so that
  // time-out alone would not end the transfer.
  qvtest::DrippingServer dripping({1, std::chrono::milliseconds(20)});
  struct Case {
    const char* name;
    int port;
    DWORD error;
  };
  // The two causes must stay distinguishable by their error, even though both leave a partial
  // answer behind.
  const Case cases[] = {
      {"connection lost", cut.Port(), ERROR_INTERNET_CONNECTION_ABORTED},
      {"deadline", dripping.Port(), ERROR_INTERNET_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = InternetSession::Open("Agent/1.0", InternetAccess::kDirect, "");
    ASSERT_NE(session, nullptr);
    // A deadline of about a second: both time-outs, the answer's bound at
    // a rate no answer falls below.
    ASSERT_TRUE(session->SetConnectTimeout(200));
    ASSERT_TRUE(session->SetReceiveTimeout(1000));
    // With the rate this high the size adds almost nothing, which leaves about 200 + 1,000 ms. At
    // 50 bytes a second some 60 bytes can arrive by then.
    ASSERT_TRUE(session->SetMinimumRate(1u << 30));
    auto connection =
        InternetConnection::Connect(session, "127.0.0.1", static_cast<uint16_t>(c.port));
    auto request = HttpRequest::Open(*connection, "GET", "/a", "HTTP/1.1", {});
    EXPECT_FALSE(request->Send(nullptr, 0));
    // The error is checked before Read is called, because a further failing call may replace it.
    EXPECT_EQ(GetLastError(), c.error);
    char buffer[10];
    size_t read = 0;
    EXPECT_FALSE(request->Read(buffer, sizeof(buffer), &read)) << "nothing of it is read";
    EXPECT_EQ(read, 0u);
  }
  // Without this check the deadline case would also pass if no byte had ever been sent, and would
  // then say nothing about partial answers.
  EXPECT_GT(dripping.Written(), 0u) << "the dripped answer was under way";
}

TEST_F(InternetTest, CookiesLiveInThePrivateJarAndOnlyWhereAllowed) {
  ScriptedServer server([](const ScriptedRequest& request) {
    std::vector<std::string> headers;
    if (request.target == "/set") headers.push_back("Set-Cookie: ad=42; Path=/");
    // The body repeats the Cookie header received, so the text that Exchange returns is what the
    // client sent.
    return ScriptedReply{ScriptedServer::Answer("200 OK", request.Header("Cookie"), headers)};
  });
  auto connection = Connect(server.Port());
  // The jar is still empty when this request leaves, so the echo is empty; the answer then stores
  // the cookie.
  EXPECT_EQ(Exchange(*connection, "GET", "/set", "", true), "");
  // The cookie is in the jar by now, and an empty echo shows that a request without permission
  // does not send it.
  EXPECT_EQ(Exchange(*connection, "GET", "/get", "", false), "");
  EXPECT_EQ(Exchange(*connection, "GET", "/get", "", true), "ad=42");

  // A second connection finds the cookie in the jar.
  auto other = Connect(server.Port());
  EXPECT_EQ(Exchange(*other, "GET", "/get", "", true), "ad=42");

  struct stat info {};
  ASSERT_EQ(stat(platform::CookieJarPath().c_str(), &info), 0);
  // Only the owner may read or write the jar, as cookies can stand for a login.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // rfind with position 0 tests for a prefix: the jar must lie under the private world's
  // configuration folder.
  EXPECT_EQ(platform::CookieJarPath().rfind(world.ConfigHome().string(), 0), 0u);
}

TEST_F(InternetTest, ProxySettingsDecideTheRoute) {
  // The proxy answers by itself and forwards nothing, so the body tells which server the request
  // reached.
  ScriptedServer proxy([](const ScriptedRequest& request) {
    return ScriptedReply{ScriptedServer::Answer("200 OK", "via proxy " + request.target)};
  });
  ScriptedServer origin([](const ScriptedRequest&) {
    return ScriptedReply{ScriptedServer::Answer("200 OK", "direct")};
  });
  world.SetEnv("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.Port()));

  // http_proxy is set here, and direct access must ignore it.
  EXPECT_EQ(Exchange(*Connect(origin.Port(), InternetAccess::kDirect), "GET", "/a"), "direct");
  const std::string through_environment =
      Exchange(*Connect(origin.Port(), InternetAccess::kPreconfig), "GET", "/a");
  // A client sends a proxy the full URL instead of the path alone, which is why the echoed target
  // starts with the scheme and host.
  EXPECT_EQ(through_environment.rfind("via proxy http://127.0.0.1:", 0), 0u) << through_environment;

  // A named proxy without a port takes the separate proxy port.
  world.SetEnv("http_proxy", std::nullopt);
  // The variable is cleared beforehand, so the route can come only from the name and port given
  // here.
  auto named = Connect(origin.Port(), InternetAccess::kProxy, "127.0.0.1",
                       static_cast<uint16_t>(proxy.Port()));
  EXPECT_EQ(Exchange(*named, "GET", "/b").rfind("via proxy", 0), 0u);
  // Just the direct request reached the origin; both others ended at the proxy.
  EXPECT_EQ(origin.Requests().size(), 1u);
}

TEST_F(InternetTest, ConnectedStateCanBeForced) {
  DWORD flags = 0;
  // The forced state replaces the probe until it is cleared with an empty optional. Clearing it
  // matters because the last check needs the real probe.
  platform::ForceConnectedStateForTesting(false);
  EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
  EXPECT_EQ(flags, INTERNET_CONNECTION_OFFLINE);
  platform::ForceConnectedStateForTesting(true);
  EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
  EXPECT_TRUE(flags & INTERNET_CONNECTION_LAN);
  platform::ForceConnectedStateForTesting(std::nullopt);
  // The real probe answers consistently with its flags.
  const BOOL connected = InternetGetConnectedState(&flags, 0);
  // Whether the machine is online is unknown to the test, so it checks just that the result and
  // the offline flag agree.
  EXPECT_EQ(connected != 0, (flags & INTERNET_CONNECTION_OFFLINE) == 0);
}

TEST_F(InternetTest, ASetCookieIsSentToItsHostFromTheJar) {
  ScriptedServer server([](const ScriptedRequest& request) {
    return ScriptedReply{ScriptedServer::Answer("200 OK", request.Header("Cookie"))};
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/page";
  // These calls take no session, yet the cookies must reach a request of a session opened
  // afterwards; the jar is what links them.
  ASSERT_TRUE(InternetSetCookie(url.c_str(), "installed", "true; path=/"));
  ASSERT_TRUE(InternetSetCookie(url.c_str(), "other", "1; path=/"));
  // Same name, host and path as the first cookie, so this value must take its place.
  ASSERT_TRUE(InternetSetCookie(url.c_str(), "installed", "false; path=/"));
  auto connection = Connect(server.Port());
  const std::string sent = Exchange(*connection, "GET", "/x", "", true);
  // The cookies are searched for one by one, so the test does not depend on their order in the
  // header.
  EXPECT_NE(sent.find("installed=false"), std::string::npos) << sent;
  EXPECT_NE(sent.find("other=1"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("installed=true"), std::string::npos) << "replaced, not added";

  struct stat info {};
  ASSERT_EQ(stat(platform::CookieJarPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Covers a scheme other than http and https, a line break in the value, a space in the host and a
// null URL. Each must return false without storing a cookie.
TEST_F(InternetTest, CookiesForOtherSchemesOrWithLineBreaksAreRefused) {
  EXPECT_FALSE(InternetSetCookie("ftp://host/", "a", "1"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InternetSetCookie("http://host/", "a", "1\r\nSet-Cookie: b=2"));
  EXPECT_FALSE(InternetSetCookie("http://ho st/", "a", "1"));
  EXPECT_FALSE(InternetSetCookie(nullptr, "a", "1"));
}

}  // namespace
