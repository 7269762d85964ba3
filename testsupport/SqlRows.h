#pragma once
// Plain SQL against a test's own connection to a database file, so tests
// can check the rows the code under test wrote without going through it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace qvtest {

inline void RunSql(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
}

// The rows of a query, each row's columns joined by '|' (NULL as "NULL").
inline std::vector<std::string> SqlRows(sqlite3* db, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  while (statement && sqlite3_step(statement) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(statement);
  return rows;
}

// The first row, or "" when there is none.
inline std::string SqlOne(sqlite3* db, const std::string& sql) {
  auto rows = SqlRows(db, sql);
  return rows.empty() ? "" : rows[0];
}

}  // namespace qvtest
