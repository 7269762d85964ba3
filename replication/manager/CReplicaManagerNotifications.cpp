// CReplicaManager: one notification poll and the jobs that apply the
// service's notifications to the local copy.
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/db/WriteTransaction.h"
#include "data/managers/LocalIdIndex.h"
#include "data/managers/LoopCache.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "data/sql/Connection.h"
#include "data/sql/SQLException.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/ResourcePath.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

constexpr int kGenerationBudget = 5;
constexpr SHORT kOwnLoop = 1;
constexpr char kSeparatorLine[] = "====================================================";

ReplicationFunction Job(RemoteOperation_t remote, LocalOperation_t local) {
  return MakeReplicationFunction(std::make_shared<ReplicationRequest>(std::move(remote), NoStash,
                                                                      std::move(local), NoFailure));
}

ReplicationFunction LocalJob(LocalOperation_t local) {
  return Job(NoRemote, std::move(local));
}

// A job that only writes rows of Main.db and posts events: no service call,
// no download, no files to delete. Such jobs may share a write transaction
// with their neighbours without holding the database lock for long.
struct RowJob {
  ReplicationFunction run;
  EReplicationStatus operator()(std::shared_ptr<CRemoteReplicator> remote,
                                std::shared_ptr<CLocalReplicator> local,
                                std::shared_ptr<CFailureHandler> failure,
                                std::shared_ptr<CRequestStash> stash,
                                bool stashRequest) const {
    return run(std::move(remote), std::move(local), std::move(failure), std::move(stash),
               stashRequest);
  }
};

ReplicationFunction RowLocalJob(LocalOperation_t local) {
  return RowJob{LocalJob(std::move(local))};
}

bool IsRowJob(const ReplicationFunction& job) {
  return job.target<RowJob>() != nullptr;
}

// The same job, to be run on its own.
ReplicationFunction Alone(ReplicationFunction job) {
  if (const RowJob* rows = job.target<RowJob>()) return rows->run;
  return job;
}

// Whether the calling thread's connection still has its transaction: a
// failure such as a full disk makes SQLite roll the whole of it back.
bool TransactionStillOpen() {
  try {
    ScopedConnection connection;
    return connection->inTransaction();
  } catch (const SQLException&) {
    return false;
  }
}

DWORD LocalLoopId(DWORD loopId) {
  DWORD localId = 0;
  CLoopManagerBase::GetLocalIdForLoopId(loopId, localId);
  return localId;
}

DWORD LocalFrameId(DWORD localLoopId, DWORD frameId) {
  DWORD localId = 0;
  CFrameManagerBase().GetLocalIdForFrameId(localLoopId, frameId, localId);
  return localId;
}

std::string FrameKey(DWORD loopId, DWORD frameId) {
  return "/FrameItem/CreateFrame/" + std::to_string(loopId) + "/" + std::to_string(frameId);
}

// The builders' rule: an id that is not stored here, or data that cannot
// be read, yields no job.
template <class Build>
ReplicationFunction Guarded(Build build) {
  try {
    return build();
  } catch (const CServiceException& e) {
    e.Log();
    // The batch cannot be applied now; the caller polls it again.
    if (IsLocalStorageFailure(e.GetCode())) throw;
  } catch (const CSessionException& e) {
    GetLogger()->Error("Session Exception: Status: %d, Message: %s", e.GetStatus(),
                       e.GetMessage().c_str());
  }
  return nullptr;
}

// A job that refreshes one image of a stored frame; a frame the client does
// not hold ends the build.
ReplicationFunction MakeFrameRefreshJob(const std::shared_ptr<CNotificationItem>& item,
                                        void (CLocalReplicator::*refresh)(DWORD, DWORD)) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    const DWORD localLoopId = LocalLoopId(item->GetLoopId());
    const DWORD localFrameId = LocalFrameId(localLoopId, item->GetFrameId());
    auto frame = std::make_shared<CFrameItem>();
    CFrameManagerBase().GetFrameById(localLoopId, localFrameId, frame);
    return LocalJob([localLoopId, localFrameId, refresh](CLocalReplicator& local) {
      (local.*refresh)(localLoopId, localFrameId);
    });
  });
}

}  // namespace

ReplicationFunction CReplicaManager::MakeSubscriptionAddedJob(const Notification& item) {
  const DWORD loopId = item->GetSubscribedLoopId();
  try {
    LocalLoopId(loopId);
    return nullptr;  // joined here already
  } catch (const CServiceException& e) {
    if (IsLocalStorageFailure(e.GetCode())) throw;
  }
  auto loop = std::make_shared<CLoopItem>();
  loop->SetLoopId(loopId);
  return Job([loop, loopId](CRemoteReplicator& remote) { remote.GetLoopInfoEx(loopId, *loop); },
             [loop](CLocalReplicator& local) { local.CreateLoopEx(loop); });
}

ReplicationFunction CReplicaManager::MakeSubscriptionRemovedJob(const Notification& item) {
  return Guarded([&]() -> ReplicationFunction {
    const DWORD localId = LocalLoopId(item->GetSubscribedLoopId());
    return LocalJob([localId](CLocalReplicator& local) { local.RemoveLoopEx(localId); });
  });
}

ReplicationFunction CReplicaManager::MakeLoopInfoJob(const Notification& item) {
  return Guarded([&]() -> ReplicationFunction {
    const DWORD loopId = item->GetLoopId();
    auto loop = std::make_shared<CLoopItem>();
    CLoopManagerBase().GetLoopById(LocalLoopId(loopId), loop);
    if (item->HasData()) {
      item->GetLoop(*loop);
      return RowLocalJob([loop](CLocalReplicator& local) { local.UpdateLoopRow(loop, false); });
    }
    return Job([loop, loopId](CRemoteReplicator& remote) { remote.GetLoopInfoEx(loopId, *loop); },
               [loop](CLocalReplicator& local) { local.UpdateLoopRow(loop, false); });
  });
}

ReplicationFunction CReplicaManager::MakeCommentAddedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    auto comment = std::make_shared<CCommentItem>();
    item->GetComment(*comment);
    comment->SetLoopId(item->GetLoopId());
    bool loopFound = false;
    try {
      const DWORD localLoopId = LocalLoopId(item->GetLoopId());
      loopFound = true;
      // A comment on the whole loop names no photo to look up.
      if (comment->GetFrameId() != 0) LocalFrameId(localLoopId, comment->GetFrameId());
      if (CCommentManagerBase().FindLocalIdForCommentId(localLoopId, comment->GetCommentId()))
        return nullptr;  // stored here already
    } catch (const CServiceException& e) {
      if (IsLocalStorageFailure(e.GetCode())) throw;
    }
    return RowLocalJob([comment, loopFound](CLocalReplicator& local) {
      local.CreateCommentEx(comment, loopFound);
    });
  });
}

ReplicationFunction CReplicaManager::MakeCommentRemovedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    const DWORD localLoopId = LocalLoopId(item->GetLoopId());
    DWORD localCommentId = 0;
    CCommentManagerBase().GetLocalIdForCommentId(localLoopId, item->GetCommentId(), localCommentId);
    auto comment = std::make_shared<CCommentItem>();
    CCommentManagerBase().GetCommentById(localCommentId, comment);
    const DWORD loop = comment->GetLoopId();
    const DWORD frame = comment->GetFrameId();
    return RowLocalJob([loop, frame, localCommentId](CLocalReplicator& local) {
      local.RemoveCommentEx(loop, frame, localCommentId);
    });
  });
}

ReplicationFunction CReplicaManager::MakeSubscriberAddedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    auto subscriber = std::make_shared<CSubscriber>();
    item->GetSubscriber(*subscriber);
    subscriber->SetLoopId(item->GetLoopId());
    auto loop = std::make_shared<CLoopItem>();
    CLoopManagerBase().GetLoopById(LocalLoopId(item->GetLoopId()), loop);
    // Members of loops the user joined are not the user's news.
    if (loop->GetLoopType() != kOwnLoop) return nullptr;
    return RowLocalJob(
        [subscriber](CLocalReplicator& local) { local.CreateSubscriberEx(subscriber); });
  });
}

ReplicationFunction CReplicaManager::MakeFrameCreatedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    auto frame = std::make_shared<CFrameItem>();
    item->GetFrame(*frame);
    frame->SetLoopId(item->GetLoopId());
    bool loopFound = false;
    try {
      LocalLoopId(item->GetLoopId());
      loopFound = true;
    } catch (const CServiceException& e) {
      if (IsLocalStorageFailure(e.GetCode())) throw;
    }
    return RowLocalJob(
        [frame, loopFound](CLocalReplicator& local) { local.CreateFrameEx(frame, loopFound); });
  });
}

ReplicationFunction CReplicaManager::MakeFrameRemovedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  try {
    const DWORD localLoopId = LocalLoopId(item->GetLoopId());
    const DWORD localFrameId = LocalFrameId(localLoopId, item->GetFrameId());
    return LocalJob([localLoopId, localFrameId](CLocalReplicator& local) {
      local.RemoveFrameEx(localLoopId, localFrameId);
    });
  } catch (const CServiceException& e) {
    if (IsLocalStorageFailure(e.GetCode())) throw;
    return nullptr;  // gone here already
  }
}

ReplicationFunction CReplicaManager::MakeFrameUpdatedJob(const Notification& item) {
  if (!item->HasData()) return nullptr;
  return Guarded([&]() -> ReplicationFunction {
    const DWORD localLoopId = LocalLoopId(item->GetLoopId());
    const DWORD localFrameId = LocalFrameId(localLoopId, item->GetFrameId());
    auto frame = std::make_shared<CFrameItem>();
    CFrameManagerBase().GetFrameById(localLoopId, localFrameId, frame);
    item->GetFrame(*frame);
    // The row is addressed by the local ids, whatever the data says.
    frame->SetLoopId(localLoopId);
    frame->SetLocalId(localFrameId);
    return RowLocalJob([frame](CLocalReplicator& local) { local.UpdateFrameRow(frame, true); });
  });
}

ReplicationFunction CReplicaManager::MakeFrameImageJob(const Notification& item) {
  return MakeFrameRefreshJob(item, &CLocalReplicator::UpdateFrameImageEx);
}

ReplicationFunction CReplicaManager::MakeFrameThumbnailJob(const Notification& item) {
  return MakeFrameRefreshJob(item, &CLocalReplicator::UpdateFrameThumbnailEx);
}

ReplicationFunction CReplicaManager::MakeOwnershipJob(const Notification& item) {
  auto loop = std::make_shared<CLoopItem>();
  loop->SetLoopId(item->GetSubscribedLoopId());
  std::shared_ptr<CRemoteReplicator> remote = notification_remote_;
  if (!remote) remote = std::make_shared<CRemoteReplicator>(policy_);
  remote->OpenService(false);
  try {
    remote->GetLoopInfoEx(item->GetSubscribedLoopId(), *loop);
  } catch (...) {
    remote->CloseService();
    throw;
  }
  remote->CloseService();
  loop->SetLoopType(kOwnLoop);
  loop->SetNowPlaying(true);
  return RowLocalJob([loop](CLocalReplicator& local) { local.UpdateLoopRow(loop, true); });
}

ReplicationFunction CReplicaManager::MakeNotificationJob(const Notification& item) {
  switch (item->GetResourceType()) {
    case kResourceSubscriptionsAdded:
      return MakeSubscriptionAddedJob(item);
    case kResourceSubscriptionsChanged:
      return MakeSubscriptionRemovedJob(item);
    case kResourceLoopInfo:
      return MakeLoopInfoJob(item);
    case kResourceCommentsAdded:
      return MakeCommentAddedJob(item);
    case kResourceCommentsChanged:
      return MakeCommentRemovedJob(item);
    case kResourceSubscribersAdded:
      return MakeSubscriberAddedJob(item);
    case kResourceFramesDeleted:
      return MakeFrameRemovedJob(item);
    case kResourceOwnerships:
      return MakeOwnershipJob(item);
    case kResourceMessages:
    case kResourceSettings:
    case kResourceSubscribersChanged:
      return nullptr;
    default:
      GetLogger()->Warning("Unknown resource type in Notification...");
      return nullptr;
  }
}

std::vector<ReplicationFunction> CReplicaManager::BuildNotificationJobs(
    const NotificationList& items) {
  DWORD screenSaverLoop = 0;
  {
    RegKey saver;
    const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\";
    if (saver.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS) &&
        saver.ReadDword("SetScreensaver", 0) == 1) {
      screenSaverLoop = saver.ReadDword("LoopLocalId", 0);
    }
  }
  bool screenSaverHit = false;
  // Photos of the loop a secure screen saver shows are downloaded as they
  // are stored: their jobs must not hold the database lock in a batch.
  const CLocalReplicator::ScreenSaverPrefetch prefetch = CLocalReplicator::GetScreenSaverPrefetch();
  auto forSaver = [&](const Notification& item, ReplicationFunction job) {
    if (!job || (!prefetch.all && prefetch.loop == 0)) return job;
    try {
      if (prefetch.Covers(LocalLoopId(item->GetLoopId()))) return Alone(std::move(job));
    } catch (const CServiceException&) {
    }
    return job;
  };

  // Without a pace the batch is built at once: its lookups read each loop's
  // rows once. With one, the rows are looked up as each notification comes.
  std::optional<CLocalIdIndex> ids;
  if (timings_.notificationPaceMs == 0) ids.emplace();

  GetLogger()->Debug("Number of Notifications: %d", static_cast<int>(items.size()));
  std::vector<ReplicationFunction> jobs;
  jobs.reserve(items.size() + 1);
  // The frames this batch creates: later news of the same frame is folded
  // into its creation instead of reaching a frame that is not stored yet.
  std::map<std::string, size_t> creations;
  // Likewise a comment added and deleted in one batch: its removal finds
  // nothing stored yet, so the creation is dropped instead.
  std::map<std::pair<DWORD, DWORD>, size_t> commentCreations;

  for (const Notification& item : items) {
    if (!item) continue;
    try {
      const int kind = item->GetResourceType();
      if (!screenSaverHit && screenSaverLoop != 0 &&
          (kind == kResourceSubscriptionsChanged ||
           (kind >= kResourceFramesAdded && kind <= kResourceFrameThumb))) {
        try {
          const DWORD loopId = kind == kResourceSubscriptionsChanged ? item->GetSubscribedLoopId()
                                                                     : item->GetLoopId();
          screenSaverHit = LocalLoopId(loopId) == screenSaverLoop;
        } catch (const CServiceException&) {
        }
      }
      const std::string key = FrameKey(item->GetLoopId(), item->GetFrameId());
      const auto creation = creations.find(key);
      if (kind == kResourceFramesAdded) {
        if (creation == creations.end()) {
          ReplicationFunction job = forSaver(item, MakeFrameCreatedJob(item));
          if (job) {
            creations[key] = jobs.size();
            jobs.push_back(std::move(job));
          }
        }
      } else if (kind == kResourceFramesUpdated) {
        if (creation != creations.end()) {
          // The newer values replace the creation's (no data cancels it).
          jobs[creation->second] = forSaver(item, MakeFrameCreatedJob(item));
        } else if (ReplicationFunction job = forSaver(item, MakeFrameUpdatedJob(item))) {
          jobs.push_back(std::move(job));
        }
      } else if (kind == kResourceFramesDeleted && creation != creations.end()) {
        // Added and deleted in one batch: the photo is not stored yet, so a
        // removal would find nothing and the creation would leave it behind.
        jobs[creation->second] = nullptr;
        creations.erase(creation);
      } else if (kind == kResourceFrameImage || kind == kResourceFrameThumb) {
        if (creation == creations.end()) {
          ReplicationFunction job =
              kind == kResourceFrameImage ? MakeFrameImageJob(item) : MakeFrameThumbnailJob(item);
          if (job) jobs.push_back(std::move(job));
        }
      } else if (kind == kResourceCommentsAdded) {
        if (ReplicationFunction job = MakeCommentAddedJob(item)) {
          commentCreations[{item->GetLoopId(), item->GetCommentId()}] = jobs.size();
          jobs.push_back(std::move(job));
        }
      } else if (kind == kResourceCommentsChanged &&
                 commentCreations.count({item->GetLoopId(), item->GetCommentId()}) != 0) {
        auto comment = commentCreations.find({item->GetLoopId(), item->GetCommentId()});
        jobs[comment->second] = nullptr;
        commentCreations.erase(comment);
      } else if (ReplicationFunction job = MakeNotificationJob(item)) {
        jobs.push_back(std::move(job));
      }
    } catch (const CServiceException& e) {
      if (IsLocalStorageFailure(e.GetCode())) batch_failed_locally_ = true;
      GetLogger()->Error("Unknown exception occurred while processing notification item...");
    } catch (...) {
      GetLogger()->Error("Unknown exception occurred while processing notification item...");
    }
    if (timings_.notificationPaceMs != 0)
      timings_.Wait(stop_notifications_, timings_.notificationPaceMs);
  }
  GetLogger()->Debug("End of Processing Notifications: %d", static_cast<int>(items.size()));

  if (screenSaverHit) {
    jobs.push_back(LocalJob([](CLocalReplicator& local) { local.SignalScreenSaverNewData(); }));
  }
  return jobs;
}

void CReplicaManager::RunNotificationJobs(const std::vector<ReplicationFunction>& jobs) {
  GetLogger()->Debug("Notification Queue Size: %d", static_cast<int>(jobs.size()));
  // The loops' ids, read once for all the batches: each batch takes it up
  // inside its transaction and keeps it up to date with what its jobs add.
  CLocalIdIndex ids(CLocalIdIndex::Start::kIdle);
  size_t next = 0;
  while (next < jobs.size()) {
    const ReplicationFunction& job = jobs[next];
    if (!job) {
      ++next;
      continue;
    }
    // With a pace the jobs are applied as they come, each holding the lock
    // only for its own statements.
    if (timings_.notificationPaceMs == 0 && IsRowJob(job)) {
      next = RunNotificationBatch(jobs, next, ids);
      continue;
    }
    RunNotificationJob(job);
    // It ran on its own and may have removed rows that the ids hold.
    ids.Forget();
    ++next;
    // Stopping does not cut a batch short: its ETag is stored only once the
    // whole batch is applied.
    if (timings_.notificationPaceMs != 0)
      timings_.Wait(stop_notifications_, timings_.notificationPaceMs);
  }
  GetLogger()->Debug("End of Executing Notifications (Queue Size: %d)",
                     static_cast<int>(jobs.size()));
}

bool CReplicaManager::RunNotificationJob(const ReplicationFunction& job) {
  try {
    const EReplicationStatus status = job(notification_remote_, local_, failure_, stash_, false);
    if (status == eReplicationRetryLocal) batch_failed_locally_ = true;
    return status == eReplicationDone;
  } catch (const CServiceException& e) {
    GetLogger()->Error("Exception occurred in Notification processing, details:");
    e.Log();
    if (IsLocalStorageFailure(e.GetCode())) batch_failed_locally_ = true;
  } catch (const SQLException& e) {
    // The database failed under the job: its change is not stored.
    GetLogger()->Error("Exception occurred in Notification processing, SQLException details:");
    e.log();
    batch_failed_locally_ = true;
  } catch (...) {
    GetLogger()->Error("Unknown exception occurred while executing notification item...");
  }
  return false;
}

size_t CReplicaManager::RunNotificationBatch(const std::vector<ReplicationFunction>& jobs,
                                             size_t first,
                                             CLocalIdIndex& ids) {
  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::milliseconds(timings_.notificationBatchMs);
  // Declared first so that it ends last: what the batch posts is kept back
  // until the commit, and dropped with a rollback.
  CDeferredNotifications events;
  std::optional<CWriteTransaction> batch;
  try {
    batch.emplace();
  } catch (const SQLException& e) {
    GetLogger()->Error("No write transaction for the notification jobs, SQLException details:");
    e.log();
    RunNotificationJob(jobs[first]);
    ids.Forget();
    events.PostAll();
    return first + 1;
  }

  // Inside the transaction nothing but its jobs changes the rows: what
  // another thread committed since the last batch is read again.
  std::optional<CLocalIdIndex::Scope> current;
  try {
    ids.ForgetIfChangedElsewhere();
    current.emplace(ids);
  } catch (const CServiceException& e) {
    // The jobs look their rows up in the table.
    e.Log();
  }
  // The batch's jobs were kept from a screen saver's downloads when they
  // were built; they see one reading of its settings.
  const CLocalReplicator::ScopedScreenSaverPrefetch prefetch;
  size_t next = first;
  bool lost = false;
  while (next < jobs.size() && (!jobs[next] || IsRowJob(jobs[next]))) {
    const size_t index = next++;
    if (!jobs[index]) continue;
    bool done = false;
    {
      CDeferredNotifications jobEvents;
      try {
        CWriteTransaction savepoint;
        done = RunNotificationJob(jobs[index]);
        if (done) {
          savepoint.Commit();
          jobEvents.PostAll();
        }
      } catch (const SQLException& e) {
        // The savepoint could not be made or kept: the job's work is not
        // stored, so the batch must come again.
        done = false;
        batch_failed_locally_ = true;
        e.log();
      }
    }
    if (!done) {
      // Rolled back alone; the cached loops and the ids read may still hold
      // what it wrote.
      CLoopCache::Clear();
      ids.Forget();
      if (!TransactionStillOpen()) {
        lost = true;
        break;
      }
    }
    if (batched_job_hook_) batched_job_hook_(index);
    if (std::chrono::steady_clock::now() - start >= budget) break;
  }
  current.reset();
  if (!lost) {
    try {
      batch->Commit();
    } catch (const SQLException& e) {
      e.log();
      lost = true;
    }
  }
  if (lost) {
    batch.reset();
    CLoopCache::Clear();
    ids.Forget();
    // The jobs already applied in this transaction went with it: the next
    // poll brings the whole batch again.
    batch_failed_locally_ = true;
    GetLogger()->Error("The notification jobs %d to %d could not be stored",
                       static_cast<int>(first), static_cast<int>(next - 1));
    return next;
  }
  events.PostAll();
  return next;
}

bool CReplicaManager::RenewNotificationSession() {
  while (policy_->RenewSession() != CSessionPolicy::kSessionValid) {
    if (timings_.Wait(stop_replication_, timings_.sessionRetryWaitMs)) return false;
    GetLogger()->Info("Creating Session (Retry)...");
  }
  return true;
}

void CReplicaManager::StoreNotificationState() {
  policy_->SyncSerialNumber();
  const std::string serial = policy_->GetSerialNumber();
  RegKey root;
  if (!root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) return;
  root.WriteString("NotificationETag", GetNotificationETag().c_str());
  // An empty text would wipe the stored number that the next start needs.
  if (!serial.empty()) root.WriteString("SequenceNum", serial.c_str());
}

bool CReplicaManager::ProcessNotification(const CString& reason) {
  GetLogger()->Info("%s", kSeparatorLine);
  GetLogger()->Info("Retrieving notifications...");
  if (!notification_remote_) return true;

  NotificationList items;
  std::string etag = GetNotificationETag();
  try {
    notification_remote_->OpenService(false);
    // One unreadable notification must not hold back every later one.
    notification_remote_->GetNotifications(reason.str(), etag, items, etag, true);
    notification_remote_->CloseService();
  } catch (const CNotifRetryException& e) {
    notification_remote_->CloseService();
    GetLogger()->Info("Notification Retry exception occurred, retry after %d secs",
                      e.GetRetrySeconds());
    const DWORD wait = e.GetRetrySeconds() > 0 ? static_cast<DWORD>(e.GetRetrySeconds()) * 1000 : 0;
    if (wait != 0) SetCurrentNotificationWait(wait);
    items.clear();
  } catch (const CHttpException& e) {
    notification_remote_->CloseService();
    GetLogger()->Error("GetNotifications Operation Failed, HTTP Exception: %s",
                       PrintedForm(e).c_str());
    return true;
  } catch (const CSessionException& e) {
    notification_remote_->CloseService();
    if (e.GetStatus() == 409) return false;
    if (e.GetStatus() == 400) {
      GetLogger()->Info("Generation Retry exception occurred");
      if (--notification_generation_budget_ <= 0) {
        notification_generation_budget_ = kGenerationBudget;
        if (!RenewNotificationSession()) return true;
      }
      return false;
    }
    GetLogger()->Error("GetNotifications Operation Failed, Session Exception: %d, %s",
                       e.GetStatus(), e.GetMessage().c_str());
    return true;
  } catch (...) {
    notification_remote_->CloseService();
    GetLogger()->Error("Exception occurred in GetNotification...");
    return true;
  }

  batch_failed_locally_ = false;
  const std::vector<ReplicationFunction> jobs = BuildNotificationJobs(items);
  try {
    notification_remote_->OpenService(false);
  } catch (const CHttpException& e) {
    // The jobs that need the service fail on their own; the local ones run.
    GetLogger()->Error("GetNotifications Operation Failed, HTTP Exception: %s",
                       PrintedForm(e).c_str());
  }
  RunNotificationJobs(jobs);
  if (batch_failed_locally_) {
    // Acknowledging the batch would make the service forget what this copy
    // could not store: the next poll asks for it again.
    GetLogger()->Error("The local database failed while notifications were applied; they are "
                       "asked for again at the next poll");
    notification_remote_->CloseService();
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    etag_ = etag;
  }
  StoreNotificationState();
  notification_remote_->CloseService();
  return true;
}
