#pragma once
// One compiled statement with "?" parameters bound by number from 1.
// execute() runs it to its end and is done with it; executeQuery() hands it
// to the ResultSet it returns. A statement that was neither is given up when
// the PreparedStatement goes, so none is left behind to keep the connection
// from closing. Statements given up after a clean run go back to their
// connection's cache of compiled statements, reset and with no parameters.
// Every failure throws SQLException; a failed bind leaves the statement as it
// was. Not for use by several threads.
#include <memory>
#include <string>

#include "data/sql/SQLBusyPolicy.h"
#include "platform/types.h"

struct sqlite3;
struct sqlite3_stmt;
class ResultSet;
class StatementCache;

class PreparedStatement {
 public:
  PreparedStatement(sqlite3* db,
                    sqlite3_stmt* statement,
                    SQLBusyPolicy busy = {},
                    std::shared_ptr<StatementCache> cache = nullptr);
  ~PreparedStatement();
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;

  // Texts are copied by SQLite; a null text binds NULL.
  void setString(int parameter, const char* value);
  void setString(int parameter, const std::string& value);
  void setShort(int parameter, SHORT value);
  void setInt(int parameter, INT value);
  void setLong(int parameter, LONG value);
  void setUnsignedShort(int parameter, USHORT value);
  void setUnsignedInt(int parameter, UINT value);
  // The setter for identifiers and dates: the 32-bit pattern is stored as a
  // signed integer, so values above 2147483647 read back negative.
  void setUnsignedLong(int parameter, ULONG value);
  void setFloat(int parameter, float value);
  void setDouble(int parameter, double value);
  void setBoolean(int parameter, bool value);

  // Rows changed. A statement that yields a row fails with code 100; the
  // statement is finalized whatever the outcome.
  int execute();
  std::shared_ptr<ResultSet> executeQuery();

 private:
  sqlite3_stmt* Live() const;
  void CheckBind(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* statement_;
  SQLBusyPolicy busy_;
  std::shared_ptr<StatementCache> cache_;
};
