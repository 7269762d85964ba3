#pragma once
// One SQLite connection. open() also reads the schema records (getMetaData).
// Every failure throws SQLException with the SQLite result code; a busy
// database is waited for within the connection's busy policy, which the
// statements made from it inherit. The connection takes no lock: its owner
// serialises all use, and it must outlive the statements and results made
// from it. Destruction closes a handle that is still open and never fails;
// a close refused because statements are still alive is finished by SQLite
// when the last of them goes.
#include <functional>
#include <memory>
#include <string>

#include "data/sql/SQLBusyPolicy.h"
#include "platform/types.h"

struct sqlite3;
class DatabaseMetaData;
class PreparedStatement;
class ResultSet;
class Statement;
class StatementCache;

class Connection {
 public:
  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void open(const char* path);
  void open(const std::string& path) { open(path.c_str()); }
  void close();
  bool isOpen() const { return db_ != nullptr; }

  std::shared_ptr<Statement> createStatement();
  std::shared_ptr<PreparedStatement> prepareStatement(const char* sql);
  std::shared_ptr<PreparedStatement> prepareStatement(const std::string& sql) {
    return prepareStatement(sql.c_str());
  }
  ULONG getLastInsertRowId() const;
  // Whether a transaction is open (BEGIN or SAVEPOINT without its end).
  bool inTransaction() const;

  std::shared_ptr<DatabaseMetaData> getMetaData() const { return meta_data_; }
  // Reads "select type,name,sql from sqlite_master" again.
  void loadMetaData();

  // Called after every commit in WAL mode with the pages the log holds;
  // it replaces SQLite's own checkpoint after a commit. An empty hook
  // brings that back.
  void setWalHook(std::function<void(int pages)> hook);
  // Copies what it can of the log into the database without waiting for
  // readers or writers; false when that failed. Safe inside the WAL hook.
  bool checkpointPassive();

  void setBusyPolicy(const SQLBusyPolicy& busy) { busy_ = busy; }
  const SQLBusyPolicy& getBusyPolicy() const { return busy_; }

 private:
  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
  std::shared_ptr<DatabaseMetaData> meta_data_;
  SQLBusyPolicy busy_;
  std::unique_ptr<std::function<void(int)>> wal_hook_;
};
