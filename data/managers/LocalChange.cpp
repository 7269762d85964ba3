/*
 * Opens a write transaction into an optional, whose being empty tells Commit and the destructor
 * that nothing is left to do.
 */
#include "data/managers/LocalChange.h"

#include "data/ServiceException.h"
#include "data/managers/LoopCache.h"
#include "data/managers/ManagerStatements.h"
#include "data/sql/SQLException.h"

CLocalChange::CLocalChange(bool active, DWORD localLoopId) : loop_(localLoopId) {
  if (!active) return;
  manager_sql::AsServiceFailure([&] { transaction_.emplace(); });
}

CLocalChange::~CLocalChange() {
  if (!transaction_) return;
  // Rolled back first, so that a loop read again after the Erase comes from restored rows.
  transaction_.reset();
  if (loop_ != 0) {
    CLoopCache::Erase(loop_);
  } else {
    CLoopCache::Clear();
  }
}

void CLocalChange::Commit() {
  if (!transaction_) return;
  manager_sql::AsServiceFailure([&] { transaction_->Commit(); });
  transaction_.reset();
}
