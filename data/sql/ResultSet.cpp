/*
 * Walks the rows of a compiled statement and converts the columns of the current one. last_step_,
 * the latest answer of sqlite3_step, steers the rest: next() goes on from SQLITE_ROW alone,
 * Column() yields a position only while there is a row, and the destructor chooses by it between
 * cache and finalize. The constructor makes the first step, and first_row_pending_ lets the first
 * next() report that row without stepping past it.
 */
#include "data/sql/ResultSet.h"

#include <sqlite3.h>

#include <vector>

#include "data/sql/BusyRetry.h"
#include "data/sql/SQLException.h"
#include "data/sql/StatementCache.h"
#include "foundation/log/Logger.h"

ResultSet::ResultSet(sqlite3_stmt* statement,
                     SQLBusyPolicy busy,
                     std::shared_ptr<StatementCache> cache)
    : statement_(statement), busy_(busy), cache_(std::move(cache)) {
  if (!statement_) throw SQLException("NULL statement object");
  last_step_ = sqlaccess::RetryWhileBusy(busy_, "ResultSet::ResultSet: SQLITE_BUSY....",
                                         [&] { return sqlite3_step(statement_); });
  if (last_step_ != SQLITE_ROW && last_step_ != SQLITE_DONE && last_step_ != SQLITE_OK) {
    GetLogger()->Debug("ResultSet::ResultSet, retcode: %d", last_step_);
    int code = last_step_;
    // A constructor that throws gets no destructor call, so the statement has to be released here.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw SQLException(code);
  }
  first_row_pending_ = true;
  // Counted after the step, because a step may recompile the statement when the schema has
  // changed, and SELECT * can then have more columns than before.
  column_count_ = sqlite3_column_count(statement_);
}

std::shared_ptr<ResultSetMetaData> ResultSet::getMetaData() const {
  if (meta_data_) return meta_data_;
  std::vector<ResultSetMetaData::Column> columns;
  columns.reserve(column_count_);
  for (int i = 0; i < column_count_; ++i) {
    const char* name = sqlite3_column_name(statement_, i);
    // SQLite has no declared type for an expression such as COUNT(*) and answers null.
    const char* type = sqlite3_column_decltype(statement_, i);
    columns.push_back({name ? name : "", type ? type : "VARIANT"});
  }
  meta_data_ = std::make_shared<ResultSetMetaData>(std::move(columns));
  return meta_data_;
}

ResultSet::~ResultSet() {
  if (!statement_) return;
  bool clean = last_step_ == SQLITE_ROW || last_step_ == SQLITE_DONE || last_step_ == SQLITE_OK;
  if (cache_ && clean)
    cache_->Recycle(statement_);
  else
    sqlite3_finalize(statement_);
}

bool ResultSet::next() {
  // Stepping again after SQLITE_DONE would make SQLite start the query over. After a failed step,
  // too, later calls answer false.
  if (last_step_ != SQLITE_ROW) return false;
  if (first_row_pending_) {
    first_row_pending_ = false;
    return true;
  }
  last_step_ = sqlaccess::RetryWhileBusy(busy_, "ResultSet::next: SQLITE_BUSY....",
                                         [&] { return sqlite3_step(statement_); });
  if (last_step_ == SQLITE_ROW) return true;
  if (last_step_ == SQLITE_DONE) return false;
  GetLogger()->Debug("ResultSet::next, retcode: %d", last_step_);
  throw SQLException(last_step_);
}

int ResultSet::Column(int column) const {
  // Checked before the row state, so column 0 throws even when there is no current row.
  if (column < 1) throw SQLException("Invalid column number");
  if (last_step_ != SQLITE_ROW || column > column_count_) return -1;
  return column - 1;
}

int ResultSet::ColumnInt(int column) const {
  int index = Column(column);
  return index < 0 ? 0 : sqlite3_column_int(statement_, index);
}

std::string ResultSet::getString(int column) const {
  int index = Column(column);
  if (index < 0) return std::string();
  // The text is fetched before its byte count: the fetch may convert the value, a number for
  // instance, and the count then fits the converted text.
  const unsigned char* text = sqlite3_column_text(statement_, index);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, index)));
}

SHORT ResultSet::getShort(int column) const {
  return static_cast<SHORT>(ColumnInt(column));
}

INT ResultSet::getInt(int column) const {
  return ColumnInt(column);
}

LONG ResultSet::getLong(int column) const {
  return ColumnInt(column);
}

USHORT ResultSet::getUnsignedShort(int column) const {
  return static_cast<USHORT>(ColumnInt(column));
}

UINT ResultSet::getUnsignedInt(int column) const {
  return static_cast<UINT>(ColumnInt(column));
}

// A stored -1294967296 comes back as 3000000000, undoing the cast in
// PreparedStatement::setUnsignedLong.
ULONG ResultSet::getUnsignedLong(int column) const {
  return static_cast<ULONG>(ColumnInt(column));
}

bool ResultSet::getBoolean(int column) const {
  return ColumnInt(column) == 1;
}

float ResultSet::getFloat(int column) const {
  return static_cast<float>(getDouble(column));
}

double ResultSet::getDouble(int column) const {
  int index = Column(column);
  return index < 0 ? 0.0 : sqlite3_column_double(statement_, index);
}
