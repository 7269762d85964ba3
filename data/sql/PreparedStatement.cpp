/*
 * Binds parameters to a compiled SQLite statement and runs it. statement_ marks ownership: it is
 * set while this object still holds the statement and null once execute() or executeQuery() has
 * taken it. The setters fetch it through Live() and pass SQLite's answer to CheckBind(), so a
 * spent statement and a refused bind both surface as SQLException. Binding therefore has to come
 * before running.
 */
#include "data/sql/PreparedStatement.h"

#include <sqlite3.h>

#include "data/sql/BusyRetry.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"
#include "data/sql/StatementCache.h"
#include "foundation/log/Logger.h"

PreparedStatement::PreparedStatement(sqlite3* db,
                                     sqlite3_stmt* statement,
                                     SQLBusyPolicy busy,
                                     std::shared_ptr<StatementCache> cache)
    : db_(db), statement_(statement), busy_(busy), cache_(std::move(cache)) {}

// A statement still held here was not run, so it may be reused like one that finished. The shared
// pointer keeps the cache object alive even if the connection went first.
PreparedStatement::~PreparedStatement() {
  if (!statement_) return;
  if (cache_)
    cache_->Recycle(statement_);
  else
    sqlite3_finalize(statement_);
}

sqlite3_stmt* PreparedStatement::Live() const {
  // Executed already: SQLite would answer "misuse" for a finalized statement.
  if (!statement_) throw SQLException(SQLITE_MISUSE);
  return statement_;
}

void PreparedStatement::CheckBind(int rc) const {
  if (rc != SQLITE_OK) throw SQLException(rc);
}

void PreparedStatement::setString(int parameter, const char* value) {
  CheckBind(sqlite3_bind_text(Live(), parameter, value, -1, SQLITE_TRANSIENT));
}

void PreparedStatement::setString(int parameter, const std::string& value) {
  CheckBind(sqlite3_bind_text(Live(), parameter, value.c_str(), -1, SQLITE_TRANSIENT));
}

void PreparedStatement::setShort(int parameter, SHORT value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, value));
}

void PreparedStatement::setInt(int parameter, INT value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, value));
}

void PreparedStatement::setLong(int parameter, LONG value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, value));
}

void PreparedStatement::setUnsignedShort(int parameter, USHORT value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, value));
}

void PreparedStatement::setUnsignedInt(int parameter, UINT value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, static_cast<int>(value)));
}

// 3000000000 goes in as 3000000000 - 4294967296 = -1294967296; ResultSet::getUnsignedLong casts it
// back.
void PreparedStatement::setUnsignedLong(int parameter, ULONG value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, static_cast<int>(value)));
}

void PreparedStatement::setFloat(int parameter, float value) {
  CheckBind(sqlite3_bind_double(Live(), parameter, static_cast<double>(value)));
}

void PreparedStatement::setDouble(int parameter, double value) {
  CheckBind(sqlite3_bind_double(Live(), parameter, value));
}

void PreparedStatement::setBoolean(int parameter, bool value) {
  CheckBind(sqlite3_bind_int(Live(), parameter, value ? 1 : 0));
}

int PreparedStatement::execute() {
  sqlite3_stmt* statement = Live();
  int rc = sqlaccess::RetryWhileBusy(busy_, "PreparedStatement::execute SQLITE_BUSY....",
                                     [&] { return sqlite3_step(statement); });
  // Cleared before the outcome is looked at, so neither the destructor nor a second execute() can
  // reach a statement that is about to be recycled or finalized.
  statement_ = nullptr;
  if (rc == SQLITE_DONE) {
    // The count belongs to the connection, so it is read before other work there can replace it.
    int changes = sqlite3_changes(db_);
    if (cache_)
      cache_->Recycle(statement);
    else
      sqlite3_finalize(statement);
    return changes;
  }
  // Retries that ran out (5) end here, and so does SQLITE_ROW (100) from a SELECT.
  GetLogger()->Error("PreparedStatement::execute error, retcode: %d", rc);
  sqlite3_finalize(statement);
  throw SQLException(rc);
}

std::shared_ptr<ResultSet> PreparedStatement::executeQuery() {
  sqlite3_stmt* statement = Live();
  // The ResultSet gives the statement up even when its first step fails; keeping the pointer here
  // would release it twice.
  statement_ = nullptr;
  return std::make_shared<ResultSet>(statement, busy_, cache_);
}
