#pragma once
// CReplicaManager keeps the local copy and the web service in step. Every
// local change the service must learn is queued here as a request (a key and
// a ReplicationFunction); the replication thread runs the requests one at a
// time in order and applies the retry rules; the notification thread polls
// the service's notifications. A request with a stash form is written to
// the request stash as it is queued and removed from it when it leaves the
// queue, so a program killed at any point finds its queue at the next
// start; at Close the requests still queued that have no stored row yet
// (no database when they were queued) write theirs.
//
// Queue guarantees: a request replaces an older queued one with the same
// non-empty key unless the older one is at the head (being run); an empty
// key replaces nothing and is found by no lookup. The head stays queued
// while it runs and leaves after a final result (done, failed, unknown
// error); a request refused as busy three times in a row moves to the end of
// the queue (unindexed) and gets fresh retries there.
//
// Retry rules of one request: a transport failure waits and runs it again,
// the wait doubling from "retry wait" up to a cap, then rotates to the next
// server; a busy answer waits its Retry-After (or the retry wait) at most
// twice; a generation error waits a second without rotating, and every
// fifth renews the session; a refused session is renewed until it works or
// the manager closes, the pause between renewals doubling from a second up
// to the cap. While the machine has no network every wait repeats. Waits
// end at once when Close sets the stop event.
//
// Threads and locks: the facade lock is taken before the database lock,
// which is taken before the queue mutex; the queue mutex guards the queue,
// the key index, the finished rows, the poll reason and the waits; no lock
// is held while a request runs, posts or waits. Start starts the
// replication thread and its finisher (which removes the rows of requests
// that ran), StartNotifications the notification thread; Close stops and
// joins them and runs once.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "foundation/log/StopCondition.h"
#include "platform/CString.h"
#include "platform/types.h"
#include "replication/requests/ReplicationRequest.h"
#include "replication/manager/ReplicationTimings.h"

class CFailureHandler;
class CLocalIdIndex;
class CNotificationItem;
class CLocalReplicator;
class CRemoteReplicator;
class CRequestStash;
class CSessionPolicy;
class CUserProfile;
class thread_ex;
struct KeyedRequest;

class CReplicaManager : public IReplicationQueue {
 public:
  // While fewer requests are queued, requests are accepted offline too.
  static constexpr size_t kOfflineQueueLimit = 250;
  // CheckConnectionState results.
  static constexpr int kConnectionReady = 0;
  static constexpr int kConnectionFatal = 2;
  static constexpr int kConnectionStopped = 3;

  // Reads "NotificationInterval" (seconds, default 60) of
  // "Settings\General": the interval and the first wait.
  explicit CReplicaManager(ReplicationTimings timings = {});
  // Stops and joins threads still running (without stashing).
  ~CReplicaManager() override;
  CReplicaManager(const CReplicaManager&) = delete;
  CReplicaManager& operator=(const CReplicaManager&) = delete;

  // Reads the stored "NotificationETag" (an unreadable one starts empty),
  // keeps the policy, creates the workers, queues the requests stashed at
  // the last close and starts the replication thread.
  void Start(std::shared_ptr<CSessionPolicy> policy);
  // Starts the notification thread with a remote replicator of its own.
  void StartNotifications(std::shared_ptr<CSessionPolicy> policy);
  // Stops both threads, stashes every queued request in queue order,
  // releases the workers, and stores "NotificationETag" and "SequenceNum".
  void Close();

  void AddRequest(const std::string& key, ReplicationFunction function);
  template <class Request>
  void AddRequest(const char* key, std::shared_ptr<Request> request) {
    AddRequest(std::string(key ? key : ""), MakeReplicationFunction(std::move(request)));
  }

  bool CanAcceptRequest() override;
  bool HasPendingRequestsForLoop(DWORD localLoopId) override;
  void DropQueuedRequestsForLoop(DWORD localLoopId);
  void DropQueuedRequestsForFrame(DWORD localLoopId, DWORD localFrameId);
  // Asks the notification thread to poll at once, with the reason.
  void PollNow(const CString& reason);
  // True from the notification thread's start until it first waits, and
  // from a poll's asking to its end (its jobs included).
  bool IsPolling();

  // The request kinds the table managers queue.
  void AddCreateLoopRequest(const CLoopItem& loop) override;
  void AddUpdateLoopRequest(const CLoopItem& loop) override;
  void AddRemoveLoopRequest(DWORD localLoopId, DWORD serverLoopId) override;
  void AddRemoveSubscriptionRequest(DWORD localLoopId, DWORD serverLoopId) override;
  void AddSendInvitationRequest(DWORD localLoopId,
                                const std::string& firstName,
                                const std::string& lastName,
                                const std::string& senderAddress,
                                const std::string& message,
                                const std::vector<std::string>& recipients) override;
  void AddSubscribeLoopRequest(const std::string& ticket) override;
  void AddCreateFrameRequest(const CFrameItem& frame, const std::string& thumbnailPath) override;
  void AddUpdateFrameRequest(const CFrameItem& frame) override;
  void AddFrameImageRequest(EFrameImageRequest kind,
                            DWORD localLoopId,
                            DWORD localFrameId,
                            const std::string& imagePath) override;
  void AddIncrementViewCountRequest(DWORD localLoopId,
                                    DWORD localFrameId,
                                    DWORD viewCount) override;
  void AddCreateCommentRequest(const CCommentItem& comment) override;
  void AddRemoveItemRequest(ERemoveItemRequest kind,
                            DWORD localLoopId,
                            DWORD localItemId,
                            DWORD serverLoopId,
                            DWORD serverItemId) override;
  // The two kinds the data service queues itself: the profile goes up over
  // the secure endpoint; a newer report replaces one still waiting.
  void AddSetUserProfileRequest(const CUserProfile& profile);
  void AddReportAbuseRequest(DWORD serverLoopId,
                             DWORD serverFrameId,
                             bool adult,
                             bool offensive,
                             bool copyright,
                             bool other,
                             const std::string& message);
  // Queues a request built by the catalogue (RequestKinds); a null one is
  // ignored.
  void QueueRequest(const KeyedRequest& request);

  // The notification waits in milliseconds; the current one applies to the
  // next wait only when it differs from the interval.
  void SetCurrentNotificationWait(DWORD milliseconds);
  DWORD GetCurrentNotificationWait();
  DWORD GetNotificationInterval();
  std::string GetNotificationETag();

  // Notification jobs. Each builder turns one notification into the job
  // that applies it locally, or into an empty function when there is
  // nothing to do (unknown ids, missing data, kinds without a job).
  using Notification = std::shared_ptr<CNotificationItem>;
  using NotificationList = std::vector<Notification>;
  ReplicationFunction MakeSubscriptionAddedJob(const Notification& item);
  ReplicationFunction MakeSubscriptionRemovedJob(const Notification& item);
  ReplicationFunction MakeLoopInfoJob(const Notification& item);
  ReplicationFunction MakeCommentAddedJob(const Notification& item);
  ReplicationFunction MakeCommentRemovedJob(const Notification& item);
  ReplicationFunction MakeSubscriberAddedJob(const Notification& item);
  ReplicationFunction MakeFrameCreatedJob(const Notification& item);
  ReplicationFunction MakeFrameRemovedJob(const Notification& item);
  ReplicationFunction MakeFrameUpdatedJob(const Notification& item);
  ReplicationFunction MakeFrameImageJob(const Notification& item);
  ReplicationFunction MakeFrameThumbnailJob(const Notification& item);
  ReplicationFunction MakeOwnershipJob(const Notification& item);
  // The jobs of one poll in order: frame notifications of one frame merged
  // into its creation, and the screen saver told last when its loop
  // changed. A notification whose builder fails is logged and skipped.
  std::vector<ReplicationFunction> BuildNotificationJobs(const NotificationList& items);
  // Runs the jobs in order; one that fails is logged and the next runs. A
  // local storage failure while building or running them marks the batch
  // as not applied: its ETag is not stored and the next poll brings it again.
  // Without a pace, consecutive jobs that only write rows share one write
  // transaction, each in a savepoint of its own (a failing job is rolled
  // back alone), and their events go out after the commit, in order.
  void RunNotificationJobs(const std::vector<ReplicationFunction>& jobs);
  // Test seam: called after each job applied inside a shared transaction,
  // before its commit, with the job's index.
  void SetBatchedJobHook(std::function<void(size_t)> hook) { batched_job_hook_ = std::move(hook); }

  // The keys of the queued requests, head first (a snapshot).
  std::vector<std::string> GetQueuedKeys();
  size_t GetQueueLength();

 protected:
  // One notification poll: fetches what arrived since the ETag, applies it
  // and only then moves the ETag on and stores it, so a restart neither
  // skips nor repeats a batch. True when the session is in order.
  virtual bool ProcessNotification(const CString& reason);
  // Makes sure a session exists: kConnectionReady, kConnectionFatal (the
  // service refused; "Error" posted) or kConnectionStopped.
  int CheckConnectionState(CStopEvent& stop);

  std::shared_ptr<CSessionPolicy> Policy() const { return policy_; }
  CStopEvent& NotificationStopEvent() { return stop_notifications_; }

 private:
  struct Entry {
    uint64_t id;
    std::string key;
    ReplicationFunction function;
    // The request's row in the stash; 0 when it has none.
    ULONG stash_row = 0;
  };
  using Queue = std::list<Entry>;

  void ReplicationThreadProc();
  void NotificationThreadProc();
  // True when the thread must end.
  bool ProcessReplication(uint64_t id, const std::string& key, const ReplicationFunction& function);
  // Takes a request that has run out of the queue and hands its stored row
  // to the finisher thread, which removes it while the next request runs;
  // the row before must be gone first. So at most one such row is left
  // when the next request starts, and after a crash only the first two
  // stored rows can belong to requests that ran. Runs on the replication
  // thread.
  void FinishEntry(uint64_t id);
  // The finisher: removes the rows handed to it until it is stopped and
  // none are left.
  void FinisherThreadProc();
  // Lets the finisher remove the rows it was handed, then ends it.
  void StopFinisher();
  // Removes the rows handed over so far, in one commit. Runs on the
  // finisher.
  void RemoveFinishedRows();
  // Stores the request's row; its LOCAL_ID, 0 when none was written.
  ULONG StoreAhead(const ReplicationFunction& function);
  // Queues a request whose row (0: none) is stored, replacing a waiting one
  // of the same key.
  void Enqueue(const std::string& key, ReplicationFunction function, ULONG row);
  void RemoveStoredRows(const std::vector<ULONG>& rows);
  // Removes the entry and its index slot (when the slot points at it).
  void EraseLocked(Queue::iterator entry);
  bool HasQueuedKeyLocked(const std::string& text, bool exact);
  // Appends the stored rows of the dropped entries to `rows`.
  void DropQueuedRequestsLocked(const std::string& text, bool exact, std::vector<ULONG>& rows);
  // Waits `milliseconds`, then while the machine has no network; true when
  // stopped.
  bool WaitForRetry(DWORD milliseconds);
  void RotateServer();
  void ReadNotificationETag();
  // The job of a notification of one kind (empty for kinds without one).
  ReplicationFunction MakeNotificationJob(const Notification& item);
  // Renews the session until it works; false when the manager closed
  // meanwhile.
  bool RenewNotificationSession();
  void StoreNotificationState();
  // Runs one notification job, logging its failure; true when it was done.
  bool RunNotificationJob(const ReplicationFunction& job);
  // Applies jobs[first] and the row-only jobs after it in one write
  // transaction, within the batch time, looking rows up in `ids`; returns
  // the index after the last.
  size_t RunNotificationBatch(const std::vector<ReplicationFunction>& jobs,
                              size_t first,
                              CLocalIdIndex& ids);
  void SaveSessionState();

  ReplicationTimings timings_;
  std::shared_ptr<CSessionPolicy> policy_;

  std::mutex queue_mutex_;
  Queue queue_;
  std::map<std::string, Queue::iterator> index_;
  uint64_t next_entry_id_ = 1;
  CStopCondition queue_condition_;

  // Rows of requests that ran, oldest first; each leaves the list once
  // deleted. Counted in the queue length, so that an empty queue never
  // leaves a stored row behind.
  std::deque<ULONG> finishing_;
  // Wakes the finisher when a row is handed over, and the replication
  // thread waiting for the row before to go.
  std::condition_variable finishing_condition_;
  bool stop_finisher_ = false;
  std::shared_ptr<thread_ex> finisher_thread_;

  std::shared_ptr<thread_ex> replication_thread_;
  std::shared_ptr<thread_ex> notification_thread_;
  CStopEvent stop_replication_;
  CStopEvent stop_notifications_;
  CStopCondition notification_condition_;
  bool poll_now_ = false;
  bool polling_ = false;
  CString poll_reason_;

  std::shared_ptr<CLocalReplicator> local_;
  std::shared_ptr<CRemoteReplicator> remote_;
  std::shared_ptr<CFailureHandler> failure_;
  std::shared_ptr<CRequestStash> stash_;
  // Writes and removes the rows of queued requests; lives as long as the
  // manager.
  std::shared_ptr<CRequestStash> journal_;
  std::shared_ptr<CRemoteReplicator> notification_remote_;

  DWORD current_wait_ms_ = 60000;
  DWORD interval_ms_ = 60000;
  std::string etag_;
  int generation_budget_ = 5;
  // Whether remote_ holds an open service, and of which endpoint; only the
  // replication thread reads or changes them.
  bool service_open_ = false;
  bool open_secure_ = false;
  // The notification thread's own count of generation errors.
  int notification_generation_budget_ = 5;
  // Set while the current batch meets a local storage failure (notification
  // thread only).
  bool batch_failed_locally_ = false;
  std::function<void(size_t)> batched_job_hook_;
  bool closed_ = false;
};
