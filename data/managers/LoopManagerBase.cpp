/*
 * Reads and changes the rows of QV_TAB_LOOP and keeps CLoopCache in step with them. Reads of a
 * whole loop try the cache first and fill it from the row on a miss; updates write the row and
 * then change the cached copy from the callback that Execute runs. Removing a loop also takes its
 * frames, comments, folder and cache entry. The calls to the service at the end go through
 * ProcessRemoteRequest and store nothing locally, though one of them can remove a loop.
 */
#include "data/managers/LoopManagerBase.h"

#include <ctime>
#include <exception>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopCache.h"
#include "data/managers/ManagerStatements.h"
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

// The value of the frame limit column that ReadLoopRow replaces with the default limit.
constexpr int kStoredNoFrameLimit = -1;

[[noreturn]] void ThrowLoopNotAvailable() {
  throw CServiceException(ServiceError::kLoopNotAvailable, ServiceText::kLoopNotAvailable);
}

// The text goes in as an argument, not as the format, so a percent sign in it is printed and not
// interpreted.
void LogError(const CString& text) {
  GetLogger()->Error("%s", text.GetString());
}

// Runs a count query; a failure other than a database failure counts 0.
void RunCount(const char* sql, const std::function<void(PreparedStatement&)>& bind, ULONG& count) {
  count = manager_sql::QueryCount(sql, bind).value_or(0);
}

// Shared by the Query methods. A null connection raises an SQLException inside the wrapper, so it
// reaches the caller in the same way as a failing query. With `plainStatement` the binder is not
// called, so the SQL must have no parameters. The caller supplies the connection and walks the
// rows itself.
template <class Bind>
std::shared_ptr<ResultSet> RunQuery(const std::shared_ptr<Connection>& connection,
                                    const char* sql,
                                    bool plainStatement,
                                    Bind bind) {
  return manager_sql::AsServiceFailure([&] {
    if (!connection) throw SQLException(2);
    if (plainStatement) return connection->createStatement()->executeQuery(sql);
    auto statement = connection->prepareStatement(sql);
    bind(*statement);
    return statement->executeQuery();
  });
}

void NoBinding(PreparedStatement&) {}

}  // namespace

CLoopManagerBase::~CLoopManagerBase() = default;

// Columns are read by position, counted from 1, from a SELECT *. The order here must therefore
// match the column order of QV_TAB_LOOP, and a column added anywhere but at the end would shift
// the fields after it.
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
  // A stored -1 becomes kDefaultMaxFrames; any other number, such as 24, is taken as it is.
  item.SetMaxFrames(maxFrames == kStoredNoFrameLimit ? CLoopItem::kDefaultMaxFrames : maxFrames);
  item.SetCreationDate(row.getLong(13));
  item.SetModifiedDate(row.getLong(14));
  item.SetLoopType(row.getShort(15));
  item.SetNowPlaying(row.getBoolean(16));
  item.SetUserCategory(row.getString(17));
}

// Takes at most `limit` rows from the current position, and does not step past the last one taken
// because the limit is tested before next(). `loops` is added to, not emptied first.
void CLoopManagerBase::ReadLoopRows(ResultSet& rows, CLoopArray& loops, DWORD limit) {
  for (DWORD read = 0; read < limit && rows.next(); ++read) {
    const DWORD localId = static_cast<DWORD>(rows.getLong(1));
    auto item = std::make_unique<CLoopItem>();
    // A cached loop wins over the row just read; only a loop not yet cached is built from the
    // columns and then cached for later readers.
    if (!CLoopCache::CopyTo(localId, *item)) {
      ReadLoopRow(rows, *item);
      CLoopCache::Insert(localId, *item);
    }
    // The array takes over the pointer only when Add succeeds. On a negative result the unique_ptr
    // still owns the item and deletes it; otherwise release() must follow, or the loop would be
    // deleted twice.
    if (loops.Add(item.get()) < 0) {
      GetLogger()->Error("%s", "Loop list is full, the remaining loops were not read");
      return;
    }
    item.release();
  }
}

// Fills the caller's item from the cache, or else from the table. A null `dest` and a loop that
// cannot be read both end in the same "not available" exception.
void CLoopManagerBase::GetLoopById(DWORD localId, const std::shared_ptr<CLoopItem>& dest) {
  if (!dest) ThrowLoopNotAvailable();
  if (CLoopCache::CopyTo(localId, *dest)) return;
  const bool found = manager_sql::ReadFirst(
                         "SELECT * FROM QV_TAB_LOOP WHERE LOCAL_ID = ?",
                         [&](PreparedStatement& s) { s.setUnsignedLong(1, localId); },
                         [&](ResultSet& row) {
                           // Read into a separate item, so `dest` is not reset before the whole
                           // row has been read.
                           CLoopItem item;
                           ReadLoopRow(row, item);
                           dest->Reset();
                           // Inserted while the database lock is held, so no write of the row
                           // can come between this read and the cache entry.
                           CLoopCache::Insert(localId, item);
                           // Copied back from the cache because Insert keeps an entry that is
                           // already there, and that entry then counts. If the loop has left the
                           // cache in the meantime, the row just read serves instead.
                           if (!CLoopCache::CopyTo(localId, *dest)) dest->CopyFrom(item);
                         },
                         manager_sql::LoggingServiceFailure()) == manager_sql::Row::kRead;
  if (!found) {
    LogError(FormatWithRemoteLoopId(
        "CLoopManagerBase::GetLoopById - Failed to get local Loop Item, LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
}

// `loopId` is written only on success; a loop that is neither cached nor stored throws.
void CLoopManagerBase::GetLoopIdForLocalId(DWORD localId, DWORD& loopId) {
  if (CLoopCache::GetLoopId(localId, loopId)) return;
  const auto id =
      manager_sql::QueryId("SELECT LOOP_ID FROM QV_TAB_LOOP WHERE LOCAL_ID = ?", {localId});
  if (!id) ThrowLoopNotAvailable();
  loopId = *id;
}

void CLoopManagerBase::GetLoopCount(ULONG& count) {
  RunCount("SELECT COUNT(*) FROM QV_TAB_LOOP", nullptr, count);
}

void CLoopManagerBase::GetLoopCountByType(SHORT loopType, ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE LOOP_TYPE = ?",
      [&](PreparedStatement& s) { s.setShort(1, loopType); }, count);
}

void CLoopManagerBase::GetLoopCountByCategory(const char* category, ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE USER_CATEGORY = ?",
      [&](PreparedStatement& s) { s.setString(1, category); }, count);
}

void CLoopManagerBase::GetNowPlayingCount(ULONG& count) {
  RunCount(
      "SELECT COUNT(*) FROM QV_TAB_LOOP WHERE NOW_PLAYING = ?",
      [](PreparedStatement& s) { s.setBoolean(1, true); }, count);
}

void CLoopManagerBase::CountNowPlayingLoops(ULONG& count) {
  GetNowPlayingCount(count);
}

// Returns true or throws, so there is no false result to test for. `localId` keeps its old value
// when it throws.
bool CLoopManagerBase::GetLocalIdForLoopId(DWORD loopId, DWORD& localId) {
  const auto id =
      manager_sql::QueryId("SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE LOOP_ID = ?", {loopId});
  if (!id) {
    // The message comes from the string resources, and the service id that was not found is put
    // into it.
    CString format;
    format.LoadString(ServiceText::kInvalidRemoteLoopId);
    throw CServiceException(ServiceError::kInvalidLoop, FormatIds(format, {loopId}).str());
  }
  localId = *id;
  return true;
}

std::shared_ptr<ResultSet> CLoopManagerBase::QueryCategories(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection,
                  "SELECT DISTINCT USER_CATEGORY FROM QV_TAB_LOOP ORDER BY USER_CATEGORY", true,
                  NoBinding);
}

// Like the other queries for loops it selects every column, because ReadLoopRow counts on the full
// row.
std::shared_ptr<ResultSet> CLoopManagerBase::QueryAllLoops(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection, "SELECT * FROM QV_TAB_LOOP ORDER BY CREATION_DATE", true, NoBinding);
}

// The two conditions are joined by OR in one query, so an own loop that is also shareable comes
// back once, not twice.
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

// Newest change first, unlike the other loop queries, which sort by creation date with the oldest
// first.
std::shared_ptr<ResultSet> CLoopManagerBase::QueryNowPlayingLoopsByModifiedDate(
    const std::shared_ptr<Connection>& connection) {
  return RunQuery(connection,
                  "SELECT * FROM QV_TAB_LOOP WHERE NOW_PLAYING = ? ORDER BY MODIFIED_DATE DESC",
                  false, [](PreparedStatement& s) { s.setBoolean(1, true); });
}

// Only the value 1 means playing; any other number stores false. The UPDATE has no WHERE and
// counts every row, even one that already had the value, so 0 changed rows means an empty table or
// a failure, and both throw.
void CLoopManagerBase::SetNowPlayingForAll(LONG value) {
  const bool playing = value == 1;
  const int changed =
      manager_sql::Execute(
          "UPDATE QV_TAB_LOOP SET NOW_PLAYING = ?",
          [&](PreparedStatement& s) { s.setBoolean(1, playing); }, {},
          [&](int changed, Connection&) {
            // The cached loops follow only when rows were really written, so the cache does not
            // run ahead of the table.
            if (changed > 0)
              CLoopCache::ChangeAll([&](CLoopItem& loop) { loop.SetNowPlaying(playing); });
          })
          .value_or(0);
  if (changed <= 0) {
    GetLogger()->Error("%s", "Failed to set NowPlaying flag for all Loops");
    ThrowLoopNotAvailable();
  }
}

// The event is posted only after the update went through: when SetNowPlayingForAll throws, for
// instance with no loops stored, the windows hear nothing.
void CLoopManagerBase::PlayAllLoops() {
  SetNowPlayingForAll(1);
  PostNotification(QVEvent::LoopPlayAll, QVBagKey::PlayLoop, 1, "end");
}

// Posts the same event as PlayAllLoops, with the value 0 telling the receivers to hide.
void CLoopManagerBase::HideAllLoops() {
  SetNowPlayingForAll(0);
  PostNotification(QVEvent::LoopPlayAll, QVBagKey::PlayLoop, 0, "end");
}

// Changes the flag of one loop; `notify` lets a caller make the change without an event.
void CLoopManagerBase::SetNowPlaying(DWORD localId, LONG playing, bool notify) {
  const bool plays = playing == 1;
  const std::optional<int> changed = manager_sql::Execute(
      "UPDATE QV_TAB_LOOP SET NOW_PLAYING = ? WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        s.setBoolean(1, plays);
        s.setUnsignedLong(2, localId);
      },
      {},
      [&](int changed, Connection&) {
        if (changed > 0)
          CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetNowPlaying(plays); });
      });
  // An empty result ends the call quietly, with neither exception nor event. A result of 0 rows is
  // a different case: no loop has this local id, and that throws.
  if (!changed) return;
  if (*changed <= 0) {
    LogError(
        FormatWithRemoteLoopId("CLoopManagerBase::SetNowPlaying failed - LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
  if (notify)
    PostNotification(QVEvent::LoopUpdated, QVBagKey::LoopId, localId, QVBagKey::IsPlaying, playing,
                     "end");
}

void CLoopManagerBase::SetCategory(DWORD localId, const char* category) {
  // value_or(0) folds an empty result into "no row changed", so both throw here, while
  // SetNowPlaying tells them apart.
  const int changed =
      manager_sql::Execute(
          "UPDATE QV_TAB_LOOP SET USER_CATEGORY = ? WHERE LOCAL_ID = ?",
          [&](PreparedStatement& s) {
            s.setString(1, category);
            s.setUnsignedLong(2, localId);
          },
          {},
          [&](int changed, Connection&) {
            if (changed <= 0) return;
            // A null category is cached as empty text. The string is built before Change, which
            // keeps the work under the cache lock short.
            const CString text(category ? category : "");
            CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetUserCategory(text); });
          })
          .value_or(0);
  if (changed <= 0) {
    LogError(FormatWithRemoteLoopId("CLoopManagerBase::SetCategory failed - LoopId: %d", localId));
    ThrowLoopNotAvailable();
  }
}

// Reports failure by a log entry and false, so callers can treat the date as a side matter and
// carry on with their own change.
bool CLoopManagerBase::SetModifiedDate(DWORD localId) {
  // Taken once, so the row and the cached loop get the same second.
  const LONG now = static_cast<LONG>(time(nullptr));
  // Prepared up front because two paths use it: a failure of the database, logged by Execute, and
  // an update that matched no row.
  const manager_sql::LogText failed = manager_sql::LogText::Loop(
      "Failed to set Modified date for local Loop Item, LoopId %d", localId);
  const std::optional<int> changed = manager_sql::Execute(
      "UPDATE QV_TAB_LOOP SET MODIFIED_DATE = ? WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) {
        s.setLong(1, now);
        s.setUnsignedLong(2, localId);
      },
      manager_sql::LoggingDatabaseFailure(failed),
      [&](int changed, Connection&) {
        if (changed > 0)
          CLoopCache::Change(localId, [&](CLoopItem& loop) { loop.SetModifiedDate(now); });
      });
  if (!changed) return false;
  if (*changed <= 0) {
    failed.Log();
    return false;
  }
  return true;
}

// Works from the outside in: frames and comments first, then the row, and with it the folder and
// the cache entry. Calling it for a loop that is already gone only logs a warning, so it can be
// called again after an earlier removal.
void CLoopManagerBase::RemoveLoop(DWORD localId) {
  // Copied now because its local id is written to the registry at the end, when row and cache
  // entry no longer exist.
  auto loop = std::make_shared<CLoopItem>();
  try {
    GetLoopById(localId, loop);
  } catch (const CServiceException&) {
    GetLogger()->Warning("Failed to get the loop for removal, Loop Id %d",
                         static_cast<int>(localId));
    return;
  }

  // Failing to remove the frames, or the comments below, is logged but does not stop the removal;
  // otherwise one bad frame would keep the loop in the list.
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

  const std::optional<int> removed = manager_sql::Execute(
      "DELETE FROM QV_TAB_LOOP WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) { s.setUnsignedLong(1, localId); },
      manager_sql::LoggingServiceFailure(),
      [&](int changed, Connection&) {
        // The folder goes while the lock is still held, so that no other
        // thread can read the loop back in between.
        CLoopDataStore::Instance()->DeleteLoopData(localId, "", false);
        // Deleting no row is only logged; the folder has been dealt with by then and the cache
        // entry goes all the same.
        if (changed <= 0)
          LogError(FormatWithRemoteLoopId("CLoopManagerBase::RemoveLoop - LoopId: %d", localId));
        // Erased while the database lock is still held. GetLoopById fills the cache under that
        // same lock, so it cannot put the loop back from a row read before the delete.
        CLoopCache::Erase(localId);
      });
  // Without a completed delete the registry is not told of a removed loop.
  if (!removed) return;

  RegKey key;
  // The value holds one id, so each removal overwrites the one before. If the key cannot be opened
  // the step is skipped, and the removal still counts as done.
  if (key.Open(HKEY_CURRENT_USER, (CString(GetRegistryRoot()) + "\\Settings\\General").GetString(),
               KEY_ALL_ACCESS)) {
    key.WriteDword("DeletedLoopLocalID", loop->GetLocalId());
    key.Close();
  }
}

// The service is asked with the local id, and the answer goes straight into the caller's string.
// Failures are logged here and thrown on for the caller to handle.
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
    // The service reports the loop as deleted, so the local copy is removed before the error goes
    // on. The caller must not expect the loop to exist after this exception.
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter) RemoveLoop(localId);
    throw;
  }
}

// Unlike the calls above it swallows every exception, so a caller cannot tell a loop without
// subscribers from a request that failed.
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
