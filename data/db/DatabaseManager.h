#pragma once
// CDatabaseManager owns Main.db. Open checks the file and its schema,
// creating missing tables and upgrading the frame table to version 3; a file
// that is not a database, or a database that holds another program's tables,
// is refused and left untouched. OpenConnection then opens the one working
// connection (WAL journal, synchronous=NORMAL, so committed rows survive a
// crash of the program) and refuses to when the last Open failed. The log
// is copied back into the database on a thread of its own
// (CWalCheckpointer), so no commit waits for that copy and its flushes.
//
// All SQL of the process runs through that connection under one re-entrant
// lock, handed over in the order it is asked for (CFairLock) and held from
// GetConnection to ReleaseConnection (ScopedConnection does both). A busy
// database is retried within the busy policy, then fails.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "data/db/FairLock.h"
#include "data/sql/SQLBusyPolicy.h"
#include "data/sql/SQLException.h"
#include "platform/types.h"

class CWalCheckpointer;
class Connection;

class CDatabaseManager {
 public:
  // Made on first use. DestroyInstance drops the manager and its connection.
  static CDatabaseManager* Instance();
  static void DestroyInstance();
  ~CDatabaseManager();

  // Checks (and creates or upgrades) the database at `path` with a
  // connection of its own, closed again. False for a null or empty path and
  // after any failure, which GetOpenError then describes.
  bool Open(const char* path);
  // Opens the working connection on the path of the last successful Open and
  // registers it for the calling thread (a second call on that thread keeps
  // the first). Throws SQLException when Open has not succeeded or the file
  // cannot be opened.
  void OpenConnection();
  // Closes and drops the calling thread's connection; a failed close is
  // logged and the connection kept.
  void Close();

  // Takes the lock and returns the working connection; the lock stays held,
  // also when it throws SQLException code 2 because there is no connection.
  std::shared_ptr<Connection> GetConnection();
  void ReleaseConnection();

  // The version row of a table; 1 when it has none or cannot be read.
  ULONG GetTableVersion(Connection& connection, const char* table);
  // Updates or inserts the version row; failures are logged and swallowed.
  void SetTableVersion(Connection& connection, const char* table, ULONG version);

  // Background copies of the log that ran to the end, for tests.
  int CompletedBackgroundCheckpoints();

  // Applies to connections opened from now on.
  void SetBusyPolicy(const SQLBusyPolicy& busy);
  // Why the last Open answered false; code 0 and empty after a success.
  SQLException GetOpenError() const;

 private:
  CDatabaseManager() = default;

  void RefuseForeignDatabase(Connection& connection);
  void CheckSchema(Connection& connection);
  bool UpgradeFrameTable(Connection& connection);
  void CloseLogged(Connection& connection);
  // Hands the checkpoints after the working connection's commits to the
  // checkpointer (a second connection of a thread keeps the first's).
  void CopyLogInBackground(Connection& connection);

  // The log's size in pages at which it is copied back (SQLite's own
  // default), and at which the committing thread copies it itself.
  static constexpr int kCheckpointPages = 1000;
  static constexpr int kInlineCheckpointPages = 8000;

  std::string path_;
  CFairLock lock_;
  // Declared before the connections, whose hooks point at it.
  std::unique_ptr<CWalCheckpointer> checkpointer_;
  std::map<std::thread::id, std::shared_ptr<Connection>> connections_;
  SQLBusyPolicy busy_;
  bool opened_ = false;
  SQLException open_error_{14};  // "Unable to open the database file" until an Open
};

// Holds the database lock and the working connection for one scope. The
// lock is released when the scope ends, on every path, or earlier with
// Release. Throws SQLException (code 2 without a connection), having
// released the lock.
class ScopedConnection {
 public:
  ScopedConnection() : ScopedConnection(*CDatabaseManager::Instance()) {}
  explicit ScopedConnection(CDatabaseManager& manager);
  ~ScopedConnection() { Release(); }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;

  Connection& operator*() const { return *connection_; }
  Connection* operator->() const { return connection_.get(); }
  const std::shared_ptr<Connection>& Get() const { return connection_; }
  void Release();

 private:
  CDatabaseManager& manager_;
  std::shared_ptr<Connection> connection_;
  bool held_ = false;
};
