/*
 * Runs SQL text directly in SQLite, retrying without a log line while the database is busy.
 * executeUpdate() runs the whole text and drops the rows it yields; executeQuery() compiles the
 * first statement in it for a ResultSet.
 */
#include "data/sql/Statement.h"

#include <sqlite3.h>

#include "data/sql/BusyRetry.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"

int Statement::executeUpdate(const std::string& sql) {
  int rc = sqlaccess::RetryWhileBusy(
      busy_, nullptr, [&] { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); });
  if (rc != SQLITE_OK) throw SQLException(rc);
  return sqlite3_changes(db_);
}

std::shared_ptr<ResultSet> Statement::executeQuery(const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlaccess::RetryWhileBusy(busy_, nullptr, [&] {
    return sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
  });
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw SQLException(rc);
  }
  // No cache is passed, so the result finalizes the statement. A text without SQL compiles to
  // null, which ResultSet refuses.
  return std::make_shared<ResultSet>(statement, busy_);
}
