/*
 * Reads frame rows into items and makes the small writes to them: view count, updated date and the
 * removal of all frames of a loop. Rows become items in ReadFrameRow, which ends by looking up the
 * cached thumbnail, so list and single reads both depend on an open thumbnail cache. The list
 * readers share ReadFrames and go to the table, while GetFrameById tries the loop cache first.
 * SetFrameUpdated and RemoveAllFrames run their statement first and then bring the loop cache into
 * line.
 */
#include "data/managers/FrameManagerBase.h"

#include <ctime>
#include <exception>

#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LocalIdIndex.h"
#include "data/managers/LoopCache.h"
#include "data/managers/ManagerStatements.h"
#include "data/managers/RemoteIds.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/log/Logger.h"

namespace {

// The text goes in as an argument and not as the format, so a percent sign inside it is printed as
// it stands.
void LogError(const CString& text) {
  GetLogger()->Error("%s", text.GetString());
}

// Being noreturn, it can stand as a one-line guard: code after it may use the item or result that
// was tested.
[[noreturn]] void ThrowPhotoDeleted() {
  throw CServiceException(ServiceError::kFrameNotFound, ServiceText::kPhotoDeleted);
}

// Appends the loop's frames to `frames`, at most `maxCount`.
void ReadFrames(DWORD loopId, DWORD maxCount, CFrameArray& frames) {
  manager_sql::WithConnection([&](const std::shared_ptr<Connection>& connection) {
    auto rows = CFrameManagerBase::QueryFramesOfLoop(connection, loopId);
    // The limit is tested before next(), so a maxCount of 2 reads two rows without stepping to a
    // third, and 0 reads none.
    for (DWORD appended = 0; appended < maxCount && rows->next(); ++appended) {
      auto item = std::make_unique<CFrameItem>();
      CFrameManagerBase::ReadFrameRow(*rows, *item);
      // A negative answer means the array did not take the item. The unique_ptr still owns it and
      // frees it on return; the frames added before stay in the list.
      if (frames.Add(item.get()) < 0) {
        GetLogger()->Error("%s", "Frame list is full, the remaining frames were not read");
        return;
      }
      // Ownership passes to the array only here, after Add succeeded. Releasing earlier would leak
      // a refused item.
      item.release();
    }
  });
}

}  // namespace

CFrameManagerBase::~CFrameManagerBase() = default;

void CFrameManagerBase::SetThumbnailPath(CFrameItem& item) {
  const std::shared_ptr<CImageCache> thumbnails = GetThumbnailImageCache();
  // ReadFrameRow ends in this method, so without an open thumbnail cache reading a frame row fails
  // as well.
  if (!thumbnails)
    throw CServiceException(ServiceError::kCacheNotOpen, ServiceText::kRestartNeeded);
  // An uncached thumbnail is no error. The item keeps the path it had, for example one copied from
  // the loop cache by GetFrameById.
  if (!thumbnails->Contains(item.GetLoopId(), item.GetLocalId())) return;
  CString path;
  thumbnails->GetPath(item.GetLoopId(), item.GetLocalId(), path);
  item.SetThumbImagePath(path);
}

// The order must match the column lists of both callers. CreateFrame passes 3, after FRAME_ID and
// LOOP_ID, so the fields take 3 to 14; UpdateFrame passes 1 and they take 1 to 12. A field added
// here shifts the positions each caller binds after the call.
void CFrameManagerBase::BindFrameFields(PreparedStatement& statement,
                                        int first,
                                        const CFrameItem& item) {
  statement.setString(first, item.GetCaption().str());
  statement.setUnsignedLong(first + 1, item.GetOrderNum());
  statement.setShort(first + 2, item.GetRotation());
  statement.setString(first + 3, item.GetUrl().str());
  statement.setUnsignedLong(first + 4, static_cast<ULONG>(item.GetCreationDate()));
  statement.setUnsignedLong(first + 5, static_cast<ULONG>(item.GetExpirationDate()));
  statement.setBoolean(first + 6, item.IsSaveable());
  statement.setBoolean(first + 7, item.IsMyFrame());
  statement.setString(first + 8, item.GetAuthorName().str());
  statement.setString(first + 9, item.GetThumbImageUrl().str());
  statement.setString(first + 10, item.GetZoomImageUrl().str());
  statement.setString(first + 11, item.GetZoomAdUrl().str());
}

// Columns are read by their position in the table, so the query must be a "SELECT *" and a change
// of the column order in QV_TAB_FRAME must be followed here.
void CFrameManagerBase::ReadFrameRow(const ResultSet& row, CFrameItem& item) {
  item.SetLocalId(static_cast<DWORD>(row.getLong(1)));
  item.SetFrameId(static_cast<DWORD>(row.getLong(2)));
  item.SetLoopId(static_cast<DWORD>(row.getLong(3)));
  item.SetCaption(row.getString(4));
  item.SetOrderNum(static_cast<DWORD>(row.getLong(5)));
  item.SetRotation(row.getShort(6));
  item.SetUrl(row.getString(7));
  item.SetCreationDate(row.getLong(8));
  item.SetExpirationDate(row.getLong(9));
  item.SetSaveable(row.getBoolean(10));
  item.SetMyFrame(row.getBoolean(11));
  item.SetAuthorName(row.getString(12));
  item.SetThumbImageUrl(row.getString(13));
  item.SetZoomImageUrl(row.getString(14));
  item.SetZoomAdUrl(row.getString(15));
  // Position 16 is passed over: it is VIEW_COUNT, which items do not carry.
  item.SetThumbImageWidth(static_cast<DWORD>(row.getLong(17)));
  item.SetUpdatedFrameDate(row.getLong(18));
  // This has to come after the ids are set, because the image is looked up under the item's loop
  // id and local id.
  SetThumbnailPath(item);
}

std::shared_ptr<ResultSet> CFrameManagerBase::QueryFramesOfLoop(
    const std::shared_ptr<Connection>& connection,
    DWORD loopId) {
  return manager_sql::AsServiceFailure([&] {
    // Thrown inside the wrapper, so a null connection reaches the caller the same way as a failing
    // statement.
    if (!connection) throw SQLException(2);
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_FRAME WHERE LOOP_ID = ? ORDER BY ORDER_NUM");
    statement->setUnsignedLong(1, loopId);
    return statement->executeQuery();
  });
}

void CFrameManagerBase::GetFrameCount(DWORD loopId, ULONG& count) {
  const auto counted = manager_sql::QueryCount(
      "SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = ?",
      [&](PreparedStatement& s) { s.setUnsignedLong(1, loopId); },
      manager_sql::Otherwise(manager_sql::LogText::Loop(
          "Caught an unhandled exception in GetFrameCount, For LoopId: %d", loopId)));
  // On a failure that was only logged the caller's value stays, so the caller must give `count` a
  // start value.
  if (counted) count = *counted;
}

void CFrameManagerBase::GetFrameIdForLocalId(DWORD loopId, DWORD localFrameId, DWORD& frameId) {
  const auto id =
      manager_sql::QueryId("SELECT FRAME_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?",
                           {loopId, localFrameId});
  if (id) frameId = *id;
  // The test is on the optional and not on the number: a frame whose FRAME_ID is 0 is found and
  // answers 0 without an exception.
  if (!id) {
    LogError(FormatIds(
        "CFrameManagerBase::GetFrameIdForLocalId() - Failed to get FrameId for LocalId (LoopId: "
        "%d, LocalFrameId: %d, FrameId: %d)",
        {loopId, localFrameId, frameId}));
    throw CServiceException(ServiceError::kFrameNotFound, ServiceText::kInvalidFrameId);
  }
}

std::optional<DWORD> CFrameManagerBase::FindLocalIdForFrameId(DWORD loopId, DWORD frameId) {
  // When an index is current its answer is final. A miss there returns nullopt without asking the
  // table, so the index has to know the rows added while it is in use.
  if (CLocalIdIndex* index = CLocalIdIndex::Current()) return index->FindFrame(loopId, frameId);
  return manager_sql::QueryId(
      "SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND FRAME_ID = ?", {loopId, frameId},
      manager_sql::Otherwise(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in CFrameManagerBase::GetLocalIdForFrameId, "
          "For LoopId: %d, FrameId %d",
          loopId, 0, 0, frameId)));
}

void CFrameManagerBase::GetLocalIdForFrameId(DWORD loopId, DWORD frameId, DWORD& localFrameId) {
  const std::optional<DWORD> id = FindLocalIdForFrameId(loopId, frameId);
  if (id) localFrameId = *id;
  if (!id) {
    // The local frame id is given as 0 because none was found; the id that was looked for goes in
    // as the service's frame id.
    throw CServiceException(
        ServiceError::kInvalidRemoteFrame,
        FormatResourceWithRemoteIds(ServiceText::kInvalidRemoteFrameId, loopId, 0, 0, frameId)
            .str());
  }
}

void CFrameManagerBase::GetViewCount(DWORD loopId, DWORD localFrameId, LONG& count) {
  const manager_sql::Row read = manager_sql::ReadFirst(
      "SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        manager_sql::BindIds(s, {loopId, localFrameId});
      },
      [&](ResultSet& row) { count = row.getLong(1); },
      manager_sql::Otherwise(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in GetViewCount, For LoopId: %d, FrameId %d", loopId,
          localFrameId)));
  // A failed read sets 0, while a missing row leaves the caller's value and is logged. A caller
  // that wants 0 in both cases sets it beforehand, as IncViewCount does.
  if (read == manager_sql::Row::kFailed) {
    count = 0;
    return;
  }
  if (read == manager_sql::Row::kMissing) {
    LogError(FormatWithRemoteIds("Failed to get view count, For LoopId: %d, FrameId %d", loopId,
                                 localFrameId, 0, 0));
  }
}

// The number of changed rows is dropped, so setting the count of an unknown frame passes without a
// message from here.
void CFrameManagerBase::SetViewCount(DWORD loopId, DWORD localFrameId, LONG count) {
  (void)manager_sql::Execute(
      "UPDATE QV_TAB_FRAME SET VIEW_COUNT = ? WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        s.setLong(1, count);
        s.setUnsignedLong(2, loopId);
        s.setUnsignedLong(3, localFrameId);
      },
      manager_sql::Otherwise(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in SetViewCount, For LoopId: %d, FrameId %d", loopId,
          localFrameId)));
}

void CFrameManagerBase::GetFrameById(DWORD loopId,
                                     DWORD localFrameId,
                                     const std::shared_ptr<CFrameItem>& item) {
  if (!item) ThrowPhotoDeleted();
  bool cached = false;
  // The frame is copied inside the callback, so no pointer into the cached loop is kept after
  // Change returns.
  CLoopCache::Change(loopId, [&](CLoopItem& loop) {
    if (!loop.GetFramesCached()) return;
    // A frame missing from the cached list is not yet reported as deleted: the row is tried next
    // and decides.
    if (const CFrameItem* frame = loop.FindCachedFrame(localFrameId)) {
      item->CopyFrom(*frame);
      cached = true;
    }
  });
  if (cached) {
    // The path is looked up again for the copy, since the thumbnail may have entered the image
    // cache after the loop's frames were cached.
    SetThumbnailPath(*item);
    return;
  }

  // A row that fails while it is read still counts as found: the caller
  // gets what could be read.
  bool found = false;
  (void)manager_sql::ReadFirst(
      "SELECT * FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        manager_sql::BindIds(s, {loopId, localFrameId});
      },
      [&](ResultSet& row) {
        found = true;
        // The reset waits until a row is there, so an item for which no frame is found keeps its
        // contents.
        item->Reset();
        ReadFrameRow(row, *item);
      },
      manager_sql::FailingOnAnythingElse(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in GetFrameById, For LoopId: %d, FrameId %d", loopId,
          localFrameId)));
  if (!found) {
    LogError(FormatWithRemoteIds(
        "CFrameManagerBase::GetFrameById() - Failed to get local Frame Item, For LoopId: %d, "
        "FrameId %d",
        loopId, localFrameId, 0, 0));
    ThrowPhotoDeleted();
  }
}

void CFrameManagerBase::GetFramesForLoop(DWORD loopId,
                                         DWORD maxCount,
                                         const std::shared_ptr<CFrameArray>& frames) {
  // A null list is ignored without an error. Frames already in the list stay, as ReadFrames
  // appends.
  if (frames) ReadFrames(loopId, maxCount, *frames);
}

void CFrameManagerBase::GetAllFramesForLoop(DWORD loopId,
                                            const std::shared_ptr<CFrameArray>& frames) {
  if (frames) ReadFrames(loopId, 0xFFFFFFFF, *frames);
}

// Comments on the frames are not deleted here, the loop's modified date is not touched and no
// event is posted, unlike in RemoveFrame.
void CFrameManagerBase::RemoveAllFrames(DWORD loopId) {
  // Each cache is tried on its own: a failure in one must not keep the
  // loop's images in the other. What stays behind is evicted in time.
  for (const auto& cache : {GetThumbnailImageCache(), GetZoomImageCache()}) {
    try {
      if (cache) cache->RemoveGroup(loopId);
    } catch (...) {
    }
  }
  // The cached frames go even when the rows could not.
  (void)manager_sql::Execute(
      "DELETE FROM QV_TAB_FRAME WHERE LOOP_ID = ?",
      [&](PreparedStatement& s) { s.setUnsignedLong(1, loopId); },
      manager_sql::Otherwise(manager_sql::LogText::Loop(
          "Caught an unhandled exception in RemoveAllFrames, For LoopId: %d", loopId)));
  CLoopCache::Change(loopId, [](CLoopItem& loop) { loop.ClearCachedFrames(); });
}

void CFrameManagerBase::SetFrameUpdated(DWORD loopId, DWORD localFrameId) {
  // The time is taken once, so the row and the cached frame carry the same date even when the
  // statement takes a while.
  const LONG now = static_cast<LONG>(time(nullptr));
  (void)manager_sql::Execute(
      "UPDATE QV_TAB_FRAME SET UPDATED_FRAME_DATE = ? WHERE LOOP_ID = ? AND LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        s.setLong(1, now);
        s.setUnsignedLong(2, loopId);
        s.setUnsignedLong(3, localFrameId);
      },
      manager_sql::Otherwise(manager_sql::LogText::LoopFrame(
          "Caught an unhandled exception in SetFrameUpdated, For LoopId: %d, "
          "FrameId %d",
          loopId, localFrameId)));
  CLoopCache::Change(loopId,
                     [&](CLoopItem& loop) { loop.SetCachedFrameUpdatedDate(localFrameId, now); });
}
