#pragma once
// One replication job: four operations, one per worker (remote, stash,
// local, failure), and the error policy that turns their failures into an
// EReplicationStatus for the replication manager.
//
// A run calls the remote operation, then (only when it returned) the local
// one. Failures the user must hear about go to the failure operation with a
// message and whether the service (true) or the client (false) failed;
// transport failures and session errors become Retry and RenewSession; the
// busy (503), generation (400) and protected-loop (403) answers are raised
// again to the caller as copies; every other exception passes unchanged.
// A CServiceException that is a local storage failure (IsLocalStorageFailure)
// is no failure of the request: it gives RetryLocal, and once the remote
// operation has returned, a later run runs the local one only, so the service
// never gets a change twice because its answer could not be stored.
// With the stash flag only the stash operation runs. Failures of the failure
// and stash operations are logged and never change the result. Besides that
// mark, the job keeps no state between runs and holds the workers only for
// one call.
#include <functional>
#include <memory>
#include <string>
#include <utility>

class CFailureHandler;
class CLocalReplicator;
class CRemoteReplicator;
class CRequestStash;

enum EReplicationStatus {
  eReplicationDone = 0,
  eReplicationFailed = 1,
  eReplicationRetry = 2,
  eReplicationRenewSession = 3,
  eReplicationUnknownError = 4,
  // A database failure of this machine (full disk, busy database): nothing
  // is reported or undone, and the request runs again later.
  eReplicationRetryLocal = 5,
};

// What the manager queues for one job; copies share the job.
using ReplicationFunction = std::function<EReplicationStatus(std::shared_ptr<CRemoteReplicator>,
                                                             std::shared_ptr<CLocalReplicator>,
                                                             std::shared_ptr<CFailureHandler>,
                                                             std::shared_ptr<CRequestStash>,
                                                             bool)>;

namespace replication_detail {

// The two catch chains, shared by every kind of job. `report` receives the
// message for the failure operation.
EReplicationStatus RunRemoteOperation(const std::function<void()>& operation,
                                      const std::function<void(const char*)>& report);
EReplicationStatus RunLocalOperation(const std::function<void()>& operation,
                                     const std::function<void(const char*)>& report);
// Runs a failure or stash operation, logging whatever it raises.
void RunContained(const std::function<void()>& operation, const char* failure_line);

}  // namespace replication_detail

// Remote is called with CRemoteReplicator&, Stash with CRequestStash&, Local
// with CLocalReplicator&, Failure with (CFailureHandler&, const std::string&
// message, bool remote_failed).
template <class Remote, class Stash, class Local, class Failure>
class ReplicationRequest_t {
 public:
  ReplicationRequest_t(Remote remote, Stash stash, Local local, Failure failure)
      : remote_(std::move(remote)),
        stash_(std::move(stash)),
        local_(std::move(local)),
        failure_(std::move(failure)) {}

  EReplicationStatus operator()(std::shared_ptr<CRemoteReplicator> remote,
                                std::shared_ptr<CLocalReplicator> local,
                                std::shared_ptr<CFailureHandler> failure,
                                std::shared_ptr<CRequestStash> stash,
                                bool stash_request) {
    if (stash_request) return StashRequest(std::move(stash));
    if (!remote_done_) {
      const EReplicationStatus remote_status = replication_detail::RunRemoteOperation(
          [&] { remote_(*remote); },
          [&](const char* message) { ReportFailure(failure, message, true); });
      if (remote_status != eReplicationDone) return remote_status;
    }
    const EReplicationStatus local_status = replication_detail::RunLocalOperation(
        [&] { local_(*local); },
        [&](const char* message) { ReportFailure(failure, message, false); });
    remote_done_ = local_status == eReplicationRetryLocal;
    return local_status;
  }

  void ReportFailure(std::shared_ptr<CFailureHandler> failure,
                     const char* message,
                     bool remote_failed) {
    const std::string text = message ? message : "";
    replication_detail::RunContained([&] { failure_(*failure, text, remote_failed); },
                                     "Unknown exception occurred in failure handler...");
  }

  EReplicationStatus StashRequest(std::shared_ptr<CRequestStash> stash) {
    replication_detail::RunContained([&] { stash_(*stash); },
                                     "Unknown exception occurred while saving the request...");
    return eReplicationDone;
  }

 private:
  Remote remote_;
  Stash stash_;
  Local local_;
  Failure failure_;
  // The service has the change; only its local result is still to store.
  bool remote_done_ = false;
};

// The form every queued kind uses: one function object per worker.
using RemoteOperation_t = std::function<void(CRemoteReplicator&)>;
using StashOperation_t = std::function<void(CRequestStash&)>;
using LocalOperation_t = std::function<void(CLocalReplicator&)>;
using FailureOperation_t = std::function<void(CFailureHandler&, const std::string&, bool)>;
using ReplicationRequest =
    ReplicationRequest_t<RemoteOperation_t, StashOperation_t, LocalOperation_t, FailureOperation_t>;

// The operations of a side that has nothing to do.
inline void NoRemote(CRemoteReplicator&) {}
inline void NoStash(CRequestStash&) {}
inline void NoLocal(CLocalReplicator&) {}
inline void NoFailure(CFailureHandler&, const std::string&, bool) {}

// The manager's callable for a job, sharing it.
template <class Request>
ReplicationFunction MakeReplicationFunction(std::shared_ptr<Request> request) {
  return
      [request](std::shared_ptr<CRemoteReplicator> remote, std::shared_ptr<CLocalReplicator> local,
                std::shared_ptr<CFailureHandler> failure, std::shared_ptr<CRequestStash> stash,
                bool stash_request) {
        return (*request)(std::move(remote), std::move(local), std::move(failure), std::move(stash),
                          stash_request);
      };
}
