#pragma once
// One write transaction on the calling thread's working connection, holding
// the database lock from construction until the object ends. A transaction
// opened while another is open on the same thread becomes a savepoint of it,
// so that an operation that writes in one transaction may call another that
// does too; only the outermost commit makes anything durable.
//
// Work that must follow the commit (RunAfterCommit) waits for the outermost
// commit and runs there, with the lock still held; a rollback drops it. This
// is how a change and the stored request that carries it to the service
// become durable together, and the request is queued only once both are.
//
// What it does not do: it does not retry a busy database beyond the
// connection's busy policy; failures throw SQLException.
#include <functional>
#include <vector>

#include "data/db/DatabaseManager.h"

class CWriteTransaction {
 public:
  CWriteTransaction();
  // Rolls back unless committed; failures of the rollback are logged.
  ~CWriteTransaction();
  CWriteTransaction(const CWriteTransaction&) = delete;
  CWriteTransaction& operator=(const CWriteTransaction&) = delete;

  // Commits, or releases the savepoint into the enclosing transaction, then
  // gives the lock back. Throws SQLException; the destructor then rolls back.
  void Commit();

  // Runs `action` now when the calling thread has no write transaction open,
  // otherwise once the outermost one commits.
  static void RunAfterCommit(std::function<void()> action);
  // Whether the calling thread has a write transaction open.
  static bool IsOpen();

 private:
  void EndScope();

  ScopedConnection connection_;
  CWriteTransaction* outer_;
  bool savepoint_ = false;
  bool done_ = false;
  std::vector<std::function<void()>> after_commit_;
};
