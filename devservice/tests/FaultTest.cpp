// Injected faults and bad input: each gets its answer and the service goes on.
#include <gtest/gtest.h>

#include <chrono>

#include "devservice/AdImages.h"
#include "devservice/Signature.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

// Every test starts with a registered client in an open session. Join has already written to the
// request log by then, so the tests look at the log from its end. The client is built from the
// service and therefore declared after it.
class FaultTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override { client.Join(); }

  qvtest::LocalService service{world};
  ServiceClient client{service};
};

// A rule with count 2 answers two matching requests and is then gone; the star in its path stands
// for the client id.
TEST_F(FaultTest, StatusIsAnsweredNTimesThenNormalService) {
  devservice::FaultRule rule;
  rule.method = "GET";
  rule.pathPattern = "/clients/*/notifications";
  rule.status = 503;
  rule.count = 2;
  rule.retryAfter = 120;
  int id = service.InjectFault(rule);

  for (int i = 0; i < 2; ++i) {
    HttpResult busy = client.Signed("GET", client.Path("/notifications"));
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("retry-after"), "120");
  }
  // Other methods and paths were never affected, and the rule is spent.
  EXPECT_EQ(client.SignedJson("POST", client.Path("/loops/incoming"), "{}").status, 201);
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
  EXPECT_TRUE(service.Service().PendingFaults().empty());

  std::vector<devservice::LogEntry> log = service.RequestLog();
  // Guards the size() - 4 below, which would wrap around for a shorter log.
  ASSERT_GE(log.size(), 4u);
  // The last four entries are 503, 503, 201 and 200, so the fourth from the end is the first
  // faulted one. It carries the id that InjectFault returned; a faultId of 0 marks a request no
  // rule touched.
  EXPECT_EQ(log[log.size() - 4].faultId, id);
  EXPECT_EQ(log[log.size() - 4].status, 503);
  EXPECT_EQ(log.back().faultId, 0);
}

// Checks how a rule's fields reach the client: reason, code and detail as members of a JSON body,
// or a given body in their place.
TEST_F(FaultTest, ErrorBodiesNameTheReason) {
  struct Case {
    int status;
    const char* reason;
  } cases[] = {{404, "ERR_RQ_DELETED_LOOP"}, {422, "ERR_RQ_FRAME_LIMIT"}, {500, "ERR_RQ_ANY"}};
  // Each rule is used up by the one request that follows it, so no rule is left over for the next
  // round.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reason);
    devservice::FaultRule rule;
    rule.pathPattern = "*/loops/incoming";
    rule.status = test.status;
    rule.reason = test.reason;
    rule.detail = "detail text";
    rule.code = 12;
    service.InjectFault(rule);
    HttpResult answer = client.SignedJson("POST", client.Path("/loops/incoming"), "{}");
    EXPECT_EQ(answer.status, test.status);
    EXPECT_EQ(JsonText(answer.body, "reason"), test.reason);
    EXPECT_EQ(JsonText(answer.body, "code"), "12");
    EXPECT_EQ(JsonText(answer.body, "detail"), "detail text");
  }
  // A body given as it is, and a 409 that carries the serial to use next.
  devservice::FaultRule raw;
  // Names neither method nor path, so the rule applies to the next request whatever it is. The
  // body goes out as it is, with no JSON around it.
  raw.status = 500;
  raw.body = "not json";
  service.InjectFault(raw);
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).body, "not json");
  service.InjectFault("*", "*", 409);
  HttpResult auth = client.Signed("GET", client.Path("/notifications"));
  EXPECT_EQ(auth.status, 409);
  // The header has to equal the serial the client holds after the faulted call, written in
  // hexadecimal. The 200 that follows shows that client and service still agree on it.
  EXPECT_EQ(auth.Header("x-qv-sn"), devservice::SerialText(client.serial));
  EXPECT_EQ(client.Signed("GET", client.Path("/notifications")).status, 200);
}

// A rule that sets only a delay leaves the answer itself alone, so the normal 200 still comes.
// Only the lower bound is checked, as an upper one would depend on how busy the machine is.
TEST_F(FaultTest, DelayedAnswerArrivesAfterTheDelay) {
  devservice::FaultRule rule;
  rule.pathPattern = "/clients/*/notifications";
  rule.delayMs = 300;
  service.InjectFault(rule);
  // Taken before the request is sent, so the measured time includes the whole delay.
  auto start = std::chrono::steady_clock::now();
  HttpResult answer = client.Signed("GET", client.Path("/notifications"));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(answer.status, 200);
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
}

// Runs the same drop over the plain and the TLS listener, since a connection is cut differently on
// each.
TEST_F(FaultTest, DroppedConnectionGetsNoAnswer) {
  // libcurl may resend a request by itself when a reused connection closes without a reply. The
  // rule would be spent by then and the second try answered, so this test works with new
  // connections.
  client.http().SetFreshConnections(true);
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    devservice::FaultRule rule;
    rule.pathPattern = "/clients/*/notifications";
    rule.drop = true;
    service.InjectFault(rule);
    HttpResult dropped = client.Signed("GET", client.Path("/notifications"), "", {}, tls);
    // No status line arrived, so curl reports an error and the status stays 0. The log records the
    // same: the entry exists, is marked as dropped and has status 0.
    EXPECT_NE(dropped.curl, CURLE_OK);
    EXPECT_EQ(dropped.status, 0);
    std::vector<devservice::LogEntry> log = service.RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().dropped);
    EXPECT_EQ(log.back().status, 0);
    // The dropped request had been verified, so the next serial is right.
    EXPECT_EQ(client.Signed("GET", client.Path("/notifications"), "", {}, tls).status, 200);
  }
}

// Rules apply before a request is sorted into signed and unsigned: registration and the ad server
// are both reached.
TEST_F(FaultTest, FaultsReachUnsignedResourcesAndUnknownPaths) {
  service.InjectFault("POST", "/clients/registrations", 503);
  ServiceClient other(service);
  // The same call twice: the first takes the rule, the second is served normally and creates the
  // client.
  EXPECT_EQ(other.Register().status, 503);
  EXPECT_EQ(other.Register().status, 201);
  service.InjectFault("GET", "/xserver/*", 200);
  HttpResult ad =
      client.http().Send("GET", client.http().Url(false, "/xserver/site=QV/area=thumb"), "", {});
  // The ad server's own answer is a 302, so a 200 can only come from the rule.
  EXPECT_EQ(ad.status, 200);
}

using GlobTest = qvtest::PrivateWorldTest;

TEST_F(GlobTest, MatchesAsDocumented) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"*", "/anything/at/all", true},
      {"/clients/*/loops", "/clients/7/loops", true},
      {"/clients/*/loops", "/clients/7/loops/9", false},
      {"*/frames/incoming", "/clients/7/loops/9/frames/incoming", true},
      {"/a*b*c", "/axxbyyc", true},
      {"/a*b*c", "/axxbyy", false},
      {"", "", true},
      {"/exact", "/exact", true},
      {"/exact", "/exactly", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(devservice::GlobMatch(test.pattern, test.text), test.match)
        << test.pattern << " vs " << test.text;
  }
}

// A service with small limits, so that oversized input stays cheap to build, and one loop for the
// requests to aim at.
class BadInputTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    client.Join();
    loop = JsonId(client.SignedJson("POST", client.Path("/loops/incoming"), "{}").body);
  }
  // Uses the loop id that SetUp stores, so it gives a valid path only from the test body on.
  std::string Loop(const std::string& rest) {
    return client.Path("/loops/" + std::to_string(loop) + rest);
  }

  // The lambda is called on the spot: it changes two fields of a default Options and hands the
  // result to the service while the member is being initialized.
  qvtest::LocalService service{world, [] {
                                 devservice::Options options;
                                 options.maxBodyBytes = 32 * 1024;
                                 // Lower than the limit for bodies, so there is a range, here 1
                                 // KiB to 32 KiB, where only JSON is too large.
                                 options.maxJsonBytes = 1024;
                                 return options;
                               }()};
  ServiceClient client{service};
  uint32_t loop = 0;
};

// Sends each bad request with a valid signature, so that the error comes from the input, and
// follows it with a good one on the same client.
TEST_F(BadInputTest, EachBadRequestGetsAClearErrorAndServiceGoesOn) {
  const std::string jpeg = devservice::MakeJpeg(2, 8, 8);
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    HeaderList headers;
    long status;
    const char* reason;
    // Refused before the signature is read, so the serial stays unused.
    bool serialUnused = false;
  };
  // The sizes pick the limit that is hit: 2000 characters of text pass the 32 KiB body limit but
  // not the 1 KiB for JSON, while 64 KiB already fails the first. The id 99999999999 is above
  // 4294967295 and must be refused as unknown; cut to 32 bits it would become 1215752191 and name
  // some other loop.
  std::vector<Case> cases = {
      {"malformed JSON",
       "POST",
       Loop("/comments/incoming"),
       "{\"text\":",
       {},
       422,
       "ERR_RQ_MALFORMED_JSON"},
      {"JSON with trailing text",
       "POST",
       Loop("/comments/incoming"),
       "{} {}",
       {},
       422,
       "ERR_RQ_MALFORMED_JSON"},
      {"JSON that is no object",
       "POST",
       Loop("/comments/incoming"),
       "[1]",
       {},
       422,
       "ERR_RQ_MALFORMED_JSON"},
      {"member of the wrong type",
       "POST",
       Loop("/comments/incoming"),
       "{\"text\":5}",
       {},
       422,
       "ERR_RQ_BAD_FIELD"},
      {"empty JSON body", "PUT", Loop("/info"), "", {}, 422, "ERR_RQ_MALFORMED_JSON"},
      {"oversized JSON",
       "POST",
       Loop("/comments/incoming"),
       "{\"text\":\"" + std::string(2000, 'x') + "\"}",
       {},
       413,
       "ERR_RQ_TOO_LARGE"},
      {"oversized body",
       "PUT",
       Loop("/frames/1/image"),
       std::string(64 * 1024, 'x'),
       {{"Content-type", "image/jpeg"}},
       413,
       "ERR_RQ_TOO_LARGE",
       true},
      {"upload without its image part",
       "POST",
       Loop("/frames/incoming"),
       "--imaboundary\nContent-type: text/x-json\n\n{}\n--imaboundary--\n",
       {{"Content-type", UploadType()}},
       422,
       "ERR_RQ_MULTIPART"},
      {"upload without its JSON part",
       "POST",
       Loop("/frames/incoming"),
       "--imaboundary\nContent-type: image/jpeg\n\n" + jpeg + "\n--imaboundary--\n",
       {{"Content-type", UploadType()}},
       422,
       "ERR_RQ_MULTIPART"},
      {"upload without closing boundary",
       "POST",
       Loop("/frames/incoming"),
       FrameUpload("{}", jpeg).substr(0, 60),
       {{"Content-type", UploadType()}},
       422,
       "ERR_RQ_MULTIPART"},
      {"upload without boundary",
       "POST",
       Loop("/frames/incoming"),
       FrameUpload("{}", jpeg),
       {{"Content-type", "text/x-json"}},
       415,
       "ERR_RQ_CONTENT_TYPE"},
      {"upload whose image is no JPEG",
       "POST",
       Loop("/frames/incoming"),
       FrameUpload("{}", "plain text"),
       {{"Content-type", UploadType()}},
       422,
       "ERR_RQ_BAD_IMAGE"},
      {"unknown path",
       "GET",
       client.Path("/loops/1/nothing"),
       "",
       {},
       404,
       "ERR_RQ_UNKNOWN_RESOURCE"},
      {"id beyond 32 bits",
       "GET",
       client.Path("/loops/99999999999/info"),
       "",
       {},
       404,
       "ERR_RQ_UNKNOWN_RESOURCE"},
      {"method not served", "PATCH", Loop("/info"), "{}", {}, 405, "ERR_RQ_METHOD"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    HttpResult answer = client.Signed(test.method, test.path, test.body, test.headers);
    // Even a body refused for its size must leave the client with a complete answer, not a broken
    // connection.
    EXPECT_EQ(answer.curl, CURLE_OK);
    EXPECT_EQ(answer.status, test.status) << answer.body;
    EXPECT_EQ(JsonText(answer.body, "reason"), test.reason) << answer.body;
    EXPECT_EQ(answer.Header("content-type"), "text/x-json");
    // Signed has moved the client's serial on, but the service did not count this request.
    // Stepping back lets the next request use the serial the service still expects. The other
    // refusals, 404 and 405 included, do use up a serial.
    if (test.serialUnused) --client.serial;
    // Still answering, and the signing is still in step.
    HttpResult after = client.Signed("GET", Loop("/info"));
    // Asserts, because once the serials are out of step the remaining cases would fail for that
    // reason and hide the one that caused it.
    ASSERT_EQ(after.status, 200) << after.body;
  }
}

}  // namespace
}  // namespace devtest
