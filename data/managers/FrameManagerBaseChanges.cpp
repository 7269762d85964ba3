// CFrameManagerBase: the changes of the frame table (insert, a new photo,
// update, removal, counting a view).
#include <sqlite3.h>

#include <ctime>
#include <exception>
#include <sstream>
#include <utility>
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
#include "data/managers/RemoteIds.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "data/store/LoopDataStore.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/Logger.h"

namespace {

constexpr char kShowFrameLimitValue[] = "ShowExceedMaxFrameErrMesg";

// Callers run this before their first change, because a refusal after the row or images were
// touched would leave a local change the service is not told about. Without replication the queue
// is not asked.
void RequireQueueRoom(bool replicate) {
  if (replicate && !CanAcceptRequest())
    throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
}

[[noreturn]] void ThrowPhotoDeleted() {
  throw CServiceException(ServiceError::kFrameNotFound, ServiceText::kPhotoDeleted);
}

void LogError(const CString& text) {
  GetLogger()->Error("%s", text.GetString());
}

// Returns a string by value. The caller may pass its c_str() to the logger within the same
// statement, as the temporary lives until that statement ends.
std::string Dump(const CFrameItem& item) {
  std::ostringstream out;
  item.Print(out);
  return out.str();
}

// Also serves as the test that the loop exists: GetLoopById throws for an unknown loop, and
// CreateFrame calls this for that effect alone.
std::shared_ptr<CLoopItem> ReadLoop(DWORD loopId) {
  auto loop = std::make_shared<CLoopItem>();
  CLoopManagerBase().GetLoopById(loopId, loop);
  return loop;
}

// Turns a missing cache into an exception, so the caller can use the result without a null test.
std::shared_ptr<CImageCache> RequireCache(std::shared_ptr<CImageCache> cache) {
  if (!cache) throw CServiceException(ServiceError::kCacheNotOpen, ServiceText::kRestartNeeded);
  return cache;
}

std::string GeneralSettingsKey() {
  return std::string(GetRegistryRoot()) + "\\Settings\\General";
}

// Every image of the frame goes, each on its own: an image missing from one
// place must not keep the others, which a frame taking this local id later
// would show.
void DeleteFrameImageFiles(DWORD loopId, DWORD frameId) {
  CThumbnailCache::DeleteLowResFile(static_cast<int>(loopId), static_cast<int>(frameId));
  for (const auto& cache : {GetThumbnailImageCache(), GetZoomImageCache()}) {
    try {
      // Contains is asked first so that an image which was not stored is passed over and not
      // treated as a failed removal.
      if (cache && cache->Contains(loopId, frameId)) cache->Remove(loopId, frameId);
    } catch (const CServiceException& e) {
      e.Log();
    }
  }
  CLoopDataStore::Instance()->DeleteFrameImages(loopId, frameId, CLoopDataStore::kAllImages, "");
}

}  // namespace

// Handles the row and the cached frame, not the images, which are left to the caller. The order
// is: check the loop, look for a row with the same FRAME_ID, insert, copy into the loop cache,
// touch the loop's modified date.
int CFrameManagerBase::CreateFrame(const std::shared_ptr<CFrameItem>& item) {
  if (!item) return 0;
  const DWORD loopId = item->GetLoopId();
  ReadLoop(loopId);

  // FRAME_ID 0 marks a photo the service does not have yet, and several rows of a loop can hold
  // it. Looking up 0 would take another unsent photo for this one.
  if (item->GetFrameId() != 0) {
    try {
      if (const std::optional<DWORD> known = FindLocalIdForFrameId(loopId, item->GetFrameId())) {
        item->SetLocalId(*known);
        // For a known frame only the item's LOCAL_ID is set. The row keeps its old fields and the
        // loop its modified date; new values need UpdateFrame.
        return 1;
      }
    } catch (const CServiceException&) {
      // Not stored yet.
    }
  }

  const LONG now = static_cast<LONG>(time(nullptr));
  // A new photo never takes the id of a removed one that queued requests
  // still name: a creation still running would write its answer into it.
  const int changed =
      manager_sql::Execute(
          "INSERT INTO QV_TAB_FRAME(FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, URL, "
          "CREATION_DATE, EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, THUMB_IMAGE_URL, "
          "ZOOM_IMAGE_URL, ZOOM_AD_URL, VIEW_COUNT, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE, "
          "LOCAL_ID) VALUES(?,?, ?,?,?,?, ?,?, ?,?,?, ?,?,?,?,?,?, "
          "1 + MAX(IFNULL((SELECT MAX(LOCAL_ID) FROM QV_TAB_FRAME), 0), "
          "IFNULL((SELECT MAX(VALUE_2) FROM QV_TAB_REQUEST_STASH WHERE REQUEST_ID IN "
          "('CreateFrame', 'UpdateFrame', 'SetThumbnailImage', 'SetFrameImage')), 0)))",
          [&](PreparedStatement& s) {
            // Seventeen values are bound; LOCAL_ID has no placeholder because the statement works
            // it out. With 7 as the highest id in the table and 9 as the highest in the stashed
            // requests the new id is 10, and with both empty it is 1. IFNULL is needed because
            // SQLite's MAX with two arguments gives NULL when either one is NULL.
            s.setUnsignedLong(1, item->GetFrameId());
            s.setUnsignedLong(2, loopId);
            BindFrameFields(s, 3, *item);
            // The shared fields end at position 14, so the view count starts at 15.
            s.setLong(15, 0);
            s.setUnsignedLong(16, item->GetThumbImageWidth());
            s.setLong(17, now);
          },
          manager_sql::LoggingServiceFailure("Caught an unhandled exception in CreateFrame"),
          [&](int changed, Connection& connection) {
            if (changed <= 0) return;
            // Read here, on the connection that did the insert, since a later insert on it would
            // replace the value. It relies on LOCAL_ID being the table's row id.
            item->SetLocalId(connection.getLastInsertRowId());
            item->SetUpdatedFrameDate(now);
          })
          .value_or(0);
  // A failure and an insert that changed nothing both arrive as 0 and are answered alike.
  const bool inserted = changed > 0;
  if (!inserted) {
    GetLogger()->Error("%s", "Failed to create frame");
    return 0;
  }

  CLoopCache::Change(loopId, [&](CLoopItem& loop) {
    // A loop whose frames are not cached has no list to extend; GetFrameById then reads the new
    // row from the table.
    if (!loop.GetFramesCached()) return;
    auto copy = std::make_unique<CFrameItem>(*item);
    // The copy is given up only when the loop took it; otherwise the unique_ptr frees it.
    if (loop.AddCachedFrame(copy.get())) copy.release();
  });
  CLoopManagerBase().SetModifiedDate(loopId);
  return 1;
}

bool CFrameManagerBase::AddFrameToLoop(const std::shared_ptr<CFrameItem>& item,
                                       const char* thumbnailPath,
                                       const char* zoomPath,
                                       bool replicate) {
  if (!item) ThrowPhotoDeleted();
  RequireQueueRoom(replicate);
  try {
    const DWORD loopId = item->GetLoopId();
    // The row is kept only with its images, also without replication: a
    // program ended while they are copied must not leave a blank photo.
    CLocalChange change(true, loopId);
    const std::shared_ptr<CLoopItem> loop = ReadLoop(loopId);
    ULONG count = 0;
    GetFrameCount(loopId, count);
    // The new photo is not counted yet, so reaching the limit already refuses: with a maximum of
    // 50, a count of 49 goes on and 50 does not.
    if (count >= static_cast<ULONG>(loop->GetMaxFrames())) {
      // A missing setting reads 1: the user is told, and the key made to
      // hold the 0 that keeps the rest of the import quiet.
      RegKey key;
      // When the key cannot be opened there is no exception: the refusal is logged and answered
      // with false, like the later ones of an import.
      if (key.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS, true) &&
          key.ReadDword(kShowFrameLimitValue, 1) != 0) {
        // Written before the throw, which leaves the block at once; the next refusal then finds 0.
        key.WriteDword(kShowFrameLimitValue, 0);
        throw CServiceException(ServiceError::kFrameLimit, ServiceText::kFrameLimit);
      }
      GetLogger()->Info(
          "%s",
          FormatWithRemoteLoopId("Loop %d is full: a photo was not added", loopId).GetString());
      return false;
    }

    if (CreateFrame(item) == 0) {
      // The photo is not in the loop; the caller must not count it as added.
      throw CServiceException(SQLITE_ERROR, "Failed to create frame");
    }
    // The id exists only after CreateFrame set it, and both images are stored under it, so the row
    // has to come first.
    const DWORD frameId = item->GetLocalId();

    CString thumbnailCached;
    CString zoomCached;
    try {
      // Both caches are fetched before the first image is stored, so a closed zoom cache is
      // noticed before a thumbnail is copied.
      const auto thumbnails = RequireCache(GetThumbnailImageCache());
      const auto zooms = RequireCache(GetZoomImageCache());
      // A low-resolution copy left under this id would show another photo, so it goes before the
      // new thumbnail is stored.
      CThumbnailCache::DeleteLowResFile(static_cast<int>(loopId), static_cast<int>(frameId));
      thumbnails->Put(loopId, frameId, thumbnailPath);
      zooms->Put(loopId, frameId, zoomPath);
      thumbnails->GetPath(loopId, frameId, thumbnailCached);
      zooms->GetPath(loopId, frameId, zoomCached);
    } catch (const CServiceException&) {
      // A row without its images would be queued for nothing and shown
      // blank; the photo is not added.
      try {
        // Called without replication because nothing about this photo has been queued yet. It also
        // removes an image that was already stored. A failure here is only logged, so that the
        // caller gets the first exception, the one that tells why the photo was not added.
        RemoveFrame(loopId, frameId, false);
      } catch (const CServiceException& undo) {
        undo.Log();
      }
      throw;
    }
    // From here the item names the cached copy, as the file passed in stays the caller's and may
    // go.
    item->SetThumbImagePath(thumbnailCached);

    if (replicate) {
      const std::shared_ptr<IReplicationQueue> queue = GetReplicationQueue();
      // The creation is queued before the image, since the upload belongs to a frame that the
      // service gets to know by the creation.
      queue->AddCreateFrameRequest(*item, thumbnailCached.str());
      queue->AddFrameImageRequest(EFrameImageRequest::kFrameImage, loopId, frameId,
                                  zoomCached.str());
      PostNotification(QVEvent::FrameCreated, QVBagKey::LoopId, loopId, QVBagKey::FrameId, frameId,
                       "end");
    }
    // Committed last, once the row, both images and the requests are in place. An exception on the
    // way leaves the change uncommitted.
    change.Commit();
    return true;
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
}

int CFrameManagerBase::RemoveFramesWithoutImages() {
  const std::shared_ptr<CImageCache> thumbnails = GetThumbnailImageCache();
  // Without an open cache it cannot be told which photos lack a thumbnail, so none is removed.
  if (!thumbnails) return 0;
  std::vector<std::pair<DWORD, DWORD>> candidates;
  manager_sql::WithConnection([&](const std::shared_ptr<Connection>& connection) {
    // For these four request kinds VALUE_1 is the local loop id and VALUE_2 the local frame id. A
    // photo named by one of them is still waiting to be sent and is not a candidate.
    auto rows = connection->createStatement()->executeQuery(
        "SELECT LOOP_ID, LOCAL_ID FROM QV_TAB_FRAME F WHERE FRAME_ID = 0 AND NOT EXISTS "
        "(SELECT 1 FROM QV_TAB_REQUEST_STASH S WHERE S.REQUEST_ID IN ('CreateFrame', "
        "'UpdateFrame', 'SetThumbnailImage', 'SetFrameImage') AND S.VALUE_1 = F.LOOP_ID AND "
        "S.VALUE_2 = F.LOCAL_ID)");
    // The ids are only collected here. RemoveFrame runs statements of its own on the same table,
    // so it is called after this query is finished and the connection given back.
    while (rows->next())
      candidates.emplace_back(rows->getUnsignedLong(1), rows->getUnsignedLong(2));
  });
  int removed = 0;
  for (const auto& [loopId, frameId] : candidates) {
    // The thumbnail alone decides: a photo with a thumbnail but no zoom image is kept.
    if (thumbnails->Contains(loopId, frameId)) continue;
    GetLogger()->Warning("Photo %u of loop %u has no images: it is removed", frameId, loopId);
    // Each photo is tried on its own, so one that cannot be removed is logged, left out of the
    // count and does not stop the rest.
    try {
      RemoveFrame(loopId, frameId, false);
      ++removed;
    } catch (const CServiceException& e) {
      e.Log();
    }
  }
  return removed;
}

void CFrameManagerBase::UpdateFrame(const std::shared_ptr<CFrameItem>& item, bool replicate) {
  if (!item) ThrowPhotoDeleted();
  RequireQueueRoom(replicate);
  const DWORD loopId = item->GetLoopId();
  const DWORD frameId = item->GetLocalId();
  CLocalChange change(replicate, loopId);
  CLoopManagerBase loops;
  // Read before the first write, so an unknown loop ends the update with nothing changed.
  std::shared_ptr<CLoopItem> loop = ReadLoop(loopId);
  loops.SetModifiedDate(loopId);

  const std::optional<int> changed = manager_sql::Execute(
      "UPDATE QV_TAB_FRAME SET CAPTION = ?, ORDER_NUM = ?, ROTATION = ?, URL = ?, "
      "CREATION_DATE = ?, EXPIRATION_DATE = ?, SAVEABLE = ?, MY_FRAME = ?, AUTHOR_NAME = ?, "
      "THUMB_IMAGE_URL = ?, ZOOM_IMAGE_URL = ?, ZOOM_AD_URL = ?, THUMB_IMAGE_WIDTH = ? "
      "WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        BindFrameFields(s, 1, *item);
        // The shared fields take 1 to 12; the width follows at 13 and the two ids of the WHERE
        // clause at 14 and 15.
        s.setUnsignedLong(13, item->GetThumbImageWidth());
        s.setUnsignedLong(14, loopId);
        s.setUnsignedLong(15, frameId);
      },
      manager_sql::LoggingServiceFailure(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in UpdateFrame, For LoopId: %d, FrameId %d", loopId,
          frameId)));
  // No value means the statement failed, 0 that no row matched. The caller gets the same exception
  // for both; the item's contents are logged only for the second.
  if (!changed) ThrowPhotoDeleted();
  if (*changed <= 0) {
    GetLogger()->Error(
        "CFrameManagerBase::UpdateFrame() - Failed to update local Frame Item, Object %s",
        Dump(*item).c_str());
    ThrowPhotoDeleted();
  }

  CLoopCache::Change(loopId, [&](CLoopItem& cached) {
    const CFrameItem* frame = cached.FindCachedFrame(frameId);
    if (!frame) return;
    // The row keeps its FRAME_ID and updated date; so does the cached copy,
    // whatever the caller's item still holds.
    CFrameItem copy(*item);
    // An item read before the service answered may still hold FRAME_ID 0. Writing it back whole
    // would replace, say, the 55 the cached frame has received since.
    copy.SetFrameId(frame->GetFrameId());
    copy.SetUpdatedFrameDate(frame->GetUpdatedFrameDate());
    cached.UpdateCachedFrame(copy);
  });

  if (replicate) {
    // Read again after the change, so that the event carries the playing state of this moment and
    // not the one from the start of the update.
    loop = ReadLoop(loopId);
    PostNotification(QVEvent::FrameUpdated, QVBagKey::LoopId, loopId, QVBagKey::FrameId, frameId,
                     QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0, "end");
    GetReplicationQueue()->AddUpdateFrameRequest(*item);
  }
  change.Commit();
}

void CFrameManagerBase::RemoveFrame(DWORD loopId, DWORD localFrameId, bool replicate) {
  RequireQueueRoom(replicate);
  CLocalChange change(replicate, loopId);
  CLoopManagerBase loops;
  loops.SetModifiedDate(loopId);
  DeleteFrameImageFiles(loopId, localFrameId);
  // Comments that cannot be deleted do not stop the removal of the frame; the failure is only
  // logged as a warning.
  try {
    CCommentManagerBase().RemoveCommentsForFrame(loopId, localFrameId);
  } catch (const CServiceException&) {
    GetLogger()->Warning("Failed to delete all comments for Frame, LoopId %d, FrameId %d",
                         static_cast<int>(loopId), static_cast<int>(localFrameId));
  }

  auto frame = std::make_shared<CFrameItem>();
  // The frame and its loop are read while the row still exists, because the event and the service
  // request below need their ids. For an unknown frame this call throws, and the row is then not
  // touched.
  GetFrameById(loopId, localFrameId, frame);
  const std::shared_ptr<CLoopItem> loop = ReadLoop(loopId);

  const std::optional<int> changed = manager_sql::Execute(
      "DELETE FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        manager_sql::BindIds(s, {loopId, localFrameId});
      },
      manager_sql::LoggingServiceFailure(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in RemoveFrame, For LoopId: %d, FrameId %d", loopId,
          localFrameId, loop->GetLoopId(), frame->GetFrameId())));
  if (!changed) ThrowPhotoDeleted();
  if (*changed <= 0) {
    LogError(FormatWithRemoteIds(
        "CFrameManagerBase::RemoveFrame() - Failed to delete local Frame Item, LoopId %d, FrameId "
        "%d",
        loopId, localFrameId, loop->GetLoopId(), frame->GetFrameId()));
    ThrowPhotoDeleted();
  }
  // Reached only after the row has gone, so a failed delete leaves the cached frame in step with
  // the table.
  CLoopCache::Change(loopId, [&](CLoopItem& cached) { cached.RemoveCachedFrame(localFrameId); });

  if (replicate) {
    PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, frame->GetLoopId(), QVBagKey::FrameId,
                     frame->GetLocalId(), QVBagKey::IsPlaying, loop->IsNowPlaying() ? 1 : 0, "end");
    // The request carries the local ids as well as the service's ids, the latter from the copies
    // read before the delete.
    GetReplicationQueue()->AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, loopId,
                                                localFrameId, loop->GetLoopId(),
                                                frame->GetFrameId());
  }
  change.Commit();
}

void CFrameManagerBase::IncViewCount(DWORD loopId, DWORD localFrameId, LONG& count) {
  // GetViewCount leaves the value alone for an unknown frame, so it is set to 0 first. The caller
  // gets the stored count without the new view: a stored 12 is answered as 12.
  count = 0;
  GetViewCount(loopId, localFrameId, count);
  QueueViewCount(loopId, localFrameId, static_cast<DWORD>(count));
}

void CFrameManagerBase::QueueViewCount(DWORD loopId, DWORD localFrameId, DWORD count) {
  std::shared_ptr<IReplicationQueue> queue;
  // Only fetching the queue is guarded. An exception from adding the request itself goes on to the
  // caller.
  try {
    queue = GetReplicationQueue();
  } catch (const CServiceException&) {
    // Views are counted by the service only; offline this one is lost.
    GetLogger()->Info("A view of frame %d in loop %d was not counted: replication is not running",
                      static_cast<int>(localFrameId), static_cast<int>(loopId));
    return;
  }
  queue->AddIncrementViewCountRequest(loopId, localFrameId, count);
}
