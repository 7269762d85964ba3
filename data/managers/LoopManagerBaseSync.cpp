// CLoopManagerBase: bringing one loop in step with the service.
//
// The service is read first (loop values, frames, comments), each read on
// the calling thread through ProcessRemoteRequest; only when every read has
// answered is anything written, and then in one transaction under the
// database lock, with the events held back until it is committed. A read
// that fails, or a write that fails, leaves the loop as it was.
#include <sqlite3.h>

#include <ctime>
#include <functional>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LocalChange.h"
#include "data/managers/LoopCache.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/ManagerStatements.h"
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/Statement.h"
#include "foundation/NotificationNames.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"

namespace {

constexpr LONG kThrottleSeconds = 5;

void RefuseWhilePending(DWORD localId) {
  if (HasPendingRequestsForLoop(localId))
    throw CServiceException(ServiceError::kLoopLoading, ServiceText::kLoopLoading);
}

[[noreturn]] void ThrowUnusableAnswer(const std::string& reason) {
  std::string text = platform::LoadString(ServiceText::kServerProblem);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, reason);
  throw CServiceException(ServiceError::kServiceError, text);
}

// One read from the service. ProcessRemoteRequest may try the read more
// than once; each try starts from an empty result, and a read that never
// completed is no answer.
void Fetch(const std::function<void(IRemoteReplicator&)>& read) {
  bool answered = false;
  ProcessRemoteRequest(
      [&](IRemoteReplicator& remote) {
        answered = false;
        read(remote);
        answered = true;
      },
      "SynchronizeLoop");
  if (!answered) throw CServiceException(ServiceError::kServiceError, ServiceText::kCannotConnect);
}

// Runs `apply` as one transaction, holding the database lock throughout;
// the events it posts go out only after the commit, with the lock given
// back. On any failure the transaction is rolled back and the loop leaves
// the loop cache, whose copy may hold what was rolled back.
void ApplyInOneTransaction(DWORD localId, const std::function<void()>& apply) {
  CDeferredNotifications events;
  manager_sql::AsServiceFailure([&] {
    CLocalChange change(true, localId);
    apply();
    change.Commit();
  });
  events.PostAll();
}

// The frame's cached images go, so that they are fetched again; a cache
// that cannot drop one is no reason to stop.
void DropFrameImages(DWORD loopId, DWORD frameId) {
  CThumbnailCache::DeleteLowResFile(static_cast<int>(loopId), static_cast<int>(frameId));
  for (const auto& cache : {GetThumbnailImageCache(), GetZoomImageCache()}) {
    try {
      if (cache && cache->Contains(loopId, frameId)) cache->Remove(loopId, frameId);
    } catch (const CServiceException& e) {
      e.Log();
    }
  }
}

// Merges the service's frames into the loop's local frames, matched by
// FRAME_ID: a match is rewritten (with `rewrite`) and its local id noted in
// `rewritten`; a frame new to the client is inserted; a local frame the
// service no longer has is removed.
void MergeFrames(DWORD localId,
                 const CFrameArray& serviceFrames,
                 bool rewrite,
                 ILocalReplicator& local,
                 std::vector<DWORD>& rewritten) {
  CFrameManagerBase frames;
  auto stored = std::make_shared<CFrameArray>();
  frames.GetAllFramesForLoop(localId, stored);
  std::vector<const CFrameItem*> left;
  for (int i = 0; i < stored->GetCount(); ++i) {
    if ((*stored)[i]) left.push_back((*stored)[i]);
  }

  for (int i = 0; i < serviceFrames.GetCount(); ++i) {
    const CFrameItem* service = serviceFrames[i];
    if (!service) continue;
    auto match = left.end();
    if (service->GetFrameId() != 0) {
      for (auto it = left.begin(); it != left.end(); ++it) {
        if ((*it)->GetFrameId() == service->GetFrameId()) {
          match = it;
          break;
        }
      }
    }
    if (match != left.end()) {
      const DWORD frameId = (*match)->GetLocalId();
      if (rewrite) {
        auto copy = std::make_shared<CFrameItem>(*service);
        copy->SetLocalId(frameId);
        copy->SetLoopId(localId);
        local.UpdateFrameRow(copy, false);
        rewritten.push_back(frameId);
      }
      left.erase(match);
      continue;
    }
    auto copy = std::make_shared<CFrameItem>(*service);
    DWORD loopId = 0;
    CLoopManagerBase::GetLocalIdForLoopId(service->GetLoopId(), loopId);
    copy->SetLoopId(loopId);
    copy->SetLocalId(0);
    if (frames.CreateFrame(copy) == 0) {
      // A frame the client could not store: the loop would not be in step.
      throw CServiceException(SQLITE_ERROR, "Failed to create frame");
    }
  }

  for (const CFrameItem* vanished : left)
    local.RemoveFrameEx(localId, vanished->GetLocalId());
}

// Stores the service's comments with local ids; the first comment that
// cannot be mapped or stored ends the step, the ones before it stay.
void StoreComments(const CCommentItemArray& serviceComments) {
  CFrameManagerBase frames;
  CCommentManagerBase comments;
  for (int i = 0; i < serviceComments.GetCount(); ++i) {
    const CCommentItem* service = serviceComments[i];
    if (!service) continue;
    try {
      auto copy = std::make_shared<CCommentItem>(*service);
      DWORD loopId = 0;
      CLoopManagerBase::GetLocalIdForLoopId(service->GetLoopId(), loopId);
      copy->SetLoopId(loopId);
      // Frame 0 is the loop itself, not a frame to look up.
      DWORD frameId = 0;
      if (service->GetFrameId() != 0)
        frames.GetLocalIdForFrameId(loopId, service->GetFrameId(), frameId);
      copy->SetFrameId(frameId);
      comments.CreateComment(copy, false);
    } catch (const CServiceException& e) {
      e.Log();
      GetLogger()->Warning("The remaining %d comments of the loop were not stored",
                           serviceComments.GetCount() - i);
      return;
    }
  }
}

}  // namespace

void CLoopManagerBase::SynchronizeLoop(DWORD localId, bool throttle) {
  try {
    RefuseWhilePending(localId);
    auto stored = std::make_shared<CLoopItem>();
    GetLoopById(localId, stored);
    const LONG now = static_cast<LONG>(time(nullptr));
    if (throttle && now - stored->GetModifiedDate() < kThrottleSeconds)
      throw CServiceException(ServiceError::kLoopLoading, ServiceText::kLoopLoading);
    const DWORD loopId = stored->GetLoopId();
    if (loopId == 0) {
      throw CServiceException(ServiceError::kInvalidLoop,
                              stored->GetLoopType() == CLoopItem::kOwnLoop
                                  ? ServiceText::kLoopNotUploaded
                                  : ServiceText::kJoinedLoopCorrupted);
    }
    const std::shared_ptr<ILocalReplicator> local = GetLocalReplicator();

    auto fetched = std::make_shared<CLoopItem>();
    CFrameArray serviceFrames;
    CCommentItemArray serviceComments;
    Fetch([&](IRemoteReplicator& remote) {
      fetched->Reset();
      fetched->SetLoopId(loopId);
      remote.GetLoopInfo(loopId, *fetched);
    });
    Fetch([&](IRemoteReplicator& remote) {
      serviceFrames.RemoveAll();
      remote.GetFrames(loopId, serviceFrames);
    });
    Fetch([&](IRemoteReplicator& remote) {
      serviceComments.RemoveAll();
      remote.GetComments(loopId, serviceComments);
    });
    // Written back, another loop's id would cut this one off the service.
    if (fetched->GetLoopId() != loopId) ThrowUnusableAnswer("the answer names another loop");
    // Requests queued while the service was read would be undone by what
    // it answered before they ran.
    RefuseWhilePending(localId);

    fetched->SetLocalId(localId);
    fetched->SetNowPlaying(stored->IsNowPlaying());
    fetched->SetLoopType(stored->GetLoopType());
    fetched->SetUserCategory(stored->GetUserCategory());
    if (!stored->GetOwnerName().IsEmpty()) fetched->SetOwnerName(stored->GetOwnerName());
    fetched->SetModifiedDate(static_cast<LONG>(time(nullptr)));

    std::vector<DWORD> rewritten;
    ApplyInOneTransaction(localId, [&] {
      CCommentManagerBase().RemoveCommentsForLoop(localId);
      local->UpdateLoopRow(fetched, false);
      MergeFrames(localId, serviceFrames, true, *local, rewritten);
      StoreComments(serviceComments);
    });

    const int playing = stored->IsNowPlaying() ? 1 : 0;
    for (DWORD frameId : rewritten) {
      DropFrameImages(localId, frameId);
      PostNotification(QVEvent::FrameThumbnailUpdated, QVBagKey::LoopId, localId, QVBagKey::FrameId,
                       frameId, QVBagKey::IsPlaying, playing, "end");
      PostNotification(QVEvent::FrameImageUpdated, QVBagKey::LoopId, localId, QVBagKey::FrameId,
                       frameId, QVBagKey::IsPlaying, playing, "end");
    }
  } catch (const CServiceException& e) {
    e.Log();
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter) RemoveLoop(localId);
    throw;
  }
}

void CLoopManagerBase::SyncDraftLoop(DWORD localId) {
  try {
    RefuseWhilePending(localId);
    auto stored = std::make_shared<CLoopItem>();
    GetLoopById(localId, stored);
    const DWORD loopId = stored->GetLoopId();
    if (loopId == 0 && stored->GetLoopType() == CLoopItem::kOwnLoop)
      throw CServiceException(ServiceError::kInvalidLoop, ServiceText::kLoopNotUploaded);
    const std::shared_ptr<ILocalReplicator> local = GetLocalReplicator();

    CFrameArray serviceFrames;
    Fetch([&](IRemoteReplicator& remote) {
      serviceFrames.RemoveAll();
      remote.GetFrames(loopId, serviceFrames);
    });
    RefuseWhilePending(localId);

    std::vector<DWORD> unused;
    ApplyInOneTransaction(localId,
                          [&] { MergeFrames(localId, serviceFrames, false, *local, unused); });
  } catch (const CServiceException& e) {
    e.Log();
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter) RemoveLoop(localId);
    throw;
  }
}
