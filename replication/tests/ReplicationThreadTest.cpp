// The replication and notification threads against the service stand-in:
// the running head, the retry rules of each kind of failure, the session
// check at start, and the notification thread's wake-ups.
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/db/DatabaseManager.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/tests/LogCapture.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/CRequestStash.h"
#include "replication/tests/ReplicationTestSupport.h"

namespace {

class ReplicationThreadTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    policy = NewClient();
    client = policy->GetClientId();
  }

  // Statuses of the stand-in's answers to one method and path, in order.
  std::vector<int> Statuses(const std::string& method, const std::string& path) const {
    // Dropped connections are in the log as well, with status 0: four drops and then a success
    // read {0, 0, 0, 0, 204}.
    std::vector<int> statuses;
    for (const devservice::LogEntry& entry : Logged(method, path)) {
      statuses.push_back(entry.status);
    }
    return statuses;
  }

  // The paths of the logged requests of these methods, in order.
  std::vector<std::string> Sequence(const std::vector<std::string>& methods) const {
    std::vector<std::string> paths;
    for (const devservice::LogEntry& entry : service.RequestLog()) {
      // The filter looks at the method alone, so asking for GET also brings in the requests that
      // make or renew a session.
      if (std::find(methods.begin(), methods.end(), entry.method) != methods.end()) {
        paths.push_back(entry.method + " " + entry.path);
      }
    }
    return paths;
  }

  // The local comment id becomes the end of the request's key, as in
  // /CommentItem/RemoveComment/101, while the two service ids make the path that is sent. The
  // loop's local id is fixed at 1.
  void QueueCommentRemoval(CReplicaManager& manager, DWORD local_id, DWORD comment_id) {
    manager.AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 1, local_id, loop.loop_id,
                                 comment_id);
  }

  // Returns false when the time runs out, so a request that stays queued fails the test instead of
  // hanging it.
  bool Drained(CReplicaManager& manager) {
    return qvtest::WaitFor([&] { return manager.GetQueueLength() == 0; });
  }

  qvtest::LogCapture log{world.DataHome() / "Quorvale/Logs/server.log"};
  rtest::RecordedWaits waits;
  std::shared_ptr<CSessionPolicy> policy;
  DWORD client = 0;
  ServiceLoop loop;
};

// A request's function is called in two ways: with the flag set while the request is being queued,
// to store its row, and without it when the replication thread runs the request. This one stores
// nothing, and it must not wait in the first call, which would block the test before it could open
// the gate. Both gates are held by reference and have to outlive the run.
ReplicationFunction Blocking(rtest::Gate& started, rtest::Gate& release) {
  return [&started, &release](std::shared_ptr<CRemoteReplicator>, std::shared_ptr<CLocalReplicator>,
                              std::shared_ptr<CFailureHandler>, std::shared_ptr<CRequestStash>,
                              bool stash) {
    if (!stash) {
      started.Open();
      release.Wait();
    }
    return eReplicationDone;
  };
}

// A request that keeps a stash row under `value` and waits at its gates.
ReplicationFunction StoredBlocking(DWORD value, rtest::Gate& started, rtest::Gate& release) {
  // `value` is copied but the gates are not. It ends up in VALUE_1, so giving each request a
  // different number lets StoredValues tell whose rows are left.
  return [value, &started, &release](std::shared_ptr<CRemoteReplicator>,
                                     std::shared_ptr<CLocalReplicator>,
                                     std::shared_ptr<CFailureHandler>,
                                     std::shared_ptr<CRequestStash> stash, bool stashing) {
    if (stashing) {
      stash->StoreRequest("UpdateLoop", value, 0, "");
    } else {
      // Once `started` opens, the request is running but not finished, so its row must still be in
      // the table.
      started.Open();
      release.Wait();
    }
    return eReplicationDone;
  };
}

// The VALUE_1 of every stash row, in stored order, read from the file.
std::vector<int> StoredValues(const std::filesystem::path& file) {
  // Reads through a connection of its own, apart from CDatabaseManager, so it sees what is
  // committed to the file and works even while a test holds the manager's connection. A file that
  // cannot be opened gives {-1}, which no test expects.
  std::vector<int> values;
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return {-1};
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT VALUE_1 FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID", -1,
                     &select, nullptr);
  while (select && sqlite3_step(select) == SQLITE_ROW)
    values.push_back(sqlite3_column_int(select, 0));
  // SQLite accepts a null statement here and does nothing, so a failed prepare needs no branch.
  sqlite3_finalize(select);
  sqlite3_close(db);
  return values;
}

// Main.db of the world, open for stored requests while the object lives.
struct StashDatabase {
  explicit StashDatabase(const std::filesystem::path& home) : file(home / "Quorvale/DB/Main.db") {
    // SQLite can create a missing file but not the directories above it.
    std::filesystem::create_directories(file.parent_path());
    opened = CDatabaseManager::Instance()->Open(file.c_str());
    if (opened) CDatabaseManager::Instance()->OpenConnection();
  }
  // Runs after the inner block of the test, so the CReplicaManager has been destroyed before its
  // database closes. Destroying the singleton too lets the next user of Instance() begin afresh.
  ~StashDatabase() {
    CDatabaseManager::Instance()->Close();
    CDatabaseManager::DestroyInstance();
  }
  const std::filesystem::path file;
  bool opened = false;
};

// Rows are deleted separately from the run, so a lag of one row is allowed. The gates stop each
// request in the middle of its run, which gives the test a known moment at which to read the file.
TEST_F(ReplicationThreadTest, RowsOfRunRequestsAreNeverMoreThanOneRequestLate) {
  StashDatabase database(world.DataHome());
  ASSERT_TRUE(database.opened);
  const std::filesystem::path& file = database.file;
  {
    CReplicaManager manager(waits.Timings());
    constexpr int kRequests = 5;
    // The functions keep references to these elements, so the vectors get their full size here and
    // must not grow later.
    std::vector<rtest::Gate> started(kRequests), release(kRequests);
    // Five different keys, so that no request takes the place of another in the queue.
    for (int i = 0; i < kRequests; ++i)
      manager.AddRequest("/LoopItem/UpdateLoop/" + std::to_string(i + 1),
                         StoredBlocking(static_cast<DWORD>(i + 1), started[i], release[i]));
    // The thread has not started yet: queueing alone writes the rows, in queue order.
    EXPECT_EQ(StoredValues(file), (std::vector<int>{1, 2, 3, 4, 5}));
    manager.Start(policy);
    for (int i = 0; i < kRequests; ++i) {
      ASSERT_TRUE(started[i].Wait());
      // Request i+1 runs: every row before the one of the request just
      // done is gone, whatever the rows are grouped into.
      const std::vector<int> rows = StoredValues(file);
      // The running request still has its row. The check also guards front() and back(), which
      // need at least one element.
      ASSERT_FALSE(rows.empty());
      // With i = 2, request 3 is running: row 1 must be gone, while row 2 may linger, so the first
      // row is 2 or 3.
      EXPECT_GE(rows.front(), i) << "request " << i + 1 << " started";
      // Request 5 is unfinished in every round; in the last one it is still waiting at its own
      // gate.
      EXPECT_EQ(rows.back(), kRequests);
      release[i].Open();
    }
    EXPECT_TRUE(Drained(manager));
    EXPECT_EQ(StoredValues(file), std::vector<int>{}) << "an idle queue keeps no finished row";
    manager.Close();
  }
}

// A finished request counts in the queue until its row is handed over, so
// that an empty queue always means every row of a request that ran is gone.
TEST_F(ReplicationThreadTest, TheQueueNeverCountsFewerThanTheRowsStillToDelete) {
  StashDatabase database(world.DataHome());
  ASSERT_TRUE(database.opened);
  const std::filesystem::path& file = database.file;
  {
    CReplicaManager manager(waits.Timings());
    std::vector<rtest::Gate> started(2), release(2);
    for (int i = 0; i < 2; ++i)
      manager.AddRequest("/LoopItem/UpdateLoop/" + std::to_string(i + 1),
                         StoredBlocking(static_cast<DWORD>(i + 1), started[i], release[i]));
    manager.Start(policy);
    ASSERT_TRUE(started[0].Wait());
    {
      // The finisher cannot delete the first row while the database is held.
      ScopedConnection held;
      release[0].Open();
      // The second request starts although the first row cannot be deleted yet, so the replication
      // thread does not wait for the deletion.
      ASSERT_TRUE(started[1].Wait());
      release[1].Open();
      // When the test passes, this uses up the full 300 ms. Both requests may finish their work in
      // that time, yet the length has to stay at 2 because neither row can go.
      EXPECT_FALSE(qvtest::WaitFor([&] { return manager.GetQueueLength() < 2; },
                                   std::chrono::milliseconds(300)))
          << "the second request left the queue with both rows still stored";
      EXPECT_EQ(StoredValues(file), (std::vector<int>{1, 2}));
    }
    // The held connection was given back at the end of the block, so the finisher can now delete
    // both rows and the length falls to 0.
    EXPECT_TRUE(Drained(manager));
    EXPECT_EQ(StoredValues(file), std::vector<int>{});
    manager.Close();
  }
}

TEST_F(ReplicationThreadTest, ARequestQueuedUnderTheRunningKeyStaysButIsNotIndexed) {
  CReplicaManager manager(waits.Timings());
  manager.Start(policy);
  rtest::Gate firstStarted, release_first, second_started, release_second;
  const std::string key = "/LoopItem/UpdateLoop/7";

  manager.AddRequest(key, Blocking(firstStarted, release_first));
  // The case needs the first request at its gate, already running, before another is queued under
  // the same key.
  ASSERT_TRUE(firstStarted.Wait());
  manager.AddRequest(key, Blocking(second_started, release_second));
  // The running request keeps its place in the list, and the newcomer is added behind it instead
  // of replacing it.
  EXPECT_EQ(manager.GetQueuedKeys(), (std::vector<std::string>{key, key}));
  EXPECT_TRUE(manager.HasPendingRequestsForLoop(7));

  release_first.Open();
  ASSERT_TRUE(second_started.Wait());
  EXPECT_EQ(manager.GetQueuedKeys(), (std::vector<std::string>{key}));
  // Pending work is looked up in the index of keys, not in the queue: the second request is
  // running and still listed under the key of loop 7, yet the loop counts as having none.
  EXPECT_FALSE(manager.HasPendingRequestsForLoop(7)) << "the key left the index with the head";

  release_second.Open();
  EXPECT_TRUE(Drained(manager));
  manager.Close();
}

TEST_F(ReplicationThreadTest, ABusyAnswerWaitsItsRetryAfterTwiceThenMovesToTheEnd) {
  loop = NewLoopWithComments(policy, 2);
  const std::string first = CommentPath(client, loop.loop_id, loop.comment_ids[0]);
  const std::string second = CommentPath(client, loop.loop_id, loop.comment_ids[1]);
  devservice::FaultRule busy = Fault("DELETE", first, 503, 3);
  // Given in seconds, while the recorded waits are in milliseconds: 7 becomes 7000.
  busy.retryAfter = 7;
  service.InjectFault(busy);

  CReplicaManager manager(waits.Timings());
  // Both removals are queued before Start, so the busy one is sure to be at the head when the
  // thread begins.
  QueueCommentRemoval(manager, 101, loop.comment_ids[0]);
  QueueCommentRemoval(manager, 102, loop.comment_ids[1]);
  manager.Start(policy);
  ASSERT_TRUE(Drained(manager));
  manager.Close();

  // Three refusals but two waits: the first two 503 answers are each followed by 7000 ms, and the
  // third moves the request behind the other one without a wait. Its fourth attempt, after the
  // second comment is removed, succeeds.
  EXPECT_EQ(Statuses("DELETE", first), (std::vector<int>{503, 503, 503, 204}));
  EXPECT_EQ(Sequence({"DELETE"}),
            (std::vector<std::string>{"DELETE " + first, "DELETE " + first, "DELETE " + first,
                                      "DELETE " + second, "DELETE " + first}));
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{7000, 7000}));
  const std::vector<std::string> texts = qvtest::LogCapture::Texts(log.StopAndRead());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Moving request to the end of the queue [/CommentItem/RemoveComment/101]..."),
            texts.end());
}

TEST_F(ReplicationThreadTest, TransportFailuresWaitLongerEachTimeUpToTheCap) {
  loop = NewLoopWithComments(policy, 1);
  const std::string path = CommentPath(client, loop.loop_id, loop.comment_ids[0]);
  devservice::FaultRule dropped = Fault("DELETE", path, 0, 4);
  // With `drop` set the connection ends without an answer, so the status 0 in the rule is not one
  // a client receives.
  dropped.drop = true;
  service.InjectFault(dropped);

  ReplicationTimings timings;
  timings.retryWaitMs = 1000;
  timings.retryWaitMaxMs = 5000;
  CReplicaManager manager(waits.Timings(timings));
  QueueCommentRemoval(manager, 101, loop.comment_ids[0]);
  manager.Start(policy);
  ASSERT_TRUE(Drained(manager));
  manager.Close();

  // The wait doubles from 1000 after each failure: 1000, 2000, 4000, and then 8000, which the cap
  // cuts to 5000.
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{1000, 2000, 4000, 5000}));
  EXPECT_EQ(Statuses("DELETE", path), (std::vector<int>{0, 0, 0, 0, 204}));
}

TEST_F(ReplicationThreadTest, EveryFifthGenerationErrorRenewsTheSession) {
  loop = NewLoopWithComments(policy, 1);
  const std::string path = CommentPath(client, loop.loop_id, loop.comment_ids[0]);
  // Five refusals are just enough to reach the renewal and leave the next attempt to succeed.
  service.InjectFault(Fault("DELETE", path, 400, 5));

  CReplicaManager manager(waits.Timings());
  QueueCommentRemoval(manager, 101, loop.comment_ids[0]);
  manager.Start(policy);
  ASSERT_TRUE(Drained(manager));
  manager.Close();

  // The parentheses matter: this is four elements of 1000, where braces would give the two
  // elements 4 and 1000. The fifth refusal adds no wait, since the session is renewed instead.
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>(4, 1000)));
  const std::string servers = CSessionAgent::client_path(client) + "/servers";
  std::vector<std::string> sequence = Sequence({"DELETE", "GET"});
  // The session made at start, then five refusals, a renewal and the removal.
  sequence.erase(sequence.begin(), std::find(sequence.begin(), sequence.end(), "DELETE " + path));
  EXPECT_EQ(sequence, (std::vector<std::string>{
                          "DELETE " + path, "DELETE " + path, "DELETE " + path, "DELETE " + path,
                          "DELETE " + path, "GET " + servers, "DELETE " + path}));
  EXPECT_EQ(Statuses("DELETE", path).back(), 204);
}

TEST_F(ReplicationThreadTest, ARefusedSignatureRenewsTheSessionUntilItWorks) {
  loop = NewLoopWithComments(policy, 1);
  const std::string path = CommentPath(client, loop.loop_id, loop.comment_ids[0]);
  const std::string servers = CSessionAgent::client_path(client) + "/servers";
  // One refused signature, then two refused renewals. Neither renewal fault is used up at Start,
  // because the session made while preparing the loop still holds; otherwise fewer than three GETs
  // would follow the DELETE.
  service.InjectFault(Fault("DELETE", path, 409, 1));
  devservice::FaultRule away = Fault("GET", servers, 404, 2);
  away.reason = "ERR_RQ_UNKNOWN_CLIENT";
  service.InjectFault(away);

  CReplicaManager manager(waits.Timings());
  QueueCommentRemoval(manager, 101, loop.comment_ids[0]);
  manager.Start(policy);
  ASSERT_TRUE(Drained(manager));
  manager.Close();

  // The waits belong to the renewals: 1000 after the first 404 and 2000 after the second. The
  // third GET succeeds and the removal is sent again at once.
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{1000, 2000})) << "renewals back off";
  std::vector<std::string> sequence = Sequence({"DELETE", "GET"});
  // Cuts off the session requests made before the first removal. Were there no removal at all, the
  // whole list would be erased and the comparison below would fail.
  sequence.erase(sequence.begin(), std::find(sequence.begin(), sequence.end(), "DELETE " + path));
  EXPECT_EQ(sequence,
            (std::vector<std::string>{"DELETE " + path, "GET " + servers, "GET " + servers,
                                      "GET " + servers, "DELETE " + path}));
  EXPECT_EQ(Statuses("DELETE", path), (std::vector<int>{409, 204}));
}

TEST_F(ReplicationThreadTest, ABusyServiceAtStartIsAskedAgainAfterItsWait) {
  // A fresh client: its first session is made by the replication thread.
  devservice::FaultRule busy = Fault("GET", CSessionAgent::client_path(client) + "/servers", 503);
  busy.retryAfter = 3;
  service.InjectFault(busy);
  CReplicaManager manager(waits.Timings());
  manager.AddRemoveLoopRequest(1, 10);
  manager.Start(policy);
  ASSERT_TRUE(Drained(manager));
  manager.Close();
  // A single wait: the second request for the session was answered, and the thread went on to
  // empty the queue.
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{45000}));
}

TEST_F(ReplicationThreadTest, ARefusedSessionEndsTheThreadWithAnErrorAndKeepsTheQueue) {
  devservice::FaultRule refused =
      Fault("GET", CSessionAgent::client_path(client) + "/servers", 404, 100);
  refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
  service.InjectFault(refused);
  // Created before the manager, so that it is listening when the thread reports its error.
  rtest::EventLog events;
  CReplicaManager manager(waits.Timings());
  manager.AddRemoveLoopRequest(1, 10);
  manager.Start(policy);
  // The queue does not drain in this case, so the error event is the sign that the thread has
  // given up.
  ASSERT_TRUE(qvtest::WaitFor([&] { return events.Count(QVEvent::Error) == 1; }));
  EXPECT_EQ(events.Events()[0].message, "Unable to communicate with server.");
  EXPECT_EQ(manager.GetQueuedKeys(), (std::vector<std::string>{"/LoopItem/RemoveLoop/1"}));
  manager.Close();
  EXPECT_EQ(waits.Waits(), (std::vector<DWORD>{2000}));
  const std::vector<std::string> texts = qvtest::LogCapture::Texts(log.StopAndRead());
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "CReplicaManager::CheckConnectionState - Failed to create session."),
            texts.end());
}

// Replaces the poll itself, so the tests see when and why the notification thread would ask the
// service without any request being sent. The thread uses members of this class, which are
// destroyed before the base class, so Close has to come before the object goes.
class PollRecorder : public CReplicaManager {
 public:
  using CReplicaManager::CReplicaManager;
  std::vector<std::string> Reasons() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reasons_;
  }
  // When set, each poll is recorded, then waits at `release`.
  rtest::Gate* release = nullptr;

 protected:
  bool ProcessNotification(const CString& reason) override {
    {
      // The lock ends with this block, before the gate. Held any longer, it would block Reasons()
      // while a poll waits, and the test could not look at a running poll.
      std::lock_guard<std::mutex> lock(mutex_);
      reasons_.push_back(reason.str());
    }
    if (release) release->Wait();
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reasons_;
};

TEST_F(ReplicationThreadTest, PollNowWakesTheNotificationThreadWithItsReason) {
  PollRecorder manager(waits.Timings());
  rtest::Gate release;
  manager.release = &release;
  // Ten minutes, so that a poll within the test can come only from PollNow and not from the wait
  // running out.
  manager.SetCurrentNotificationWait(600000);
  manager.StartNotifications(policy);
  // Polling from the start until the thread first waits.
  ASSERT_TRUE(qvtest::WaitFor([&] { return !manager.IsPolling(); }));
  manager.PollNow("LoopSubscribed");
  // True as soon as PollNow returns, even if the thread has not woken yet.
  EXPECT_TRUE(manager.IsPolling()) << "asked for";
  // The reason is recorded before the poll stops at its gate, so one entry means that the poll is
  // under way.
  ASSERT_TRUE(qvtest::WaitFor([&] { return manager.Reasons().size() == 1; }));
  EXPECT_EQ(manager.Reasons()[0], "LoopSubscribed");
  EXPECT_TRUE(manager.IsPolling()) << "running";
  release.Open();
  EXPECT_TRUE(qvtest::WaitFor([&] { return !manager.IsPolling(); }));
  // Close ends the long wait at once.
  manager.Close();
  // Waking the thread to close it is not a poll, so the count stays at 1.
  EXPECT_EQ(manager.Reasons().size(), 1u);
}

TEST_F(ReplicationThreadTest, TheFirstNotificationWaitAppliesOnce) {
  PollRecorder manager(waits.Timings());
  ASSERT_EQ(manager.GetNotificationInterval(), 60000u);
  // One millisecond for the first wait, so the poll comes almost at once instead of after the
  // 60000 ms interval.
  manager.SetCurrentNotificationWait(1);
  manager.StartNotifications(policy);
  ASSERT_TRUE(qvtest::WaitFor([&] { return !manager.Reasons().empty(); }));
  EXPECT_EQ(manager.Reasons()[0], "");
  // The interval is back in force by the time the first poll is recorded, so the short wait is not
  // used again.
  EXPECT_EQ(manager.GetCurrentNotificationWait(), 60000u);
  manager.Close();
}

}  // namespace
