// Joining a loop by ticket and importing a whole loop from the service:
// operations of the remote replicator that run several service calls and
// write the joined loop, its frames and its comments into the client.
#include <boost/lexical_cast.hpp>
#include <ctime>

#include "data/ServiceException.h"
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/SessionExceptions.h"
#include "webservice/StringToULong.h"
#include "webservice/http/CHttpException.h"

namespace {

constexpr UINT kNoPermissionText = 462;
constexpr UINT kLoopGoneText = 463;
constexpr char kDeletedLoopMarker[] = "ERR_RQ_DELETED_LOOP";
constexpr SHORT kOwnLoop = 1;
constexpr SHORT kJoinedLoop = 2;

void ReportRefusal(UINT text) {
  PostNotification(QVEvent::Error, QVBagKey::MesgStr, platform::LoadString(text), "end");
}

}  // namespace

void CRemoteReplicator::SubscribeLoop(const std::string& ticket) {
  bool retried = false;
  try {
    int status = 0;
    const std::string loopId = CSessionAgent::SubscribeLoop(ticket, &status);
    if (!loopId.empty()) {
      SubscribeLoopById(loopId);
      return;
    }
    // The service's 202 (a member the owner removed) arrives as a success
    // that names no loop; asking again would only hide the refusal.
    if (status == 202) {
      ReportRefusal(kNoPermissionText);
      return;
    }
    retried = true;
    CSessionAgent::SubscribeLoop(ticket);
  } catch (const CSessionErrorException& e) {
    if (e.GetStatus() == 201) {
      const std::string& detail = e.GetDetail();
      if (!detail.empty() && (detail[0] == 'L' || detail[0] == 'l')) {
        SubscribeLoopById(detail.substr(1));
      } else {
        GetLogger()->Error("SubscribeLoop: Invalid 201 response, couldn't get loop id");
      }
      return;
    }
    if (retried) return;
    if (e.GetStatus() == 202) {
      ReportRefusal(kNoPermissionText);
      return;
    }
    if (e.GetStatus() == 203) {
      ReportRefusal(kLoopGoneText);
      return;
    }
    throw;
  }
}

void CRemoteReplicator::SubscribeLoopById(const std::string& serverLoopIdText) {
  if (serverLoopIdText.empty()) return;
  DWORD serverLoopId = 0;
  try {
    serverLoopId = StringToULong(serverLoopIdText);
  } catch (const boost::bad_lexical_cast&) {
    GetLogger()->Error("SubscribeLoop: the loop id in the answer is not a number");
    return;
  }
  // Loops made offline have LOOP_ID 0: no service loop is ever one of them.
  if (serverLoopId == 0) {
    GetLogger()->Error("SubscribeLoop: the answer names loop id 0");
    return;
  }

  try {
    DWORD localId = 0;
    GetLocalIdForLoopId(serverLoopId, localId);
    auto loop = std::make_shared<CLoopItem>();
    GetLoopById(localId, loop);
    if (loop->GetLoopId() != 0) SetNowPlaying(localId, 1, false);
    PostNotification(QVEvent::LoopDisplayed, QVBagKey::LoopId, localId, "end");
    return;
  } catch (const CServiceException& e) {
    // Only a loop the lookup does not find is missing; any other failure
    // would create a second row for a loop the client has.
    if (e.GetCode() != ServiceError::kInvalidLoop) {
      e.Log();
      return;
    }
  } catch (const std::exception& e) {
    GetLogger()->Error("SubscribeLoop: the joined loop could not be shown: %s", e.what());
    return;
  }

  try {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetLoopId(serverLoopId);
    loop->SetNowPlaying(false);
    loop->SetLoopType(kJoinedLoop);
    loop->SetModifiedDate(static_cast<LONG>(std::time(nullptr)));
    InsertLoop(loop);
    const DWORD localId = loop->GetLocalId();
    try {
      ImportLoopContents(localId, true);
    } catch (...) {
      // A loop left half imported would stay empty for good: it goes, and
      // the join is tried again or fails as a whole.
      CLoopManagerBase::RemoveLoop(localId);
      throw;
    }
    PostNotification(QVEvent::LoopDisplayed, QVBagKey::LoopId, localId, "end");
    PostNotification(QVEvent::LoopNewlySubscribed, QVBagKey::LoopId, localId, "end");
    if (manager_) manager_->PollNow(CString(serverLoopIdText));
  } catch (const CServiceException& e) {
    GetLogger()->Error("Exception occurred while creating the missing loop");
    e.Log();
  }
}

void CRemoteReplicator::ImportLoop(DWORD localLoopId, bool nowPlaying) {
  try {
    try {
      ImportLoopContents(localLoopId, nowPlaying);
    } catch (const CHttpException& e) {
      throw CServiceException(ServiceError::kTransportFailure,
                              FillResource(ServiceText::kCannotCommunicate,
                                           {std::to_string(e.GetCode()), e.GetOSErrorMessage()}));
    } catch (const CSessionErrorException& e) {
      if (e.GetReason().find(kDeletedLoopMarker) != std::string::npos) {
        throw CServiceException(ServiceError::kLoopDeletedByStarter,
                                ServiceText::kLoopDeletedByStarter);
      }
      throw CServiceException(ServiceError::kServiceError,
                              FillResource(ServiceText::kServerProblem, {e.GetReason()}));
    } catch (const CSessionException& e) {
      throw CServiceException(ServiceError::kNetworkProblem,
                              FillResource(ServiceText::kNetworkProblem, {e.GetMessage()}));
    }
  } catch (const CServiceException& e) {
    e.Log();
    if (e.GetCode() == ServiceError::kLoopDeletedByStarter)
      CLoopManagerBase::RemoveLoop(localLoopId);
    throw;
  }
}

void CRemoteReplicator::ImportLoopContents(DWORD localLoopId, bool nowPlaying) {
  auto stored = std::make_shared<CLoopItem>();
  GetLoopById(localLoopId, stored);
  const DWORD serverLoopId = stored->GetLoopId();
  if (serverLoopId == 0) {
    throw CServiceException(ServiceError::kInvalidLoop, stored->GetLoopType() == kOwnLoop
                                                            ? ServiceText::kLoopNotUploaded
                                                            : ServiceText::kJoinedLoopCorrupted);
  }
  RemoveAllFrames(localLoopId);
  RemoveCommentsForLoop(localLoopId);

  auto info = std::make_shared<CLoopItem>();
  GetLoopInfoEx(serverLoopId, *info);
  info->SetLocalId(localLoopId);
  info->SetNowPlaying(stored->IsNowPlaying());
  info->SetLoopType(stored->GetLoopType());
  info->SetUserCategory(stored->GetUserCategory());
  if (!stored->GetOwnerName().IsEmpty()) info->SetOwnerName(stored->GetOwnerName());
  info->SetModifiedDate(static_cast<LONG>(std::time(nullptr)));
  CLocalReplicator().UpdateLoopRow(info, false);

  CFrameArray frames;
  CSessionAgent::GetFrames(serverLoopId, frames);
  for (int i = 0; i < frames.GetCount(); ++i) {
    const CFrameItem* served = frames.GetAt(i);
    if (!served) continue;
    auto frame = std::make_shared<CFrameItem>(*served);
    frame->SetLoopId(localLoopId);
    InsertFrame(frame);
  }
  if (nowPlaying) SetNowPlaying(localLoopId, 1, false);

  // Comments are extras: whatever stops them leaves the loop as it is.
  try {
    CCommentItemArray comments;
    CSessionAgent::GetComments(serverLoopId, comments);
    for (int i = 0; i < comments.GetCount(); ++i) {
      const CCommentItem* served = comments.GetAt(i);
      if (!served) continue;
      auto comment = std::make_shared<CCommentItem>(*served);
      comment->SetLoopId(localLoopId);
      // A comment on the whole loop names no photo.
      DWORD localFrameId = 0;
      if (served->GetFrameId() != 0)
        GetLocalIdForFrameId(localLoopId, served->GetFrameId(), localFrameId);
      comment->SetFrameId(localFrameId);
      CCommentManagerBase::CreateComment(comment, false);
    }
  } catch (...) {
    GetLogger()->Error("The comments of loop %u were imported only in part", localLoopId);
  }
}

void CRemoteReplicator::InsertLoop(const std::shared_ptr<CLoopItem>& loop) {
  CLoopManagerBase::CreateLoop(loop, false);
  if (loop->GetLocalId() == 0)
    throw CServiceException(ServiceError::kLoopNotAvailable, ServiceText::kLoopNotAvailable);
}

void CRemoteReplicator::InsertFrame(const std::shared_ptr<CFrameItem>& frame) {
  // One photo that cannot be stored does not stop the others; the next
  // synchronisation brings it again.
  if (CFrameManagerBase::CreateFrame(frame) == 0) {
    GetLogger()->Error("The photo %u of loop %u could not be stored", frame->GetFrameId(),
                       frame->GetLoopId());
  }
}
