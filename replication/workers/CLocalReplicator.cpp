/*
 * Carries service-side changes to loops, comments and members over to the client. Where an
 * operation receives service ids, it first translates them to local ids, then changes the rows
 * through the table managers and last posts its event, so a change that throws is not announced.
 * Failures pass through LogDropped, which swallows a service exception unless the local store
 * itself failed. CreateLoopEx is stricter and lets the caller see the others too.
 */
#include "replication/workers/CLocalReplicator.h"

#include <ctime>
#include <exception>
#include <sstream>
#include <string>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopCache.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/SQLException.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"

namespace {

// UpdateFrameRow shields the user's own photos and order in loops of type 1; a loop stored with
// this type gets the service's values instead.
constexpr SHORT kJoinedLoop = 2;

// The "dropped" rule: the line, then the exception's own line. A failure of
// the local store itself is not dropped: the change was not made, and the
// caller (a notification batch, a queued request) must make it again.
void LogDropped(const char* line, const CServiceException& e) {
  GetLogger()->Error("%s", line);
  e.Log();
  // A bare throw with no exception in flight ends the process, so call this from inside a catch
  // block.
  if (IsLocalStorageFailure(e.GetCode())) throw;  // the exception being handled
}

}  // namespace

void CLocalReplicator::CreateLoopEx(std::shared_ptr<CLoopItem> loop) {
  try {
    loop->SetNowPlaying(true);
    loop->SetLoopType(kJoinedLoop);
    CreateLoop(loop, false);
    // Without this stop the event would name loop 0.
    if (loop->GetLocalId() == 0) return;  // not stored; CreateLoop logged why
    PostNotification(QVEvent::LoopSubscribed, QVBagKey::LoopId, loop->GetLocalId(), "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::CreateLoopEx, Details:", e);
    // Reached when LogDropped did not rethrow, so a failure that the other operations drop still
    // gets to the caller here.
    throw;
  }
}

void CLocalReplicator::RemoveLoopEx(DWORD localLoopId) {
  try {
    // Read before the removal, because the event needs the caption, owner and playing flag of a
    // row that is about to go.
    auto loop = std::make_shared<CLoopItem>();
    GetLoopById(localLoopId, loop);
    RemoveLoop(localLoopId);
    PostNotification(QVEvent::RemoteLoopRemoved, QVBagKey::LoopId, localLoopId,
                     QVBagKey::LoopCaption, loop->GetCaption(), QVBagKey::LoopOwner,
                     loop->GetOwnerName(), QVBagKey::IsPlaying, loop->IsNowPlaying(), "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::RemoveLoopEx, Details:", e);
    GetLogger()->Error("Loop doesn't exist");
  }
}

void CLocalReplicator::CreateCommentEx(std::shared_ptr<CCommentItem> comment, bool loopExists) {
  try {
    DWORD localLoopId = 0;
    GetLocalIdForLoopId(comment->GetLoopId(), localLoopId);
    DWORD localFrameId = 0;
    // A comment with frame id 0 skips the lookup and keeps local frame 0.
    if (comment->GetFrameId() != 0)
      GetLocalIdForFrameId(localLoopId, comment->GetFrameId(), localFrameId);
    // The caller's item now holds local ids. Passing the same item in again would look those up as
    // service ids.
    comment->SetLoopId(localLoopId);
    comment->SetFrameId(localFrameId);
    CreateComment(comment, false);
    PostNotification(QVEvent::CommentAdded, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::CommentId, comment->GetLocalId(), QVBagKey::LoopExist,
                     loopExists, "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::CreateCommentEx, Details:", e);
  }
}

void CLocalReplicator::UpdateCommentEx(std::shared_ptr<CCommentItem> comment) {
  try {
    UpdateComment(comment);
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::UpdateCommentEx, Details:", e);
  }
}

void CLocalReplicator::RemoveCommentEx(DWORD localLoopId,
                                       DWORD localFrameId,
                                       DWORD localCommentId) {
  try {
    RemoveComment(localCommentId, false);
    PostNotification(QVEvent::CommentRemoved, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::CommentId, localCommentId, "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::RemoveCommentEx, Details:", e);
  }
}

void CLocalReplicator::CreateSubscriberEx(std::shared_ptr<CSubscriber> subscriber) {
  DWORD localLoopId = 0;
  try {
    GetLocalIdForLoopId(subscriber->GetLoopId(), localLoopId);
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::CreateSubscriberEx.  Loop doesn't exist",
               e);
    // No local loop means no id to announce the member under, so nothing is posted.
    return;
  }
  subscriber->SetLoopId(localLoopId);
  PostNotification(QVEvent::SubscriberAdded, QVBagKey::LoopId, localLoopId,
                   QVBagKey::SubscriberName, subscriber->GetName(), "end");
}

void CLocalReplicator::SignalScreenSaverNewData() {
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\";
  RegKey key;
  // If the key can be neither opened nor made, the signal is skipped silently.
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true)) return;
  key.WriteDword("NewData", 1);
  key.Close();
}
