/*
 * Keeps comments in QV_TAB_COMMENTS and passes on local changes that have to be replicated. SQL
 * runs through the manager_sql helpers, which take a statement, a function that binds its
 * parameters and, for reads, one that takes the row. Creating and removing a comment share one
 * order: check the queue has room, open a CLocalChange, run the SQL, then queue the request and
 * post the notification, and commit the change last. With replicate false they stop after the SQL.
 * Updates and the bulk deletes neither queue nor notify.
 */
#include "data/managers/CommentManagerBase.h"

#include <exception>
#include <sstream>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/LocalChange.h"
#include "data/managers/LocalIdIndex.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/ManagerStatements.h"
#include "data/model/CCommentItem.h"
#include "data/model/CLoopItem.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/ResultSet.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"

namespace {

// Called before any row is touched, so a full queue refuses the change as a whole. Changes that
// aren't replicated pass whatever the state of the queue.
void RequireQueueRoom(bool replicate) {
  if (replicate && !CanAcceptRequest())
    throw CServiceException(ServiceError::kOfflineQueueFull, ServiceText::kOfflineQueueFull);
}

// Being noreturn, it lets callers use the looked-up value right after their check.
[[noreturn]] void ThrowCommentNotFound() {
  throw CServiceException(ServiceError::kCommentNotFound, ServiceText::kInvalidCommentId);
}

std::string Dump(const CCommentItem& item) {
  std::ostringstream out;
  item.Print(out);
  return out.str();
}

// Runs a count; 0 on a failure other than a database failure.
void RunCount(const char* sql, std::initializer_list<DWORD> ids, ULONG& count) {
  // An empty result becomes 0, so the caller's old count doesn't survive a normal return; if the
  // query throws, it is left untouched.
  count = manager_sql::QueryCount(sql, [&](PreparedStatement& s) {
            manager_sql::BindIds(s, ids);
          }).value_or(0);
}

// The newest row of a "... ORDER BY CREATION_DATE DESC" query into `item`.
void ReadLatest(const char* sql, std::initializer_list<DWORD> ids, CCommentItem& item) {
  (void)manager_sql::ReadFirst(
      sql, [&](PreparedStatement& s) { manager_sql::BindIds(s, ids); },
      [&](ResultSet& row) { CCommentManagerBase::ReadCommentRow(row, item); });
}

// The number of deleted rows is dropped, so deleting where nothing matches passes silently.
void RunDelete(const char* sql, std::initializer_list<DWORD> ids) {
  (void)manager_sql::Execute(sql, [&](PreparedStatement& s) { manager_sql::BindIds(s, ids); });
}

// Fills parameters 1 to 6 in the column order shared by the INSERT and the UPDATE, so a change
// here must be made in both. The local id is left out: the insert obtains it from the database and
// the update binds it as parameter 7.
void BindComment(PreparedStatement& statement, const CCommentItem& item) {
  statement.setUnsignedLong(1, item.GetCommentId());
  statement.setUnsignedLong(2, item.GetLoopId());
  statement.setUnsignedLong(3, item.GetFrameId());
  statement.setString(4, item.GetAuthorName().str());
  statement.setString(5, item.GetCommentText().str());
  statement.setUnsignedLong(6, static_cast<ULONG>(item.GetCreationDate()));
}

}  // namespace

CCommentManagerBase::~CCommentManagerBase() = default;

// Reads by position from SELECT *, so it depends on the column order of the table. LOCAL_ID comes
// first, which puts each field one place later than in BindComment: the comment id is parameter 1
// there and column 2 here.
void CCommentManagerBase::ReadCommentRow(const ResultSet& row, CCommentItem& item) {
  item.SetLocalId(static_cast<DWORD>(row.getLong(1)));
  item.SetCommentId(static_cast<DWORD>(row.getLong(2)));
  item.SetLoopId(static_cast<DWORD>(row.getLong(3)));
  item.SetFrameId(static_cast<DWORD>(row.getLong(4)));
  item.SetAuthorName(row.getString(5));
  item.SetCommentText(row.getString(6));
  item.SetCreationDate(row.getLong(7));
}

void CCommentManagerBase::GetCommentCountForLoop(DWORD loopId, ULONG& count) {
  RunCount("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = ?", {loopId}, count);
}

void CCommentManagerBase::GetCommentCountForFrame(DWORD loopId, DWORD frameId, ULONG& count) {
  RunCount("SELECT COUNT(*) FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND FRAME_ID = ?",
           {loopId, frameId}, count);
}

std::optional<DWORD> CCommentManagerBase::FindLocalIdForCommentId(DWORD loopId, DWORD commentId) {
  // While an index is current it answers alone; a miss in it doesn't fall back to the query.
  if (CLocalIdIndex* index = CLocalIdIndex::Current()) return index->FindComment(loopId, commentId);
  return manager_sql::QueryId(
      "SELECT LOCAL_ID FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND COMMENT_ID = ?",
      {loopId, commentId});
}

// Returns true or throws, never false. On a throw localId keeps its old value.
bool CCommentManagerBase::GetLocalIdForCommentId(DWORD loopId, DWORD commentId, DWORD& localId) {
  const std::optional<DWORD> id = FindLocalIdForCommentId(loopId, commentId);
  if (!id) ThrowCommentNotFound();
  localId = *id;
  return true;
}

// Looks up by the local row id, not by COMMENT_ID. A null item is reported in the same way as a
// missing row.
void CCommentManagerBase::GetCommentById(DWORD localId, const std::shared_ptr<CCommentItem>& item) {
  if (!item) ThrowCommentNotFound();
  const manager_sql::Row read = manager_sql::ReadFirst(
      "SELECT * FROM QV_TAB_COMMENTS WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) { s.setUnsignedLong(1, localId); },
      [&](ResultSet& row) {
        // Resetting here rather than up front leaves the caller's item as it was when there is no
        // row.
        item->Reset();
        ReadCommentRow(row, *item);
      },
      manager_sql::LoggingServiceFailure());
  if (read != manager_sql::Row::kRead) {
    GetLogger()->Error("Failed to get local Comment Item, CommentId: %d",
                       static_cast<int>(localId));
    ThrowCommentNotFound();
  }
}

// Newest first, and just the first row is read. If the frame has no comments the item stays
// unchanged and nothing is reported, so callers must be able to tell an unfilled item themselves.
void CCommentManagerBase::GetLatestCommentForFrame(DWORD loopId,
                                                   DWORD frameId,
                                                   const std::shared_ptr<CCommentItem>& item) {
  if (!item) return;
  ReadLatest(
      "SELECT * FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND FRAME_ID = ? ORDER BY CREATION_DATE "
      "DESC",
      {loopId, frameId}, *item);
}

void CCommentManagerBase::GetLatestCommentForLoop(DWORD loopId,
                                                  const std::shared_ptr<CCommentItem>& item) {
  if (!item) return;
  ReadLatest("SELECT * FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? ORDER BY CREATION_DATE DESC",
             {loopId}, *item);
}

// The caller supplies the connection because the rows are read after this returns. They come
// grouped by frame, newest first within each: with dates 10 and 20 in frame 1 and 15 in frame 2,
// the order is 20, 10, 15. The first row of each group is thus that frame's latest comment.
std::shared_ptr<ResultSet> CCommentManagerBase::QueryCommentsForLoopByFrame(
    const std::shared_ptr<Connection>& connection,
    DWORD loopId) {
  return manager_sql::AsServiceFailure([&] {
    // Thrown inside the wrapped call so that a null connection takes the same path as a failing
    // query.
    if (!connection) throw SQLException(2);
    auto statement = connection->prepareStatement(
        "SELECT * FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? ORDER BY FRAME_ID, CREATION_DATE DESC");
    statement->setUnsignedLong(1, loopId);
    return statement->executeQuery();
  });
}

// The row is matched by local id alone, so COMMENT_ID, the loop and the frame can all be changed.
void CCommentManagerBase::UpdateComment(const std::shared_ptr<CCommentItem>& item) {
  if (!item) return;
  const std::optional<int> changed = manager_sql::Execute(
      "UPDATE QV_TAB_COMMENTS SET COMMENT_ID=?, LOOP_ID=?, FRAME_ID=?, AUTHOR_NAME=?, "
      "COMMENT_TEXT=?, CREATION_DATE=? WHERE LOCAL_ID=?",
      [&](PreparedStatement& s) {
        BindComment(s, *item);
        s.setUnsignedLong(7, item->GetLocalId());
      },
      manager_sql::LoggingServiceFailure());
  if (!changed) return;
  if (*changed <= 0)
    GetLogger()->Error("Failed to update local Comment Item, Object %s", Dump(*item).c_str());
}

void CCommentManagerBase::CreateComment(const std::shared_ptr<CCommentItem>& item, bool replicate) {
  if (!item) return;
  RequireQueueRoom(replicate);
  // Opened before the insert; each early return below leaves it uncommitted.
  CLocalChange change(replicate, item->GetLoopId());
  const std::optional<int> changed = manager_sql::Execute(
      "INSERT INTO QV_TAB_COMMENTS(COMMENT_ID, LOOP_ID, FRAME_ID, AUTHOR_NAME, COMMENT_TEXT, "
      "CREATION_DATE) VALUES(?,?,?,?,?,?)",
      [&](PreparedStatement& s) { BindComment(s, *item); }, manager_sql::LoggingServiceFailure(),
      [&](int changed, Connection& connection) {
        // SQLite keeps the last row id per connection, so it is read on the one that ran the
        // insert.
        if (changed > 0) item->SetLocalId(connection.getLastInsertRowId());
      });
  if (!changed) return;
  if (*changed <= 0) {
    GetLogger()->Error("Failed to create local Comment Item, Object %s", Dump(*item).c_str());
    return;
  }
  if (!replicate) return;
  // Copied only now, once the insert has given the item its local id.
  CCommentItem copy;
  copy.CopyFrom(*item);
  GetReplicationQueue()->AddCreateCommentRequest(copy);
  // The CommentId key carries the local id, not the item's comment id; removal does the same.
  PostNotification(QVEvent::CommentCreated, QVBagKey::LoopId, item->GetLoopId(), QVBagKey::FrameId,
                   item->GetFrameId(), QVBagKey::CommentId, item->GetLocalId(), "end");
  change.Commit();
}

void CCommentManagerBase::RemoveComment(DWORD localId, bool replicate) {
  RequireQueueRoom(replicate);
  auto comment = std::make_shared<CCommentItem>();
  // Read before the delete, because the loop, frame and comment ids are needed once the row is
  // gone. An unknown id throws here, before anything is deleted.
  GetCommentById(localId, comment);
  CLocalChange change(replicate, comment->GetLoopId());
  const std::optional<int> changed = manager_sql::Execute(
      "DELETE FROM QV_TAB_COMMENTS WHERE LOCAL_ID = ?",
      [&](PreparedStatement& s) { s.setUnsignedLong(1, localId); },
      manager_sql::LoggingServiceFailure());
  if (!changed) return;
  if (*changed <= 0) {
    GetLogger()->Error("Failed to delete local Comment Item, CommentId %d",
                       static_cast<int>(localId));
    return;
  }
  if (!replicate) return;
  PostNotification(QVEvent::CommentRemoved, QVBagKey::LoopId, comment->GetLoopId(),
                   QVBagKey::FrameId, comment->GetFrameId(), QVBagKey::CommentId, localId, "end");
  auto loop = std::make_shared<CLoopItem>();
  // The request needs both ids of the loop as well as both of the comment. For comment 7 with
  // COMMENT_ID 90, in a loop stored under 3 whose own loop id is 55, it gets 3, 7, 55 and 90.
  CLoopManagerBase().GetLoopById(comment->GetLoopId(), loop);
  GetReplicationQueue()->AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment,
                                              comment->GetLoopId(), localId, loop->GetLoopId(),
                                              comment->GetCommentId());
  change.Commit();
}

void CCommentManagerBase::RemoveCommentsForFrame(DWORD loopId, DWORD frameId) {
  RunDelete("DELETE FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND FRAME_ID = ?", {loopId, frameId});
}

// Removes the loop's comments in every frame, without loading them first.
void CCommentManagerBase::RemoveCommentsForLoop(DWORD loopId) {
  RunDelete("DELETE FROM QV_TAB_COMMENTS WHERE LOOP_ID = ?", {loopId});
}
