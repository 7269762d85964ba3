#pragma once
// CDataServer is the one door through which the windows, worker threads and
// automation objects reach the local database, the image caches, the ad
// client and the web service. It is a process-wide singleton made on first
// use; Initialize starts the data service (folders, logger, ad client,
// profile, Main.db, image caches, client registration), StartReplication
// starts the replication manager, and Shutdown takes everything down again
// in order (the queued requests go to the stash).
//
// Every operation answers true or false (CreateFrame tells a photo left out
// at the loop's limit apart as well). A failure stores a last error (code
// and text) for the calling thread, which that thread reads with
// GetLastError; success never clears it, and one thread's failure never
// shows up as another thread's error.
//
// Locks: the facade lock (recursive) is held during client registration and
// around every creation, start and close of the replication manager, and is
// taken before the manager's queue mutex. The data operations take no
// facade lock.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"
#include "replication/manager/ReplicationTimings.h"

class CAdManager;
class CDataServerAdSource;
class CCommentItem;
class CCommentItemArray;
class CContactArray;
class CContactItem;
class CFrameArray;
class CFrameItem;
class CLoopArray;
class CImageCache;
class CLoopItem;
class CReplicaManager;
class CServiceException;
class CSessionPolicy;
class CUserProfile;

// A window that edits a loop answers whether that loop may be synchronized
// with the service now.
class ISyncFilter {
 public:
  virtual ~ISyncFilter() = default;
  virtual bool AllowSync(DWORD localLoopId) = 0;
};

// The last failure of a facade operation.
struct CDataServerError {
  int code = 0;
  CString text;
};

class CDataServer {
 public:
  static constexpr const char* kDefaultVersion = "1.0.6";
  // The installation cookie and the web addresses it is stored for.
  static constexpr const char* kInstalledCookieName = "qvplayer_installed";
  static constexpr const char* kInstalledCookieUrls[] = {"http://www.quorvale.com/",
                                                         "http://www.quorvale.net/"};

  static CDataServer* Instance();
  // Runs Shutdown, deletes the singleton and forgets it.
  static void DestroyInstance();

  bool Initialize(bool offline);
  bool Connect(DWORD& connectionId);
  bool Disconnect(DWORD connectionId, bool skip);
  void StartReplication();
  void StartNotifications();
  void StopReplication();
  void Shutdown();

  void SetLastError(int code, const CString& message);
  void SetLastErrorId(int code, UINT stringId);
  void ClearLastError();
  CDataServerError GetLastError() const;

  CString GetDataFolder() const;
  // Bytes written by the current logger.
  uint64_t GetLogFileSize() const;
  // Starts the log over: a new server.log with a new configuration block,
  // when the running logger stops (it copies the old one aside).
  void ResetLogFile();
  bool GetZoomCacheSize(DWORD& bytes);
  bool ClearZoomCache();
  bool ReloadSettings();
  void PollNotificationsNow();
  void AddSyncFilter(ISyncFilter* filter);
  void RemoveSyncFilter(ISyncFilter* filter);
  // Asks every filter in registration order; false at the first refusal.
  bool AllowSync(DWORD localLoopId);
  // Brings one loop in step with the service (its values, frames and
  // comments), or, for a loop that was a draft, only its set of frames;
  // false when a filter refuses or the synchronisation fails (the last
  // error tells why). Runs on the calling thread.
  bool SynchronizeLoop(DWORD localLoopId, bool throttle);
  bool SyncDraftLoop(DWORD localLoopId);
  // Fills both names and returns the full one.
  CString GetOsName(CString& fullName, CString& shortName) const;
  // "<tag>&cp=W&cv=<version>&os=<short OS name>".
  CString GetClientUrlParams() const;
  // Fills the profile from "UserProfile"; its opaque info is the client
  // parameters.
  bool GetUserProfile(std::shared_ptr<CUserProfile> profile);

  // Ads, for the ad image thread. A CServiceException (1063 when no usable
  // cached ad of the kind exists, or before the start) becomes the last
  // error and false; GetAdImage and GetPartnerAdImage also answer false,
  // without a last error, to any other failure. Calls are serialised: the
  // ad client serves one at a time.
  bool GetAdImage(const char* kind,
                  int adSize,
                  int loopId,
                  int pageId,
                  const char* keyword,
                  CString& caption,
                  CString& clickUrl,
                  CString& imagePath);
  bool GetCachedAdImage(const char* kind, CString& caption, CString& clickUrl, CString& imagePath);
  // The newest cached partner ad, else a new one from the ad server.
  bool GetPartnerAdImage(int adSize,
                         int loopId,
                         int pageId,
                         const char* keyword,
                         CString& caption,
                         CString& clickUrl,
                         CString& imagePath);
  // Tells the ad server, with the current profile, that the user followed
  // a placement's print offer (CAdManager::SetPrintClick says what is sent);
  // false with the last error when the click was not taken.
  bool SetPrintClick(int adSize, int loopId, int pageId, const char* keyword);

  // Reads of one record by its local ids into the caller's item; false (and
  // the last error) when there is no such record.
  bool GetLoopById(DWORD localId, std::shared_ptr<CLoopItem> loop);
  bool GetFrameById(DWORD loopId, DWORD localFrameId, std::shared_ptr<CFrameItem> frame);
  bool GetCommentById(DWORD localId, std::shared_ptr<CCommentItem> comment);

  // Loops. Changes made with `replicate` are checked against the
  // replication queue first (1110 when it cannot take a request), announced
  // and queued for the service; without it only the local copy changes.
  bool CreateLoop(std::shared_ptr<CLoopItem> loop, bool replicate);
  bool UpdateLoop(std::shared_ptr<CLoopItem> loop, bool replicate);
  // An own loop is deleted on the service first (a refusal keeps it); a
  // loop that does not exist is left alone and counts as success.
  bool RemoveLoop(DWORD localId, bool replicate);
  bool SetNowPlaying(DWORD localId, LONG playing);
  bool SetCategory(DWORD localId, const char* category);
  bool PlayAllLoops();
  bool HideAllLoops();
  bool GetLoopCount(ULONG& count);
  bool GetLoopCountByType(SHORT loopType, ULONG& count);
  bool GetLoopCountByCategory(const char* category, ULONG& count);
  bool GetNowPlayingCount(ULONG& count);
  bool CountNowPlayingLoops(ULONG& count);
  // Questions the service answers at once, on the calling thread.
  bool GetLoopTicket(DWORD localId, CString& ticket);
  bool GetOwnershipTicket(DWORD localId, CString& ticket);
  bool GetLoopWebLink(DWORD localId, CString& text, CString& link);
  // Never fails: 0 when the service cannot tell.
  bool GetSubscriberCount(DWORD localId, DWORD& count);
  bool GetLoopIdForLocalId(DWORD localId, DWORD& loopId);
  bool GetLocalIdForLoopId(DWORD loopId, DWORD& localId);
  bool SetModifiedDate(DWORD localId);
  // Queues joining the loop of the ticket; 1005 while the profile has no
  // e-mail address.
  bool SubscribeLoop(const char* ticket);
  // Loop lists, in creation order unless named otherwise; the loops come
  // from the loop cache when cached there and are cached otherwise.
  bool GetAllLoops(CLoopArray& loops);
  bool GetLoopsByTypeOrShareable(CLoopArray& loops);
  bool GetLoopsByType(SHORT loopType, CLoopArray& loops);
  bool GetLoopsByCategory(const char* category, CLoopArray& loops);
  bool GetNowPlayingLoops(CLoopArray& loops);
  // At most 20, the most recently changed first.
  bool GetNowPlayingLoopsByModified(CLoopArray& loops);
  bool GetCategories(std::vector<CString>& categories);

  // Frames and their images, addressed by (local loop id, local frame id).
  // A new photo: row, cached images and, with `replicate`, its creation and
  // image upload queued. At the loop's frame limit the first refusal of an
  // import fails with 1006 (text 484); later ones add nothing and answer
  // kSkipped, without a last error, so an import can count them.
  enum class CreateFrameResult { kFailed, kCreated, kSkipped };
  [[nodiscard]] CreateFrameResult CreateFrame(std::shared_ptr<CFrameItem> frame,
                                              const char* thumbnailPath,
                                              const char* zoomPath,
                                              bool replicate);
  // The row alone; false (no last error) when it could not be inserted.
  bool CreateLocalFrame(std::shared_ptr<CFrameItem> frame);
  bool UpdateFrame(std::shared_ptr<CFrameItem> frame, bool replicate);
  bool RemoveFrame(DWORD loopId, DWORD localFrameId, bool replicate);
  bool RemoveAllFrames(DWORD loopId);
  // Served from the loop cache once a loop's frames were read in full.
  bool GetAllFramesForLoop(DWORD loopId, CFrameArray& frames);
  // False (no last error) when the loop has no frame rows.
  bool GetFramesForLoop(DWORD loopId, DWORD maxCount, CFrameArray& frames);
  // Brings every frame's zoom image into the zoom cache; answers the frame
  // read's result.
  bool PrefetchLoopImages(DWORD loopId);
  bool GetThumbnailImage(DWORD loopId, DWORD localFrameId, CString& path);
  bool GetFrameImage(DWORD loopId,
                     DWORD localFrameId,
                     bool incrementViewCount,
                     CString& path,
                     DWORD& viewCount);
  bool GetURLFrameImage(DWORD loopId, DWORD localFrameId, const char* url, CString& path);
  bool SetThumbnailImage(DWORD loopId, DWORD localFrameId, const char* imagePath);
  // Turns the frame's picture (its zoom image, from its URL when it has
  // one) by `angle` degrees into its new thumbnail, stored and queued like
  // any new thumbnail; the thumbnail's width into `width`. False without a
  // frame, when its picture cannot be had or turned, or the store fails.
  bool RotateFrameThumbnail(const CFrameItem* frame, SHORT angle, int* width);
  bool SetZoomImage(DWORD loopId, DWORD localFrameId, const char* imagePath);
  bool IncrementViewCount(DWORD loopId, DWORD localFrameId, LONG& count);
  bool GetViewCount(DWORD loopId, DWORD localFrameId, LONG& count);
  bool SetViewCount(DWORD loopId, DWORD localFrameId, LONG count);
  bool GetFrameCount(DWORD loopId, ULONG& count);
  bool GetFrameIdForLocalId(DWORD loopId, DWORD localFrameId, DWORD& frameId);
  bool GetLocalIdForFrameId(DWORD loopId, DWORD frameId, DWORD& localFrameId);

  // Comments; LOOP_ID and FRAME_ID are local ids (frame 0: the loop).
  bool CreateComment(std::shared_ptr<CCommentItem> comment, bool replicate);
  bool UpdateComment(std::shared_ptr<CCommentItem> comment);
  bool RemoveComment(DWORD localId, bool replicate);
  bool RemoveCommentsForFrame(DWORD loopId, DWORD frameId);
  bool RemoveCommentsForLoop(DWORD loopId);
  bool GetCommentCount(DWORD loopId, DWORD frameId, ULONG& count);
  bool GetLoopCommentCount(DWORD loopId, ULONG& count);
  bool GetLocalIdForCommentId(DWORD loopId, DWORD commentId, DWORD& localId);
  // Newest first.
  bool GetCommentsForFrame(DWORD loopId,
                           DWORD frameId,
                           std::shared_ptr<CCommentItemArray> comments);
  bool GetCommentsForLoop(DWORD loopId, std::shared_ptr<CCommentItemArray> comments);
  // By frame, newest first within a frame.
  bool GetComments(DWORD loopId, CCommentItemArray& comments);

  // The address book; it lives only in Main.db.
  bool AddContact(CContactItem& contact);
  bool UpdateContact(const CContactItem& contact);
  bool RemoveContact(DWORD localId);
  bool GetContacts(CContactArray& contacts);

  // Replaces the current profile, writes it to "UserProfile" and queues it
  // for the service (offline too: it waits in the queue).
  bool SetUserProfile(std::shared_ptr<CUserProfile> profile);
  // Queued for the service; nothing for an empty recipient list.
  bool SendInvitation(DWORD loopId,
                      const char* firstName,
                      const char* lastName,
                      const char* senderAddress,
                      const char* message,
                      const std::vector<CString>& recipients);
  // frameId 0 reports the whole loop.
  bool ReportAbuse(DWORD loopId,
                   DWORD localFrameId,
                   bool adult,
                   bool offensive,
                   bool copyright,
                   bool other,
                   const char* message);

  // Publishes an event with an empty bag through the notification center
  // only (the message list's own "NewMessage").
  static bool PostEmptyNotification(const char* eventName);

  // Runs one data operation under the last-error convention: a
  // CServiceException becomes this thread's last error and false.
  bool RunOperation(const std::function<void()>& operation);
  // The same for operations that run SQL themselves: an SQLException is
  // logged and becomes the last error; any other failure gives false and
  // leaves the last error alone.
  bool RunSqlOperation(const std::function<void()>& operation);

  bool IsOffline() const { return offline_; }
  CString GetVersion() const;
  std::shared_ptr<CUserProfile> GetProfile() const;
  std::shared_ptr<CReplicaManager> GetReplicaManager() const;
  CAdManager* GetAdManager() const { return ad_manager_.get(); }
  std::recursive_mutex& GetLock() { return lock_; }

  // The waits of the replication engine made from now on (StartReplication,
  // the remote requests of Initialize).
  void SetReplicationTimings(const ReplicationTimings& timings);
  // Shows the registration failure; the application installs its message
  // box, the default logs the text.
  void SetMessageBoxHandler(std::function<void(const CString& title, const CString& text)> handler);

 private:
  CDataServer();
  ~CDataServer();
  CDataServer(const CDataServer&) = delete;
  CDataServer& operator=(const CDataServer&) = delete;

  void StartLogger();
  // An unreadable settings hive: logged where the log usually is, and the
  // last error (and the message box) tell the user.
  void ReportUnreadableSettings(LONG status, const std::filesystem::path& file);
  // Copies server.log aside when the session that wrote it did not stop
  // cleanly, before a new session starts the file over; whether it did not.
  bool KeepUncleanLog();
  bool RegisterClient();
  bool InitializeFolders();
  bool OpenImageCaches();
  void SetInstalledCookies();
  void RecordError(const CServiceException& e);
  // Offers the ad operations to the ad image thread, and takes them back
  // (waiting for a fetch in progress) at shutdown.
  void InstallAdImageSource();
  void RemoveAdImageSource();

  mutable std::recursive_mutex lock_;
  mutable std::mutex state_mutex_;  // profile, version, connections, filters
  std::shared_ptr<CUserProfile> profile_;
  std::mutex ad_mutex_;  // held around every use of the ad client
  std::unique_ptr<CAdManager> ad_manager_;
  std::shared_ptr<CDataServerAdSource> ad_source_;
  std::string database_path_;
  std::string ad_cache_folder_;
  std::string version_;
  std::string data_folder_;
  std::string log_file_path_;
  DWORD next_connection_id_ = 0;
  std::set<DWORD> connections_;
  void* crash_handler_ = nullptr;
  std::vector<ISyncFilter*> sync_filters_;

  bool offline_ = false;
  bool initialized_ = false;
  bool shut_down_ = false;
  // Tells this instance's last errors from an earlier instance's.
  uint64_t generation_ = 0;
  std::shared_ptr<CReplicaManager> replica_manager_;
  std::shared_ptr<CImageCache> thumbnail_cache_;
  std::shared_ptr<CImageCache> zoom_cache_;
  ReplicationTimings timings_;
  std::function<void(const CString&, const CString&)> message_box_;
};
