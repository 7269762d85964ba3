// CLoopManagerBase: loop creation, update, removal (own and joined),
// invitations, subscription by ticket and the list readers.
#include <exception>
#include <sstream>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LocalChange.h"
#include "data/managers/LoopCache.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/ManagerStatements.h"
#include "data/managers/RemoteIds.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "data/model/CStringItemArray.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"

namespace {

// Registry values under GeneralSettingsKey that hold local ids. CreateLoop compares the two to
// choose the id of the next loop, so both must be read and written under the same key.
constexpr char kNewlyCreatedValue[] = "NewlyCreatedLoopLocalID";
constexpr char kDeletedValue[] = "DeletedLoopLocalID";
// Passed to ReadLoops as its limit by GetNowPlayingLoopsByModifiedDate alone; the other list
// readers pass 0xFFFFFFFF and take every row.
constexpr DWORD kNowPlayingListLimit = 20;

// Callers run this before they touch the table, the cache or the service, so a full queue throws
// while nothing has changed yet. With `required` false the queue is not asked at all, because a
// purely local change adds no request.
void RequireQueueRoom(bool required) {
  if (required && !CanAcceptRequest())
    throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
}

// The path carries no hive; CreateLoop opens it below HKEY_CURRENT_USER.
std::string GeneralSettingsKey() {
  return std::string(GetRegistryRoot()) + "\\Settings\\General";
}

std::string Dump(const CLoopItem& item) {
  std::ostringstream out;
  item.Print(out);
  return out.str();
}

// Binds the loop's columns from OWNER_NAME to USER_CATEGORY, in the order
// of the table, from parameter `first` on.
void BindLoopFields(PreparedStatement& statement, int first, const CLoopItem& item) {
  // Fifteen parameters, `first` to `first` + 14, with no gaps. CreateLoop passes 2 because LOOP_ID
  // is parameter 1, so the fields end at 16 and LOCAL_ID can follow as 17. UpdateLoop passes 1, so
  // they end at 15 and the WHERE clause takes 16. A column added here shifts those later numbers
  // in both callers.
  statement.setString(first, item.GetOwnerName().str());
  statement.setString(first + 1, item.GetCaption().str());
  statement.setString(first + 2, item.GetDescription().str());
  statement.setString(first + 3, item.GetKeywords().str());
  statement.setBoolean(first + 4, item.IsPublic());
  statement.setBoolean(first + 5, item.IsCollaborative());
  statement.setBoolean(first + 6, item.IsShareable());
  statement.setBoolean(first + 7, item.IsCommentable());
  statement.setString(first + 8, item.GetType().str());
  statement.setLong(first + 9, item.GetMaxFrames());
  statement.setUnsignedLong(first + 10, static_cast<ULONG>(item.GetCreationDate()));
  statement.setUnsignedLong(first + 11, static_cast<ULONG>(item.GetModifiedDate()));
  statement.setShort(first + 12, item.GetLoopType());
  statement.setBoolean(first + 13, item.IsNowPlaying());
  statement.setString(first + 14, item.GetUserCategory().str());
}

// Appends a new record per remaining row, at most `limit`, under the
// database lock.
template <class Query>
void ReadLoops(Query query, const std::shared_ptr<CLoopArray>& loops, DWORD limit) {
  // Without a list to fill, the query is not run.
  if (!loops) return;
  manager_sql::WithConnection([&](const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<ResultSet> rows = query(connection);
    // The limit is tested before next(), so with a limit of 20 the loop ends without stepping to a
    // 21st row.
    for (DWORD read = 0; read < limit && rows->next(); ++read) {
      auto item = std::make_unique<CLoopItem>();
      CLoopManagerBase::ReadLoopRow(*rows, *item);
      // A negative result means the array did not take the record. The unique_ptr still owns it
      // then and frees it on return, and the records added earlier stay in the list.
      if (loops->Add(item.get()) < 0) {
        GetLogger()->Error("%s", "Loop list is full, the remaining loops were not read");
        return;
      }
      // Ownership passes to the array only once Add has succeeded. Releasing earlier would leak a
      // refused record, and not releasing would free one that the array still points to.
      item.release();
    }
  });
}

}  // namespace

void CLoopManagerBase::CreateLoop(const std::shared_ptr<CLoopItem>& item, bool replicate) {
  if (!item) return;
  RequireQueueRoom(replicate);
  // The loop has no local id yet, hence 0. The early returns below leave without Commit, which is
  // reached only after the row, the cache entry and any queued request are in place.
  CLocalChange change(replicate, 0);

  DWORD explicitId = 0;
  {
    RegKey key;
    // If the key cannot be opened, `explicitId` stays 0 and the database chooses the id.
    if (key.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS)) {
      const DWORD created = key.ReadDword(kNewlyCreatedValue, 0);
      const DWORD deleted = key.ReadDword(kDeletedValue, 0);
      key.Close();
      // If loop 7 was created last and also removed last, both values are 7 and the new loop is
      // inserted as 8, because SQLite might otherwise hand out 7 again. With created 7 and deleted
      // 5 the database chooses. The test for 0 keeps two missing values, which both read as 0,
      // from counting as a match.
      if (created != 0 && created == deleted) {
        explicitId = created + 1;
        item->SetLocalId(explicitId);
      }
    }
  }

  // The second text differs only by LOCAL_ID, placed last so that parameters 1 to 16 mean the same
  // in both and one binder serves them.
  const char* insert =
      explicitId == 0
          ? "INSERT INTO QV_TAB_LOOP(LOOP_ID, OWNER_NAME, CAPTION, DESCRIPTION, KEYWORDS, PUBLIC, "
            "COLLABORATIVE, SHAREABLE, COMMENTABLE, TYPE, MAX_FRAMES, CREATION_DATE, "
            "MODIFIED_DATE, LOOP_TYPE, NOW_PLAYING, USER_CATEGORY) VALUES(?,?, ?,?,?, ?,?,?,?, "
            "?,?,?,?,?,?,?)"
          : "INSERT INTO QV_TAB_LOOP(LOOP_ID, OWNER_NAME, CAPTION, DESCRIPTION, KEYWORDS, PUBLIC, "
            "COLLABORATIVE, SHAREABLE, COMMENTABLE, TYPE, MAX_FRAMES, CREATION_DATE, "
            "MODIFIED_DATE, LOOP_TYPE, NOW_PLAYING, USER_CATEGORY, LOCAL_ID) VALUES(?,?, ?,?,?, "
            "?,?,?,?, ?,?,?,?,?,?,?,?)";
  const std::optional<int> changed = manager_sql::Execute(
      insert,
      [&](PreparedStatement& s) {
        s.setUnsignedLong(1, item->GetLoopId());
        BindLoopFields(s, 2, *item);
        if (explicitId != 0) s.setUnsignedLong(17, explicitId);
      },
      manager_sql::LoggingServiceFailure("Caught an unhandled exception in CreateLoop"),
      [&](int changed, Connection& connection) {
        // The last insert id belongs to the connection and changes with its next insert, so it is
        // read here, directly after the statement. An explicit id is already known and is used as
        // it is.
        if (changed > 0)
          item->SetLocalId(explicitId != 0 ? explicitId : connection.getLastInsertRowId());
      });
  // No row count came back, so the cache, the registry and the queue are left as they were.
  if (!changed) return;
  const bool inserted = *changed > 0;
  if (!inserted) {
    GetLogger()->Error("Failed to create local Loop Item, Object %s", Dump(*item).c_str());
    return;
  }

  const DWORD localId = item->GetLocalId();
  // The item has its final LOCAL_ID by now, so the cached copy carries it too.
  CLoopCache::Insert(localId, *item);
  {
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, GeneralSettingsKey().c_str(), KEY_ALL_ACCESS)) {
      // Written for explicit ids as well. After loop 8 has replaced the removed 7, the values are
      // 8 and 7, they no longer match, and the next loop gets its id from the database again.
      key.WriteDword(kNewlyCreatedValue, localId);
      key.Close();
    }
  }
  if (replicate) {
    PostNotification(QVEvent::LoopCreated, QVBagKey::LoopId, localId, "end");
    GetReplicationQueue()->AddCreateLoopRequest(*item);
  }
  change.Commit();
}

void CLoopManagerBase::UpdateLoop(const std::shared_ptr<CLoopItem>& item, bool replicate) {
  // CreateLoop ignores a null item, but here it is reported with the same error as an id that
  // matches no row.
  if (!item)
    throw CServiceException(ServiceError::kLoopNotAvailable, ServiceText::kLoopNotAvailable);
  RequireQueueRoom(replicate);
  const DWORD localId = item->GetLocalId();
  CLocalChange change(replicate, localId);
  const std::optional<int> changed = manager_sql::Execute(
      "UPDATE QV_TAB_LOOP SET OWNER_NAME = ?, CAPTION = ?, DESCRIPTION = ?, KEYWORDS = ?, "
      "PUBLIC = ?, COLLABORATIVE = ?, SHAREABLE = ?, COMMENTABLE = ?, TYPE = ?, MAX_FRAMES = ?, "
      "CREATION_DATE = ?, MODIFIED_DATE = ?, LOOP_TYPE = ?, NOW_PLAYING = ?, USER_CATEGORY = ? "
      "WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        BindLoopFields(s, 1, *item);
        s.setUnsignedLong(16, localId);
      },
      manager_sql::LoggingServiceFailure(manager_sql::LogText::Loop(
          "Caught an unhandled exception in updateloop, For LoopId: %d", localId)),
      [&](int changed, Connection&) {
        // When no row matched, the cache is left alone; the error is thrown further down, after
        // Execute has returned.
        if (changed <= 0) return;
        CLoopCache::Change(localId, [&](CLoopItem& cached) {
          // LOOP_ID is not written here: the cached copy keeps the row's,
          // even when the caller's item was made before the service gave it
          // one.
          const DWORD loopId = cached.GetLoopId();
          // CopyFrom overwrites the LOOP_ID too, so it is saved before and restored after. If the
          // cache holds 900 and the caller's item still has 0, the copy ends with 900, as in the
          // row.
          cached.CopyFrom(*item);
          cached.SetLoopId(loopId);
        });
      });
  if (!changed) return;
  if (*changed <= 0) {
    GetLogger()->Error("Failed to update local Loop Item, Object %s", Dump(*item).c_str());
    throw CServiceException(ServiceError::kLoopNotAvailable, ServiceText::kLoopNotAvailable);
  }
  if (replicate) {
    PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, localId, QVBagKey::IsPlaying,
                     item->IsNowPlaying() ? 1 : 0, "end");
    GetReplicationQueue()->AddUpdateLoopRequest(*item);
  }
  change.Commit();
}

void CLoopManagerBase::DeleteLoop(DWORD localId, bool replicate) {
  RequireQueueRoom(replicate);
  auto loop = std::make_shared<CLoopItem>();
  try {
    // The loop is read before anything is removed, because its type decides the path below.
    GetLoopById(localId, loop);
  } catch (const CServiceException&) {
    GetLogger()->Warning("Failed to get the loop for removal, Loop Id %d",
                         static_cast<int>(localId));
    return;
  }
  // The service id and the playing state are kept here because the notification and the queued
  // request need them after RemoveLoop has deleted the row.
  const DWORD loopId = loop->GetLoopId();
  const int playing = loop->IsNowPlaying() ? 1 : 0;

  // Leaving a joined loop does not wait for the service: the local copy goes first and the request
  // is queued after it.
  if (loop->GetLoopType() == CLoopItem::kJoinedLoop) {
    CLocalChange change(replicate, localId);
    RemoveLoop(localId);
    if (replicate) {
      PostNotification(QVEvent::LoopRemoved, QVBagKey::LoopId, localId, QVBagKey::IsPlaying,
                       playing, "end");
      GetReplicationQueue()->AddRemoveSubscriptionRequest(localId, loopId);
    }
    change.Commit();
    return;
  }

  // Without replication the caller applies what the service already did
  // (or undoes a loop the service never got): nothing is asked of it.
  if (!replicate) {
    RemoveLoop(localId);
    return;
  }
  try {
    // RemoveLoop has not run yet, so an exception from this call leaves the row and the cache
    // entry in place.
    ProcessRemoteRequest([loopId](IRemoteReplicator& remote) { remote.RemoveLoopEx(loopId); },
                         "RemoveLoop");
  } catch (const CServiceException& e) {
    e.Log();
    throw;
  }
  // The database lock is never held while the service is asked.
  CLocalChange change(true, localId);
  RemoveLoop(localId);
  PostNotification(QVEvent::LoopRemoved, QVBagKey::LoopId, localId, QVBagKey::IsPlaying, playing,
                   "end");
  GetReplicationQueue()->AddRemoveLoopRequest(localId, loopId);
  change.Commit();
}

void CLoopManagerBase::SendInvitation(DWORD localId,
                                      const std::string& firstName,
                                      const std::string& lastName,
                                      const std::string& senderAddress,
                                      const std::string& message,
                                      const std::vector<std::string>& recipients) {
  // The queue is checked before the recipients, so a full queue throws even when the list is
  // empty.
  RequireQueueRoom(true);
  if (recipients.empty()) return;
  GetReplicationQueue()->AddSendInvitationRequest(localId, firstName, lastName, senderAddress,
                                                  message, recipients);
}

void CLoopManagerBase::SubscribeLoop(const std::string& ticket) {
  RequireQueueRoom(true);
  // Nothing is written to the loop table here; the ticket is only handed to the queue.
  GetReplicationQueue()->AddSubscribeLoopRequest(ticket);
}

void CLoopManagerBase::GetLoopsByTypeOrShareable(const std::shared_ptr<CLoopArray>& loops) {
  ReadLoops([](const auto& c) { return QueryLoopsByTypeOrShareable(c); }, loops, 0xFFFFFFFF);
}

void CLoopManagerBase::GetLoopsByType(SHORT loopType, const std::shared_ptr<CLoopArray>& loops) {
  ReadLoops([loopType](const auto& c) { return QueryLoopsByType(c, loopType); }, loops, 0xFFFFFFFF);
}

void CLoopManagerBase::GetLoopsByCategory(const char* category,
                                          const std::shared_ptr<CLoopArray>& loops) {
  // Only the pointer is captured, so the category text must stay valid until this call returns.
  ReadLoops([category](const auto& c) { return QueryLoopsByCategory(c, category); }, loops,
            0xFFFFFFFF);
}

void CLoopManagerBase::GetNowPlayingLoops(const std::shared_ptr<CLoopArray>& loops) {
  ReadLoops([](const auto& c) { return QueryNowPlayingLoops(c); }, loops, 0xFFFFFFFF);
}

void CLoopManagerBase::GetNowPlayingLoopsByModifiedDate(const std::shared_ptr<CLoopArray>& loops) {
  // The limit cuts the list while it is read, so the query's order decides which 20 loops are
  // kept.
  ReadLoops([](const auto& c) { return QueryNowPlayingLoopsByModifiedDate(c); }, loops,
            kNowPlayingListLimit);
}

void CLoopManagerBase::GetAllLoops(const std::shared_ptr<CLoopArray>& loops) {
  ReadLoops([](const auto& c) { return QueryAllLoops(c); }, loops, 0xFFFFFFFF);
}

void CLoopManagerBase::GetCategories(const std::shared_ptr<CStringItemArray>& categories) {
  if (!categories) return;
  manager_sql::WithConnection([&](const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<ResultSet> rows = QueryCategories(connection);
    while (rows->next()) {
      auto item = std::make_unique<CStringItem>(CString(rows->getString(1)));
      // Ownership works as in ReadLoops: a refused item is freed by its unique_ptr, and an
      // accepted one is released to the array.
      if (categories->Add(item.get()) < 0) {
        GetLogger()->Error("%s", "Category list is full, the remaining categories were not read");
        return;
      }
      item.release();
    }
  });
}
