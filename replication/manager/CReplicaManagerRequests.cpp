// The queuing functions of the request kinds: each builds its request from
// the catalogue and queues it under the kind's key.
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/requests/RequestKeys.h"
#include "replication/requests/RequestKinds.h"

// Single way into the queue for the functions below: each passes the key and request that its
// RequestKinds builder returned, so a rule added here holds for all of them.
void CReplicaManager::QueueRequest(const KeyedRequest& request) {
  // A builder's result may carry no request; it is dropped here without a log line or a return
  // value, so callers of the Add functions cannot tell that nothing was queued.
  if (!request.request) return;
  // The key goes over as a C string, so it would end at an embedded zero character.
  AddRequest(request.key.c_str(), request.request);
}

void CReplicaManager::AddCreateLoopRequest(const CLoopItem& loop) {
  QueueRequest(RequestKinds::CreateLoop(loop));
}

void CReplicaManager::AddUpdateLoopRequest(const CLoopItem& loop) {
  QueueRequest(RequestKinds::UpdateLoop(loop));
}

// Both ids are DWORDs, so swapped arguments would still compile: the local id comes first, here
// and in AddRemoveSubscriptionRequest.
void CReplicaManager::AddRemoveLoopRequest(DWORD localLoopId, DWORD serverLoopId) {
  QueueRequest(RequestKinds::RemoveLoop(localLoopId, serverLoopId));
}

void CReplicaManager::AddRemoveSubscriptionRequest(DWORD localLoopId, DWORD serverLoopId) {
  QueueRequest(RequestKinds::RemoveLoopSubscription(localLoopId, serverLoopId));
}

// The first four texts share one type, and the builder takes them in this same order; a swap would
// go unnoticed by the compiler.
void CReplicaManager::AddSendInvitationRequest(DWORD localLoopId,
                                               const std::string& firstName,
                                               const std::string& lastName,
                                               const std::string& senderAddress,
                                               const std::string& message,
                                               const std::vector<std::string>& recipients) {
  QueueRequest(RequestKinds::SendInvitation(localLoopId, firstName, lastName, senderAddress,
                                            message, recipients));
}

void CReplicaManager::AddSubscribeLoopRequest(const std::string& ticket) {
  QueueRequest(RequestKinds::SubscribeLoop(ticket));
}

// Only the path is handed to the builder; this function neither opens nor checks the thumbnail
// file.
void CReplicaManager::AddCreateFrameRequest(const CFrameItem& frame,
                                            const std::string& thumbnailPath) {
  QueueRequest(RequestKinds::CreateFrame(frame, thumbnailPath));
}

void CReplicaManager::AddUpdateFrameRequest(const CFrameItem& frame) {
  QueueRequest(RequestKinds::UpdateFrame(frame));
}

// One entry point for several image requests: kind goes to the builder unchanged, so a new value
// needs no branch here.
void CReplicaManager::AddFrameImageRequest(EFrameImageRequest kind,
                                           DWORD localLoopId,
                                           DWORD localFrameId,
                                           const std::string& imagePath) {
  QueueRequest(RequestKinds::FrameImage(kind, localLoopId, localFrameId, imagePath));
}

// The count is passed on as given; nothing is added to it here.
void CReplicaManager::AddIncrementViewCountRequest(DWORD localLoopId,
                                                   DWORD localFrameId,
                                                   DWORD viewCount) {
  QueueRequest(RequestKinds::IncrementViewCount(localLoopId, localFrameId, viewCount));
}

void CReplicaManager::AddCreateCommentRequest(const CCommentItem& comment) {
  QueueRequest(RequestKinds::CreateComment(comment));
}

// The local ids go into the key and the server ids into the request. With local loop 3, local item
// 7, server loop 40 and server item 90, a frame's key is made from 3 and 7, while its request is
// given 40 and 90.
void CReplicaManager::AddRemoveItemRequest(ERemoveItemRequest kind,
                                           DWORD localLoopId,
                                           DWORD localItemId,
                                           DWORD serverLoopId,
                                           DWORD serverItemId) {
  // Every kind other than kRemoveFrame is treated as a comment, so a new kind needs its own branch
  // before the last call.
  if (kind == ERemoveItemRequest::kRemoveFrame) {
    QueueRequest(RequestKinds::RemoveFrame(RequestKey::RemoveFrame(localLoopId, localItemId),
                                           serverLoopId, serverItemId));
    return;
  }
  // A comment's key is made from its local id alone; localLoopId plays no part in this branch.
  QueueRequest(RequestKinds::RemoveComment(RequestKey::RemoveComment(localItemId), serverLoopId,
                                           serverItemId));
}

void CReplicaManager::AddSetUserProfileRequest(const CUserProfile& profile) {
  QueueRequest(RequestKinds::SetUserProfile(profile));
}

// Takes server ids only, so a caller holding local ids must translate them first. The four flags
// are adjacent bools and must keep this order.
void CReplicaManager::AddReportAbuseRequest(DWORD serverLoopId,
                                            DWORD serverFrameId,
                                            bool adult,
                                            bool offensive,
                                            bool copyright,
                                            bool other,
                                            const std::string& message) {
  QueueRequest(RequestKinds::ReportAbuse(serverLoopId, serverFrameId, adult, offensive, copyright,
                                         other, message));
}
