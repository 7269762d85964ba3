#pragma once
// The rows of one compiled statement, which the ResultSet owns and gives up
// (finalized, or reset into its connection's statement cache) when it is
// destroyed. Construction already steps onto the first row (or the end);
// next() answers true for each row, then false for good. Getters
// take 1-based column numbers: below 1 throws SQLException "Invalid column
// number" (code 0); a column past the last, or a read with no current row,
// gives the NULL value (empty text, 0). Not for use by several threads.
#include <cstdint>
#include <memory>
#include <string>

#include "data/sql/ResultSetMetaData.h"
#include "data/sql/SQLBusyPolicy.h"
#include "platform/types.h"

struct sqlite3_stmt;
class StatementCache;

class ResultSet {
 public:
  // Takes the statement; a null one throws "NULL statement object" (code 0).
  // On failure the statement is finalized before the exception leaves.
  explicit ResultSet(sqlite3_stmt* statement,
                     SQLBusyPolicy busy = {},
                     std::shared_ptr<StatementCache> cache = nullptr);
  ~ResultSet();
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;

  bool next();

  std::string getString(int column) const;
  SHORT getShort(int column) const;
  INT getInt(int column) const;
  // The getter for identifiers, counts and dates (32-bit, bit pattern kept).
  LONG getLong(int column) const;
  USHORT getUnsignedShort(int column) const;
  UINT getUnsignedInt(int column) const;
  ULONG getUnsignedLong(int column) const;
  // True exactly when the stored integer is 1.
  bool getBoolean(int column) const;
  float getFloat(int column) const;
  double getDouble(int column) const;

  // Made when first asked for: most readers know their columns.
  std::shared_ptr<ResultSetMetaData> getMetaData() const;

 private:
  // The 0-based column to read, or -1 when the value is NULL by position.
  int Column(int column) const;
  int ColumnInt(int column) const;

  sqlite3_stmt* statement_;
  SQLBusyPolicy busy_;
  std::shared_ptr<StatementCache> cache_;
  mutable std::shared_ptr<ResultSetMetaData> meta_data_;
  int column_count_ = 0;
  int last_step_ = 0;
  bool first_row_pending_ = false;
};
