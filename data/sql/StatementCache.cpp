/*
 * Keeps idle compiled statements in a stack under their SQL text: Recycle() pushes, Take() pops,
 * and idle_count_ is the total over the stacks. mutex_ guards the map, and Find() relies on its
 * caller to hold it. Finalizing is done after the lock is released.
 */
#include "data/sql/StatementCache.h"

#include <sqlite3.h>

StatementCache::Idle::value_type* StatementCache::Find(const char* sql) {
  if (last_ && last_->first == sql) return last_;
  auto it = idle_.find(std::string_view(sql));
  if (it == idle_.end()) return nullptr;
  last_ = &*it;  // map nodes never move or go
  return last_;
}

sqlite3_stmt* StatementCache::Take(const char* sql) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (idle_count_ == 0) return nullptr;
  Idle::value_type* entry = Find(sql);
  if (!entry || entry->second.empty()) return nullptr;
  sqlite3_stmt* statement = entry->second.back();
  entry->second.pop_back();
  --idle_count_;
  return statement;
}

void StatementCache::Recycle(sqlite3_stmt* statement) {
  if (!statement) return;
  // Reset first, so that a statement waiting in the map holds no database lock.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  const char* sql = sqlite3_sql(statement);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!closed_ && sql && idle_count_ < kMaxIdle) {
      Idle::value_type* entry = Find(sql);
      // The 0 makes an empty list. With 256 texts known, a statement with a new text is finalized
      // while known texts are still kept.
      if (!entry && idle_.size() < kMaxTexts) entry = &*idle_.emplace(sql, 0).first;
      if (entry) {
        entry->second.push_back(statement);
        ++idle_count_;
        return;
      }
    }
  }
  sqlite3_finalize(statement);
}

void StatementCache::Clear(bool for_good) {
  std::vector<sqlite3_stmt*> idle;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [sql, statements] : idle_) {
      idle.insert(idle.end(), statements.begin(), statements.end());
      // The emptied entries stay in the map, which keeps last_ valid.
      statements.clear();
    }
    idle_count_ = 0;
    if (for_good) closed_ = true;
  }
  for (sqlite3_stmt* statement : idle)
    sqlite3_finalize(statement);
}
