#include "data/db/WriteTransaction.h"

#include <utility>

#include "data/sql/Connection.h"
#include "data/sql/Statement.h"
#include "foundation/log/Logger.h"

namespace {

thread_local CWriteTransaction* t_current = nullptr;

void Execute(Connection& connection, const char* sql) {
  connection.createStatement()->executeUpdate(sql);
}

}  // namespace

CWriteTransaction::CWriteTransaction() : outer_(t_current) {
  // A transaction begun by other code on this connection is joined the same
  // way as one of ours.
  savepoint_ = outer_ != nullptr || connection_->inTransaction();
  // IMMEDIATE: the write lock is taken now, so that no other process can
  // make this transaction's first write fail half-way.
  Execute(*connection_, savepoint_ ? "SAVEPOINT qv_write" : "BEGIN IMMEDIATE");
  t_current = this;
}

CWriteTransaction::~CWriteTransaction() {
  if (done_) return;
  EndScope();
  try {
    if (savepoint_) {
      Execute(*connection_, "ROLLBACK TO qv_write");
      Execute(*connection_, "RELEASE qv_write");
    } else if (connection_->inTransaction()) {
      Execute(*connection_, "ROLLBACK");
    }
  } catch (const SQLException& e) {
    GetLogger()->Error("A write transaction could not be rolled back, SQLException details:");
    e.log();
  }
}

void CWriteTransaction::Commit() {
  Execute(*connection_, savepoint_ ? "RELEASE qv_write" : "COMMIT");
  done_ = true;
  EndScope();
  std::vector<std::function<void()>> actions = std::move(after_commit_);
  after_commit_.clear();
  for (auto& action : actions)
    RunAfterCommit(std::move(action));
  connection_.Release();
}

void CWriteTransaction::EndScope() {
  if (t_current == this) t_current = outer_;
}

bool CWriteTransaction::IsOpen() {
  return t_current != nullptr;
}

void CWriteTransaction::RunAfterCommit(std::function<void()> action) {
  if (t_current) {
    t_current->after_commit_.push_back(std::move(action));
    return;
  }
  action();
}
