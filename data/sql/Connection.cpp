/*
 * Wraps one SQLite handle: opens and closes it, prepares statements, steers checkpoints and keeps
 * a list of the schema. A set db_ means open, and cache_ exists whenever db_ is set. Methods that
 * need the handle check it first and throw SQLITE_MISUSE without one. Prepared statements are
 * given the shared cache, which prepareStatement asks for a compiled statement before it compiles
 * a new one.
 */
#include "data/sql/Connection.h"

#include <sqlite3.h>

#include <vector>

#include "data/sql/BusyRetry.h"
#include "data/sql/DatabaseMetaData.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/SQLException.h"
#include "data/sql/Statement.h"
#include "data/sql/StatementCache.h"
#include "foundation/log/Logger.h"

namespace {

// SQLite does not promise to survive a null handle, so a closed connection
// answers "misuse" itself.
void RequireOpen(sqlite3* db) {
  if (!db) throw SQLException(SQLITE_MISUSE);
}

// SQLite's own default.
constexpr int kSqliteAutoCheckpointPages = 1000;

}  // namespace

Connection::~Connection() {
  if (db_) {
    // A handle whose close is deferred must not call a hook that is gone.
    sqlite3_wal_hook(db_, nullptr, nullptr);
    cache_->Close();
    // close_v2 defers the close until leftover statements are finalized
    // instead of failing, so a destructor never leaks or aborts.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Connection::open(const char* path) {
  // May throw, in which case the old database stays open and the new one is not touched.
  close();
  sqlite3* db = nullptr;
  int rc = sqlite3_open(path ? path : "", &db);
  if (rc != SQLITE_OK) {
    if (db) {
      int close_rc = sqlite3_close(db);
      if (close_rc != SQLITE_OK) rc = close_rc;
    }
    throw SQLException(rc);
  }
  db_ = db;
  cache_ = std::make_shared<StatementCache>();
  loadMetaData();
}

void Connection::close() {
  if (!db_) return;
  // Statements left in the cache would make sqlite3_close answer SQLITE_BUSY. If statements
  // elsewhere still cause that, the throw leaves db_ and cache_ in place, and close can be called
  // again.
  cache_->Clear(false);
  int rc = sqlite3_close(db_);
  if (rc != SQLITE_OK) throw SQLException(rc);
  cache_->Close();
  db_ = nullptr;
}

std::shared_ptr<Statement> Connection::createStatement() {
  RequireOpen(db_);
  return std::make_shared<Statement>(db_, busy_);
}

std::shared_ptr<PreparedStatement> Connection::prepareStatement(const char* sql) {
  RequireOpen(db_);
  // A hit skips both compiling and waiting. On a miss max_retries counts the repeats only, so a
  // value of 3 allows four attempts.
  if (sqlite3_stmt* cached = cache_->Take(sql ? sql : "")) {
    return std::make_shared<PreparedStatement>(db_, cached, busy_, cache_);
  }
  sqlite3_stmt* statement = nullptr;
  int rc = sqlaccess::RetryWhileBusy(busy_, "Connection::prepareStatement: SQLITE_BUSY....", [&] {
    return sqlite3_prepare_v2(db_, sql ? sql : "", -1, &statement, nullptr);
  });
  if (rc != SQLITE_OK) {
    GetLogger()->Error("Connection::prepareStatement error, retcode: %d", rc);
    sqlite3_finalize(statement);
    throw SQLException(rc);
  }
  return std::make_shared<PreparedStatement>(db_, statement, busy_, cache_);
}

void Connection::setWalHook(std::function<void(int pages)> hook) {
  RequireOpen(db_);
  if (!hook) {
    // Setting the automatic checkpoint replaces the hook inside SQLite, so the old function can be
    // freed on the next line and not before.
    sqlite3_wal_autocheckpoint(db_, kSqliteAutoCheckpointPages);
    wal_hook_.reset();
    return;
  }
  // Kept at a fixed address: SQLite holds the pointer.
  auto held = std::make_unique<std::function<void(int)>>(std::move(hook));
  // Takes the place of SQLite's automatic checkpoint, so from here on checkpoints are up to
  // whoever set the hook.
  sqlite3_wal_hook(
      db_,
      [](void* data, sqlite3*, const char*, int pages) {
        (*static_cast<std::function<void(int)>*>(data))(pages);
        return SQLITE_OK;
      },
      held.get());
  // Comes after the registration because the assignment frees the previous function, which SQLite
  // could call until then.
  wal_hook_ = std::move(held);
}

bool Connection::checkpointPassive() {
  RequireOpen(db_);
  // A passive checkpoint does not wait for readers or writers, so true means that the call
  // succeeded, not that the whole log was copied.
  return sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) ==
         SQLITE_OK;
}

ULONG Connection::getLastInsertRowId() const {
  RequireOpen(db_);
  return static_cast<ULONG>(sqlite3_last_insert_rowid(db_));
}

bool Connection::inTransaction() const {
  RequireOpen(db_);
  return sqlite3_get_autocommit(db_) == 0;
}

void Connection::loadMetaData() {
  RequireOpen(db_);
  sqlite3_stmt* statement = nullptr;
  int rc =
      sqlite3_prepare_v2(db_, "select type,name,sql from sqlite_master", -1, &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw SQLException(rc);
  }
  auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  std::vector<DatabaseMetaData::Record> records;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // Name goes before type, though the query selects type first. Each value is copied because
    // SQLite's pointer lasts only until the next step; a null sql, as automatic indexes have,
    // becomes an empty text.
    records.push_back({text(1), text(0), text(2)});
  }
  // Finalized before the result is checked, so the throw leaks no statement; on failure meta_data_
  // keeps its former value.
  sqlite3_finalize(statement);
  if (rc != SQLITE_DONE) throw SQLException(rc);
  meta_data_ = std::make_shared<DatabaseMetaData>(std::move(records));
}
