// The remote replicator's comment upload.
#include "data/ServiceException.h"
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/log/Logger.h"
#include "replication/workers/CRemoteReplicator.h"

namespace {

// 1003 with the text for an own loop or a joined one.
[[noreturn]] void ThrowLoopNotOnService(const CLoopItem& loop) {
  throw CServiceException(ServiceError::kInvalidLoop, loop.GetLoopType() == 1
                                                          ? ServiceText::kOwnLoopCorrupted
                                                          : ServiceText::kJoinedLoopCorrupted);
}

}  // namespace

// Compares photo, text and author, and takes the first match in the service's order that no local
// row holds. If the service has comments 40 and 41 with the same text and 40 already has a local
// row, 41 is taken. Only the item is changed here; storing the id is left to the caller.
bool CRemoteReplicator::AdoptCreatedComment(std::shared_ptr<CCommentItem> comment) {
  if (!comment) return false;
  const DWORD localLoopId = comment->GetLoopId();
  DWORD serverLoopId = 0;
  GetLoopIdForLocalId(localLoopId, serverLoopId);
  if (serverLoopId == 0) return false;
  // Stays 0 for a comment on the whole loop, which then matches only candidates whose frame id is
  // 0 too.
  DWORD serverFrameId = 0;
  if (comment->GetFrameId() != 0) {
    GetFrameIdForLocalId(localLoopId, comment->GetFrameId(), serverFrameId);
    if (serverFrameId == 0) return false;
  }
  CCommentItemArray served;
  CSessionAgent::GetComments(serverLoopId, served);
  for (int i = 0; i < served.GetCount(); ++i) {
    const CCommentItem* candidate = served.GetAt(i);
    if (!candidate || candidate->GetFrameId() != serverFrameId ||
        candidate->GetCommentText() != comment->GetCommentText() ||
        candidate->GetAuthorName() != comment->GetAuthorName()) {
      continue;
    }
    DWORD known = 0;
    bool held = false;
    try {
      held = GetLocalIdForCommentId(localLoopId, candidate->GetCommentId(), known);
    } catch (const CServiceException&) {
      held = false;  // no local comment has that id
    }
    // The same author may have written the same text twice; without this test two local comments
    // would end up with one service id.
    if (held) continue;
    GetLogger()->Info("Comment %u of loop %u was created before the program ended: it is %u",
                      comment->GetLocalId(), localLoopId, candidate->GetCommentId());
    comment->SetCommentId(candidate->GetCommentId());
    comment->SetCreationDate(candidate->GetCreationDate());
    return true;
  }
  return false;
}

void CRemoteReplicator::CreateCommentEx(std::shared_ptr<CCommentItem> comment) {
  const DWORD localLoopId = comment->GetLoopId();
  const DWORD localFrameId = comment->GetFrameId();
  try {
    auto loop = std::make_shared<CLoopItem>();
    try {
      GetLoopById(localLoopId, loop);
    } catch (const CServiceException& e) {
      // The loop was removed locally, so there is nothing left to upload and the request ends
      // without an error. Other codes are raised.
      if (e.GetCode() == ServiceError::kLoopNotAvailable) return;
      throw;
    }
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error(
          "CRemoteReplicator::CreateCommentEx: Invalid Remote LoopId, Local Loop Id: %u",
          localLoopId);
      ThrowLoopNotOnService(*loop);
    }
    // A comment on the whole loop has no photo to look up.
    DWORD serverFrameId = 0;
    if (localFrameId != 0) {
      GetFrameIdForLocalId(localLoopId, localFrameId, serverFrameId);
      if (serverFrameId == 0) {
        GetLogger()->Error(
            "CRemoteReplicator::CreateCommentEx: Invalid Remote FrameId, Local Frame Id: %u, "
            "Remote Frame Id: %u",
            localFrameId, serverFrameId);
        throw CServiceException(ServiceError::kInvalidRemoteFrame, ServiceText::kRefreshLoop);
      }
    }
    // The item carries the service's ids only during the call. With local loop 3 and service loop
    // 512 it goes out as 512 and is 3 again afterwards, so code that uses the item later still
    // finds its local rows.
    comment->SetLoopId(loop->GetLoopId());
    comment->SetFrameId(serverFrameId);
    try {
      CSessionAgent::CreateComment(*comment);
    } catch (...) {
      // Catches every type, not only CServiceException, because the client also raises session and
      // HTTP exceptions and the item must get its local ids back in those cases too.
      comment->SetLoopId(localLoopId);
      comment->SetFrameId(localFrameId);
      throw;
    }
    comment->SetLoopId(localLoopId);
    comment->SetFrameId(localFrameId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::CreateCommentEx for LoopId %u, CommentId %u failed",
                       localLoopId, comment->GetLocalId());
    throw;
  }
}
