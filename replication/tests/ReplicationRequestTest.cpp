/*
 * Runs replication jobs built from four small functions and checks how an exception from one of
 * them becomes a status, a failure call, a log line or an exception for the caller. A normal run
 * calls the remote side and then, if that returned, the local side; with the stash flag set the
 * stash side runs instead of both. The jobs record their calls in the fixture's counters, which
 * the tests read afterwards. Reading the log stops its capture, so that comes after the last job.
 */
#include "replication/requests/ReplicationRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/ServiceException.h"
#include "foundation/log/tests/LogCapture.h"
#include "replication/workers/CFailureHandler.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/CRequestStash.h"
#include "testsupport/PrivateWorld.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

using Thrower = std::function<void()>;

struct FailureCall {
  std::string text;
  bool remote;
};

class ReplicationRequestTest : public qvtest::PrivateWorldTest {
 protected:
  ReplicationRequestTest()
      : remote(std::make_shared<CRemoteReplicator>(std::make_shared<CSessionPolicy>())),
        local(std::make_shared<CLocalReplicator>()),
        failure(std::make_shared<CFailureHandler>()),
        stash(std::make_shared<CRequestStash>()),
        log(world.Root() / "log/server.log") {}

  // A job whose remote and local sides run the given code and whose failure
  // side records its calls.
  std::shared_ptr<ReplicationRequest> Job(
      Thrower remote_side,
      Thrower local_side = [] {}) {
    // The constructor takes its sides as remote, stash, local, failure, while a call passes the
    // workers as remote, local, failure, stash. The lambdas write to the fixture, so a job must
    // not outlive the test.
    return std::make_shared<ReplicationRequest>(
        [remote_side](CRemoteReplicator&) { remote_side(); },
        [this](CRequestStash&) { ++stash_calls; },
        [this, local_side](CLocalReplicator&) {
          ++local_calls;
          local_side();
        },
        [this](CFailureHandler&, const std::string& text, bool remote_failed) {
          failures.push_back({text, remote_failed});
        });
  }

  EReplicationStatus Run(ReplicationRequest& job, bool stash_flag = false) {
    return job(remote, local, failure, stash, stash_flag);
  }

  std::vector<std::string> LogTexts() { return qvtest::LogCapture::Texts(log.StopAndRead()); }
  // The log as written, for messages that span lines.
  std::string LogFile() const { return qvtest::ReadFile(world.Root() / "log/server.log"); }

  std::shared_ptr<CRemoteReplicator> remote;
  std::shared_ptr<CLocalReplicator> local;
  std::shared_ptr<CFailureHandler> failure;
  std::shared_ptr<CRequestStash> stash;
  qvtest::LogCapture log;
  int stash_calls = 0;
  int local_calls = 0;
  std::vector<FailureCall> failures;
};

// A thrown exception with its expected outcome. The status and the failure text are separate,
// since a retry or a session renewal is reported to the caller by status alone.
struct RemoteCase {
  const char* name;
  Thrower raise;
  // The result, when the call returns one.
  std::optional<EReplicationStatus> status;
  // The failure operation's text, when it is called.
  std::optional<std::string> failure_text;
  // The first line logged, empty for none.
  std::string logged;
};

// Errors answered by the service end in Failed with a text for the failure side. A transport error
// gives Retry, and a refused signature or a plain 400 gives RenewSession, with no failure call.
// The last case is a retry type handled as a plain session error: its 503 fails the request, where
// CRetryException would reach the caller.
std::vector<RemoteCase> RemoteCases() {
  return {
      {"ServiceException", [] { throw CServiceException(1003, "bad loop"); }, eReplicationFailed,
       "ServiceException:\n\tError Code: 1003\n\tError Msg : bad loop\n",
       "Remote Operation Failed..."},
      {"Transport", [] { throw CWin32HttpException(14006, 111, "refused"); }, eReplicationRetry,
       std::nullopt,
       "Remote Operation Failed, HTTP Exception: Http Exception:\n\tException Code: 14006\n\tOS "
       "Error Code: 111\n\tOS Error Msg: refused\n"},
      {"DeletedLoop",
       [] { throw CSessionErrorException(404, "gone", 11, "ERR_RQ_DELETED_LOOP", ""); },
       eReplicationFailed, "This loop has been deleted by the loop starter. (ERR_RQ_DELETED_LOOP)",
       ""},
      {"OtherServiceError",
       [] { throw CSessionErrorException(404, "gone", 16, "ERR_RQ_UNKNOWN_FRAME", ""); },
       eReplicationFailed,
       "The Quorvale Server has encountered a problem.\n(ERR_RQ_UNKNOWN_FRAME)\n\r\nTry again "
       "later.",
       ""},
      {"RefusedSignature", [] { throw CAuthException("5", 409, "digest"); },
       eReplicationRenewSession, std::nullopt, ""},
      {"PlainGenerationStatus", [] { throw CSessionException(400, "generation"); },
       eReplicationRenewSession, std::nullopt, ""},
      {"OtherStatus", [] { throw CNotifRetryException(9, 503, "later"); }, eReplicationFailed,
       "Quorvale has encountered a network problem\n(later)\n\nTry again later.",
       "Remote Operation Failed, Session Exception: 503, later"},
  };
}

TEST_F(ReplicationRequestTest, RemoteFailuresMapToStatusMessageAndLog) {
  for (const RemoteCase& c : RemoteCases()) {
    SCOPED_TRACE(c.name);
    // One fixture serves all the cases, so what the previous job recorded is cleared first.
    failures.clear();
    local_calls = 0;
    auto job = Job(c.raise);
    EXPECT_EQ(Run(*job), *c.status);
    EXPECT_EQ(local_calls, 0) << "the local side runs only after the remote side returned";
    if (c.failure_text) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].text, *c.failure_text);
      EXPECT_TRUE(failures[0].remote);
    } else {
      EXPECT_TRUE(failures.empty());
    }
  }
  // The lines are read after the last case because reading ends the capture; messages that span
  // lines are then looked for in the file as a whole.
  const std::vector<std::string> texts = LogTexts();
  const std::string file = LogFile();
  for (const RemoteCase& c : RemoteCases()) {
    if (!c.logged.empty()) {
      EXPECT_NE(file.find(c.logged), std::string::npos) << c.logged;
    }
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "ServiceException: 1003 - bad loop"),
            texts.end());
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("ERR_RQ_"), std::string::npos) << "error answers log nothing: " << text;
  }
}

TEST_F(ReplicationRequestTest, RetryAnswersReachTheCallerUnchanged) {
  EXPECT_THROW(
      {
        try {
          // The inner handler checks the fields and throws again, so that EXPECT_THROW still sees
          // the type.
          Run(*Job([] { throw CRetryException(7, 503, "busy"); }));
        } catch (const CRetryException& e) {
          EXPECT_EQ(e.GetRetrySeconds(), 7);
          EXPECT_EQ(e.GetStatus(), 503);
          EXPECT_EQ(e.GetMessage(), "busy");
          throw;
        }
      },
      CRetryException);
  // A CGenRetryException with status 400 passes through, while a plain CSessionException with 400
  // becomes RenewSession: the type decides before the status.
  EXPECT_THROW(Run(*Job([] { throw CGenRetryException(400, "gen"); })), CGenRetryException);
  EXPECT_THROW(Run(*Job([] { throw CForbiddenException(403, "protected"); })), CForbiddenException);
  // A type with no mapping of its own is not swallowed either; the caller has to be ready for it.
  EXPECT_THROW(Run(*Job([] { throw std::runtime_error("unlisted"); })), std::runtime_error);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(local_calls, 0);

  const std::vector<std::string> texts = LogTexts();
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Remote Operation Failed, Retry Exception: 503, busy"),
      texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Remote Operation Failed, An attempt was made on a protected loop: 403, "
                      "protected"),
            texts.end());
}

// The remote side has already succeeded when the local one fails, so the result is Failed and not
// Retry, and the failure side is told that the fault is local.
TEST_F(ReplicationRequestTest, LocalFailureIsReportedAsTheClientsAfterTheServiceAccepted) {
  int remoteCalls = 0;
  auto job = Job([&] { ++remoteCalls; }, [] { throw CServiceException(1001, "no loop"); });
  EXPECT_EQ(Run(*job), eReplicationFailed);
  EXPECT_EQ(remoteCalls, 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_FALSE(failures[0].remote);
  EXPECT_EQ(failures[0].text, "ServiceException:\n\tError Code: 1001\n\tError Msg : no loop\n");

  // An unlisted exception from the local side leaves the job without a failure call, so the count
  // stays at 1.
  auto unlisted = Job([] {}, [] { throw std::logic_error("local"); });
  EXPECT_THROW(Run(*unlisted), std::logic_error);
  EXPECT_EQ(failures.size(), 1u);

  const std::vector<std::string> texts = LogTexts();
  const auto at = std::find(texts.begin(), texts.end(), "Local Operation Failed...");
  ASSERT_NE(at, texts.end());
  ASSERT_NE(at + 1, texts.end());
  EXPECT_EQ(*(at + 1), "ServiceException: 1001 - no loop");
}

TEST_F(ReplicationRequestTest, StashFlagRunsOnlyTheStashSideAndContainsItsFailure) {
  int remoteCalls = 0;
  auto job = Job([&] { ++remoteCalls; });
  EXPECT_EQ(Run(*job, true), eReplicationDone);
  EXPECT_EQ(stash_calls, 1);
  EXPECT_EQ(remoteCalls, 0);
  EXPECT_EQ(local_calls, 0);

  // A stash side that throws is logged and still gives Done, so a request that cannot be saved
  // does not reach the caller as an exception.
  ReplicationRequest failing(
      NoRemote, [](CRequestStash&) { throw std::runtime_error("disk"); }, NoLocal, NoFailure);
  EXPECT_EQ(Run(failing, true), eReplicationDone);

  // The failure side throws while reporting a remote error; the status of that error stands.
  ReplicationRequest reporting(
      [](CRemoteReplicator&) { throw CServiceException(1, "x"); }, NoStash, NoLocal,
      [](CFailureHandler&, const std::string&, bool) { throw std::runtime_error("handler"); });
  EXPECT_EQ(Run(reporting), eReplicationFailed) << "a failing handler changes nothing";

  const std::vector<std::string> texts = LogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Unknown exception occurred while saving the request..."),
            texts.end());
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Unknown exception occurred in failure handler..."),
      texts.end());
}

TEST_F(ReplicationRequestTest, WorkersAreHeldOnlyForTheCall) {
  auto job = Job([] {});
  ReplicationFunction function = MakeReplicationFunction(job);
  EXPECT_EQ(function(remote, local, failure, stash, false), eReplicationDone);
  // A count of 1 is the fixture's own pointer: neither the callable nor the job has kept a worker,
  // which would prolong its life.
  EXPECT_EQ(remote.use_count(), 1);
  EXPECT_EQ(local.use_count(), 1);

  // The references are given up on the way out by exception as well.
  ReplicationFunction raising =
      MakeReplicationFunction(Job([] { throw CGenRetryException(400, "gen"); }));
  EXPECT_THROW(raising(remote, local, failure, stash, false), CGenRetryException);
  EXPECT_EQ(remote.use_count(), 1);
  EXPECT_EQ(failure.use_count(), 1);
  EXPECT_EQ(stash.use_count(), 1);

  // Copies of the callable share one job.
  ReplicationFunction copy = function;
  // The three owners are job, function and copy; raising holds a job of its own.
  EXPECT_EQ(job.use_count(), 3);
}

}  // namespace
