#pragma once
// The worker that carries out the service side of replication requests and
// of the service calls the table managers run at once: it turns local ids
// into the service's ids, calls the REST client and hands back what the
// service answered by filling the item or an out value.
//
// Failures are exceptions: CServiceException raised here, and the session
// and HTTP exceptions of the client passed through untouched (the request
// template and ProcessRemoteRequest map them). A replicator is used by one
// thread at a time; the manager opens and closes its service connection
// around each request. It holds no state between operations.
//
// It derives from the table managers to read local rows (service ids of
// local loops and frames) and, for a subscription, to create the joined
// loop with its frames and comments.
//
// Frame and image operations swap the service's loop id into a frame item
// only for the call and always put the local one back. Image files travel
// whole: an upload reads the cached file (bounded in size), a download
// lands in a new private temporary file whose path is handed back for the
// caller to move into a cache.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "platform/CString.h"
#include "platform/types.h"
#include "replication/manager/ReplicationTimings.h"
#include "webservice/rest/CSessionAgent.h"

class CCommentItem;
class CFrameItem;
class CInvitation;
class CLoopItem;
class CReplicaManager;
class CSessionPolicy;
class CUserProfile;

class CRemoteReplicator : public CSessionAgent,
                          public CFrameManagerBase,
                          public CLoopManagerBase,
                          public CCommentManagerBase,
                          public IRemoteReplicator {
 public:
  explicit CRemoteReplicator(std::shared_ptr<CSessionPolicy> policy);
  ~CRemoteReplicator() override;

  // Queries by local loop id: 1001 when there is no such loop, 1003 (text
  // 465) when the service does not have it yet.
  void GetLoopTicketEx(DWORD localLoopId, std::string& ticket) override;
  void GetOwnershipTicketEx(DWORD localLoopId, std::string& ticket) override;
  void GetWebLinkEx(DWORD localLoopId, std::string& text, std::string* link) override;
  void GetSubscriberCountEx(DWORD localLoopId, DWORD& count) override;

  // Operations on service ids; a zero id is logged and nothing is sent.
  void RemoveLoopEx(DWORD serverLoopId) override;
  void RemoveLoopSubscriptionEx(DWORD serverLoopId);
  void RemoveFrameEx(DWORD serverLoopId, DWORD serverFrameId);
  void RemoveCommentEx(DWORD serverLoopId, DWORD serverCommentId);
  void RemoveSubscriberEx(DWORD serverLoopId, DWORD serverMemberId);
  // A rejected report is logged and not raised.
  void ReportAbuseEx(DWORD serverLoopId,
                     DWORD serverFrameId,
                     bool adult,
                     bool offensive,
                     bool copyright,
                     bool other,
                     const std::string& message);

  // Operations on items.
  void CreateLoopEx(std::shared_ptr<CLoopItem> loop);
  void UpdateLoopEx(std::shared_ptr<CLoopItem> loop);
  void SendInvitationEx(DWORD localLoopId, std::shared_ptr<CInvitation> invitation);
  // A rejected profile is logged and not raised.
  void SetUserProfileEx(std::shared_ptr<CUserProfile> profile);
  void GetLoopInfoEx(DWORD serverLoopId, CLoopItem& loop);

  // Joins the loop of a ticket and shows it: a loop the client has is set
  // playing ("LoopDisplayed"); a missing one is created and imported. The
  // service's refusals (202, 203) reach the user as "Error"; other failures
  // are raised for the request template.
  void SubscribeLoop(const std::string& ticket);
  // The loop with that service id (decimal text) is shown, or created and
  // imported. A new loop whose import fails is removed again and the
  // service's failure raised as it came (a transport failure or a busy
  // answer is tried again by the request); nothing else is raised.
  void SubscribeLoopById(const std::string& serverLoopId);
  // Replaces the loop's frames and comments (and info) by the service's.
  // 1003 (text 474 own, 467 joined) for a loop the service does not have;
  // the service's failures become CServiceException as ProcessRemoteRequest
  // maps them, and a loop deleted by its starter (1133) is removed locally.
  void ImportLoop(DWORD localLoopId, bool nowPlaying);
  // ImportLoop without the mapping: the service's exceptions as they come.
  void ImportLoopContents(DWORD localLoopId, bool nowPlaying);

  // Frames, images and comments.
  //
  // Sends a new frame with the image file (its cached thumbnail) and fills
  // the item with the service's answer (FRAME_ID among it). A frame whose
  // loop or row is gone locally is not sent; a loop the service does not
  // have fails with 1003 (text 466 own, 467 joined).
  void CreateFrameEx(std::shared_ptr<CFrameItem> frame, const std::string& imagePath);
  // For a creation that may have reached the service before the program
  // ended (its answer lost): a photo of this client's on the service that
  // no local row knows (one with this one's caption first) is taken as this
  // one (the item is filled as from a creation's answer) and true; false
  // when there is none. Raises the service's failures.
  bool AdoptCreatedFrame(std::shared_ptr<CFrameItem> frame);
  // Sends the frame's fields; the row gives FRAME_ID (and its dates and
  // my-frame flag) when the item lacks it. Nothing is sent while the loop or
  // the frame has no service id.
  void UpdateFrameEx(std::shared_ptr<CFrameItem> frame);
  // Uploads the file as the frame's thumbnail (1014, text 469, while the
  // frame has no service id) or full image (nothing sent while the frame
  // has none, or is gone locally).
  void SetThumbnailImageEx(DWORD localLoopId, DWORD localFrameId, const std::string& imagePath);
  void SetFrameImageEx(DWORD localLoopId, DWORD localFrameId, const std::string& imagePath);
  // Counts one view on the service and puts its count into `counter`, then
  // posts "FrameViewed"; nothing happens while either id is not on the
  // service.
  void IncrementViewCount(DWORD localLoopId, DWORD localFrameId, std::shared_ptr<DWORD> counter);
  // Download into a new temporary file whose path is set: 1003 for a loop,
  // 1014 (text 469) for a frame the service does not have, 1092 to 1097
  // (text 471) when the file cannot be made or written.
  void GetThumbnailImageEx(DWORD localLoopId, DWORD localFrameId, CString& path) override;
  void GetFrameImageEx(DWORD localLoopId,
                       DWORD localFrameId,
                       CString& path,
                       std::string& contentType,
                       DWORD& viewCount) override;
  void CreateCommentEx(std::shared_ptr<CCommentItem> comment);
  // The same for a comment: one on the service with this one's photo, text
  // and author that no local row knows.
  bool AdoptCreatedComment(std::shared_ptr<CCommentItem> comment);

  // The whole file, tried five times (the failed opens logged, with a pause
  // between them): 1093 when it cannot be opened, 1094 when it is no
  // regular file or larger than an upload may be, 1095 when it cannot be
  // read.
  static std::vector<BYTE> LoadFile(const std::string& path);
  // Creates or truncates the file (never through a link) and writes the
  // bytes: 1096 when it cannot be made, 1097 when it cannot be written.
  static void SaveFile(const std::string& path, const std::vector<BYTE>& bytes);
  // The pause between two opens of LoadFile; a test replaces the sleep.
  static void SetLoadFileWait(std::function<void(DWORD milliseconds)> wait);

  // The manager asked to poll at once after a subscription; may be null.
  void SetReplicaManager(CReplicaManager* manager) { manager_ = manager; }

  // The client's reads, for the table managers' synchronisation.
  void GetLoopInfo(DWORD serverLoopId, CLoopItem& loop) override;
  void GetFrames(DWORD serverLoopId, CFrameArray& frames) override;
  void GetComments(DWORD serverLoopId, CCommentItemArray& comments) override;

 private:
  // The service's id of a local loop; 1003 (text 465) when it has none.
  DWORD ServerLoopIdOf(DWORD localLoopId);
  // The service's ids of a frame for an image transfer named `operation`:
  // 1003 (texts 466, 467) without a loop id, 1014 (text 469) without a
  // frame id.
  void ImageIds(const char* operation,
                DWORD localLoopId,
                DWORD localFrameId,
                DWORD& serverLoopId,
                DWORD& serverFrameId);
  void SendImage(DWORD localLoopId,
                 DWORD localFrameId,
                 const std::string& imagePath,
                 bool thumbnail);
  // Whether the frame still has a local row.
  bool FrameIsStored(DWORD localLoopId, DWORD localFrameId);
  // Removes from the service a frame just created (or found) there whose
  // local row is gone.
  void RemoveIfGoneLocally(const CFrameItem& frame, DWORD serverLoopId);

  // The local insert of a loop or frame from the service (no request).
  void InsertLoop(const std::shared_ptr<CLoopItem>& loop);
  void InsertFrame(const std::shared_ptr<CFrameItem>& frame);

  CReplicaManager* manager_ = nullptr;
};

// The process-wide session policy, set by the data service when the client
// is registered; null while there is none (offline).
std::shared_ptr<CSessionPolicy> GetSessionPolicy();
void SetSessionPolicy(std::shared_ptr<CSessionPolicy> policy);
