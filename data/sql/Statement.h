#pragma once
// Runs statement texts directly on a connection (CREATE TABLE, ALTER TABLE,
// PRAGMA, VACUUM, BEGIN/COMMIT). A busy database is waited for silently,
// within the connection's busy policy; every failure throws SQLException.
#include <memory>
#include <string>

#include "data/sql/SQLBusyPolicy.h"

struct sqlite3;
class ResultSet;

class Statement {
 public:
  Statement(sqlite3* db, SQLBusyPolicy busy = {}) : db_(db), busy_(busy) {}

  // Rows changed by the text's last INSERT, UPDATE or DELETE.
  int executeUpdate(const std::string& sql);
  std::shared_ptr<ResultSet> executeQuery(const std::string& sql);

 private:
  sqlite3* db_;
  SQLBusyPolicy busy_;
};
