#pragma once
// CDataServer is the one door through which the windows, worker threads and
// automation objects reach the local database, the image caches, the ad
// client and the web service. It is a process-wide singleton made on first
// use; Initialize starts the data service (folders, logger, ad client,
// profile, Main.db, image caches, client registration), StartReplication
// starts the replication manager, and Shutdown takes everything down again
// in order (the queued requests go to the stash).
//
// Every operation answers true or false. A failure stores a last error (code
// and text) for the calling thread, which that thread reads with
// GetLastError; success never clears it, and one thread's failure never
// shows up as another thread's error.
//
// Locks: the facade lock (recursive) is held during client registration and
// around every creation, start and close of the replication manager, and is
// taken before the manager's queue mutex. The data operations take no
// facade lock.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"
#include "replication/ReplicationTimings.h"

class CAdManager;
class CDataServerAdSource;
class CCommentItem;
class CFrameItem;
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

  // Reads of one record by its local ids into the caller's item; false (and
  // the last error) when there is no such record.
  bool GetLoopById(DWORD localId, std::shared_ptr<CLoopItem> loop);
  bool GetFrameById(DWORD loopId, DWORD localFrameId, std::shared_ptr<CFrameItem> frame);
  bool GetCommentById(DWORD localId, std::shared_ptr<CCommentItem> comment);

  // Publishes an event with an empty bag through the notification center
  // only (the message list's own "NewMessage").
  static bool PostEmptyNotification(const char* eventName);

  // Runs one data operation under the last-error convention: a
  // CServiceException becomes this thread's last error and false.
  bool RunOperation(const std::function<void()>& operation);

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
