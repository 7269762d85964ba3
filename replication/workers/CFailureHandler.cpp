/*
 * Decides what follows when a replicated change has failed, on the server or in the client; the
 * remote flag selects the wording. Failed removals, subscriptions, frame updates and image changes
 * are reported as an Error event and undo nothing. Updating a loop, inviting to it and commenting
 * on it first go through ApplyDeletedLoopRule, which drops the local loop if the service has
 * deleted it. Failed creations also take the local item back out and post a removal event; for
 * loops and frames the queued requests are dropped first.
 */
#include "replication/workers/CFailureHandler.h"

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "foundation/NotificationNames.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/log/Logger.h"
#include "platform/resources/Resources.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/ReplicationTexts.h"

namespace {

constexpr char kDeletedLoopMarker[] = "ERR_RQ_DELETED_LOOP";
constexpr char kFrameLimitMarker[] = "ERR_RQ_FRAME_LIMIT";

// Resource numbers of sentence parts: a failed loop creation on the server joins 477 and 478, one
// in the client 477 and 479.
constexpr UINT kCreateLoopFailedText = 477;
constexpr UINT kOnTheServerText = 478;
constexpr UINT kInTheClientText = 479;
constexpr UINT kCreatePhotoFailedText = 482;

std::string Compose(const std::string& remote_text,
                    const std::string& local_text,
                    const std::string& reason,
                    bool remote) {
  return (remote ? remote_text : local_text) + reason;
}

// "<first text> <on the server / in the client>" filled with the item's
// caption and the reason.
std::string CreationMessage(UINT first_text,
                            const std::string& caption,
                            const std::string& reason,
                            bool remote) {
  // The parts are joined before filling, so caption and reason can stand in either half; no space
  // is added between them.
  return FillText(platform::LoadString(first_text) +
                      platform::LoadString(remote ? kOnTheServerText : kInTheClientText),
                  {caption, reason});
}

}  // namespace

void CFailureHandler::ReportError(const std::string& text) {
  PostNotification(QVEvent::Error, QVBagKey::MesgStr, text, "end");
}

// Touches no local data in either branch. The marker silences only failures on the server; one in
// the client is reported even if its reason holds the marker.
void CFailureHandler::RemoveLoopFailed(DWORD loopId, const std::string& reason, bool remote) {
  // A loop the service reports deleted is what the removal wanted: the
  // removal of an own loop brought back after a restart always finds it so.
  if (remote && reason.find(kDeletedLoopMarker) != std::string::npos) {
    GetLogger()->Info("The loop %u was already deleted on the server.", loopId);
    return;
  }
  ReportError(Compose("Failed to delete the loop on the server.\r\nReason: ",
                      "Failed to delete the loop in the client.\r\nReason: ", reason, remote));
}

void CFailureHandler::SubscribeLoopFailed(const std::string& ticket,
                                          const std::string& reason,
                                          bool remote) {
  const std::string prefix = remote ? "Server failed to subscribe loop for loop ticket '"
                                    : "Client failed to subscribe loop for loop ticket '";
  ReportError(prefix + ticket + "'.\r\nReason: " + reason);
}

void CFailureHandler::UpdateFrameFailed(std::shared_ptr<CFrameItem> frame,
                                        const std::string& reason,
                                        bool remote) {
  const std::string caption = frame->GetCaption().str();
  ReportError("Failed to update the frame '" + caption +
              (remote ? "' on the server.\r\nReason: " : "' in the client.\r\nReason: ") + reason);
}

void CFailureHandler::SetThumbnailImageFailed(DWORD,
                                              DWORD,
                                              const std::string& reason,
                                              bool remote) {
  ReportError(Compose("Failed to set thumbnail image for frame on the server.\r\nReason: ",
                      "Failed to set thumbnail image for frame in the client.\r\nReason: ", reason,
                      remote));
}

void CFailureHandler::SetFrameImageFailed(DWORD, DWORD, const std::string& reason, bool remote) {
  ReportError(Compose("Failed to set frame image for frame on the server.\r\nReason: ",
                      "Failed to set frame image for frame in the client.\r\nReason: ", reason,
                      remote));
}

void CFailureHandler::RemoveFrameFailed(DWORD, DWORD, const std::string& reason, bool remote) {
  ReportError(Compose("Failed to delete frame on the server.\r\nReason: ",
                      "Failed to delete frame in the client.\r\nReason: ", reason, remote));
}

void CFailureHandler::RemoveCommentFailed(DWORD, DWORD, const std::string& reason, bool remote) {
  ReportError(Compose("Failed to delete comment on the server.\r\nReason: ",
                      "Failed to delete comment in the client.\r\nReason: ", reason, remote));
}

// Has the same parameters as the image handlers and the frame and comment removal handlers above,
// so it can stand in for them where a failure needs no notice.
void CFailureHandler::IgnoreFailure(DWORD, DWORD, const std::string&, bool) {}

// Returns true when the loop was dealt with here, and the caller then reports nothing. The id is
// the local one, since the local copy is removed. RemoveLoop comes before the event, so if it
// throws, the exception reaches the caller and no event is posted.
bool CFailureHandler::ApplyDeletedLoopRule(const std::string& message, DWORD localLoopId) {
  if (message.find(kDeletedLoopMarker) == std::string::npos) return false;
  RemoveLoop(localLoopId);
  PostNotification(QVEvent::RemoveLoopFromPlayer, QVBagKey::MesgStr, message, QVBagKey::LoopId,
                   localLoopId, "end");
  return true;
}

void CFailureHandler::UpdateLoopFailed(std::shared_ptr<CLoopItem> loop,
                                       const std::string& reason,
                                       bool remote) {
  const std::string message =
      "Failed to update the loop '" + loop->GetCaption().str() +
      (remote ? "' on the server.\r\nReason: " : "' in the client.\r\nReason: ") + reason;
  // For loop 5 and a reason holding ERR_RQ_DELETED_LOOP, loop 5 is removed and
  // RemoveLoopFromPlayer posted, with no Error event. With a reason such as "timeout" the Error
  // event is all that happens.
  if (!ApplyDeletedLoopRule(message, loop->GetLocalId())) ReportError(message);
}

void CFailureHandler::SendInvitationFailed(DWORD localLoopId,
                                           const std::string& reason,
                                           bool remote) {
  const std::string message =
      Compose("Server failed to send invitation.\r\nReason: ",
              "Client failed to send invitation.\r\nReason: ", reason, remote);
  if (!ApplyDeletedLoopRule(message, localLoopId)) ReportError(message);
}

void CFailureHandler::CreateCommentFailed(std::shared_ptr<CCommentItem> comment,
                                          const std::string& reason,
                                          bool remote) {
  const std::string message =
      Compose("Failed to create comment on the server.\r\nReason: ",
              "Failed to create comment in the client.\r\nReason: ", reason, remote);
  try {
    // The comment's loop id serves as the local loop id here. Once the whole loop is removed, the
    // single comment needs no undoing, hence the early return.
    if (ApplyDeletedLoopRule(message, comment->GetLoopId())) return;
    // Reported before the undo, so the user still gets the reason if RemoveComment throws.
    ReportError(message);
    RemoveComment(comment->GetLocalId(), false);
    PostNotification(QVEvent::CommentRemoved, QVBagKey::LoopId, comment->GetLoopId(),
                     QVBagKey::FrameId, comment->GetFrameId(), QVBagKey::CommentId,
                     comment->GetLocalId(), "end");
  } catch (const CServiceException&) {
    // The comment is gone already; nothing is left to undo.
  }
}

void CFailureHandler::CreateLoopFailed(std::shared_ptr<CLoopItem> loop,
                                       const std::string& reason,
                                       bool remote) {
  ReportError(CreationMessage(kCreateLoopFailedText, loop->GetCaption().str(), reason, remote));
  const DWORD localId = loop->GetLocalId();
  // Its frame uploads and comments could only fail the same way.
  if (manager_) manager_->DropQueuedRequestsForLoop(localId);
  try {
    auto stored = std::make_shared<CLoopItem>();
    // Read before RemoveLoop, because the event has to say whether the loop was playing. If this
    // lookup throws, neither the removal nor the event follows.
    GetLoopById(localId, stored);
    RemoveLoop(localId);
    PostNotification(QVEvent::LoopRemoved, QVBagKey::LoopId, localId, QVBagKey::IsPlaying,
                     stored->IsNowPlaying(), "end");
  } catch (const CServiceException&) {
    // The loop is gone already; nothing is left to undo.
  }
}

void CFailureHandler::CreateFrameFailed(std::shared_ptr<CFrameItem> frame,
                                        const std::string& reason,
                                        bool remote) {
  const std::string message =
      CreationMessage(kCreatePhotoFailedText, frame->GetCaption().str(), reason, remote);
  if (message.find(kFrameLimitMarker) != std::string::npos) {
    // The frame-limit message is shown once; later ones only remove the frame.
    const std::string path = std::string(GetRegistryRoot()) + "\\Settings\\General";
    RegKey key;
    // A missing value reads as 1, so the first failure writes 0 and shows the text; the next one
    // reads 0 and shows nothing. The 0 stays in the user's registry, and nothing here sets it
    // back. If the key cannot be opened, no text is shown either.
    if (key.Open(HKEY_CURRENT_USER, path.c_str(), KEY_ALL_ACCESS, true) &&
        key.ReadDword("ShowExceedMaxFrameErrMesg", 1) != 0) {
      key.WriteDword("ShowExceedMaxFrameErrMesg", 0);
      ReportError(platform::LoadString(ServiceText::kFrameLimit));
    }
  } else {
    ReportError(message);
  }
  // Runs in the frame-limit case too, and before the removal, so that no queued request is left
  // for a frame that is gone. Without a manager only the local undo takes place.
  if (manager_) manager_->DropQueuedRequestsForFrame(frame->GetLoopId(), frame->GetLocalId());
  try {
    auto stored = std::make_shared<CFrameItem>();
    // The stored frame is not read afterwards; the lookup matters when it throws, which skips the
    // removal and the event.
    GetFrameById(frame->GetLoopId(), frame->GetLocalId(), stored);
    auto loop = std::make_shared<CLoopItem>();
    // The playing flag is kept by the loop, not the frame, so the loop is fetched just for the
    // event.
    GetLoopById(frame->GetLoopId(), loop);
    RemoveFrame(frame->GetLoopId(), frame->GetLocalId(), false);
    PostNotification(QVEvent::FrameRemoved, QVBagKey::LoopId, frame->GetLoopId(),
                     QVBagKey::FrameId, frame->GetLocalId(), QVBagKey::IsPlaying,
                     loop->IsNowPlaying(), "end");
  } catch (const CServiceException&) {
    // The frame is gone already; nothing is left to undo.
  }
}
