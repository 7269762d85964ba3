// Every answer the service can give, mapped to success or to its exception,
// and answers that cannot be used.
#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CLoopItem.h"
#include "foundation/log/tests/LogCapture.h"
#include "testsupport/DrippingServer.h"
#include "testsupport/LoopbackHttpServer.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/session/RestCore.h"
#include "webservice/tests/SessionTestSupport.h"

namespace {

using wstest::ServiceTest;

// What a call ended with, read from whichever exception it threw.
struct Outcome {
  // Stays "success" when the call returns normally, since only the handlers in Catch() change it.
  std::string kind = "success";
  int status = 0;
  std::string message;
  // -1 means that the exception carried no waiting time, which keeps it apart from a wait of 0
  // seconds.
  int retry = -1;
  std::string serial;
  int code = 0;
  std::string reason;
  std::string detail;
  // Filled only for transport failures. Those have no HTTP status, so status stays 0 for them.
  int http_code = 0;
};

// Runs the call and flattens whatever it throws into one comparable record, so that the tests can
// list their expectations in tables. Exceptions of other types are not caught and fail the test
// through the framework.
Outcome Catch(const std::function<void()>& call) {
  Outcome out;
  // The members common to the session exceptions are copied in one place. Each handler then adds
  // what its own type carries.
  auto base = [&](const char* kind, const CSessionException& e) {
    out.kind = kind;
    out.status = e.GetStatus();
    out.message = e.GetMessage();
  };
  try {
    // Handlers are tried in the order they are written, so CSessionException has to stand after
    // the types derived from it. In front of them it would catch everything, and each kind would
    // read "session". A new derived exception needs its handler above that one.
    call();
  } catch (const CAuthException& e) {
    base("auth", e);
    out.serial = e.GetSerialNumber();
  } catch (const CRetryException& e) {
    base("retry", e);
    out.retry = e.GetRetrySeconds();
  } catch (const CNotifRetryException& e) {
    base("notif-retry", e);
    out.retry = e.GetRetrySeconds();
  } catch (const CGenRetryException& e) {
    base("gen-retry", e);
  } catch (const CForbiddenException& e) {
    base("forbidden", e);
  } catch (const CSessionErrorException& e) {
    base("error", e);
    out.code = e.GetCode();
    out.reason = e.GetReason();
    out.detail = e.GetDetail();
  } catch (const CSessionException& e) {
    base("session", e);
  } catch (const CHttpException& e) {
    // CHttpException is not a session exception and has no status or message to pass to base(),
    // only the transport's code.
    out.kind = "http";
    out.http_code = e.GetCode();
  }
  return out;
}

class StatusMappingTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    policy_ = NewClient();
    agent_ = OpenAgent(policy_);
    CLoopItem loop;
    loop.SetCaption("Status");
    agent_->CreateLoop(loop);
    loop_id_ = loop.GetLoopId();
    // A fatal failure in SetUp() keeps the test body from running, so no test works with paths
    // built on loop id 0.
    ASSERT_NE(loop_id_, 0u);
  }

  // Built from the client's current id and the loop made in SetUp(), for example
  // "/clients/1/loops/2". Tests append the resource, such as "/ticket".
  std::string LoopPath() const {
    return "/clients/" + std::to_string(policy_->GetClientId()) + "/loops/" +
           std::to_string(loop_id_);
  }

  // Fills in where the fault applies and plants it. The rule is taken by value, so a caller can
  // reuse its own. The tests rely on a fault being used up by the request it answers: the next
  // request reaches the real service.
  void Answer(const std::string& method, const std::string& path, devservice::FaultRule rule) {
    rule.method = method;
    rule.pathPattern = path;
    service.InjectFault(rule);
  }

  std::shared_ptr<CSessionPolicy> policy_;
  std::unique_ptr<CSessionAgent> agent_;
  DWORD loop_id_ = 0;
};

TEST_F(StatusMappingTest, EveryStatusMapsToItsResult) {
  struct Case {
    const char* name;
    int status;
    std::optional<int> retry_after;
    std::string reason;
    int code;
    std::optional<std::string> body;
    Outcome expected;
  };
  // Builds an expectation with the common members. The others keep the defaults of Outcome, so a
  // result that carries an unexpected code, reason or waiting time fails the comparison.
  auto outcome = [](const char* kind, int status, const char* message) {
    Outcome o;
    o.kind = kind;
    o.status = status;
    o.message = message;
    return o;
  };
  Outcome busy = outcome("retry", 503, "Service Unavailable");
  // A 503 without Retry-After yields a wait of 15 seconds. With the header set to 120, that value
  // is used.
  busy.retry = 15;
  Outcome busy_later = busy;
  busy_later.retry = 120;
  Outcome deleted = outcome("error", 404, "Not Found");
  deleted.code = 11;
  deleted.reason = "ERR_RQ_DELETED_LOOP";
  deleted.detail = "the loop was deleted";
  // 203 lies in the success range but is an error for the client when the body describes one. The
  // transport's own success check would miss it.
  Outcome no_permission = outcome("error", 203, "Non-Authoritative Information");
  no_permission.code = 203;
  no_permission.reason = "NO_PERMISSION";
  no_permission.detail = "the loop was deleted";

  // An error object counts only if its code is not 0 and its reason is not empty. With code 0 or
  // an empty reason, with HTML, with an array or without a body, the answer falls back to the
  // plain exception that has a status and a message. 400, 403 and 503 have their own types.
  const Case cases[] = {
      {"generation", 400, {}, "", 0, {}, outcome("gen-retry", 400, "Bad Request")},
      {"forbidden", 403, {}, "", 0, {}, outcome("forbidden", 403, "Forbidden")},
      {"busy", 503, {}, "", 0, {}, busy},
      {"busy for two minutes", 503, 120, "", 0, {}, busy_later},
      {"error object", 404, {}, "ERR_RQ_DELETED_LOOP", 11, {}, deleted},
      {"error object, other status", 203, {}, "NO_PERMISSION", 203, {}, no_permission},
      {"code 0", 404, {}, "ERR_RQ_UNKNOWN_LOOP", 0, {}, outcome("session", 404, "Not Found")},
      {"empty reason",
       422,
       {},
       "",
       12,
       "{\"code\":12,\"reason\":\"\",\"detail\":\"x\"}",
       outcome("session", 422, "Unprocessable Content")},
      {"not JSON", 404, {}, "", 0, "<html>Not here</html>", outcome("session", 404, "Not Found")},
      {"JSON but no object", 404, {}, "", 0, "[1,2]", outcome("session", 404, "Not Found")},
      {"no body", 500, {}, "", 0, {}, outcome("session", 500, "Internal Server Error")},
      {"redirect", 302, {}, "", 0, {}, outcome("session", 302, "Found")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devservice::FaultRule rule;
    rule.status = c.status;
    rule.retryAfter = c.retry_after;
    rule.reason = c.reason;
    rule.code = c.code;
    // Set for each case, also where no detail is expected, although a rule that brings its own
    // body need not use it.
    rule.detail = "the loop was deleted";
    rule.body = c.body;
    // The ticket request stands for the rest here: it is a plain GET on the loop, and the fault
    // answers it in place of the service.
    Answer("GET", LoopPath() + "/ticket", rule);
    const Outcome got = Catch([&] { agent_->GetLoopTicket(loop_id_); });
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.status, c.expected.status);
    // The condition is false for the 422 case alone. The standard phrase for that status was
    // changed from "Unprocessable Entity" to "Unprocessable Content", so the text depends on the
    // edition a server follows.
    if (c.expected.kind != "session" || c.status != 422) {
      EXPECT_EQ(got.message, c.expected.message);
    }
    EXPECT_EQ(got.retry, c.expected.retry);
    EXPECT_EQ(got.code, c.expected.code);
    EXPECT_EQ(got.reason, c.expected.reason);
    EXPECT_EQ(got.detail, c.expected.detail);
  }
  // The client stayed in step with the service through all of them.
  EXPECT_EQ(agent_->GetLoopTicket(loop_id_).size(), 32u);
}

TEST_F(StatusMappingTest, SuccessStatusesReturnNormally) {
  // 203 is missing from this list because it can carry an error, as the table in the test above
  // shows.
  for (int status : {200, 201, 202, 204}) {
    devservice::FaultRule rule;
    rule.status = status;
    Answer("DELETE", LoopPath(), rule);
    EXPECT_EQ(Catch([&] { agent_->RemoveLoop(loop_id_); }).kind, "success") << status;
  }
  // The faults answered; the loop is still there.
  EXPECT_EQ(agent_->GetSubscriberCount(loop_id_), 1u);
}

TEST_F(StatusMappingTest, A409CarriesTheSerialTheServiceExpects) {
  devservice::FaultRule rule;
  rule.status = 409;
  // The fault applies to the loop's info, the same request that is repeated with a real refusal
  // further down.
  Answer("GET", LoopPath() + "/info", rule);
  CLoopItem loop;
  const Outcome got = Catch([&] { agent_->GetLoopInfo(loop_id_, loop); });
  ASSERT_EQ(got.kind, "auth");
  EXPECT_EQ(got.status, 409);
  EXPECT_EQ(got.message, "Conflict");
  EXPECT_FALSE(got.serial.empty());
  // The serial in the refusal is not only reported in the exception but also taken over by the
  // policy. That is what lets the next request succeed without a new session.
  EXPECT_EQ(policy_->GetSerialNumber(), got.serial);

  // A real refusal: the client's serial is out of step.
  policy_->SetSerialNumber("5");
  const Outcome refused = Catch([&] { agent_->GetLoopInfo(loop_id_, loop); });
  ASSERT_EQ(refused.kind, "auth");
  EXPECT_NE(refused.serial, "5");
  // The next request signs with the service's serial.
  agent_->GetLoopInfo(loop_id_, loop);
  EXPECT_EQ(loop.GetCaption(), "Status");
}

TEST_F(StatusMappingTest, AnExpiredSessionIs400UntilRenewed) {
  // Ends the session on the service's side only. The client does not know, so its next request is
  // still signed for the old session and gets the 400.
  ASSERT_TRUE(service.Service().ExpireSession(policy_->GetClientId()));
  EXPECT_EQ(Catch([&] { agent_->GetSubscriberCount(loop_id_); }).kind, "gen-retry");
  // The agent does not renew by itself here. The caller has to do so after the exception, and the
  // same open agent works again afterwards.
  EXPECT_EQ(policy_->RenewSession(), CSessionPolicy::kSessionValid);
  EXPECT_EQ(agent_->GetSubscriberCount(loop_id_), 1u);
}

TEST_F(StatusMappingTest, ABusyNotificationPollIsItsOwnException) {
  devservice::FaultRule rule;
  rule.status = 503;
  rule.retryAfter = 30;
  // The star stands for the client id. The same 503 on other requests gives the ordinary retry
  // exception, so a caller can hold back its polling without holding back the rest.
  Answer("GET", "/clients/*/notifications", rule);
  CNotificationList items;
  std::string etag;
  const Outcome got = Catch([&] { agent_->GetNotifications("", etag, items, etag); });
  EXPECT_EQ(got.kind, "notif-retry");
  EXPECT_EQ(got.retry, 30);
}

// Feeds the readers answers with a success status but an unusable body or header. 666 is not sent
// by the service: it is the status the client puts into the exception. The text tells which reader
// gave up and why.
TEST_F(StatusMappingTest, AnswersThatCannotBeReadAre666AndChangeNothing) {
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    int status;
    const char* body;
    std::function<void()> call;
    const char* text;
  };
  CFrameArray frames;
  CCommentItemArray comments;
  CLoopItem loop;
  CNotificationList items;
  // The ETag the caller holds before the polls. It must still be this one at the end, or the
  // changes in a refused answer would be skipped by the next poll.
  std::string etag = "C0-1";
  const std::string notifications =
      "/clients/" + std::to_string(policy_->GetClientId()) + "/notifications";
  // The calls hold the containers by reference, so they see the contents that are added after the
  // table. In the case with an object and a 7 the first element is good, yet the whole list is
  // refused. The capital in "Update" makes the type invalid, since types are compared exactly.
  const Case cases[] = {
      {"truncated ticket", "GET", LoopPath() + "/ticket", 200, "{\"ticket\":\"ab",
       [&] { agent_->GetLoopTicket(loop_id_); },
       "A ticket was received with an incorrect parse structure."},
      {"loop as HTML", "GET", LoopPath() + "/info", 200, "<html></html>",
       [&] { agent_->GetLoopInfo(loop_id_, loop); },
       "A loop was received with an incorrect parse structure."},
      {"frames not a list", "GET", LoopPath() + "/frames", 200, "{\"id\":1}",
       [&] { agent_->GetFrames(loop_id_, frames); },
       "A set of frames were received without an array type."},
      {"frames cut short", "GET", LoopPath() + "/frames", 200, "[{\"id\":1},",
       [&] { agent_->GetFrames(loop_id_, frames); },
       "A set of frames were received with an incorrect parse structure."},
      {"frame not an object", "GET", LoopPath() + "/frames", 200, "[{\"id\":1},7]",
       [&] { agent_->GetFrames(loop_id_, frames); },
       "A frame was received without an object type."},
      {"comments empty", "GET", LoopPath() + "/comments", 200, "",
       [&] { agent_->GetComments(loop_id_, comments); },
       "A set of comments were received with an incorrect parse structure."},
      {"notifications cut short", "GET", notifications, 200, "[{\"type\":\"add\",",
       [&] { agent_->GetNotifications("", etag, items, etag); },
       "A set of notifications were received with an incorrect parse structure."},
      {"notification with a bad type", "GET", notifications, 200,
       "[{\"type\":\"Update\",\"path\":\"/clients/1/loops/2/info\"}]",
       [&] { agent_->GetNotifications("", etag, items, etag); },
       "A notification was received without a valid update type."},
      {"notification with a bad id", "GET", notifications, 200,
       "[{\"type\":\"update\",\"path\":\"/clients/1/loops/x2/info\"}]",
       [&] { agent_->GetNotifications("", etag, items, etag); },
       "A notification was received with an id that is not a decimal number."},
      {"member count missing", "HEAD", LoopPath() + "/subscribers", 200, nullptr,
       [&] { agent_->GetSubscriberCount(loop_id_); }, kBadCountHeaderText},
  };
  // What the caller holds before: one frame, one comment, one item.
  frames.Add(new CFrameItem());
  comments.Add(new CCommentItem());
  // With one entry in each container, an answer that clears, replaces or extends them before it
  // has been read completely changes a count.
  items.push_back(std::make_shared<CNotificationItem>(5, 1, 0, true, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    devservice::FaultRule rule;
    rule.status = c.status;
    // A null pointer leaves the rule without a body, while an empty string sets an empty one. The
    // case with empty comments needs the second.
    if (c.body) rule.body = c.body;
    Answer(c.method, c.path, rule);
    const Outcome got = Catch(c.call);
    EXPECT_EQ(got.kind, "session");
    EXPECT_EQ(got.status, 666);
    EXPECT_EQ(got.message, c.text);
  }
  // Checked once after the loop: if any of the calls had touched a container, its count would no
  // longer be 1.
  EXPECT_EQ(frames.GetCount(), 1);
  EXPECT_EQ(comments.GetCount(), 1);
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(etag, "C0-1");
}

TEST_F(StatusMappingTest, ADroppedConnectionIsATransportFailureOrAStaleSerial) {
  devservice::FaultRule drop;
  drop.drop = true;
  // On a new connection the transport reports the failure.
  auto fresh = OpenAgent(policy_);
  Answer("GET", LoopPath() + "/ticket", drop);
  const Outcome first = Catch([&] { fresh->GetLoopTicket(loop_id_); });
  // The failure surfaces as the transport's exception and not as a session exception, so a caller
  // can tell a lost connection from a refusal.
  EXPECT_EQ(first.kind, "http");
  EXPECT_EQ(first.http_code, 14006);

  // On a kept-alive connection the transport sends the request once more;
  // its serial is spent, so the service refuses it with its serial, and
  // the client stays in step.
  fresh->GetLoopTicket(loop_id_);
  Answer("GET", LoopPath() + "/ticket", drop);
  const Outcome second = Catch([&] { fresh->GetLoopTicket(loop_id_); });
  // Both outcomes are accepted, since it is up to the transport whether the request is sent again.
  // What has to hold in either case is that the next request succeeds.
  EXPECT_TRUE(second.kind == "http" || second.kind == "auth") << second.kind;
  EXPECT_EQ(fresh->GetLoopTicket(loop_id_).size(), 32u);
}

// Answers a regular service never gives, from a scripted HTTPS server.
class ScriptedAnswerTest : public wstest::LoopbackTest {
 protected:
  // Prepares a client without registration or session: the id and the key are simply set, because
  // the scripted server does not check signatures. The certificate must be trusted before the
  // first request, and the server started before its port is read.
  void SetUp() override {
    LoopbackTest::SetUp();
    tls_ = qvtest::MakeTlsMaterial(world.Root() / "tls");
    qvtest::TrustCaFile(tls_.ca_certificate);
    server_ = std::make_unique<qvtest::LoopbackHttpServer>(tls_);
    // The handler looks up answer_ anew for each request, so a test can change the script between
    // calls. A test must set it before its first request, since calling an empty std::function
    // throws.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      requests_.push_back(req.method + " " + req.path);
      answer_(req, res);
    };
    // httplib hands HEAD requests to the GET handlers, so the requests for the subscriber count
    // arrive here as well.
    server_->Server().Get(".*", handler);
    server_->Server().Post(".*", handler);
    server_->Server().Put(".*", handler);
    server_->Server().Delete(".*", handler);
    server_->Start();

    policy_ = std::make_shared<CSessionPolicy>();
    // Both endpoints name the one TLS server, so it does not matter which of them OpenService()
    // picks.
    policy_->secure_host = policy_->host = "127.0.0.1";
    policy_->secure_port = policy_->port = static_cast<WORD>(server_->Port());
    policy_->SetClientId(7);
    policy_->SetSecretKey("AAJCBcXRPoiUFFcMPQ3VLtGUTxO=");
    agent_ = std::make_unique<CSessionAgent>(policy_);
    agent_->OpenService(false);
  }

  qvtest::TlsMaterial tls_;
  std::unique_ptr<qvtest::LoopbackHttpServer> server_;
  std::function<void(const httplib::Request&, httplib::Response&)> answer_;
  // Method and path of each request that arrived, in order. It is not cleared between calls.
  std::vector<std::string> requests_;
  std::shared_ptr<CSessionPolicy> policy_;
  std::unique_ptr<CSessionAgent> agent_;
};

TEST_F(ScriptedAnswerTest, A409WithoutSerialLeavesTheSerialAsItWas) {
  policy_->SetSerialNumber("abc");
  answer_ = [](const httplib::Request&, httplib::Response& res) { res.status = 409; };
  const Outcome got = Catch([&] { agent_->RemoveLoop(3); });
  // The missing serial is reported as empty in the exception but not copied into the policy.
  // Overwriting "abc" with nothing would lose the only serial the client has.
  EXPECT_EQ(got.kind, "auth");
  EXPECT_EQ(got.serial, "");
  EXPECT_EQ(policy_->GetSerialNumber(), "abc");
}

TEST_F(ScriptedAnswerTest, CountsMustBeDecimalNumbers) {
  // Nothing at all, digits followed by letters, a sign, a number beyond the 32-bit maximum of
  // 4294967295, and hexadecimal. A lenient conversion would read "12abc" as 12 or "0x10" as 0,
  // which looks like a real count.
  for (const char* value : {"", "12abc", "-3", "99999999999", "0x10"}) {
    answer_ = [value](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-QV-Subscribers", value);
      res.set_header("X-QV-Frame-Views", value);
      res.set_content("JPEG", "image/jpeg");
    };
    const Outcome count = Catch([&] { agent_->GetSubscriberCount(1); });
    EXPECT_EQ(count.status, 666) << value;
    EXPECT_EQ(count.message, kBadCountHeaderText) << value;
    EXPECT_EQ(Catch([&] { agent_->IncrementViewCount(1, 2); }).status, 666) << value;
    // The image in the answer is good and only the count is bad. Both outputs must keep these
    // values, so the count has to be checked before either is written.
    std::vector<BYTE> image = {1};
    DWORD views = 77;
    EXPECT_EQ(Catch([&] { agent_->GetFrameImage(1, 2, image, nullptr, &views); }).status, 666);
    EXPECT_EQ(image, std::vector<BYTE>{1});
    EXPECT_EQ(views, 77u);
    // Without a count asked for, the image is read.
    agent_->GetFrameImage(1, 2, image);
    EXPECT_EQ(std::string(image.begin(), image.end()), "JPEG");
  }
  answer_ = [](const httplib::Request&, httplib::Response& res) {
    // Spaces around the digits are allowed, and this reads as 12.
    res.set_header("X-QV-Subscribers", " 12 ");
  };
  EXPECT_EQ(agent_->GetSubscriberCount(1), 12u);
}

TEST_F(ScriptedAnswerTest, AnEmptyImageAndAGarbledRetryAfter) {
  answer_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("X-QV-Frame-Views", "4");
  };
  // All three outputs start with something other than the expected result. The answer has no body
  // and no Content-Type, which has to empty the image and the type and is not an error.
  std::vector<BYTE> image = {1, 2, 3};
  std::string type = "x";
  DWORD views = 0;
  agent_->GetFrameImage(1, 2, image, &type, &views);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(views, 4u);
  EXPECT_EQ(type, "");

  // Waits beyond an hour are cut to one, before anyone turns them into
  // milliseconds.
  const std::pair<const char*, int> cases[] = {
      {"Wed, 21 Oct 2015 07:28:00 GMT", 15},
      {"soon", 15},
      {"120", 120},
      {"3600", 3600},
      {"3601", 3600},
      {"4294968", 3600},
      {"2147483647", 3600},
      {"4294967295", 3600},
  };
  // A date or a word gives the default of 15 seconds, 120 and 3600 pass unchanged, and 3601 is cut
  // to 3600. Without the cut, 4294968 seconds would be 4294968000 milliseconds, which is above the
  // 32-bit range and would wrap to a wait of 704.
  for (const auto& [value, seconds] : cases) {
    // The pointer is copied through an initialiser because C++17 does not allow a structured
    // binding to be captured directly.
    answer_ = [value = value](const httplib::Request&, httplib::Response& res) {
      res.status = 503;
      res.set_header("Retry-After", value);
    };
    const Outcome got = Catch([&] { agent_->RemoveLoop(1); });
    EXPECT_EQ(got.kind, "retry") << value;
    EXPECT_EQ(got.retry, seconds) << value;
  }
}

TEST_F(ScriptedAnswerTest, AnswersTooLargeOrCutShortAreRefused) {
  // Well-formed JSON with a ticket of 5 MiB, so size is the only reason to refuse it.
  const std::string huge = "{\"ticket\":\"" + std::string(5 << 20, 'a') + "\"}";
  answer_ = [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(huge, "text/x-json");
  };
  const Outcome large = Catch([&] { agent_->GetLoopTicket(1); });
  EXPECT_EQ(large.status, 666);
  EXPECT_EQ(large.message, kAnswerTooLargeText);

  // A body that breaks off is a transport failure.
  answer_ = [](const httplib::Request&, httplib::Response& res) {
    // The header promises 100 bytes, but the provider writes 8 and returns false, which ends the
    // connection. The client can tell from the length that the rest is missing.
    res.set_content_provider(100, "text/x-json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("[{\"id\":1", 8);
      return false;
    });
  };
  CFrameArray frames;
  const Outcome cut = Catch([&] { agent_->GetFrames(1, frames); });
  // This is not a 666: the body did not arrive, so there is nothing to parse. The list stays empty
  // although the part that came already named a frame.
  EXPECT_EQ(cut.kind, "http");
  EXPECT_EQ(frames.GetCount(), 0);
}

TEST_F(ScriptedAnswerTest, AnEndlessJsonAnswerStopsAtTheJsonBound) {
  // Chunked, so no length gives it away before the bytes come.
  auto sent = std::make_shared<std::atomic<size_t>>(0);
  answer_ = [sent](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/x-json", [sent](size_t, httplib::DataSink& sink) {
      // Spaces are legal in front of a JSON value, so the content gives no cause for refusal and
      // only the amount can end the transfer.
      static const std::string chunk(size_t{64} << 10, ' ');
      // The write fails once the client has closed the connection. That normally ends the script.
      if (!sink.write(chunk.data(), chunk.size())) return false;
      *sent += chunk.size();
      // Stops at 64 MiB, so that a client without a bound fails the test and does not read
      // forever.
      return *sent < (size_t{64} << 20);
    });
  };
  const Outcome json = Catch([&] { agent_->GetLoopTicket(1); });
  EXPECT_EQ(json.status, 666);
  EXPECT_EQ(json.message, kAnswerTooLargeText);
  // What the kernel buffers on the way comes on top of the bound.
  EXPECT_LT(sent->load(), size_t{16} << 20) << "refused near 4 MiB, not at the image bound";

  // An image may still be larger than any JSON answer.
  answer_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(size_t{5} << 20, 'j'), "image/jpeg");
  };
  // 5 MiB is above the bound that stopped the JSON answer, so images are measured against a larger
  // one.
  std::vector<BYTE> image;
  agent_->GetFrameImage(1, 2, image);
  EXPECT_EQ(image.size(), size_t{5} << 20);
}

TEST_F(ScriptedAnswerTest, ADrippedAnswerEndsAtItsDeadline) {
  // 50 bytes a second keep the time-out on silence from firing.
  qvtest::DrippingServer drip({1, std::chrono::milliseconds(20)}, tls_);
  // Time-outs and a rate for a test: the deadline is about 600 ms.
  CHttpServiceConfig endpoint = policy_->CopyEndpoint();
  // The port is changed in a copy of the endpoint, which has no effect on the policy until
  // SetEndpoint() stores it.
  endpoint.secure_port = endpoint.port = static_cast<WORD>(drip.Port());
  // The time-out is far longer than the 20 ms between two bytes, so it does not fire while they
  // keep coming. Only a limit on the whole answer can end this one.
  endpoint.timeout_ms = 300;
  // A rate this high leaves next to no extra time for the size of the answer, which keeps the
  // deadline short.
  endpoint.minimum_rate = 1u << 30;
  policy_->SetEndpoint(endpoint);
  // SetUp() opened the agent on the scripted server. It has to be opened again to use the new port
  // and time-outs.
  agent_->OpenService(false);

  const auto start = std::chrono::steady_clock::now();
  const Outcome got = Catch([&] { agent_->GetLoopTicket(1); });
  // Cut off at the deadline: a transport failure, or an answer with no
  // usable body.
  EXPECT_NE(got.kind, "success");
  // Well above the deadline of about 600 ms, to leave room for a slow machine, but far below the
  // time a dripped answer would take to end by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // At one byte in 20 ms about 30 bytes fit into the deadline. More than 5 show that the call
  // ended in the middle of an answer and not while connecting.
  EXPECT_GT(drip.Written(), 5u) << "the answer was under way";
}

TEST_F(ScriptedAnswerTest, NotificationETagsMoveOnlyForward) {
  // The handler refers to these two strings, so changing them changes the next answer.
  std::string etag_header;
  std::string body = "[]";
  answer_ = [&](const httplib::Request&, httplib::Response& res) {
    // An empty string stands for an answer without the header, not for a header with an empty
    // value.
    if (!etag_header.empty()) res.set_header("ETag", etag_header);
    res.set_content(body, "text/x-json");
  };
  struct Step {
    const char* previous;
    const char* answered;
    const char* kept;
    const char* line;  // logged at Error level, when any
  };
  // The numbers after the letter are compared, and an equal one is accepted: C100-9 replaces
  // C100-3. C120 after C130 is refused. 4294967295 turns into -1 as a signed 32-bit number and so
  // counts as less than 100. Without a previous ETag there is nothing to compare, and even
  // "garbage" is kept. The dash may be missing.
  const Step steps[] = {
      {"", "C7-1", "C7-1", nullptr},
      {"", "garbage", "garbage", nullptr},
      {"C100-3", "C120-7", "C120-7", nullptr},
      {"C100-3", "C100-9", "C100-9", nullptr},
      {"C130-1", "C120-7", "C130-1",
       "Got a GetNotifications response with a new ETag header value 120 that is less than the "
       "old 130."},
      {"C100-3", "C4294967295-1", "C100-3",
       "Got a GetNotifications response with a new ETag header value -1 that is less than the "
       "old 100."},
      {"C5-1", "", "C5-1", "Got a GetNotifications response with no ETag header value."},
      {"C5", "C6", "C6", nullptr},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.previous) + " -> " + step.answered);
    // Each step logs to a file of its own, so a line from an earlier step cannot satisfy a later
    // one.
    qvtest::LogCapture log(world.Root() / ("etag" + std::to_string(index++) + ".log"));
    etag_header = step.answered;
    std::string etag = step.previous;
    CNotificationList items;
    agent_->GetNotifications("focus", etag, items, etag);
    // A refused ETag does not fail the poll: the call returns normally, and only the old value is
    // kept.
    EXPECT_EQ(etag, step.kept);
    bool logged = false;
    for (const qvtest::LogEntry& entry : log.StopAndRead()) {
      // The level is compared with its padding, two spaces behind the word, as the log writes it.
      if (step.line && entry.level == "ERROR  " && entry.text == step.line) logged = true;
    }
    EXPECT_EQ(logged, step.line != nullptr);
  }

  // A garbled value fails the poll and keeps what the caller had.
  for (const char* garbled : {"Cx-1", "C-1", "C12a-1"}) {
    etag_header = garbled;
    // The body is a valid notification, so the failure can only come from the ETag. It must be
    // checked before the items are handed over.
    body = "[{\"type\":\"update\",\"path\":\"/clients/7/loops/2/info\",\"data\":{}}]";
    std::string etag = "C3-1";
    CNotificationList items;
    // The item held by the caller is for loop 1 and the one in the answer for loop 2, so the check
    // of the loop id below tells them apart even though both lists would have one entry.
    items.push_back(std::make_shared<CNotificationItem>(5, 1, 0, true, nullptr));
    const Outcome got = Catch([&] { agent_->GetNotifications("", etag, items, etag); });
    EXPECT_EQ(got.status, 666) << garbled;
    EXPECT_EQ(etag, "C3-1");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->GetLoopId(), 1u);
  }
}

TEST_F(ScriptedAnswerTest, NotificationsBecomeItems) {
  // The seven items come from six entries. The first gives one item for each of its three
  // elements, the empty list gives none, and the other four give one each. The path of the
  // subscriptions lacks its leading slash and is still read.
  const std::string body =
      "[{\"type\":\"add\",\"path\":\"/clients/7/loops/9/comments\",\"data\":["
      "{\"id\":31,\"text\":\"a\"},{\"id\":32},{\"text\":\"no id\"}]},"
      "{\"type\":\"add\",\"path\":\"/clients/7/loops/9/comments\",\"data\":[]},"
      "{\"type\":\"update\",\"path\":\"/clients/7/loops/9/info\",\"visible\":false,"
      "\"data\":{\"id\":9,\"name\":\"N\"}},"
      "{\"type\":\"update\",\"path\":\"/clients/7/loops/9/frames/4/image\",\"visible\":\"no\"},"
      "{\"type\":\"delete\",\"path\":\"clients/7/subscriptions\",\"data\":[{\"id\":4000000000}]},"
      "{\"type\":\"update\",\"path\":\"/clients/7/settings\",\"data\":null}]";
  answer_ = [&](const httplib::Request& req, httplib::Response& res) {
    // Sent with an empty value, which this server's parser drops.
    EXPECT_EQ(req.get_header_value("X-QV-VERSION"), "");
    // The focus passed to GetNotifications() travels in this header. These checks run inside the
    // handler, where a failed EXPECT is recorded without breaking off the answer.
    EXPECT_EQ(req.get_header_value("X-QV-Focus"), "LoopList");
    EXPECT_EQ(req.get_header_value("X-QV-URI"), "/clients/7/notifications");
    res.set_header("ETag", "C12-7");
    res.set_content(body, "text/x-json");
  };
  CNotificationList items;
  std::string etag;
  agent_->GetNotifications("LoopList", etag, items, etag);
  EXPECT_EQ(etag, "C12-7");
  // Fatal on a mismatch, because the loop below uses the number of items as its index into the
  // table of expected values.
  ASSERT_EQ(items.size(), 7u);
  struct Expected {
    int type;
    DWORD loop;
    DWORD id;
    bool visible;
    bool data;
  };
  // An element without an id gets 0. A "visible" that is not a boolean counts as true, so "no"
  // does not hide the item. The id 4000000000 does not fit a signed 32-bit number and has to stay
  // unsigned. For a path without a loop the loop id is 0, and "data":null is the same as no data.
  const Expected expected[] = {
      {6, 9, 31, true, true}, {6, 9, 32, true, true},  {6, 9, 0, true, true},
      {5, 9, 0, false, true}, {13, 9, 4, true, false}, {4, 0, 4000000000u, true, true},
      {2, 0, 0, true, false},
  };
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(items[i]->GetResourceType(), expected[i].type);
    EXPECT_EQ(items[i]->GetLoopId(), expected[i].loop);
    // The one id slot is read for each kind: it is a comment's id in the first rows, the frame's
    // id 4 for the image, and the loop's id for the subscription.
    EXPECT_EQ(items[i]->GetCommentId(), expected[i].id);
    EXPECT_EQ(items[i]->IsVisible(), expected[i].visible);
    EXPECT_EQ(items[i]->HasData(), expected[i].data);
  }
  CLoopItem loop;
  // The data is kept with the item and turned into a loop only when asked for, so it has to remain
  // readable after the answer itself is gone.
  items[3]->GetLoop(loop);
  EXPECT_EQ(loop.GetCaption(), "N");

  // A list kind whose data is not an array is refused.
  const std::string not_list =
      "[{\"type\":\"add\",\"path\":\"/clients/7/loops/9/frames\",\"data\":{\"id\":1}}]";
  answer_ = [&](const httplib::Request&, httplib::Response& res) {
    // This ETag is ahead of the one held and would be accepted by itself. It must still not be
    // taken over, because the items that belong to it were refused.
    res.set_header("ETag", "C13-7");
    res.set_content(not_list, "text/x-json");
  };
  const Outcome got = Catch([&] { agent_->GetNotifications("", etag, items, etag); });
  EXPECT_EQ(got.message, "A notification was received without an array type.");
  EXPECT_EQ(items.size(), 7u);
  EXPECT_EQ(etag, "C12-7");
}

TEST_F(ScriptedAnswerTest, AMemberWithoutAnOpenServiceFailsCleanly) {
  // Closing keeps the agent and its policy alive and only takes away the service to talk to.
  agent_->CloseService();
  const Outcome got = Catch([&] { agent_->RemoveLoop(1); });
  EXPECT_EQ(got.status, 666);
  // The call failed before anything was sent. Since the list is not cleared, this also shows that
  // opening the service in SetUp() made no request.
  EXPECT_TRUE(requests_.empty());
}

}  // namespace
