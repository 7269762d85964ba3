/*
 * Carries out the loop, subscriber, invitation and profile requests against the service through
 * CSessionAgent, and holds the session policy that the whole process shares. Calls that start from
 * a local loop id first read the service's id from the local tables and throw kInvalidLoop when it
 * is 0. Calls that start from service ids log a 0 and return without sending. Several of them log
 * a CServiceException and raise it again so that the caller still learns of the failure, while a
 * rejected abuse report or profile ends at the log.
 */
#include "replication/workers/CRemoteReplicator.h"

#include <mutex>
#include <utility>

#include "data/ServiceException.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "foundation/log/Logger.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

// Guards g_policy: the getter copies the pointer and the setter swaps it only while holding this
// lock.
std::mutex g_policy_mutex;
std::shared_ptr<CSessionPolicy> g_policy;

}  // namespace

std::shared_ptr<CSessionPolicy> GetSessionPolicy() {
  // The returned pointer is a copy made under the lock, so the caller's policy stays alive even
  // when another thread replaces it right afterwards.
  std::lock_guard<std::mutex> lock(g_policy_mutex);
  return g_policy;
}

void SetSessionPolicy(std::shared_ptr<CSessionPolicy> policy) {
  // Declared before the lock and so destroyed after it. If this was the last reference, the old
  // policy's destructor runs with the mutex already released and can call GetSessionPolicy without
  // a deadlock. Swapping the two declarations would lose that.
  std::shared_ptr<CSessionPolicy> previous;
  std::lock_guard<std::mutex> lock(g_policy_mutex);
  previous = std::exchange(g_policy, std::move(policy));
}

CRemoteReplicator::CRemoteReplicator(std::shared_ptr<CSessionPolicy> policy)
    : CSessionAgent(std::move(policy)) {}

CRemoteReplicator::~CRemoteReplicator() = default;

// The lookup leaves 0 for a loop the service has not got yet, and that becomes an exception here
// so that callers never send a 0. A row with service id 512 returns 512. Whatever the lookup
// itself throws passes through.
DWORD CRemoteReplicator::ServerLoopIdOf(DWORD localLoopId) {
  DWORD serverLoopId = 0;
  GetLoopIdForLocalId(localLoopId, serverLoopId);
  if (serverLoopId == 0) throw CServiceException(ServiceError::kInvalidLoop, ServiceText::kOffline);
  return serverLoopId;
}

void CRemoteReplicator::GetLoopTicketEx(DWORD localLoopId, std::string& ticket) {
  // The id is resolved before the client is called and the result assigned last, so a failure in
  // either step leaves the caller's ticket as it was.
  ticket = CSessionAgent::GetLoopTicket(ServerLoopIdOf(localLoopId));
}

void CRemoteReplicator::GetOwnershipTicketEx(DWORD localLoopId, std::string& ticket) {
  ticket = CSessionAgent::GetOwnershipTicket(ServerLoopIdOf(localLoopId));
}

void CRemoteReplicator::GetWebLinkEx(DWORD localLoopId, std::string& text, std::string* link) {
  CSessionAgent::GetWebLink(ServerLoopIdOf(localLoopId), text, link);
}

void CRemoteReplicator::GetSubscriberCountEx(DWORD localLoopId, DWORD& count) {
  count = CSessionAgent::GetSubscriberCount(ServerLoopIdOf(localLoopId));
}

void CRemoteReplicator::RemoveLoopEx(DWORD serverLoopId) {
  // A loop without a service id has nothing to remove there, so this returns normally and the
  // caller sees no failure.
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveLoopEx: Invalid remote loop id=0");
    return;
  }
  try {
    CSessionAgent::RemoveLoop(serverLoopId);
  } catch (const CForbiddenException&) {
    // A refusal is expected for protected loops, hence the debug level. The exception thrown from
    // this handler is not caught by the one below, so no error line is added for it.
    GetLogger()->Debug(
        "RemoteReplicator::RemoveLoopEx for LoopId %u failed because it is a protected loop",
        serverLoopId);
    throw CServiceException(ServiceError::kLoopProtected, ServiceText::kLoopProtected);
  } catch (const CServiceException&) {
    GetLogger()->Error("RemoteReplicator::RemoveLoopEx for LoopId %u failed", serverLoopId);
    throw;
  }
}

void CRemoteReplicator::RemoveLoopSubscriptionEx(DWORD serverLoopId) {
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveLoopSubscriptionEx: Invalid remote loop id=0");
    return;
  }
  try {
    RemoveLoopSubscription(serverLoopId);
  } catch (const CServiceException&) {
    GetLogger()->Error("RemoteReplicator::RemoveLoopSubscriptionEx for LoopId %u failed",
                       serverLoopId);
    throw;
  }
}

void CRemoteReplicator::RemoveFrameEx(DWORD serverLoopId, DWORD serverFrameId) {
  // The loop id is tested first: with both ids 0 only the loop id is logged.
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveFrameEx: Invalid remote loop id=0");
    return;
  }
  if (serverFrameId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveFrameEx: Invalid remote frame id=0");
    return;
  }
  try {
    CSessionAgent::RemoveFrame(serverLoopId, serverFrameId);
  } catch (const CServiceException&) {
    GetLogger()->Error("CRemoteReplicator::RemoveFrameEx for LoopId %u, FrameId %u failed",
                       serverLoopId, serverFrameId);
    throw;
  }
}

void CRemoteReplicator::RemoveCommentEx(DWORD serverLoopId, DWORD serverCommentId) {
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveCommentEx: Invalid remote loop id=0");
    return;
  }
  if (serverCommentId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveCommentEx: Invalid remote comment id=0");
    return;
  }
  try {
    CSessionAgent::RemoveComment(serverLoopId, serverCommentId);
  } catch (const CServiceException&) {
    GetLogger()->Error("RemoteReplicator::RemoveCommentEx for LoopId %u, CommentId %u failed",
                       serverLoopId, serverCommentId);
    throw;
  }
}

void CRemoteReplicator::RemoveSubscriberEx(DWORD serverLoopId, DWORD serverMemberId) {
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveSubscriberEx: Invalid remote loop id=0");
    return;
  }
  if (serverMemberId == 0) {
    GetLogger()->Error("CRemoteReplicator::RemoveSubscriberEx: Invalid remote member id=0");
    return;
  }
  // There is no handler here, unlike in the other removals: a failure of the client reaches the
  // caller without a log line from this method.
  RemoveSubscriber(serverLoopId, serverMemberId);
}

void CRemoteReplicator::ReportAbuseEx(DWORD serverLoopId,
                                      DWORD serverFrameId,
                                      bool adult,
                                      bool offensive,
                                      bool copyright,
                                      bool other,
                                      const std::string& message) {
  // Only the loop id is checked. A frame id of 0 goes to the client as it is.
  if (serverLoopId == 0) {
    GetLogger()->Error("CRemoteReplicator::ReportAbuseEx: Invalid remote loop id=0");
    return;
  }
  CAbuseReport report;
  report.SetReasons(adult, offensive, copyright, other);
  report.SetMessage(message);
  try {
    ReportAbuse(serverLoopId, serverFrameId, report);
  } catch (const CServiceException& e) {
    // The failure stops here and the caller returns normally. An exception not derived from
    // CServiceException still gets out.
    GetLogger()->Error("CRemoteReplicator::ReportAbuseEx failed");
    e.Log();
  }
}

void CRemoteReplicator::CreateLoopEx(std::shared_ptr<CLoopItem> loop) {
  CSessionAgent::CreateLoop(*loop);
  // The client works on the caller's item, whose id is read back here. An id still 0 is logged and
  // not raised, so a normal return does not prove that the loop has one.
  if (loop->GetLoopId() == 0) {
    GetLogger()->Error("Create Loop Failed to get an ID: Local ID:%u Title:%s", loop->GetLocalId(),
                       loop->GetCaption().GetString());
  }
}

void CRemoteReplicator::UpdateLoopEx(std::shared_ptr<CLoopItem> loop) {
  if (loop->GetLoopId() == 0) {
    // The row is loaded into the item itself, which picks up a service id stored since the item
    // was made. If it is still 0, nothing is sent and no exception is raised.
    GetLoopById(loop->GetLocalId(), loop);
    if (loop->GetLoopId() == 0) {
      GetLogger()->Error("CRemoteReplicator::UpdateLoopEx: Invalid remote loop id: %u",
                         loop->GetLocalId());
      return;
    }
  }
  try {
    UpdateLoopInfo(*loop);
  } catch (const CServiceException&) {
    GetLogger()->Error("RemoteReplicator::UpdateLoopEx for LoopId %u failed", loop->GetLoopId());
    throw;
  }
}

void CRemoteReplicator::SendInvitationEx(DWORD localLoopId,
                                         std::shared_ptr<CInvitation> invitation) {
  auto loop = std::make_shared<CLoopItem>();
  bool readable = true;
  try {
    GetLoopById(localLoopId, loop);
  } catch (const CServiceException&) {
    // A failed lookup is treated like a loop without a service id: both end in kInvalidLoop below,
    // and the lookup's own code is dropped.
    readable = false;
  }
  if (!readable || loop->GetLoopId() == 0) {
    throw CServiceException(ServiceError::kInvalidLoop, loop->GetLoopType() == 1
                                                            ? ServiceText::kOwnLoopCorrupted
                                                            : ServiceText::kJoinedLoopCorrupted);
  }
  try {
    CSessionAgent::SendInvitation(loop->GetLoopId(), *invitation);
  } catch (const CServiceException&) {
    GetLogger()->Error("RemoteReplicator::SendInvitationEx for LoopId %u failed", localLoopId);
    throw;
  }
}

void CRemoteReplicator::SetUserProfileEx(std::shared_ptr<CUserProfile> profile) {
  try {
    SetUserProfile(*profile);
  } catch (const CServiceException& e) {
    GetLogger()->Error("CRemoteReplicator::SetUserProfileEx failed");
    e.Log();
  }
}

void CRemoteReplicator::GetLoopInfoEx(DWORD serverLoopId, CLoopItem& loop) {
  CSessionAgent::GetLoopInfo(serverLoopId, loop);
}

void CRemoteReplicator::GetLoopInfo(DWORD serverLoopId, CLoopItem& loop) {
  // The class name in front is needed: a plain GetLoopInfo would find this override and call
  // itself without end. The same holds for GetFrames and GetComments below.
  CSessionAgent::GetLoopInfo(serverLoopId, loop);
}

void CRemoteReplicator::GetFrames(DWORD serverLoopId, CFrameArray& frames) {
  CSessionAgent::GetFrames(serverLoopId, frames);
}

void CRemoteReplicator::GetComments(DWORD serverLoopId, CCommentItemArray& comments) {
  CSessionAgent::GetComments(serverLoopId, comments);
}
