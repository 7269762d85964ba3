/*
 * Answers service-id lookups from maps held per loop and goes to the database only on a miss, for
 * rows above the highest local id read. A thread-local pointer names the current index;
 * constructors and scopes save the previous one and their destructors put it back, so they must
 * end in reverse order.
 */
#include "data/managers/LocalIdIndex.h"

#include <algorithm>

#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "data/sql/SQLException.h"

namespace {

thread_local CLocalIdIndex* t_current = nullptr;

}  // namespace

// `outer_` can test `current_` because that member is declared, and so initialized, before it. An
// idle index leaves the thread's pointer alone.
CLocalIdIndex::CLocalIdIndex(Start start)
    : current_(start == Start::kCurrent), outer_(current_ ? t_current : nullptr) {
  if (current_) t_current = this;
}

CLocalIdIndex::~CLocalIdIndex() {
  if (current_) t_current = outer_;
}

CLocalIdIndex::Scope::Scope(CLocalIdIndex& index) : outer_(t_current) {
  t_current = &index;
}

CLocalIdIndex::Scope::~Scope() {
  t_current = outer_;
}

void CLocalIdIndex::ForgetIfChangedElsewhere() {
  long long version = 0;
  try {
    ScopedConnection connection;
    auto result = connection->prepareStatement("PRAGMA data_version")->executeQuery();
    if (result->next()) version = result->getLong(1);
  } catch (const SQLException& e) {
    // The stored version goes too, so the next successful call is treated like a first one.
    Forget();
    data_version_.reset();
    ThrowServiceException(e);
  }
  // An empty optional equals no number, so the first call always forgets.
  if (data_version_ != version) Forget();
  data_version_ = version;
}

CLocalIdIndex* CLocalIdIndex::Current() {
  return t_current;
}

std::optional<DWORD> CLocalIdIndex::FindFrame(DWORD localLoopId, DWORD frameId) {
  return Find(frames_,
              "SELECT FRAME_ID, LOCAL_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND LOCAL_ID > ? "
              "ORDER BY LOCAL_ID",
              localLoopId, frameId);
}

std::optional<DWORD> CLocalIdIndex::FindComment(DWORD localLoopId, DWORD commentId) {
  return Find(comments_,
              "SELECT COMMENT_ID, LOCAL_ID FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND "
              "LOCAL_ID > ? ORDER BY LOCAL_ID",
              localLoopId, commentId);
}

void CLocalIdIndex::Forget() {
  frames_.clear();
  comments_.clear();
}

std::optional<DWORD> CLocalIdIndex::Find(std::map<DWORD, Rows>& tables,
                                         const char* sql,
                                         DWORD localLoopId,
                                         DWORD id) {
  // Creates an empty entry for a loop not asked about before; its `seen` of 0 makes the query read
  // every row with a positive local id.
  Rows& rows = tables[localLoopId];
  if (const auto found = rows.ids.find(id); found != rows.ids.end()) return found->second;
  // Not among the rows read so far: read the newer ones.
  try {
    ScopedConnection connection;
    auto statement = connection->prepareStatement(sql);
    statement->setUnsignedLong(1, localLoopId);
    statement->setUnsignedLong(2, rows.seen);
    auto result = statement->executeQuery();
    while (result->next()) {
      const ULONG local = result->getUnsignedLong(2);
      // The first row of an id is the one a lookup of the table finds.
      rows.ids.emplace(result->getUnsignedLong(1), local);
      // With rows (50, 3) and (50, 8), id 50 keeps local id 3 while `seen` becomes 8, so the next
      // miss reads from 9 on.
      rows.seen = std::max(rows.seen, local);
    }
  } catch (const SQLException& e) {
    // Drops the loop's partly read rows; a later lookup starts over.
    tables.erase(localLoopId);
    ThrowServiceException(e);
  }
  const auto found = rows.ids.find(id);
  if (found == rows.ids.end()) return std::nullopt;
  return found->second;
}
