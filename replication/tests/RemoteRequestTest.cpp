// Service calls run at once for the table managers: tries, session renewal
// and the mapping of the service's answers.
#include <optional>
#include <string>
#include <vector>

#include "data/ServiceException.h"
#include "foundation/NotificationNames.h"
#include "replication/workers/CRemoteRequestProcessor.h"
#include "replication/tests/ReplicationTestSupport.h"

namespace {

// Runs a loop info read through CRemoteRequestProcessor and checks how faults of the service come
// back as CServiceException, how often the call was tried and how often the session was renewed.
// SetUp installs the client's policy with SetSessionPolicy; the processor is not handed one, so
// tests change its session by replacing that policy. ReadInfo counts tries in the caller's
// counter, since one request may run the action several times. RecordedWaits supplies the timings
// and keeps the waits for later comparison.
class RemoteRequestTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    policy = NewClient();
    loop = NewLoopWithComments(policy, 0);
    SetSessionPolicy(policy);
    // Faults are set on this one path, so the info read fails while session renewal still works.
    info_path = CSessionAgent::loop_path(policy->GetClientId(), loop.loop_id) + "/info";
  }

  // Reads the loop's info through the processor; the service exception it
  // ends with, if any.
  std::optional<CServiceException> ReadInfo(int* calls) {
    CRemoteRequestProcessor processor(waits.Timings());
    try {
      processor.ProcessRemoteRequest(
          [&](IRemoteReplicator& remote) {
            // Counted before the call, so that a try that throws is counted too.
            ++*calls;
            remote.GetLoopInfo(loop.loop_id, read);
          },
          "ReadInfo");
    } catch (const CServiceException& e) {
      return e;
    }
    return std::nullopt;
  }

  size_t ServerListsAfterSetUp() const {
    // One server list belongs to the RenewSession each case makes after clearing the log. Without
    // that renewal the unsigned result would wrap.
    return Logged("GET", CSessionAgent::client_path(policy->GetClientId()) + "/servers").size() - 1;
  }

  rtest::RecordedWaits waits;
  std::shared_ptr<CSessionPolicy> policy;
  ServiceLoop loop;
  std::string info_path;
  CLoopItem read;
};

TEST_F(RemoteRequestTest, AnAnsweredCallFillsTheCallersRecord) {
  int calls = 0;
  // An empty optional means that no service error was raised.
  EXPECT_FALSE(ReadInfo(&calls));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(read.GetCaption(), "Replicated");
}

TEST_F(RemoteRequestTest, FailingAnswersBecomeServiceErrors) {
  struct Case {
    const char* name;
    devservice::FaultRule fault;
    int code;
    std::string text;
    int calls;
    size_t renewals;
  };
  auto withReason = [&](int status, const char* reason, int count = 1) {
    devservice::FaultRule rule = Fault("GET", info_path, status, count);
    rule.reason = reason;
    return rule;
  };
  // A dropped connection gives no answer at all. It is tried after the table because its code and
  // text follow neither pattern checked there.
  devservice::FaultRule dropped = Fault("GET", info_path, 0);
  dropped.drop = true;
  // Twenty faults outlast the tries, so the limit ends the request and not a recovering service. A
  // refused signature gives 5 calls and 5 - 1 = 4 renewals; a refused generation gives 6 calls but
  // 1 renewal. Busy is not tried again: its single fault would be used up and a second call would
  // succeed.
  const std::vector<Case> cases = {
      {"deleted loop", withReason(404, "ERR_RQ_DELETED_LOOP"), 1133,
       "This loop has been deleted by the loop starter.", 1, 0},
      {"other error", withReason(404, "ERR_RQ_UNKNOWN_LOOP"), 1131,
       "The Quorvale Server has encountered a problem.\n(ERR_RQ_UNKNOWN_LOOP)\n\r\nTry again "
       "later.",
       1, 0},
      {"refused signature every time", Fault("GET", info_path, 409, 20), 1132, "", 5, 4},
      {"refused generation every time", Fault("GET", info_path, 400, 20), 1132, "", 6, 1},
      {"busy", Fault("GET", info_path, 503, 1), 1132, "", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: leftover faults would spoil this case, the log must be empty before the
    // renewal that is subtracted later, and the new fault comes last.
    service.ClearFaults();
    service.Service().ClearRequestLog();
    ASSERT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
    service.InjectFault(c.fault);
    int calls = 0;
    std::optional<CServiceException> error = ReadInfo(&calls);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(error->GetMessage(), c.text);
    }
    if (c.code == 1132) {
      EXPECT_EQ(error->GetMessage().rfind("Quorvale has encountered a network problem\n(", 0), 0u);
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(ServerListsAfterSetUp(), c.renewals);
  }

  service.ClearFaults();
  service.InjectFault(dropped);
  int calls = 0;
  std::optional<CServiceException> error = ReadInfo(&calls);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetCode(), 1101);
  EXPECT_EQ(error->GetMessage().rfind(
                "Quorvale Player cannot communicate with the Quorvale Server. Make sure you are "
                "connected to the Internet. If error persists, try again later.\r\n(14",
                0),
            0u);
}

TEST_F(RemoteRequestTest, NoSessionMeansTheCallNeverRuns) {
  devservice::FaultRule refused =
      Fault("GET", CSessionAgent::client_path(policy->GetClientId()) + "/servers", 404, 10);
  refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
  ASSERT_EQ(policy->RenewSession(), CSessionPolicy::kSessionValid);
  service.InjectFault(refused);
  // The same client in a new process: no session yet.
  policy->SyncSerialNumber();
  // The copy has the client's identity but no session, so the processor must open one first. The
  // refused server list prevents that, and the action is never run.
  auto fresh = NewPolicy();
  fresh->SetClientId(policy->GetClientId());
  fresh->SetSecretKey(policy->GetSecretKey());
  fresh->SetSerialNumber(policy->GetSerialNumber());
  SetSessionPolicy(fresh);
  int calls = 0;
  std::optional<CServiceException> error = ReadInfo(&calls);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetCode(), 1131);
  EXPECT_EQ(error->GetMessage(), "Unable to connect to Quorvale server. Please try again later.");
  EXPECT_EQ(calls, 0);
}

TEST_F(RemoteRequestTest, ARenewalThatFailsForGoodPostsOneErrorAndRaises) {
  ReplicationTimings timings;
  // Three attempts leave two waits between them, which gives the two entries of 1000 expected at
  // the end.
  timings.remoteRenewalAttempts = 3;
  // One refused signature is enough to force a renewal, which then meets the 404 on the server
  // list.
  service.InjectFault(Fault("GET", info_path, 409, 1));
  devservice::FaultRule refused =
      Fault("GET", CSessionAgent::client_path(policy->GetClientId()) + "/servers", 404, 10);
  refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
  service.InjectFault(refused);
  rtest::EventLog events;

  CRemoteRequestProcessor processor(waits.Timings(timings));
  int calls = 0;
  try {
    processor.ProcessRemoteRequest(
        [&](IRemoteReplicator& remote) {
          ++calls;
          remote.GetLoopInfo(loop.loop_id, read);
        },
        "ReadInfo");
    // Reached only if the processor returns normally, which would leave the caller with an
    // unfilled record.
    ADD_FAILURE() << "a call without an answer must not pass for one";
  } catch (const CServiceException& e) {
    EXPECT_EQ(e.GetCode(), 1131);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(events.Count(QVEvent::Error), 1u);
  EXPECT_EQ(events.Events()[0].message, "Unable to communicate with server.");
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{1000, 1000}));
}

TEST_F(RemoteRequestTest, WithoutASessionPolicyNothingRuns) {
  // Without a policy the request ends with its own code, 1110, before the action is run.
  SetSessionPolicy(nullptr);
  int calls = 0;
  std::optional<CServiceException> error = ReadInfo(&calls);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetCode(), 1110);
  EXPECT_EQ(calls, 0);
}

}  // namespace
