/*
 * Runs passive WAL checkpoints on a worker thread that sleeps until Request sets a flag. The flags
 * and the counter are shared under one mutex, which is released during the copy so that Request
 * stays quick.
 */
#include "data/db/WalCheckpointer.h"

#include <sqlite3.h>

#include "foundation/log/Logger.h"
#include "foundation/log/thread_ex.h"

CWalCheckpointer::CWalCheckpointer(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    GetLogger()->Warning("The database log is copied back by the writers themselves.");
    // SQLite usually hands out a handle even when opening fails, and it must be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return;
  }
  // The copy flushes the log before it and the database after it, as the
  // working connection's own checkpoints would.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  db_ = db;
  // Started last, because Run uses db_ without a check.
  thread_ = std::make_shared<thread_ex>([this] { Run(); });
}

CWalCheckpointer::~CWalCheckpointer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined before the close, since Run may still be using db_.
  if (thread_) thread_->Join();
  if (db_) sqlite3_close_v2(db_);
}

bool CWalCheckpointer::Request() {
  if (!db_) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests made before the thread wakes merge into one copy.
    if (requested_) return true;
    requested_ = true;
  }
  wake_.notify_one();
  return true;
}

int CWalCheckpointer::CompletedCheckpoints() {
  std::lock_guard<std::mutex> lock(mutex_);
  return completed_;
}

void CWalCheckpointer::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || requested_; });
    if (stopping_) return;
    // Cleared before the copy, so a request arriving during it causes another round.
    requested_ = false;
    lock.unlock();
    int logged = 0;
    int copied = 0;
    const int rc =
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
    // Busy: another checkpoint runs; the next request tries again.
    if (rc != SQLITE_OK && rc != SQLITE_BUSY) {
      GetLogger()->Warning("Copying the database log back failed: %d %s", rc, sqlite3_errstr(rc));
    }
    lock.lock();
    if (rc == SQLITE_OK) ++completed_;
  }
}
