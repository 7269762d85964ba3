/*
 * Requests move between the manager's queue and a database table in both directions. Storing
 * inserts a row and leaves its id in a thread-local slot, which TakeStoredRow hands over for a
 * later removal. LoadRequests copies the table into memory, passes each row to RebuildRequest,
 * which queues what it can restore, and deletes the rows read before it commits. Storing and
 * removing log their database errors, while a load that fails in the database rolls back and
 * throws.
 */
#include "replication/workers/CRequestStash.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/model/CFrameItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "foundation/log/Logger.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/requests/RequestKinds.h"

namespace {
// One slot per thread, so a store on another thread cannot replace an id before it is taken.
thread_local ULONG stored_row = 0;
}  // namespace

ULONG CRequestStash::TakeStoredRow() {
  const ULONG row = stored_row;
  // Clearing the slot hands an id out once; a second call with no store in between gives 0.
  stored_row = 0;
  return row;
}

void CRequestStash::RemoveStoredRow(ULONG row) {
  RemoveStoredRows({row});
}

void CRequestStash::RemoveStoredRows(const std::vector<ULONG>& rows) {
  // Well below the number of parameters any SQLite build takes.
  constexpr size_t kPerStatement = 500;
  std::vector<ULONG> ids;
  for (ULONG row : rows)
    if (row != 0) ids.push_back(row);
  // 1200 ids go as 500, 500 and 200. With no ids left after the zeros are dropped the loop does
  // not run, so the first placeholder always has an id to bind.
  for (size_t first = 0; first < ids.size(); first += kPerStatement) {
    const size_t count = std::min(kPerStatement, ids.size() - first);
    std::string sql = "DELETE FROM QV_TAB_REQUEST_STASH WHERE LOCAL_ID IN (?";
    for (size_t i = 1; i < count; ++i)
      sql += ",?";
    sql += ")";
    // Caught per batch, so a failed delete does not stop the later batches; the log names the
    // batch's first id.
    try {
      ScopedConnection connection;
      std::shared_ptr<PreparedStatement> statement = connection->prepareStatement(sql);
      for (size_t i = 0; i < count; ++i)
        statement->setUnsignedLong(static_cast<int>(i + 1), ids[first + i]);
      statement->execute();
    } catch (const SQLException& e) {
      GetLogger()->Error("Failed to remove stored request %lu, SQLException details:",
                         static_cast<unsigned long>(ids[first]));
      e.log();
    }
  }
}

void CRequestStash::StoreRequest(const char* kind, DWORD value1, DWORD value2, const char* text) {
  int inserted = 0;
  try {
    ScopedConnection connection;
    std::shared_ptr<PreparedStatement> statement = connection->prepareStatement(
        "INSERT INTO QV_TAB_REQUEST_STASH(REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM) VALUES "
        "(?,?,?,?)");
    statement->setString(1, kind ? kind : "");
    statement->setUnsignedLong(2, value1);
    statement->setUnsignedLong(3, value2);
    statement->setString(4, text ? text : "");
    inserted = statement->execute();
    // Read on the connection that did the insert, because SQLite keeps the last row id per
    // connection.
    if (inserted != 0) stored_row = connection->getLastInsertRowId();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to persist request, SQLException details:");
    e.log();
  } catch (...) {
  }
  if (inserted == 0) {
    GetLogger()->Error("Failed to persist request[%s, %u, %u]", kind ? kind : "", value1, value2);
  }
}

void CRequestStash::Store(const StashRow& row) {
  // RebuildRequest turns this name back into a kind through StashKindNamed, so the two must agree:
  // a row with an unknown name is deleted by the load without being queued.
  StoreRequest(RequestKinds::StashName(row.kind), row.value1, row.value2, row.text.c_str());
}

bool CRequestStash::FrameRowExists(DWORD loopId, DWORD localFrameId) {
  try {
    auto frame = std::make_shared<CFrameItem>();
    GetFrameById(loopId, localFrameId, frame);
    return true;
  } catch (const CServiceException&) {
    return false;
  }
}

void CRequestStash::LoadRequests(CReplicaManager& manager, const std::set<ULONG>& keep) {
  try {
    ScopedConnection connection;
    GetLogger()->Info("Loading all queued requests...");
    // Rows read and rows of the requests queued from them change together:
    // a program ended half-way finds the old rows again.
    connection->createStatement()->executeUpdate("BEGIN IMMEDIATE");
    try {
      std::vector<ULONG> loaded;
      {
        std::shared_ptr<ResultSet> rows = connection->createStatement()->executeQuery(
            "SELECT * FROM QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID");
        std::vector<std::tuple<ULONG, std::string, DWORD, DWORD, std::string>> read;
        while (rows->next()) {
          if (keep.count(rows->getUnsignedLong(1)) != 0) continue;
          read.emplace_back(rows->getUnsignedLong(1), rows->getString(2), rows->getUnsignedLong(3),
                            rows->getUnsignedLong(4), rows->getString(5));
        }
        // The query is finished before anything is queued, since queueing writes new rows to the
        // same table and an open SELECT might return them too.
        rows.reset();
        for (const auto& [row, kind, value1, value2, text] : read) {
          // Noted before the rebuild, so a row that cannot be rebuilt is deleted as well. The size
          // tested below includes this row: 1 and 2 give true, 3 gives false, and rows in keep are
          // not counted.
          loaded.push_back(row);
          try {
            // Requests run in stored order, and a request starts while the
            // row of the one before may still be on its way out: only the
            // first two can have run.
            RebuildRequest(manager, kind, value1, value2, text, loaded.size() <= 2);
          } catch (const SQLException&) {
            // A database error has to reach the rollback; swallowed here, it would let the row be
            // deleted and committed.
            throw;
          } catch (...) {
            GetLogger()->Error("A stored request [%s] could not be rebuilt; it is dropped.",
                               kind.c_str());
          }
        }
      }
      GetLogger()->Info("Deleting the loaded requests from storage...");
      for (ULONG row : loaded) {
        std::shared_ptr<PreparedStatement> remove =
            connection->prepareStatement("DELETE FROM QV_TAB_REQUEST_STASH WHERE LOCAL_ID = ?");
        remove->setUnsignedLong(1, row);
        remove->execute();
      }
      connection->createStatement()->executeUpdate("COMMIT");
    } catch (...) {
      try {
        // SQLite may have ended the transaction by itself, which makes ROLLBACK fail; ignoring
        // that lets the first error be rethrown.
        connection->createStatement()->executeUpdate("ROLLBACK");
      } catch (const SQLException&) {
      }
      throw;
    }
  } catch (const SQLException& e) {
    e.log();
    throw CServiceException(e.getErrorCode(), e.getMessage());
  }
}

void CRequestStash::RebuildRequest(CReplicaManager& manager,
                                   const std::string& kind,
                                   DWORD value1,
                                   DWORD value2,
                                   const std::string& text,
                                   bool mayHaveRun) {
  const std::optional<StashKind> known = RequestKinds::StashKindNamed(kind);
  if (!known) return;
  try {
    KeyedRequest rebuilt =
        RequestKinds::FromStash(*this, StashRow{*known, value1, value2, text}, mayHaveRun);
    if (rebuilt.request) manager.QueueRequest(std::move(rebuilt));
  } catch (const CServiceException& e) {
    e.Log();
  }
}
