#pragma once
// The REST client of the web service: one connected HTTP service and the
// shared session policy. Each member performs one signed request on a
// resource of the service and turns the answer into records; the service
// must be open (OpenService) and is used by one thread at a time (each
// worker owns its agent). Every request goes over TLS whatever endpoint the
// service was opened on (see CSessionPolicy.h).
//
// Failures: the session exceptions mapped from the answer's status (and 666
// for an answer that cannot be read), and CHttpException from the transport.
// A member that fails leaves the records it was given unchanged, except
// CreateLoop, CreateFrame and CreateComment, whose reader may have reset the
// fields the answer must supply; GetNotifications leaves the caller's list
// and ETag unchanged. Calling a member with no open service throws
// CSessionException 666 instead of touching a missing service.
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

class CAbuseReport;
class CCommentItem;
class CCommentItemArray;
class CFrameArray;
class CFrameItem;
class CHttpServiceConfig;
class CInvitation;
class CLoopItem;
class CNotificationItem;
class CSessionPolicy;
class CUserProfile;
class IHttpService;

using CNotificationList = std::vector<std::shared_ptr<CNotificationItem>>;

// A notification answer read into `items` (replaced only on success): one
// item per notification, or per changed object for the kinds whose data is
// a list. Throws CSessionException 666 when the text is no array of
// notifications, or when one cannot be read unless `skip_unreadable` (then
// it is logged and left out).
void ReadNotificationList(const std::string& text,
                          CNotificationList& items,
                          bool skip_unreadable = false);

class CSessionAgent {
 public:
  explicit CSessionAgent(std::shared_ptr<CSessionPolicy> policy);
  // Releases the service, then the policy.
  virtual ~CSessionAgent();
  CSessionAgent(const CSessionAgent&) = delete;
  CSessionAgent& operator=(const CSessionAgent&) = delete;

  // Holds a service connected to the secure endpoint, or to the plain one
  // (the session's chosen server), dropping the one held before. Throws
  // CHttpException when it cannot be opened.
  void OpenService(bool secure);
  void CloseService();
  bool IsServiceOpen() const { return service_ != nullptr; }

  // Resource paths; every number in unsigned decimal.
  static std::string client_path(DWORD client_id);
  static std::string loop_path(DWORD client_id, DWORD loop_id);
  static std::string frame_path(DWORD client_id, DWORD loop_id, DWORD frame_id);
  static std::string comment_path(DWORD client_id, DWORD loop_id, DWORD comment_id);
  static std::string subscriber_path(DWORD client_id, DWORD loop_id, DWORD member_id);
  static std::string subscription_path(DWORD client_id, DWORD loop_id);

  // Loops. Ids are the service's.
  void CreateLoop(CLoopItem& loop);
  void UpdateLoopInfo(const CLoopItem& loop);
  void GetLoopInfo(DWORD loop_id, CLoopItem& loop);
  void RemoveLoop(DWORD loop_id);

  // Frames. The frame record's LOOP_ID holds the service's loop id.
  void GetFrames(DWORD loop_id, CFrameArray& frames);
  void CreateFrame(CFrameItem& frame, const void* jpeg, DWORD length);
  void UpdateFrame(const CFrameItem& frame);
  void RemoveFrame(DWORD loop_id, DWORD frame_id);
  void PutFrameImage(DWORD loop_id, DWORD frame_id, const void* bytes, DWORD length);
  void PutThumbnailImage(DWORD loop_id, DWORD frame_id, const void* bytes, DWORD length);
  void GetFrameImage(DWORD loop_id,
                     DWORD frame_id,
                     std::vector<BYTE>& image,
                     std::string* content_type = nullptr,
                     DWORD* view_count = nullptr);
  void GetThumbnailImage(DWORD loop_id, DWORD frame_id, std::vector<BYTE>& image);
  // Counts one view of the photo on the service; returns the view count.
  DWORD IncrementViewCount(DWORD loop_id, DWORD frame_id);

  // Comments.
  void GetComments(DWORD loop_id, CCommentItemArray& comments);
  void CreateComment(CCommentItem& comment);
  void RemoveComment(DWORD loop_id, DWORD comment_id);

  // Members, subscriptions, tickets and links.
  void RemoveSubscriber(DWORD loop_id, DWORD member_id);
  DWORD GetSubscriberCount(DWORD loop_id);
  // The joined loop's id as the service's X-QV-LID text; empty when the
  // answer names none. `status`, when given, receives the answer's status
  // (a 202 is a success that names no loop).
  std::string SubscribeLoop(const std::string& ticket, int* status = nullptr);
  void RemoveLoopSubscription(DWORD loop_id);
  std::string GetLoopTicket(DWORD loop_id);
  std::string GetOwnershipTicket(DWORD loop_id);
  // The answer's body text and, when asked, its X-QV-Link-URI.
  void GetWebLink(DWORD loop_id, std::string& body, std::string* link = nullptr);

  // Profile, abuse reports and invitations.
  void SetUserProfile(const CUserProfile& profile);
  void ReportAbuse(DWORD loop_id, DWORD frame_id, const CAbuseReport& report);
  void SendInvitation(DWORD loop_id, const CInvitation& invitation);

  // Polls the client's notifications with the previous ETag (X-QV-VERSION)
  // and the focus text (X-QV-Focus). On success the caller's list is
  // replaced and `etag` takes the answer's ETag when the ETag rule accepts
  // it; `previous_etag` and `etag` may be the same text. A notification
  // that cannot be read fails the whole list, unless `skip_unreadable`:
  // then it is logged and left out, and the rest of the list stands.
  void GetNotifications(const std::string& focus,
                        const std::string& previous_etag,
                        CNotificationList& items,
                        std::string& etag,
                        bool skip_unreadable = false);

 protected:
  CSessionPolicy& Policy() const { return *policy_; }
  // The open service; throws CSessionException 666 when none is open.
  IHttpService& Service() const;

 private:
  std::shared_ptr<CSessionPolicy> policy_;
  // The settings the service was opened from; it must outlive the service.
  std::unique_ptr<CHttpServiceConfig> endpoint_;
  std::shared_ptr<IHttpService> service_;
};
