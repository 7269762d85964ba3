/*
 * Brings the client's own rows in step with what the service reports, then tells the windows by
 * event. Items that arrive with service ids are first translated to local ids, the row is changed
 * next, and the event comes last, so a failed change posts nothing. UpdateLoopRow passes database
 * errors on to its caller, while the remove, comment, subscriber and view count methods log a
 * CServiceException and return normally.
 */
#include "replication/CLocalReplicator.h"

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
#include "replication/PendingOperation.h"

namespace {

std::string Dump(const CLoopItem& loop) {
  std::ostringstream out;
  loop.Print(out);
  return out.str();
}

// The "dropped" rule: the line, then the exception's own line.
void LogDropped(const char* line, const CServiceException& e) {
  GetLogger()->Error("%s", line);
  e.Log();
}

}  // namespace

// Writes the loop to the row named by its local id and mirrors the change in CLoopCache. An SQL
// error leaves as a CServiceException, but a row that is not there is only logged: the caller sees
// a normal return and no event is posted.
void CLocalReplicator::UpdateLoopRow(std::shared_ptr<CLoopItem> loop, bool ownershipChanged) {
  // A local id of 0 means the item knows only its service id. The id found here is stored in the
  // caller's item and stays there after the return.
  if (loop->GetLocalId() == 0) {
    DWORD localId = 0;
    try {
      GetLocalIdForLoopId(loop->GetLoopId(), localId);
      loop->SetLocalId(localId);
    } catch (const CServiceException&) {
      // Bound as 0: no row changes, which is reported below.
    }
  }
  // One time stamp serves both the row and the cached copy, so the two agree. The modified date
  // that the item brings along is not used.
  const LONG now = static_cast<LONG>(std::time(nullptr));
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "UPDATE QV_TAB_LOOP SET LOOP_ID = ?, OWNER_NAME = ?, CAPTION = ?, DESCRIPTION = ?, "
        "KEYWORDS = ?, PUBLIC = ?, COLLABORATIVE = ?, SHAREABLE = ?, COMMENTABLE = ?, TYPE = ?, "
        "MAX_FRAMES = ?, CREATION_DATE = ?, MODIFIED_DATE = ?, LOOP_TYPE = ? WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, loop->GetLoopId());
    statement->setString(2, loop->GetOwnerName().str());
    statement->setString(3, loop->GetCaption().str());
    statement->setString(4, loop->GetDescription().str());
    statement->setString(5, loop->GetKeywords().str());
    statement->setBoolean(6, loop->IsPublic());
    statement->setBoolean(7, loop->IsCollaborative());
    statement->setBoolean(8, loop->IsShareable());
    statement->setBoolean(9, loop->IsCommentable());
    statement->setString(10, loop->GetType().str());
    statement->setLong(11, loop->GetMaxFrames());
    statement->setUnsignedLong(12, static_cast<ULONG>(loop->GetCreationDate()));
    statement->setLong(13, now);
    statement->setShort(14, loop->GetLoopType());
    statement->setUnsignedLong(15, loop->GetLocalId());
    changed = statement->execute();
    if (changed > 0) {
      // Changed under the database lock, so the cache never holds what the
      // table does not; the columns this statement leaves alone stay.
      CLoopCache::Change(loop->GetLocalId(), [&](CLoopItem& cached) {
        // CopyFrom overwrites the whole cached item, so these two values must be read before it
        // and put back after it. A loop cached as playing stays playing even when the item from
        // the service says false.
        const bool playing = cached.IsNowPlaying();
        const CString category = cached.GetUserCategory();
        cached.CopyFrom(*loop);
        cached.SetModifiedDate(now);
        cached.SetNowPlaying(playing);
        cached.SetUserCategory(category);
      });
    }
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to update local Loop Item, SQLException occurred, Object %s",
                       Dump(*loop).c_str());
    e.log();
    throw CServiceException(e.getErrorCode(), e.getMessage());
  } catch (const CServiceException&) {
    // Rethrown by name so that it reaches the caller instead of ending in the general handler
    // below as an unchanged row.
    throw;
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    GetLogger()->Error("Failed to update local Loop Item, Object %s", Dump(*loop).c_str());
    GetLogger()->Error("Loop doesn't exist");
    return;
  }
  // The row's NOW_PLAYING, which this update leaves as it was.
  CLoopItem current;
  // When the cache has no entry for the loop, the flag of the passed item is used instead.
  const bool playing = CLoopCache::CopyTo(loop->GetLocalId(), current) ? current.IsNowPlaying()
                                                                       : loop->IsNowPlaying();
  PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, loop->GetLocalId(), QVBagKey::IsPlaying,
                   playing, "end");
  // A change of owner is announced in addition to LoopUpdated and after it, with the same values.
  if (ownershipChanged) {
    PostNotification(QVEvent::LoopOwnershipUpdated, QVBagKey::LoopId, loop->GetLocalId(),
                     QVBagKey::IsPlaying, playing, "end");
  }
}

void CLocalReplicator::UpdateFrameRow(std::shared_ptr<CFrameItem>, bool) {
  ThrowPendingOperation("CLocalReplicator::UpdateFrameRow");
}

void CLocalReplicator::RemoveFrameEx(DWORD, DWORD) {
  ThrowPendingOperation("CLocalReplicator::RemoveFrameEx");
}

void CLocalReplicator::CreateLoopEx(std::shared_ptr<CLoopItem>) {
  ThrowPendingOperation("CLocalReplicator::CreateLoopEx");
}

void CLocalReplicator::RemoveLoopEx(DWORD localLoopId) {
  try {
    auto loop = std::make_shared<CLoopItem>();
    // The loop must be read before it is removed, because the event needs its caption, owner and
    // playing flag when the row is already gone. An unknown loop fails here, so nothing is removed
    // or posted.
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

// Stores the value in the counter as the new total and adds nothing to it: a counter of 12 sets
// the view count to 12. The counter must not be null. No event is posted here;
// CRemoteReplicator::IncrementViewCount posts FrameViewed itself.
void CLocalReplicator::IncrementViewCount(DWORD localLoopId,
                                          DWORD localFrameId,
                                          std::shared_ptr<DWORD> counter) {
  try {
    SetViewCount(localLoopId, localFrameId, static_cast<LONG>(*counter));
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::IncrementViewCount, Details:", e);
  }
}

// The comment arrives with service ids and leaves with local ones, changed in the caller's item.
// Both lookups come before either id is replaced, so a failed lookup leaves the item as it came.
void CLocalReplicator::CreateCommentEx(std::shared_ptr<CCommentItem> comment, bool loopExists) {
  try {
    DWORD localLoopId = 0;
    GetLocalIdForLoopId(comment->GetLoopId(), localLoopId);
    DWORD localFrameId = 0;
    // Frame id 0 marks a comment on the whole loop; it is kept as local frame id 0 without a
    // lookup.
    if (comment->GetFrameId() != 0)
      GetLocalIdForFrameId(localLoopId, comment->GetFrameId(), localFrameId);
    comment->SetLoopId(localLoopId);
    comment->SetFrameId(localFrameId);
    CreateComment(comment, false);
    // The comment's local id is read only after CreateComment has run.
    PostNotification(QVEvent::CommentAdded, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::CommentId, comment->GetLocalId(), QVBagKey::LoopExist,
                     loopExists, "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::CreateCommentEx, Details:", e);
  }
}

// Posts no event, so windows learn nothing of the change from this method.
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
    // The comment is found by its own id alone; the loop and frame ids serve only the event.
    RemoveComment(localCommentId, false);
    PostNotification(QVEvent::CommentRemoved, QVBagKey::LoopId, localLoopId, QVBagKey::FrameId,
                     localFrameId, QVBagKey::CommentId, localCommentId, "end");
  } catch (const CServiceException& e) {
    LogDropped("Exception occurred in CLocalReplicator::RemoveCommentEx, Details:", e);
  }
}

// Stores no subscriber row: it translates the loop id in the caller's item and posts the event.
// For a loop the client does not know, it logs the failure and posts nothing.
void CLocalReplicator::CreateSubscriberEx(std::shared_ptr<CSubscriber> subscriber) {
  DWORD localLoopId = 0;
  try {
    GetLocalIdForLoopId(subscriber->GetLoopId(), localLoopId);
  } catch (const CServiceException& e) {
    e.Log();
    GetLogger()->Error(
        "Exception occurred in CLocalReplicator::CreateSubscriberEx.  Loop doesn't exist");
    return;
  }
  subscriber->SetLoopId(localLoopId);
  PostNotification(QVEvent::SubscriberAdded, QVBagKey::LoopId, localLoopId,
                   QVBagKey::SubscriberName, subscriber->GetName(), "end");
}

void CLocalReplicator::SignalScreenSaverNewData() {
  const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\ScreenSaver\\";
  RegKey key;
  // If the key can be neither opened nor made, the signal is dropped without a log line.
  if (!key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true)) return;
  key.WriteDword("NewData", 1);
  key.Close();
}
