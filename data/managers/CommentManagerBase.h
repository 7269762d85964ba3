#pragma once
// CCommentManagerBase: the comments table QV_TAB_COMMENTS of Main.db. It
// holds no data; any instance serves, and the replication workers derive
// from it. LOOP_ID and FRAME_ID of a row are the local ids of the loop and
// the frame (FRAME_ID 0: a comment on the whole loop).
//
// Every statement is a fixed text with bound parameters and runs under the
// database lock, given back before the operation returns or throws. A
// database failure leaves as a CServiceException with the SQLite code and
// text; a change that touches no row is logged, not thrown.
#include <memory>
#include <optional>

#include "platform/types.h"

class CCommentItem;
class Connection;
class ResultSet;

class CCommentManagerBase {
 public:
  CCommentManagerBase() = default;
  virtual ~CCommentManagerBase();

  // Comments on the loop and on all its frames; 0 on an unexpected failure.
  void GetCommentCountForLoop(DWORD loopId, ULONG& count);
  void GetCommentCountForFrame(DWORD loopId, DWORD frameId, ULONG& count);
  // 1041 (text 278) when the loop has no comment with that COMMENT_ID.
  bool GetLocalIdForCommentId(DWORD loopId, DWORD commentId, DWORD& localId);
  // The same, nullopt when there is none.
  std::optional<DWORD> FindLocalIdForCommentId(DWORD loopId, DWORD commentId);
  // Resets and fills `item`; 1041 (text 278) when there is no such comment.
  void GetCommentById(DWORD localId, const std::shared_ptr<CCommentItem>& item);
  // The newest comment into `item` (not reset first); without comments the
  // item stays as it was.
  void GetLatestCommentForFrame(DWORD loopId,
                                DWORD frameId,
                                const std::shared_ptr<CCommentItem>& item);
  void GetLatestCommentForLoop(DWORD loopId, const std::shared_ptr<CCommentItem>& item);
  // The loop's comments by FRAME_ID, newest first within a frame, on the
  // caller's connection (whose lock the caller holds).
  static std::shared_ptr<ResultSet> QueryCommentsForLoopByFrame(
      const std::shared_ptr<Connection>& connection,
      DWORD loopId);
  // Inserts the comment and sets its LOCAL_ID. With `replicate` it first
  // needs the replication queue to accept a request (else 1110, nothing
  // inserted), then queues the creation and posts "CommentCreated".
  void CreateComment(const std::shared_ptr<CCommentItem>& item, bool replicate);
  // Deletes the comment (1041 when there is none). With `replicate` it first
  // needs the queue to accept a request, then posts "CommentRemoved" and
  // queues the removal on the service.
  void RemoveComment(DWORD localId, bool replicate);
  // Writes every field of `item` into the row of its LOCAL_ID.
  void UpdateComment(const std::shared_ptr<CCommentItem>& item);
  void RemoveCommentsForFrame(DWORD loopId, DWORD frameId);
  void RemoveCommentsForLoop(DWORD loopId);

  static void ReadCommentRow(const ResultSet& row, CCommentItem& item);
};
