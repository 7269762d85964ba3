#include "data/managers/LoopManagerBase.h"

#include <ctime>
#include <exception>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopCache.h"
#include "data/managers/RemoteIds.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/Statement.h"
#include "data/store/LoopDataStore.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"

namespace {

constexpr int kStoredNoFrameLimit = -1;

[[noreturn]] void ThrowLoopNotAvailable() {
  throw CServiceException(ServiceError::kLoopNotAvailable, ServiceText::kLoopNotAvailable);
}

void LogError(const CString& text) {
  GetLogger()->Error("%s", text.GetString());
}

// Runs a count query; column 1 of the first row goes into `count`. A
// failure other than a database failure counts 0.
template <class Bind>
void RunCount(const char* sql, bool plainStatement, Bind bind, ULONG& count) {
  try {
    ScopedConnection connection;
    std::shared_ptr<ResultSet> rows;
    if (plainStatement) {
      rows = connection->createStatement()->executeQuery(sql);
    } else {
      auto statement = connection->prepareStatement(sql);
      bind(*statement);
      rows = statement->executeQuery();
    }
    if (rows->next()) count = static_cast<ULONG>(rows->getLong(1));
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    count = 0;
  }
}

template <class Bind>
std::shared_ptr<ResultSet> RunQuery(const std::shared_ptr<Connection>& connection,
                                    const char* sql,
                                    bool plainStatement,
                                    Bind bind) {
  try {
    if (!connection) throw SQLException(2);
    if (plainStatement) return connection->createStatement()->executeQuery(sql);
    auto statement = connection->prepareStatement(sql);
    bind(*statement);
    return statement->executeQuery();
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  }
}

void NoBinding(PreparedStatement&) {}

}  // namespace

CLoopManagerBase::~CLoopManagerBase() = default;

void CLoopManagerBase::ReadLoopRow(const ResultSet& row, CLoopItem& item) {
  item.SetLocalId(static_cast<DWORD>(row.getLong(1)));
  item.SetLoopId(static_cast<DWORD>(row.getLong(2)));
  item.SetOwnerName(row.getString(3));
  item.SetCaption(row.getString(4));
  item.SetDescription(row.getString(5));
  item.SetKeywords(row.getString(6));
  item.SetPublic(row.getBoolean(7));
  item.SetCollaborative(row.getBoolean(8));
  item.SetShareable(row.getBoolean(9));
  item.SetCommentable(row.getBoolean(10));
  item.SetType(row.getString(11));
  const INT maxFrames = row.getInt(12);
  item.SetMaxFrames(maxFrames == kStoredNoFrameLimit ? CLoopItem::kDefaultMaxFrames : maxFrames);
  item.SetCreationDate(row.getLong(13));
  item.SetModifiedDate(row.getLong(14));
  item.SetLoopType(row.getShort(15));
  item.SetNowPlaying(row.getBoolean(16));
  item.SetUserCategory(row.getString(17));
}

void CLoopManagerBase::ReadLoopRows(ResultSet& rows, CLoopArray& loops, DWORD limit) {
  for (DWORD read = 0; read < limit && rows.next(); ++read) {
    const DWORD localId = static_cast<DWORD>(rows.getLong(1));
    auto item = std::make_unique<CLoopItem>();
    if (!CLoopCache::CopyTo(localId, *item)) {
      ReadLoopRow(rows, *item);
      CLoopCache::Insert(localId, *item);
    }
    if (loops.Add(item.get()) < 0) {
      GetLogger()->Error("%s", "Loop list is full, the remaining loops were not read");
      return;
    }
    item.release();
  }
}

void CLoopManagerBase::GetLoopById(DWORD localId, const std::shared_ptr<CLoopItem>& dest) {
  if (!dest) ThrowLoopNotAvailable();
  if (CLoopCache::CopyTo(localId, *dest)) return;
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement("SELECT * FROM QV_TAB_LOOP WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, localId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      CLoopItem item;
      ReadLoopRow(*rows, item);
      dest->Reset();
      // Inserted while the database lock is held, so no write of the row
      // can come between this read and the cache entry.
      CLoopCache::Insert(localId, item);
      if (!CLoopCache::CopyTo(localId, *dest)) dest->CopyFrom(item);
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    LogError(FormatWithRemoteLoopId(
        "CLoopManagerBase::GetLoopById - Failed to get local Loop Item, LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
}

void CLoopManagerBase::GetLoopIdForLocalId(DWORD localId, DWORD& loopId) {
  if (CLoopCache::GetLoopId(localId, loopId)) return;
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, localId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      loopId = static_cast<DWORD>(rows->getLong(1));
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) ThrowLoopNotAvailable();
}

void CLoopManagerBase::GetLoopCount(ULONG& count) {
  RunCount("SELECT COUNT(*) FROM QV_TAB_LOOP", true, NoBinding, count);
}

void CLoopManagerBase::GetLoopCountByType(SHORT loopType, ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOOP_TYPE = ?", false,
      [&](PreparedStatement& s) { s.setShort(1, loopType); }, count);
}

void CLoopManagerBase::GetLoopCountByCategory(const char* category, ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE USER_CATEGORY = ?", false,
      [&](PreparedStatement& s) { s.setString(1, category); }, count);
}

void CLoopManagerBase::GetNowPlayingCount(ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE NOW_PLAYING = ?", false,
      [](PreparedStatement& s) { s.setBoolean(1, true); }, count);
}

void CLoopManagerBase::CountNowPlayingLoops(ULONG& count) {
  GetNowPlayingCount(count);
}

bool CLoopManagerBase::GetLocalIdForLoopId(DWORD loopId, DWORD& localId) {
  bool found = false;
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE LOOP_ID = ?");
    statement->setUnsignedLong(1, loopId);
    auto rows = statement->executeQuery();
    if (rows->next()) {
      localId = static_cast<DWORD>(rows->getLong(1));
      found = true;
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    CString format;
    format.LoadString(ServiceText::kInvalidRemoteLoopId);
    throw CServiceException(ServiceError::kInvalidLoop, FormatIds(format, {loopId}).str());
  }
  return true;
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryCategories(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection,
                  "SELECT DISTINCT USER_CATEGORY FROM QV_TAB_LOOP ORDER BY USER_CATEGORY", true,
                  NoBinding);
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryAllLoops(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection, "SELECT * FROM QV_TAB_LOOP ORDER BY CREATION_DATE", true, NoBinding);
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryLoopsByTypeOrShareable(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(
      connection,
      "SELECT * FROM QV_TAB_LOOP WHERE LOOP_TYPE = ? OR SHAREABLE = ? ORDER BY CREATION_DATE",
      false, [](PreparedStatement& s) {
        s.setInt(1, CLoopItem::kOwnLoop);
        s.setBoolean(2, true);
      });
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryLoopsByType(
    const std::shared_ptr<Connection>& connection,
    SHORT loopType) {
  return RunQuery(connection,
                  "SELECT * FROM QV_TAB_LOOP WHERE LOOP_TYPE = ? ORDER BY CREATION_DATE", false,
                  [&](PreparedStatement& s) { s.setShort(1, loopType); });
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryLoopsByCategory(
    const std::shared_ptr<Connection>& connection,
    const char* category) {
  return RunQuery(connection,
                  "SELECT * FROM QV_TAB_LOOP WHERE USER_CATEGORY = ? ORDER BY CREATION_DATE", false,
                  [&](PreparedStatement& s) { s.setString(1, category); });
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryNowPlayingLoops(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection,
                  "SELECT * FROM QV_TAB_LOOP WHERE NOW_PLAYING = ? ORDER BY CREATION_DATE", false,
                  [](PreparedStatement& s) { s.setBoolean(1, true); });
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryNowPlayingLoopsByModifiedDate(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection,
                  "SELECT * FROM QV_TAB_LOOP WHERE NOW_PLAYING = ? ORDER BY MODIFIED_DATE DESC",
                  false, [](PreparedStatement& s) { s.setBoolean(1, true); });
}

void CLoopManagerBase::SetNowPlayingForAll(LONG value) {
  const bool playing = value == 1;
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement("UPDATE QV_TAB_LOOP SET NOW_PLAYING = ?");
    statement->setBoolean(1, playing);
    changed = statement->execute();
    if (changed > 0) CLoopCache::ChangeAll([&](CLoopItem& loop) { loop.SetNowPlaying(playing); });
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    GetLogger()->Error("%s", "Failed to set NowPlaying flag for all Loops");
    ThrowLoopNotAvailable();
  }
}

void CLoopManagerBase::PlayAllLoops() {
  SetNowPlayingForAll(1);
  PostNotification(QVEvent::LoopPlayAll, QVBagKey::PlayLoop, 1, "end");
}

void CLoopManagerBase::HideAllLoops() {
  SetNowPlayingForAll(0);
  PostNotification(QVEvent::LoopPlayAll, QVBagKey::PlayLoop, 0, "end");
}

void CLoopManagerBase::SetNowPlaying(DWORD localId, LONG playing, bool notify) {
  const bool plays = playing == 1;
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("UPDATE QV_TAB_LOOP SET NOW_PLAYING = ? WHERE LOCAL_ID = ?");
    statement->setBoolean(1, plays);
    statement->setUnsignedLong(2, localId);
    changed = statement->execute();
    if (changed > 0)
      CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetNowPlaying(plays); });
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    return;
  }
  if (changed <= 0) {
    LogError(
        FormatWithRemoteLoopId("CLoopManagerBase::SetNowPlaying failed - LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
  if (notify)
    PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, localId, QVBagKey::IsPlaying, playing,
                     "end");
}

void CLoopManagerBase::SetCategory(DWORD localId, const char* category) {
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("UPDATE QV_TAB_LOOP SET USER_CATEGORY = ? WHERE LOCAL_ID = ?");
    statement->setString(1, category);
    statement->setUnsignedLong(2, localId);
    changed = statement->execute();
    if (changed > 0) {
      const CString text(category ? category : "");
      CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetUserCategory(text); });
    }
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    LogError(FormatWithRemoteLoopId("CLoopManagerBase::SetCategory failed - LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
}

bool CLoopManagerBase::SetModifiedDate(DWORD localId) {
  const LONG now = static_cast<LONG>(time(nullptr));
  int changed = 0;
  try {
    ScopedConnection connection;
    auto statement =
        connection->prepareStatement("UPDATE QV_TAB_LOOP SET MODIFIED_DATE = ? WHERE LOCAL_ID = ?");
    statement->setLong(1, now);
    statement->setUnsignedLong(2, localId);
    changed = statement->execute();
    if (changed > 0)
      CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetModifiedDate(now); });
  } catch (const SQLException& e) {
    LogError(FormatWithRemoteLoopId("Failed to set Modified date for local Loop Item, LoopId %d",
                                    localId));
    e.log();
    return false;
  } catch (const std::exception&) {
    changed = 0;
  }
  if (changed <= 0) {
    LogError(FormatWithRemoteLoopId("Failed to set Modified date for local Loop Item, LoopId %d",
                                    localId));
    return false;
  }
  return true;
}

void CLoopManagerBase::RemoveLoop(DWORD localId) {
  auto loop = std::make_shared<CLoopItem>();
  try {
    GetLoopById(localId, loop);
  } catch (const CServiceException&) {
    GetLogger()->Warning("Failed to get the loop for removal, Loop Id %d",
                         static_cast<int>(localId));
    return;
  }

  try {
    CFrameManagerBase().RemoveAllFrames(localId);
  } catch (...) {
    GetLogger()->Warning("Failed to delete all frames for Loop, LoopId %d",
                         static_cast<int>(localId));
  }
  try {
    CCommentManagerBase().RemoveCommentsForLoop(localId);
  } catch (...) {
    GetLogger()->Warning("Failed to delete all comments for Loop, LoopId %d",
                         static_cast<int>(localId));
  }

  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement("DELETE FROM QV_TAB_LOOP WHERE LOCAL_ID = ?");
    statement->setUnsignedLong(1, localId);
    const int changed = statement->execute();
    // The folder goes while the lock is still held, so that no other thread
    // can read the loop back in between.
    CLoopDataStore::Instance()->DeleteLoopData(localId, "", false);
    if (changed <= 0)
      LogError(FormatWithRemoteLoopId("CLoopManagerBase::RemoveLoop - LoopId: %d", localId));
    CLoopCache::Erase(localId);
  } catch (const SQLException& e) {
    ThrowServiceException(e);
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  } catch (const std::exception&) {
    return;
  }

  RegKey key;
  if (key.Open(HKEY_CURRENT_USER, (CString(GetRegistryRoot()) + "\\Settings\\General").GetString(),
               KEY_ALL_ACCESS)) {
    key.WriteDword("DeletedLoopLocalID", loop->GetLocalId());
    key.Close();
  }
}

void CLoopManagerBase::GetLoopTicket(DWORD localId, std::string& ticket) {
  try {
    ProcessRemoteRequest(
        [localId, &ticket](IRemoteReplicator& remote) { remote.GetLoopTicketEx(localId, ticket); },
        "GetLoopTicket");
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
}

void CLoopManagerBase::GetOwnershipTicket(DWORD localId, std::string& ticket) {
  try {
    ProcessRemoteRequest(
        [localId, &ticket](IRemoteReplicator& remote) {
          remote.GetOwnershipTicketEx(localId, ticket);
        },
        "GetOwnershipTicket");
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
}

void CLoopManagerBase::GetWebLink(DWORD localId, std::string& text, std::string* link) {
  try {
    ProcessRemoteRequest(
        [localId, &text, link](IRemoteReplicator& remote) {
          remote.GetWebLinkEx(localId, text, link);
        },
        "GetWebLink");
  } catch (const CServiceException& e) {
    e.Log();
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter) RemoveLoop(localId);
    throw;
  }
}

void CLoopManagerBase::GetSubscriberCount(DWORD localId, DWORD& count) {
  count = 0;
  try {
    ProcessRemoteRequest(
        [localId, &count](IRemoteReplicator& remote) {
          remote.GetSubscriberCountEx(localId, count);
        },
        "GetSubscriberCount");
  } catch (...) {
    // The count is only shown; without the service it stays 0.
  }
}
