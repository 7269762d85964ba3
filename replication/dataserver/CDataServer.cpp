/*
 * Brings the data service up and down for the process through one lazily made instance, and keeps
 * the state its callers share. Initialize builds in a fixed order: settings, log, database, image
 * caches, client registration. StartReplication then needs the session policy that registration
 * left behind, and Shutdown takes things apart with the sources of work first. lock_ serialises
 * registration and the starting and stopping of replication, while state_mutex_ covers short reads
 * and writes of shared members. Failures come back as false, and many also leave a code and text
 * for the calling thread to fetch with GetLastError.
 */
#include "replication/dataserver/CDataServer.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/db/DatabaseManager.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopCache.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CFrameItem.h"
#include "data/model/CUserProfile.h"
#include "data/sql/SQLException.h"
#include "foundation/AppFolders.h"
#include "foundation/FolderHelpers.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyBag.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "foundation/ThumbnailCache.h"
#include "foundation/log/FileLogger.h"
#include "foundation/log/Logger.h"
#include "foundation/log/thread_ex.h"
#include "platform/crash/CrashHandler.h"
#include "platform/folders/KnownFolders.h"
#include "platform/folders/ShellFolders.h"
#include "platform/inet/Internet.h"
#include "platform/inet/InternetErrors.h"
#include "platform/inet/UrlDownload.h"
#include "platform/resources/Resources.h"
#include "platform/system/OsName.h"
#include "replication/workers/CLocalReplicator.h"
#include "replication/messages/CMessageList.h"
#include "replication/workers/CRemoteReplicator.h"
#include "replication/workers/CRemoteRequestProcessor.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/ReplicationTexts.h"
#include "webservice/CAdManager.h"
#include "webservice/CUrlDownloader.h"
#include "webservice/SessionExceptions.h"
#include "webservice/http/CHttpException.h"
#include "webservice/session/CSessionPolicy.h"
#include "webservice/session/SecretKeyValue.h"

namespace {

constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer";
constexpr UINT kRegistrationFailedText = 486;
// The service's TLS port; the session reaches every server on it.
constexpr DWORD kDefaultSitePort = 443;
// In megabytes. CacheLimit turns 50 into 52428800 bytes.
constexpr DWORD kDefaultCacheSizeMb = 50;
constexpr DWORD kDefaultNewTimeInterval = 172800;  // two days
// The installation cookie lives this long (its specified expiry has passed).
constexpr time_t kInstalledCookieLifetime = time_t{5} * 365 * 24 * 60 * 60;

const std::string kStars52(52, '*');
const std::string kEquals52(52, '=');
const std::string kStars77(77, '*');

// Guards the pointer below, not the work of the instance it points to.
std::mutex g_instance_mutex;
CDataServer* g_instance = nullptr;
// Counts the instances made. The first gets 1, so a ThreadError still at its default generation 0
// matches no instance.
std::atomic<uint64_t> g_generations{0};

// The last error of one thread, stamped with the instance that recorded it. An instance cannot
// reach the copies other threads hold, so the stamp is what keeps its errors from being reported
// by a later instance.
struct ThreadError {
  uint64_t generation = 0;
  int code = 0;
  CString text;
};
thread_local ThreadError t_last_error;

// The subkey must begin with a backslash, because it is joined to the root as it stands.
std::string UserKey(const char* subkey) {
  return std::string(GetRegistryRoot()) + subkey;
}

// The new-photo interval in use: the user's setting, two days without one.
void ReadNewTimeInterval() {
  RegKey general;
  DWORD seconds = kDefaultNewTimeInterval;
  if (general.Open(HKEY_CURRENT_USER, UserKey("\\Settings\\General").c_str(), KEY_READ))
    seconds = general.ReadDword("NewTimeInterval", kDefaultNewTimeInterval);
  CFrameItem::SetNewTimeInterval(seconds);
}

// A photo's image link is fetched by the URL downloader, which follows an
// image host's redirect page once. It speaks plain HTTP only: a secure link
// goes through the platform's downloader, with its certificate checks.
bool DownloadLinkedImage(const char* url, const char* path) {
  // Bounded and cancelled as the service's own requests are.
  platform::UrlDownloadOptions options;
  // Without a session policy, as when offline, the options keep their defaults.
  if (std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy())
    options = policy->CopyEndpoint().DownloadOptions();
  // Eight characters cover the whole scheme prefix, compared without regard to case. A null link
  // fails the test and goes on to the URL downloader.
  if (url && strncasecmp(url, "https://", 8) == 0) {
    ::SetLastError(ERROR_SUCCESS);
    if (SUCCEEDED(platform::DownloadUrlToFile(url, path ? path : "", options))) return true;
    // The thread's error was cleared before the call, so a success code here means the failed
    // download set none. Callers that read the error would otherwise take the failure for a
    // success.
    if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_INTERNET_CANNOT_CONNECT);
    return false;
  }
  return CUrlDownloader::DownloadToFile(url, path, true, options);
}

// "CacheSize" megabytes as a byte limit, kept within 32 bits.
DWORD CacheLimit(DWORD megabytes) {
  // Widened before the shift: 4096 megabytes are 4294967296 bytes, which would wrap to 0 in 32
  // bits but is cut to 4294967295 here.
  const uint64_t bytes = uint64_t{megabytes} << 20;
  return static_cast<DWORD>(std::min<uint64_t>(bytes, std::numeric_limits<DWORD>::max()));
}

// Installed by the constructor with a null context, which it ignores. The answer is the same for
// every call.
bool LetCrashReportProceed(void*) {
  return true;
}

}  // namespace

// The instance is built while the mutex is held, so two first callers get the same object. The
// constructor must therefore not call Instance() itself, since the mutex is not recursive.
CDataServer* CDataServer::Instance() {
  std::lock_guard<std::mutex> lock(g_instance_mutex);
  if (!g_instance) g_instance = new CDataServer();
  return g_instance;
}

// The pointer is swapped out under the lock, so of two callers at once just one shuts down and
// deletes the instance. Shutdown runs after the lock is released, and from the swap on a call to
// Instance() builds a new object.
void CDataServer::DestroyInstance() {
  CDataServer* instance = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    instance = std::exchange(g_instance, nullptr);
  }
  if (!instance) return;
  instance->Shutdown();
  delete instance;
}

// Connection ids start from the clock's seconds, so the ids of an earlier run are unlikely to come
// round again. The crash handler goes in here, before Initialize, so that a crash during the start
// is covered too.
CDataServer::CDataServer()
    : next_connection_id_(static_cast<DWORD>(std::time(nullptr))), generation_(++g_generations) {
  SetInstalledCookies();

  RegKey machine;
  CString reportUrl;
  if (machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS)) {
    reportUrl = machine.ReadString("CrashReportUrl", "");
  }
  const CString dataFolder = GetAppDataFolder();
  // On a first start the data folder may not be known yet, and the path stays empty. Initialize
  // names the crash report folder once it has made it.
  const std::string logs = dataFolder.IsEmpty() ? std::string() : dataFolder.str() + "/Logs";
  crash_handler_ = InstallCrashHandler(reportUrl, &LetCrashReportProceed, nullptr, logs.c_str());
}

CDataServer::~CDataServer() = default;

void CDataServer::SetInstalledCookies() {
  const time_t expires = std::time(nullptr) + kInstalledCookieLifetime;
  std::tm utc{};
  // Broken down in UTC, because the text made from it ends in GMT.
  gmtime_r(&expires, &utc);
  char date[64];
  std::strftime(date, sizeof(date), "%a, %d-%b-%Y %H:%M:%S GMT", &utc);
  for (const char* url : kInstalledCookieUrls) {
    std::string host = url;
    host = host.substr(host.find("://") + 3);
    host = host.substr(0, host.find('/'));
    if (host.rfind("www.", 0) == 0) host = host.substr(4);
    const std::string data = "true; domain=." + host + "; path=/; expires=" + date;
    InternetSetCookie(url, kInstalledCookieName, data.c_str());
  }
}

// A call after a successful one returns true at once and ignores its argument. The order matters:
// the settings root gives the data folder, the folder holds the log, the log takes the messages of
// later steps, and the database must be open before rows without images are removed. After a
// failure initialized_ stays false, so another call runs the sequence from the start.
bool CDataServer::Initialize(bool offline) {
  if (initialized_) return true;
  offline_ = offline;
  SetDataServiceOffline(offline);

  // A first start finds no settings yet; the data folder is known only once
  // the settings root exists.
  HKEY root = nullptr;
  const LSTATUS settings = RegCreateKeyEx(HKEY_CURRENT_USER, GetRegistryRoot(), 0, nullptr, 0,
                                          KEY_ALL_ACCESS, nullptr, &root, nullptr);
  if (settings != ERROR_SUCCESS) {
    ReportUnreadableSettings(settings, platform::ConfigHome() / "quorvale" / "user-registry.db");
    return false;
  }
  // Opening or creating the key was the whole test. Later readers open it for themselves.
  RegCloseKey(root);
  // The installation's settings: a missing key is told later, where they
  // are needed; a hive that cannot be read ends the start here.
  HKEY machine = nullptr;
  const LSTATUS installed =
      RegOpenKeyEx(HKEY_LOCAL_MACHINE, GetRegistryRoot(), 0, KEY_READ, &machine);
  if (installed == ERROR_SUCCESS) {
    RegCloseKey(machine);
  } else if (installed != ERROR_FILE_NOT_FOUND) {
    ReportUnreadableSettings(installed, platform::MachineDir() / "machine-registry.db");
    return false;
  }
  const CString appData = GetAppDataFolder();
  if (appData.IsEmpty()) return false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Kept with its trailing slash, so paths are made by appending a name, as in data_folder_ +
    // "DB".
    data_folder_ = appData.str() + "/";
  }
  const std::string logs = data_folder_ + "Logs";
  if (!CreateFolderPath(logs.c_str())) return false;
  platform::SetCrashReportFolder(logs);

  log_file_path_ = logs + "/server.log";
  // Must come before StartLogger: the check reads the log the last session left, and the new
  // logger takes over that file. The answer is used further down, once the database and the caches
  // are open.
  const bool uncleanStop = KeepUncleanLog();
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Stands until StartLogger finds the installed version.
    version_ = kDefaultVersion;
  }
  StartLogger();
  GetLogger()->Info("Server Initializing...");

  {
    std::lock_guard<std::mutex> ads(ad_mutex_);
    ad_manager_ = std::make_unique<CAdManager>();
  }
  InstallAdImageSource();
  // Filled before it is published under the lock, so GetProfile does not hand out a half-read
  // profile. This has to follow StartLogger, since the URL parameters stored in the profile carry
  // the version read there.
  auto profile = std::make_shared<CUserProfile>();
  GetUserProfile(profile);
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    profile_ = profile;
  }

  const std::string dbFolder = data_folder_ + "DB";
  if (!CreateFolderPath(dbFolder.c_str())) {
    GetLogger()->Error("Couldn't create DB Folder at [%s]", dbFolder.c_str());
    return false;
  }
  database_path_ = dbFolder + "/Main.db";
  // A new database numbers its photos from 1 again: images cached for the
  // old one would show under the new ids.
  std::error_code missing;
  // Asked before Open, which may create the file and so hide that it was missing. A file of zero
  // bytes counts as new too. A size that cannot be read comes back as the largest value, not 0,
  // and does not count as empty.
  const bool freshDatabase = !std::filesystem::exists(database_path_, missing) ||
                              std::filesystem::file_size(database_path_, missing) == 0;
  if (freshDatabase && std::filesystem::exists(database_path_, missing)) {
    GetLogger()->Warning("Main.db [%s] is empty: a new database is made and the image caches "
                         "are emptied",
                         database_path_.c_str());
  }
  CDatabaseManager* database = CDatabaseManager::Instance();
  // Without Main.db nothing the service sends could be kept: the start
  // fails with the database's own error, and the file stays as it is.
  if (!database->Open(database_path_.c_str())) {
    const SQLException error = database->GetOpenError();
    GetLogger()->Error("Failed to open the database [%s]: %d %s", database_path_.c_str(),
                       error.getErrorCode(), error.getMessage().c_str());
    SetLastError(error.getErrorCode(), error.getMessage());
    return false;
  }
  // Open reports failure by its return value, OpenConnection by an exception. Both paths end with
  // the database's own code and text as the last error.
  try {
    database->OpenConnection();
  } catch (const SQLException& e) {
    GetLogger()->Error("Failed to open a connection to [%s]", database_path_.c_str());
    e.log();
    SetLastError(e.getErrorCode(), e.getMessage());
    return false;
  }
  SetLocalReplicator(std::make_shared<CLocalReplicator>());
  SetUrlFileDownloader(&DownloadLinkedImage);

  if (!OpenImageCaches()) return false;
  ReadNewTimeInterval();
  if (freshDatabase) {
    // Possible only now, as OpenImageCaches has just set both members.
    for (const auto& cache : {thumbnail_cache_, zoom_cache_}) {
      if (cache->GetSize() != 0) cache->Clear();
    }
  }
  // A session that ended while a photo's images were copied may have left
  // its row behind without them.
  if (uncleanStop) RunOperation([] { CFrameManagerBase().RemoveFramesWithoutImages(); });
  ad_cache_folder_ = GetAdCacheFolder().str();
  // The message list hears of every event posted through PostNotification
  // before the windows do.
  CMessageList::Instance()->SetDataServer(this);
  SetNotificationListener(&CMessageList::Notify);

  if (!RegisterClient()) return false;
  // Comes after registration, which has put a session policy with a client id and a secret key in
  // place.
  if (!offline_) SetRemoteRequestProcessor(std::make_shared<CRemoteRequestProcessor>(timings_));

  GetLogger()->Info("Server Ready, ThreadId [%u]...", CurrentThreadId());
  // Set last, so a start that failed on the way does not count as done.
  initialized_ = true;
  return true;
}

// Runs before Initialize has a data folder or a logger, so it sets up its own log in the usual
// place. If that folder cannot be found or made, the last error and the message box still carry
// the text.
void CDataServer::ReportUnreadableSettings(LONG status, const std::filesystem::path& file) {
  const std::string hive = file.string();
  CString text;
  text.Format(
      "Quorvale cannot read its settings in %s (error %d). The file was left as it is: restore "
      "it from a backup or remove it, then start Quorvale again.",
      hive.c_str(), static_cast<int>(status));
  // The data folder cannot be read from the settings; its usual place holds
  // the log of this failure.
  char folder[260] = {};
  if (GetShellFolderPath(nullptr, platform::CSIDL_APPDATA, nullptr, 0, folder) == 0) {
    const std::string logs = std::string(folder) + "/Quorvale/Logs";
    if (CreateFolderPath(logs.c_str())) {
      log_file_path_ = logs + "/server.log";
      (void)KeepUncleanLog();
      StartLogger();
    }
  }
  GetLogger()->Error("%s", text.GetString());
  SetLastError(static_cast<int>(status), text);
  if (message_box_) message_box_("Quorvale", text);
}

// Returns true when the log on disk differs from its copy, after saving it over that copy. A
// missing or empty log gives false. A missing copy reads as empty text, so any log with content
// then counts as unclean.
bool CDataServer::KeepUncleanLog() {
  // A clean stop leaves its log copied beside it; a log without that copy
  // belongs to a session that ended without stopping, and the new session
  // would start it over.
  const std::string copy =
      log_file_path_.substr(0, log_file_path_.rfind('/') + 1) + "server_copy.log";
  std::error_code error;
  if (std::filesystem::file_size(log_file_path_, error) == 0 || error) return false;
  std::ifstream log(log_file_path_, std::ios::binary);
  std::ifstream copied(copy, std::ios::binary);
  const std::string logText((std::istreambuf_iterator<char>(log)), {});
  const std::string copyText((std::istreambuf_iterator<char>(copied)), {});
  if (logText == copyText) return false;
  // A failed copy does not change the answer, which is about how the last session ended. After a
  // successful one the two files are equal, so a second call before new lines are written would
  // return false: call it once per start.
  std::filesystem::copy_file(log_file_path_, copy,
                             std::filesystem::copy_options::overwrite_existing, error);
  return true;
}

// An empty location setting means the folder of that name under data_folder_, which must therefore
// be set first.
bool CDataServer::OpenImageCaches() {
  RegKey settings;
  settings.Open(HKEY_CURRENT_USER, UserKey("\\Settings\\Cache").c_str(), KEY_ALL_ACCESS);
  const CString thumbLocation = settings.ReadString("ThumbCacheLocation", "");
  const CString zoomLocation = settings.ReadString("ZoomCacheLocation", "");
  const DWORD cacheSize = settings.ReadDword("CacheSize", kDefaultCacheSizeMb);

  const std::string thumbFolder =
      thumbLocation.IsEmpty() ? data_folder_ + "ThumbCache" : thumbLocation.str();
  if (!CreateFolderPath(thumbFolder.c_str())) {
    GetLogger()->Error("Couldn't create Thumbnail Cache Folder at [%s]", thumbFolder.c_str());
    return false;
  }
  thumbnail_cache_ = std::make_shared<CImageCache>();
  thumbnail_cache_->Open(thumbFolder.c_str(), 0);
  // The "_lr" copies live beside the thumbnails, in their loop folders.
  CThumbnailCache::SetFolder(thumbFolder.c_str());

  const std::string zoomFolder =
      zoomLocation.IsEmpty() ? data_folder_ + "ZoomCache" : zoomLocation.str();
  if (!CreateFolderPath(zoomFolder.c_str())) {
    GetLogger()->Error("Couldn't create Zoom Cache Folder at [%s]", zoomFolder.c_str());
    return false;
  }
  zoom_cache_ = std::make_shared<CImageCache>();
  // Offline the zoom cache gets the same 0 as the thumbnails instead of the user's limit.
  zoom_cache_->Open(zoomFolder.c_str(), offline_ ? 0 : CacheLimit(cacheSize));
  // Reached once both caches are open, so a failure above publishes neither of them.
  SetImageCaches(thumbnail_cache_, zoom_cache_);
  return true;
}

// Needs log_file_path_ to be set. ResetLogFile calls it again, so it reads the level and writes
// the heading lines afresh each time.
void CDataServer::StartLogger() {
  auto logger = std::make_shared<CFileLogger>();
  // Info by default: one line a request, not its whole trail. A developer
  // asks for the debug lines with "LogLevel" 0.
  DWORD level = kLogInfo;
  RegKey settings;
  if (settings.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) {
    // The value is unsigned, so one bound is enough: a stored 9 becomes 5.
    level = std::min<DWORD>(settings.ReadDword("LogLevel", kLogInfo), 5);
  }
  logger->SetLevel(static_cast<int>(level));
  logger->SetFileName(log_file_path_.c_str());
  logger->Start();
  // Published after Start, so other threads do not get a logger that is not yet running.
  SetLogger(logger);

  RegKey uninstall;
  // If this key cannot be opened, version_ keeps the value it had and the version lines are left
  // out of the log.
  if (uninstall.Open(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_ALL_ACCESS)) {
    const CString installed = uninstall.ReadString("AppVersion", "");
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      version_ = installed.str();
    }
    CString full_name;
    CString short_name;
    GetOsName(full_name, short_name);
    GetLogger()->Info("%s", kStars77.c_str());
    GetLogger()->Info("Version: %s", installed.GetString());
    GetLogger()->Info("OS Version: %s", full_name.GetString());
  }
  RegKey user;
  if (user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) {
    // The secret key is never logged.
    GetLogger()->Info("Client ID: %u", user.ReadDword("ClientId", 0));
    GetLogger()->Info("Sequence Num: %s", user.ReadString("SequenceNum", "").GetString());
    GetLogger()->Info("Partner Code: %s", user.ReadString("Partner", "").GetString());
    GetLogger()->Info("Client Tag: %s", user.ReadString("Tag", "").GetString());
    GetLogger()->Info("%s", kStars77.c_str());
  }
}

// Offline it succeeds without making a session policy, which is why users of GetSessionPolicy test
// for null. Online it sets the endpoint, then takes the stored identity or, without a client id,
// asks the service for one.
bool CDataServer::RegisterClient() {
  if (offline_) return true;
  // Held through the call to the service. GetVersion below takes state_mutex_ inside it, so code
  // that needs both locks must take this one first.
  std::lock_guard<std::recursive_mutex> lock(lock_);

  auto policy = std::make_shared<CSessionPolicy>();
  SetSessionPolicy(policy);

  RegKey machine;
  if (!machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS)) {
    GetLogger()->Error(
        "Failed to open Registry Key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvale Player");
    return false;
  }
  // A copy is changed and handed back whole with SetEndpoint, so a half-changed endpoint is not
  // seen in between.
  CHttpServiceConfig endpoint = policy->CopyEndpoint();
  endpoint.user_agent = "Quorvale/" + GetVersion().str();
  endpoint.secure_host = machine.ReadString("SiteHost", "").str();
  DWORD port = machine.ReadDword("SitePort", kDefaultSitePort);
  // Checked before the cast to 16 bits, where 70000 would silently become 4464. Such a value falls
  // back to 443 instead.
  if (port == 0 || port > 0xFFFF) {
    GetLogger()->Error("SitePort %u is not a port; using %u", port, kDefaultSitePort);
    port = kDefaultSitePort;
  }
  endpoint.secure_port = static_cast<WORD>(port);
  // The plain endpoint is the same server over TLS: nothing goes in the clear.
  endpoint.host = endpoint.secure_host;
  endpoint.port = endpoint.secure_port;
  // Stands unless the user's connection settings can be opened below; a missing type there gives
  // 1.
  endpoint.connection_type = CHttpServiceConfig::kPreconfigured;
  RegKey connection;
  if (connection.Open(HKEY_CURRENT_USER, UserKey("\\Settings\\Connection").c_str(),
                      KEY_ALL_ACCESS)) {
    endpoint.proxy = connection.ReadString("ProxyServer", "").str();
    endpoint.proxy_port = static_cast<WORD>(connection.ReadDword("ProxyPort", 0));
    endpoint.connection_type = static_cast<WORD>(connection.ReadDword("ConnectionType", 1));
  }
  policy->SetEndpoint(endpoint);

  RegKey user;
  if (!user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true)) {
    GetLogger()->Error(
        "Failed to open Registry Key: HKEY_CURRENT_USER\\SOFTWARE\\Quorvale Player\\CID");
    return false;
  }
  DWORD clientId = user.ReadDword("ClientId", 0);
  std::string secretKey = ReadSecretKeyValue(user);
  std::string serial = user.ReadString("SequenceNum", "").str();

  // Zero, also the default for a missing value, means that this user has not been registered yet.
  if (clientId == 0) {
    try {
      clientId = policy->RegisterClient();
      if (clientId == 0) {
        GetLogger()->Error("Failed to register client");
        return false;
      }
      secretKey = policy->GetSecretKey();
      serial = policy->GetSerialNumber();
      WriteSecretKeyValue(user, secretKey);
      user.WriteString("SequenceNum", serial.c_str());
      // Written after the key and the serial number. If the program ends between these writes, the
      // stored id is still 0 and the next start registers again, rather than finding an id without
      // its key.
      user.WriteDword("ClientId", clientId);
      RegKey again;
      if (!again.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS)) return false;
      again.WriteDword("CurrentClientId", clientId);
    } catch (const CHttpException& e) {
      GetLogger()->Error("Failed to register client, HttpException occurred: %s",
                         PrintedForm(e).c_str());
      const CString text = platform::LoadString(kRegistrationFailedText);
      if (message_box_) {
        message_box_("Quorvale", text);
      } else {
        GetLogger()->Error("%s", text.GetString());
      }
      return false;
    } catch (const CSessionException&) {
      GetLogger()->Error("Failed to register client, SessionException occurred");
      return false;
    }
  }

  policy->SetClientId(clientId);
  if (!secretKey.empty()) policy->SetSecretKey(secretKey);
  // A stored key that does not load is as good as none.
  if (policy->GetSecretKey().empty()) {
    GetLogger()->Error("Clients SecretKey is missing...");
    return false;
  }
  if (!serial.empty()) {
    policy->SetSerialNumber(serial);
  } else {
    // Unlike a missing key, this does not fail the registration.
    GetLogger()->Error("Clients Sequence Number is missing...Recoverable");
  }
  return true;
}

// The ads are loaded first: if that throws, no id has been handed out and connectionId is left as
// the caller had it. The two locks are held one after the other, not nested.
bool CDataServer::Connect(DWORD& connectionId) {
  GetLogger()->Info("%s", kEquals52.c_str());
  GetLogger()->Info("Processing Connect");
  try {
    if (!offline_) {
      std::lock_guard<std::mutex> ads(ad_mutex_);
      if (ad_manager_) ad_manager_->LoadCachedAds();
    }
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      connectionId = next_connection_id_++;
      connections_.insert(connectionId);
    }
    GetLogger()->Info("Processed Connect...");
    return true;
  } catch (const CServiceException& e) {
    e.Log();
    RecordError(e);
    return false;
  }
}

// An id that is not connected, or one already disconnected, fails with the invalid session key
// error. It is thrown and caught here so that it is logged and recorded like other service errors.
// With skip set nothing is erased.
bool CDataServer::Disconnect(DWORD connectionId, bool skip) {
  GetLogger()->Info("%s", kEquals52.c_str());
  GetLogger()->Info("Processing Disconnect");
  if (skip) return true;
  try {
    {
      std::lock_guard<std::mutex> lock(state_mutex_);
      if (connections_.erase(connectionId) == 0) {
        throw CServiceException(ServiceError::kInvalidSessionKey, ServiceText::kInvalidSessionKey);
      }
    }
    GetLogger()->Info("Processed Disconnect...");
    return true;
  } catch (const CServiceException& e) {
    e.Log();
    RecordError(e);
    return false;
  }
}

// Returns nothing: a start that fails is told in the log alone. The first wait can be set in the
// machine's settings and is handed to the manager before it starts.
void CDataServer::StartReplication() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  RegKey machine;
  if (!machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS)) {
    GetLogger()->Error(
        "Failed to open Registry Key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvale Player");
    return;
  }
  const DWORD firstWait = machine.ReadDword("__Timeout__", 60000);
  auto manager = std::make_shared<CReplicaManager>(timings_);
  manager->SetCurrentNotificationWait(firstWait);
  {
    std::lock_guard<std::mutex> state(state_mutex_);
    // Published offline as well, so GetReplicaManager then returns a manager without running
    // threads.
    replica_manager_ = manager;
  }
  if (offline_) {
    GetLogger()->Info("Creating Replication Manager pointer - no thread (offline mode)...");
    return;
  }
  std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
  if (!policy) {
    GetLogger()->Error("Replication cannot start: the client is not registered.");
    return;
  }
  GetLogger()->Info("Starting Replication Manager...");
  manager->Start(policy);
  manager->StartNotifications(policy);
  // Set last, so requests reach the manager through the queue after it has started.
  SetReplicationQueue(manager);
}

void CDataServer::StartNotifications() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
  std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
  if (manager && policy) manager->StartNotifications(policy);
}

// Undoes the start in reverse: the queue is unhooked first, then the manager is closed. The closed
// manager stays in replica_manager_ until the next StartReplication replaces it or Shutdown drops
// it.
void CDataServer::StopReplication() {
  if (offline_) return;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
  if (!manager) return;
  SetReplicationQueue(nullptr);
  manager->Close();
}

// Works once per instance, since shut_down_ is not reset; a restart needs a new instance. What
// makes work stops first, then the database and caches that work may use, and the logger after the
// last line is written.
void CDataServer::Shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  RemoveAdImageSource();

  // Nothing may be queued into a manager that is closing, and no thread
  // waits on the service while it closes.
  SetReplicationQueue(nullptr);
  if (std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy()) policy->CancelRequests();
  // Not under the ads' lock: a download in flight holds it.
  if (ad_manager_) ad_manager_->CancelRequests();
  std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
  if (!offline_ && manager) {
    // Taken after the requests are cancelled, because RegisterClient holds this lock while it
    // waits for the service.
    std::lock_guard<std::recursive_mutex> lock(lock_);
    manager->Close();
  }
  SetRemoteRequestProcessor(nullptr);
  SetLocalReplicator(nullptr);
  SetUrlFileDownloader(nullptr);

  GetLogger()->Info("%s", kStars52.c_str());
  GetLogger()->Info("Shutdown sequence initiated...");
  // Closed after the manager and the replicators are out of use, as their operations may work on
  // the database.
  CDatabaseManager::Instance()->Close();
  CDatabaseManager::DestroyInstance();

  GetLogger()->Info("Closing cache subsystem...");
  SetImageCaches(nullptr, nullptr);
  CThumbnailCache::SetFolder("");
  if (thumbnail_cache_) thumbnail_cache_->Close();
  if (zoom_cache_) zoom_cache_->Close();
  GetLogger()->Info("Server stopped.");
  GetLogger()->Info("%s", kStars52.c_str());
  GetLogger()->Stop();
  SetLogger(nullptr);

  thumbnail_cache_.reset();
  zoom_cache_.reset();
  {
    // Waits for a download that still holds the lock, which the cancel above has told to end.
    std::lock_guard<std::mutex> ads(ad_mutex_);
    ad_manager_.reset();
  }
  CLoopCache::Clear();

  // The listener is a function of the message list, so it is taken out before the list is
  // destroyed.
  SetNotificationListener(nullptr);
  CMessageList::DestroyInstance();

  if (crash_handler_) UninstallCrashHandler(crash_handler_);
  crash_handler_ = nullptr;

  SetSessionPolicy(nullptr);
  SetDataServiceOffline(false);
  std::lock_guard<std::mutex> state(state_mutex_);
  replica_manager_.reset();
  sync_filters_.clear();
  connections_.clear();
  profile_.reset();
  // Clears the calling thread's copy. Those of other threads are ruled out by their generation.
  t_last_error = ThreadError{};
}

void CDataServer::RecordError(const CServiceException& e) {
  SetLastError(e.GetCode(), e.GetMessage());
}

void CDataServer::SetLastError(int code, const CString& message) {
  t_last_error = ThreadError{generation_, code, message};
}

void CDataServer::SetLastErrorId(int code, UINT stringId) {
  SetLastError(code, platform::LoadString(stringId));
}

void CDataServer::ClearLastError() {
  t_last_error = ThreadError{generation_, 0, CString()};
}

// An error recorded by instance 1 and read through instance 2 gives an empty result, because the
// generations differ.
CDataServerError CDataServer::GetLastError() const {
  if (t_last_error.generation != generation_) return CDataServerError{};
  return CDataServerError{t_last_error.code, t_last_error.text};
}

// The filters are asked before any work is done. A refusal returns false without recording an
// error, whereas a failed synchronisation leaves one for GetLastError.
bool CDataServer::SynchronizeLoop(DWORD localLoopId, bool throttle) {
  GetLogger()->Info("***** Processing SynchronizeLoop *****");
  if (!AllowSync(localLoopId)) return false;
  if (!RunOperation([&] { CLoopManagerBase().SynchronizeLoop(localLoopId, throttle); }))
    return false;
  GetLogger()->Info("***** Processed SynchronizeLoop... *****");
  return true;
}

bool CDataServer::SyncDraftLoop(DWORD localLoopId) {
  GetLogger()->Info("***** Processing Draft Loop Initial Sync *****");
  if (!AllowSync(localLoopId)) return false;
  if (!RunOperation([&] { CLoopManagerBase().SyncDraftLoop(localLoopId); })) return false;
  GetLogger()->Info("***** Processed Draft Loop Initial Sync... *****");
  return true;
}

// Turns a CServiceException into false and a recorded error; exceptions of other types pass
// through to the caller. A success leaves an earlier error in place, so read the last error after
// a false result.
bool CDataServer::RunOperation(const std::function<void()>& operation) {
  try {
    operation();
    return true;
  } catch (const CServiceException& e) {
    RecordError(e);
    return false;
  }
}

// Empty until Initialize has found the folder, and ends in a slash after that.
CString CDataServer::GetDataFolder() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return data_folder_;
}

uint64_t CDataServer::GetLogFileSize() const {
  return GetLogger()->BytesWritten();
}

// The logger is stopped before its file is removed, and if it does not stop, the log stays as it
// is. The new logger starts on the same path.
void CDataServer::ResetLogFile() {
  std::shared_ptr<CLogger> logger = GetLogger();
  if (!logger->Stop()) return;
  SetLogger(nullptr);
  logger.reset();
  std::remove(log_file_path_.c_str());
  StartLogger();
}

// Reports 0 bytes when no zoom cache is published.
bool CDataServer::GetZoomCacheSize(DWORD& bytes) {
  return RunOperation([&] {
    std::shared_ptr<CImageCache> zoom = GetZoomImageCache();
    bytes = zoom ? zoom->GetSize() : 0;
  });
}

// False can mean no cache, a Clear that failed or an exception; the last of these records an
// error.
bool CDataServer::ClearZoomCache() {
  bool cleared = false;
  const bool ran = RunOperation([&] {
    std::shared_ptr<CImageCache> zoom = GetZoomImageCache();
    cleared = zoom && zoom->Clear();
  });
  return ran && cleared;
}

// Applies changed settings to the running service. A CacheSize of 100 sets the zoom limit to
// 104857600 bytes, while 0 leaves the present limit alone. Without a session policy, as when
// offline, the connection part is skipped.
bool CDataServer::ReloadSettings() {
  return RunOperation([&] {
    ReadNewTimeInterval();
    RegKey cache;
    cache.Open(HKEY_CURRENT_USER, UserKey("\\Settings\\Cache").c_str(), KEY_ALL_ACCESS);
    const DWORD cacheSize = cache.ReadDword("CacheSize", kDefaultCacheSizeMb);
    std::shared_ptr<CImageCache> zoom = GetZoomImageCache();
    if (cacheSize != 0 && zoom) zoom->SetLimit(CacheLimit(cacheSize));

    RegKey connection;
    connection.Open(HKEY_CURRENT_USER, UserKey("\\Settings\\Connection").c_str(), KEY_ALL_ACCESS);
    const DWORD type = connection.ReadDword("ConnectionType", 1);
    std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
    if (!policy) return;
    CHttpServiceConfig endpoint = policy->CopyEndpoint();
    if (type == endpoint.connection_type) return;
    endpoint.proxy = connection.ReadString("ProxyServer", "").str();
    endpoint.proxy_port = static_cast<WORD>(connection.ReadDword("ProxyPort", 0));
    endpoint.connection_type = static_cast<WORD>(type);
    policy->SetEndpoint(endpoint);
  });
}

// Does nothing until StartReplication has made a manager.
void CDataServer::PollNotificationsNow() {
  std::shared_ptr<CReplicaManager> manager = GetReplicaManager();
  if (manager) manager->PollNow(CString());
}

// The filter is not owned. Adding it twice keeps one entry, so a single RemoveSyncFilter takes it
// out.
void CDataServer::AddSyncFilter(ISyncFilter* filter) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  if (std::find(sync_filters_.begin(), sync_filters_.end(), filter) == sync_filters_.end()) {
    sync_filters_.push_back(filter);
  }
}

void CDataServer::RemoveSyncFilter(ISyncFilter* filter) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  auto it = std::find(sync_filters_.begin(), sync_filters_.end(), filter);
  if (it != sync_filters_.end()) sync_filters_.erase(it);
}

bool CDataServer::AllowSync(DWORD localLoopId) {
  std::vector<ISyncFilter*> filters;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // The copy lets filters run without state_mutex_, so a filter may itself add or remove
    // filters. The copy holds plain pointers, so a filter must outlive a pass already under way.
    filters = sync_filters_;
  }
  // The first refusal ends the pass, and with no filters everything is allowed.
  for (ISyncFilter* filter : filters) {
    if (!filter->AllowSync(localLoopId)) return false;
  }
  return true;
}

CString CDataServer::GetOsName(CString& fullName, CString& shortName) const {
  // The system is asked once, on the first call, and later calls copy the kept names. The
  // initialisation of a local static is thread-safe.
  static const platform::OsName name = platform::GetOsName();
  fullName = name.full;
  shortName = name.short_name;
  return fullName;
}

// With no Tag stored, version 3.2 and short name X, the result is "&px=QV&te=1&cp=W&cv=3.2&os=X".
// A stored tag replaces the first two parameters and must bring its own leading "&".
CString CDataServer::GetClientUrlParams() const {
  RegKey root;
  root.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true);
  const CString tag = root.ReadString("Tag", "&px=QV&te=1");
  CString full_name;
  CString short_name;
  GetOsName(full_name, short_name);
  CString params;
  params.Format("%s&cp=W&cv=%s&os=%s", tag.GetString(), GetVersion().GetString(),
                short_name.GetString());
  return params;
}

// If the profile key cannot be opened, the personal fields stay as the caller passed them, but the
// URL parameters are set all the same.
bool CDataServer::GetUserProfile(std::shared_ptr<CUserProfile> profile) {
  return RunOperation([&] {
    RegKey key;
    if (key.Open(HKEY_CURRENT_USER, UserKey("\\UserProfile").c_str(), KEY_ALL_ACCESS)) {
      profile->SetFirstName(key.ReadString("FirstName", ""));
      profile->SetLastName(key.ReadString("LastName", ""));
      profile->SetEmail(key.ReadString("Email", ""));
      profile->SetCountry(key.ReadString("Country", ""));
      profile->SetZipCode(key.ReadString("ZipCode", ""));
      profile->SetAge(key.ReadString("Age", ""));
      profile->SetGender(static_cast<SHORT>(key.ReadDword("Gender", 0)));
    }
    profile->SetOpaqueInfo(GetClientUrlParams());
  });
}

bool CDataServer::PostEmptyNotification(const char* eventName) {
  CPropertyBagPtr bag(1);
  return NotificationCenter::Instance()->Post(eventName, bag.Get());
}

CString CDataServer::GetVersion() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return version_;
}

std::shared_ptr<CUserProfile> CDataServer::GetProfile() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return profile_;
}

// The caller's shared pointer keeps the manager alive even if Shutdown drops the member meanwhile.
// The result is null before StartReplication and after Shutdown.
std::shared_ptr<CReplicaManager> CDataServer::GetReplicaManager() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return replica_manager_;
}

// Call this before Initialize and StartReplication, which hand the timings to the objects they
// create.
void CDataServer::SetReplicationTimings(const ReplicationTimings& timings) {
  timings_ = timings;
}

// Set it before Initialize if failures of the start are to be shown to the user. Without a handler
// they go to the log.
void CDataServer::SetMessageBoxHandler(
    std::function<void(const CString& title, const CString& text)> handler) {
  message_box_ = std::move(handler);
}
