#include "data/managers/FrameManagerBase.h"

#include <ctime>
#include <exception>

#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LoopCache.h"
#include "data/managers/RemoteIds.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/log/Logger.h"

namespace {

void LogError(const CString& text) {
  GetLogger()->Error("%s", text.GetString());
}

[[noreturn]] void ThrowPhotoDeleted() {
  throw CServiceException(ServiceError::kFrameNotFound, ServiceText::kPhotoDeleted);
}

// Appends the loop's frames to `frames`, at most `maxCount`.
void ReadFrames(DWORD loopId, DWORD maxCount, CFrameArray& frames) {
  try {
    ScopedConnection connection;
    auto rows = CFrameManagerBase::QueryFramesOfLoop(connection.Get(), loopId);
    for (DWORD appended = 0; appended < maxCount && rows->next(); ++appended) {
      auto item = std::make_unique<CFrameItem>();
      CFrameManagerBase::ReadFrameRow(*rows, *item);
      if (frames.Add(item.get()) < 0) {
        GetLogger()->Error("%s", "Frame list is full, the remaining frames were not read");
        return;
      }
      item.release();
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  }
}

}  // namespace

CFrameManagerBase::~CFrameManagerBase() = default;

void CFrameManagerBase::SetThumbnailPath(CFrameItem& item) {
  const std::shared_ptr<CImageCache> thumbnails = GetThumbnailImageCache();
  if (!thumbnails)
    throw CServiceException(ServiceError::kCacheNotOpen, ServiceText::kRestartNeeded);
  if (!thumbnails->Contains(item.GetLoopId(), item.GetLocalId())) return;
  CString path;
  thumbnails->GetPath(item.GetLoopId(), item.GetLocalId(), path);
  item.SetThumbImagePath(path);
}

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
  item.SetThumbImageWidth(static_cast<DWORD>(row.getLong(17)));
  item.SetUpdatedFrameDate(row.getLong(18));
  SetThumbnailPath(item);
}

std::shared_ptr<ResultSet> CFrameManagerBase::QueryFramesOfLoop(
    const std::shared_ptr<Connection>& connection,
    DWORD loopId) {
  try {
    if (!connection) throw SQLException(2);
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_FRAME WHERE LOOP_ID = ? ORDER BY ORDER_NUM");
    statement->setUnsignedLong(1, loopId);
    return statement->executeQuery();
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  }
}

void CFrameManagerBase::GetFrameCount(DWORD loopId, ULONG& count) {
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("SELECT COUNT(*) FROM QV_TAB_FRAME WHERE LOOP_ID = ?");
    statement->setUnsignedLong(1, loopId);
    auto rows = statement->executeQuery();
    if (rows->next()) count = static_cast<ULONG>(rows->getLong(1));
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteLoopId(
        "Caught an unhandled exception in GetFrameCount, For LoopId: %d", loopId));
  }
}

void CFrameManagerBase::GetFrameIdForLocalId(DWORD loopId, DWORD localFrameId, DWORD& frameId) {
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT FRAME_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?");
    statement->setUnsignedLong(1, loopId);
    statement->setUnsignedLong(2, localFrameId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      frameId = static_cast<DWORD>(rows->getLong(1));
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    LogError(FormatIds(
        "CFrameManagerBase::GetFrameIdForLocalId() - Failed to get FrameId for LocalId (LoopId: "
        "%d, LocalFrameId: %d, FrameId: %d)",
        {loopId, localFrameId, frameId}));
    throw CServiceException(ServiceError::kFrameNotFound, ServiceText::kInvalidFrameId);
  }
}

void CFrameManagerBase::GetLocalIdForFrameId(DWORD loopId, DWORD frameId, DWORD& localFrameId) {
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND FRAME_ID = ?");
    statement->setUnsignedLong(1, loopId);
    statement->setUnsignedLong(2, frameId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      localFrameId = static_cast<DWORD>(rows->getLong(1));
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteIds(
        "Caught an unhandled exception in CFrameManagerBase::GetLocalIdForFrameId, For LoopId: %d, "
        "FrameId %d",
        loopId, 0, 0, frameId));
    found = false;
  }
  if (!found) {
    throw CServiceException(
        ServiceError::kInvalidRemoteFrame,
        FormatResourceWithRemoteIds(ServiceText::kInvalidRemoteFrameId, loopId, 0, 0, frameId)
            .str());
  }
}

void CFrameManagerBase::GetViewCount(DWORD loopId, DWORD localFrameId, LONG& count) {
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT VIEW_COUNT FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?");
    statement->setUnsignedLong(1, loopId);
    statement->setUnsignedLong(2, localFrameId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      count = rows->getLong(1);
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteIds(
        "Caught an unhandled exception in GetViewCount, For LoopId: %d, FrameId %d", loopId,
        localFrameId, 0, 0));
    count = 0;
    return;
  }
  if (!found) {
    LogError(FormatWithRemoteIds("Failed to get view count, For LoopId: %d, FrameId %d", loopId,
                                 localFrameId, 0, 0));
  }
}

void CFrameManagerBase::SetViewCount(DWORD loopId, DWORD localFrameId, LONG count) {
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "UPDATE QV_TAB_FRAME SET VIEW_COUNT = ? WHERE LOOP_ID = ? AND LOCAL_ID = ?");
    statement->setLong(1, count);
    statement->setUnsignedLong(2, loopId);
    statement->setUnsignedLong(3, localFrameId);
    statement->execute();
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteIds(
        "Caught an unhandled exception in SetViewCount, For LoopId: %d, FrameId %d", loopId,
        localFrameId, 0, 0));
  }
}

void CFrameManagerBase::GetFrameById(DWORD loopId,
                                     DWORD localFrameId,
                                     const std::shared_ptr<CFrameItem>& item) {
  if (!item) ThrowPhotoDeleted();
  bool cached = false;
  CLoopCache::Change(loopId, [&](CLoopItem& loop) {
    if (!loop.GetFramesCached()) return;
    if (const CFrameItem* frame = loop.FindCachedFrame(localFrameId)) {
      item->CopyFrom(*frame);
      cached = true;
    }
  });
  if (cached) {
    SetThumbnailPath(*item);
    return;
  }

  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID = ?");
    statement->setUnsignedLong(1, loopId);
    statement->setUnsignedLong(2, localFrameId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      found = true;
      item->Reset();
      ReadFrameRow(*rows, *item);
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (...) {
    LogError(FormatWithRemoteIds(
        "Caught an unhandled exception in GetFrameById, For LoopId: %d, FrameId %d", loopId,
        localFrameId, 0, 0));
  }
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
  if (frames) ReadFrames(loopId, maxCount, *frames);
}

void CFrameManagerBase::GetAllFramesForLoop(DWORD loopId,
                                            const std::shared_ptr<CFrameArray>& frames) {
  if (frames) ReadFrames(loopId, 0xFFFFFFFF, *frames);
}

void CFrameManagerBase::RemoveAllFrames(DWORD loopId) {
  // Each cache is tried on its own: a failure in one must not keep the
  // loop's images in the other. What stays behind is evicted in time.
  for (const auto& cache : {GetThumbnailImageCache(), GetZoomImageCache()}) {
    try {
      if (cache) cache->RemoveGroup(loopId);
    } catch (...) {
    }
  }
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement("DELETE FROM QV_TAB_FRAME WHERE LOOP_ID = ?");
    statement->setUnsignedLong(1, loopId);
    statement->execute();
    CLoopCache::Change(loopId, [](CLoopItem& loop) { loop.ClearCachedFrames(); });
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteLoopId(
        "Caught an unhandled exception in RemoveAllFrames, For LoopId: %d", loopId));
    CLoopCache::Change(loopId, [](CLoopItem& loop) { loop.ClearCachedFrames(); });
  }
}

void CFrameManagerBase::SetFrameUpdated(DWORD loopId, DWORD localFrameId) {
  const LONG now = static_cast<LONG>(time(nullptr));
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(
        "UPDATE QV_TAB_FRAME SET UPDATED_FRAME_DATE = ? WHERE LOOP_ID = ? AND LOCAL_ID = ?");
    statement->setLong(1, now);
    statement->setUnsignedLong(2, loopId);
    statement->setUnsignedLong(3, localFrameId);
    statement->execute();
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    LogError(FormatWithRemoteIds(
        "Caught an unhandled exception in SetFrameUpdated, For LoopId: %d, FrameId %d", loopId,
        localFrameId, 0, 0));
  }
  CLoopCache::Change(loopId,
                     [&](CLoopItem& loop) { loop.SetCachedFrameUpdatedDate(localFrameId, now); });
}
