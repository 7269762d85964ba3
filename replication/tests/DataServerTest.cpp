// The data-service facade: start-up on an empty world and again with the
// identity it stored, offline start, registration failures, connections,
// the per-thread last error, shutdown into the stash, and its small services.
#include "replication/dataserver/CDataServer.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/ServiceException.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/model/CFrameItem.h"
#include "data/model/CUserProfile.h"
#include "foundation/NotificationNames.h"
#include "foundation/log/Logger.h"
#include "platform/inet/Internet.h"
#include "platform/system/OsName.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/tests/DataServerTestSupport.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "webservice/session/SecretKeyValue.h"

namespace {

namespace fs = std::filesystem;

// Server() gives the one data service, and DestroyInstance ends it, after which the next Server()
// call makes a new one. The tests play a restart that way within one process, while the registry
// and the data folder carry the state across.
class DataServerTest : public rtest::DataServerWorldTest {};

// Follows a first start from an empty registry and disk: the folders and Main.db appear, the
// client registers once, and its id, protected key and sequence number end up in the user's key.
TEST_F(DataServerTest, AFirstStartMakesTheDataFolderAndRegistersTheClient) {
  ASSERT_TRUE(Server()->Initialize(false));

  for (const char* folder : {"Logs", "DB", "ThumbCache", "ZoomCache", "AdCache"}) {
    EXPECT_TRUE(fs::is_directory(DataFolder() / folder)) << folder;
  }
  EXPECT_TRUE(fs::is_regular_file(DataFolder() / "DB/Main.db"));
  EXPECT_EQ(Server()->GetDataFolder(), (DataFolder().string() + "/").c_str());
  EXPECT_EQ(Registrations(), 1u);

  // Zero stands for a client that has not registered, so the id must differ from it. The same id
  // has to be stored under both names.
  const DWORD client = UserDword("ClientId");
  EXPECT_NE(client, 0u);
  EXPECT_EQ(UserDword("CurrentClientId"), client);
  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS));
  EXPECT_TRUE(IsSecretKeyValueProtected(user));
  EXPECT_FALSE(user.ReadString("SequenceNum", "").IsEmpty());

  // An empty key would be found at position 0 of the log, so the search further down only means
  // something with a real one.
  const std::string key = ReadSecretKeyValue(user);
  ASSERT_FALSE(key.empty());
  const std::string log = FinalLog();
  EXPECT_NE(log.find("Server Initializing..."), std::string::npos);
  EXPECT_NE(log.find("Server Ready, ThreadId ["), std::string::npos);
  EXPECT_EQ(log.find(key), std::string::npos) << "the key is never logged";
}

// Starts twice on the same instance, first with no LogLevel set and then with 0, and looks for the
// same request line in both logs.
TEST_F(DataServerTest, TheLogHoldsInfoLinesUnlessLogLevelAsksForDebugLines) {
  ASSERT_TRUE(Server()->Initialize(false));
  std::string log = FinalLog();
  EXPECT_NE(log.find("Server Initializing..."), std::string::npos);
  EXPECT_EQ(log.find("HTTP Request: POST /clients/registrations"), std::string::npos)
      << "a debug line";

  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true));
  // The second Initialize below picks the level up; the log checked above was written without it.
  user.WriteDword("LogLevel", 0);
  user.WriteDword("ClientId", 0);  // registers again, which logs its request at debug level
  ASSERT_TRUE(Server()->Initialize(false));
  log = FinalLog();
  EXPECT_NE(log.find("HTTP Request: POST /clients/registrations"), std::string::npos);
}

// Restarts with the registry filled by the first start, and expects the stored id, key and serial
// to be used instead of a second registration.
TEST_F(DataServerTest, ALaterStartReusesTheStoredIdentity) {
  ASSERT_TRUE(Server()->Initialize(false));
  const DWORD client = UserDword("ClientId");
  // With the first instance gone, the new one has to take the identity from what was stored.
  CDataServer::DestroyInstance();

  // The uninstall key holds the installed version: the configuration block
  // is logged then.
  RegKey uninstall;
  ASSERT_TRUE(uninstall.Open(
      HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvalePlayer",
      KEY_ALL_ACCESS, true));
  uninstall.WriteString("AppVersion", "1.0.9");
  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS));
  // Set between the two starts, so that the configuration block of the second one has a partner
  // code to show.
  user.WriteString("Partner", "PX");
  const std::string key = ReadSecretKeyValue(user);

  ASSERT_TRUE(Server()->Initialize(false));
  // The one registration is that of the first start; the second added none.
  EXPECT_EQ(Registrations(), 1u);
  EXPECT_EQ(UserDword("ClientId"), client);
  // The stored key and serial still sign: the service hands out a session.
  ASSERT_TRUE(GetSessionPolicy());
  EXPECT_EQ(GetSessionPolicy()->EnsureSession(), CSessionPolicy::kSessionValid);

  // The version in the user agent comes from the uninstall key: AppVersion 1.0.9 gives
  // "Quorvale/1.0.9".
  EXPECT_EQ(GetSessionPolicy()->CopyEndpoint().user_agent, "Quorvale/1.0.9");
  const std::string log = FinalLog();
  EXPECT_NE(log.find("Version: 1.0.9"), std::string::npos);
  EXPECT_NE(log.find("OS Version: " + platform::GetOsName().full), std::string::npos);
  EXPECT_NE(log.find("Client ID: " + std::to_string(client)), std::string::npos);
  EXPECT_NE(log.find("Partner Code: PX"), std::string::npos);
  EXPECT_NE(log.find("Client Tag: "), std::string::npos);
  EXPECT_EQ(log.find(key), std::string::npos);
}

// Offline, Initialize succeeds without a session policy. StartReplication still leaves a manager
// behind, but no queue, so remote requests are turned away with 1110 while local operations go on
// working.
TEST_F(DataServerTest, AnOfflineStartRegistersNothingAndQueuesNothing) {
  ASSERT_TRUE(Server()->Initialize(true));
  Server()->StartReplication();
  EXPECT_EQ(Registrations(), 0u);
  EXPECT_FALSE(GetSessionPolicy());
  EXPECT_TRUE(Server()->GetReplicaManager()) << "the manager exists, without threads";
  EXPECT_TRUE(IsDataServiceOffline());

  EXPECT_FALSE(CanAcceptRequest());
  // Caught by hand rather than with EXPECT_THROW, because the code and the text shown to the user
  // are checked too. ADD_FAILURE is reached only if the call returns.
  try {
    GetReplicationQueue();
    ADD_FAILURE() << "no queue offline";
  } catch (const CServiceException& e) {
    EXPECT_EQ(e.GetCode(), 1110);
    EXPECT_EQ(e.GetMessage(),
              "This action cannot be performed offline. Make sure you are connected to the "
              "Internet.");
  }
  // Shows that the refusal comes before the callback is entered, not from inside it.
  bool ran = false;
  EXPECT_THROW(ProcessRemoteRequest([&](IRemoteReplicator&) { ran = true; }), CServiceException);
  EXPECT_FALSE(ran);
  EXPECT_NO_THROW(GetLocalReplicator()) << "local operations work offline";
  EXPECT_NE(FinalLog().find("Creating Replication Manager pointer - no thread (offline mode)..."),
            std::string::npos);
}

// The service answers the registration with an error, so Initialize returns false, stores no
// client id and logs a session exception.
TEST_F(DataServerTest, AFailedRegistrationEndsTheStartAndFreesTheLock) {
  devservice::FaultRule refused = Fault("POST", "/clients/registrations", 500, 1);
  refused.reason = "ERR_RQ_INTERNAL";
  service.InjectFault(refused);
  EXPECT_FALSE(Server()->Initialize(false));
  EXPECT_EQ(UserDword("ClientId"), 0u) << "the next start registers again";
  // The lock is recursive, so this thread could take it again even if the failed start still held
  // it. Another thread can take it only when it is really free.
  auto other = std::async(std::launch::async, [&] {
    std::lock_guard<std::recursive_mutex> lock(Server()->GetLock());
    return true;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(other.get());
  EXPECT_NE(FinalLog().find("Failed to register client, SessionException occurred"),
            std::string::npos);
}

// Here the connection is dropped instead of answered. That takes the HttpException path, which
// shows the user a message, and not the SessionException path of a refusal.
TEST_F(DataServerTest, AnUnreachableServiceAtRegistrationShowsTheFirstRunMessage) {
  devservice::FaultRule dropped = Fault("POST", "/clients/registrations", 0, 1);
  dropped.drop = true;
  service.InjectFault(dropped);
  std::vector<std::string> shown;
  CDataServer* server = Server();
  // Collects title and text in place of a message box, joined with a bar so that one comparison
  // covers both.
  server->SetMessageBoxHandler([&](const CString& title, const CString& text) {
    shown.push_back(title.str() + "|" + text.str());
  });
  EXPECT_FALSE(server->Initialize(false));
  ASSERT_EQ(shown.size(), 1u);
  // rfind with position 0 can match only at the start, which makes this a check of the prefix.
  EXPECT_EQ(shown[0].rfind("Quorvale|Quorvale was unable to register your player.\nTo use", 0), 0u);
  EXPECT_NE(FinalLog().find("Failed to register client, HttpException occurred: Http Exception:"),
            std::string::npos);
}

// A stored client id without its key ends the start. The client does not register anew, as the
// count of zero shows, and the log names the missing key.
TEST_F(DataServerTest, AKnownClientWithoutItsKeyDoesNotStart) {
  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true));
  user.WriteDword("ClientId", 5);
  EXPECT_FALSE(Server()->Initialize(false));
  EXPECT_EQ(Registrations(), 0u);
  EXPECT_NE(FinalLog().find("Clients SecretKey is missing..."), std::string::npos);
}

// Connect hands out consecutive ids that start near the time of construction, and Disconnect
// accepts an id only while it is connected, unless the exit is forced.
TEST_F(DataServerTest, ConnectionIdsAreHandedOutInTurnAndCheckedOnDisconnect) {
  CDataServer* server = Server();
  const DWORD before = static_cast<DWORD>(std::time(nullptr));
  ASSERT_TRUE(server->Initialize(false));
  DWORD first = 0;
  DWORD second = 0;
  ASSERT_TRUE(server->Connect(first));
  ASSERT_TRUE(server->Connect(second));
  EXPECT_EQ(second, first + 1);
  // The server may have been made in the second before `before`.
  EXPECT_LE(std::llabs(static_cast<long long>(first) - static_cast<long long>(before)), 5)
      << "seeded with the time of construction";

  // Only first and first + 1 were handed out, so first + 100 is unknown. The forced call succeeds
  // all the same, while the plain one fails with 1052.
  EXPECT_TRUE(server->Disconnect(first + 100, true)) << "skipped on a forced exit";
  EXPECT_FALSE(server->Disconnect(first + 100, false));
  EXPECT_EQ(server->GetLastError().code, 1052);
  EXPECT_EQ(server->GetLastError().text, "Invalid Session Key");
  EXPECT_TRUE(server->Disconnect(first, false));
  EXPECT_FALSE(server->Disconnect(first, false)) << "released once";
}

// Each thread has its own last error. Code 1 set on the main thread must be invisible to the
// second thread, and must survive the 1052 which that thread causes for itself.
TEST_F(DataServerTest, TheLastErrorBelongsToTheThreadThatFailed) {
  CDataServer* server = Server();
  server->SetLastError(1, "main thread");
  std::thread([&] {
    EXPECT_EQ(server->GetLastError().code, 0) << "another thread's error is not this one's";
    DWORD unknown = 12345;
    EXPECT_FALSE(server->Disconnect(unknown, false));
    EXPECT_EQ(server->GetLastError().code, 1052);
  }).join();
  EXPECT_EQ(server->GetLastError().code, 1);
  EXPECT_EQ(server->GetLastError().text, "main thread");
  // RunOperation returns true and leaves code 1 alone when the callback returns normally. A
  // CServiceException is caught, makes it return false and becomes the last error of the calling
  // thread.
  EXPECT_TRUE(server->RunOperation([] {})) << "success leaves the error alone";
  EXPECT_EQ(server->GetLastError().code, 1);
  EXPECT_FALSE(server->RunOperation([] { throw CServiceException(1041, "gone"); }));
  EXPECT_EQ(server->GetLastError().text, "gone");

  // The error "gone" is still set here, so reading 0 afterwards shows that errors do not pass to
  // the next instance.
  CDataServer::DestroyInstance();
  EXPECT_EQ(Server()->GetLastError().code, 0) << "a new data service starts clean";
}

// Sends a removal through the queue and the replication thread to the service, then counts what
// the log keeps of it.
TEST_F(DataServerTest, QueuedRequestsReachTheService) {
  ASSERT_TRUE(Server()->Initialize(false));
  Server()->StartReplication();
  std::shared_ptr<CSessionPolicy> policy = GetSessionPolicy();
  // The comment is made on the service first, so that the removal has something to delete and is
  // answered with 204.
  ServiceLoop loop = NewLoopWithComments(policy, 1);
  const std::string path = CommentPath(policy->GetClientId(), loop.loop_id, loop.comment_ids[0]);
  ASSERT_TRUE(CanAcceptRequest());
  GetReplicationQueue()->AddRemoveItemRequest(ERemoveItemRequest::kRemoveComment, 1, 2,
                                              loop.loop_id, loop.comment_ids[0]);
  ASSERT_TRUE(qvtest::WaitFor([&] {
    const auto logged = Logged("DELETE", path);
    return !logged.empty() && logged.back().status == 204;
  }));
  // The service can log its answer before the request has left the queue, so the length needs a
  // wait of its own. Only then is the log read.
  ASSERT_TRUE(qvtest::WaitFor([&] { return Server()->GetReplicaManager()->GetQueueLength() == 0; }));

  // At info level the request leaves one line; its trail is debug.
  const std::string log = FinalLog();
  size_t infoLines = 0;
  size_t start = 0;
  // Walks the log line by line: start is the first character of a line and end its newline, and
  // the next line starts at end + 1.
  for (size_t end = log.find('\n'); end != std::string::npos;
       start = end + 1, end = log.find('\n', start)) {
    const std::string line = log.substr(start, end - start);
    // The first letter is left off so that "Replication request" and "replication request" both
    // count.
    if (line.find("INFO   ") != std::string::npos &&
        line.find("eplication request") != std::string::npos)
      ++infoLines;
  }
  EXPECT_EQ(infoLines, 1u) << log;
}

// Queues requests while no thread is left to run them, destroys the data service and reads the
// stash table directly to see what was saved.
TEST_F(DataServerTest, ShutdownStoresWhatIsStillQueued) {
  ASSERT_TRUE(Server()->Initialize(false));
  // The service refuses every session: both threads end and nothing runs.
  devservice::FaultRule refused =
      Fault("GET", CSessionAgent::client_path(UserDword("ClientId")) + "/servers", 404, 1000);
  refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
  service.InjectFault(refused);
  // Must exist before StartReplication, or an Error event sent early could be missed.
  rtest::EventLog events;
  Server()->StartReplication();
  // Once both threads have reported their error, nothing takes requests off the queue, so all four
  // added below are still there at shutdown.
  ASSERT_TRUE(qvtest::WaitFor([&] { return events.Count(QVEvent::Error) == 2; }));

  std::shared_ptr<IReplicationQueue> queue = GetReplicationQueue();
  // Of these four, the invitation does not reach the stash. The others keep their remote ids: loop
  // 33 becomes VALUE_1 of RemoveLoop, and loop 33 with frame 99 become VALUE_1 and VALUE_2 of
  // RemoveFrame.
  queue->AddRemoveLoopRequest(3, 33);
  queue->AddSubscribeLoopRequest("T1");
  queue->AddSendInvitationRequest(3, "A", "B", "a@b", "hi", {"c@d"});
  queue->AddRemoveItemRequest(ERemoveItemRequest::kRemoveFrame, 3, 9, 33, 99);
  // Gives up the test's own reference, which would otherwise keep the queue alive beyond the data
  // service.
  queue.reset();
  CDataServer::DestroyInstance();

  EXPECT_FALSE(CanAcceptRequest()) << "the queue left with the data service";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((DataFolder() / "DB/Main.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  // Sorting by LOCAL_ID gives the rows a fixed order, which the comparison below relies on.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT REQUEST_ID, VALUE_1, VALUE_2, TEXT_PARAM FROM "
                               "QV_TAB_REQUEST_STASH ORDER BY LOCAL_ID",
                               -1, &select, nullptr),
            SQLITE_OK);
  std::vector<std::tuple<std::string, int, int, std::string>> rows;
  while (sqlite3_step(select) == SQLITE_ROW) {
    // SQLite's text pointers hold only until the next step, so each row is copied into strings
    // here.
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                      sqlite3_column_int(select, 1), sqlite3_column_int(select, 2),
                      reinterpret_cast<const char*>(sqlite3_column_text(select, 3)));
  }
  // The statement has to be finalized before the close, as sqlite3_close refuses a connection that
  // still has one open.
  sqlite3_finalize(select);
  sqlite3_close(db);
  EXPECT_EQ(
      rows,
      (std::vector<std::tuple<std::string, int, int, std::string>>{
          {"RemoveLoop", 33, 0, ""}, {"SubscribeLoop", 0, 0, "T1"}, {"RemoveFrame", 33, 99, ""}}));

  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS));
  // The fallback makes an absent value read as "missing", so this passes only if NotificationETag
  // was written.
  EXPECT_EQ(user.ReadString("NotificationETag", "missing"), "");
  EXPECT_FALSE(user.ReadString("SequenceNum", "").IsEmpty());
  // After the shutdown its closing lines are looked for in server_copy.log, not in server.log.
  const std::string log = qvtest::ReadFile(DataFolder() / "Logs/server_copy.log");
  EXPECT_NE(log.find("Shutdown sequence initiated..."), std::string::npos);
  EXPECT_NE(log.find("Server stopped."), std::string::npos);
}

// Destroys the data service while a reply is still trickling in. The transfer has to be cut short,
// and the unfinished request has to land in the stash.
TEST_F(DataServerTest, ShutdownEndsARequestInFlightAndKeepsItsRequest) {
  ASSERT_TRUE(Server()->Initialize(false));
  // Joining is answered a byte every 100 ms, for ever: the time-out on
  // silence never fires and the deadline is far away.
  const std::string join =
      CSessionAgent::client_path(UserDword("ClientId")) + "/subscriptions/incoming";
  devservice::FaultRule drip = Fault("POST", join, 0, 1000);
  drip.dripMs = 100;
  service.InjectFault(drip);
  Server()->StartReplication();
  GetReplicationQueue()->AddSubscribeLoopRequest("T1");
  // Wait until the service has seen the request. Destroying earlier would test a request that is
  // merely queued, as the test above does.
  ASSERT_TRUE(qvtest::WaitFor([&] { return !Logged("POST", join).empty(); }));

  const auto start = std::chrono::steady_clock::now();
  CDataServer::DestroyInstance();
  // The reply would never end by itself, so finishing within two seconds shows that the shutdown
  // broke it off.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // The request that was cut off is kept for the next start.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((DataFolder() / "DB/Main.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT REQUEST_ID, TEXT_PARAM FROM QV_TAB_REQUEST_STASH", -1,
                               &select, nullptr),
            SQLITE_OK);
  std::vector<std::pair<std::string, std::string>> rows;
  while (sqlite3_step(select) == SQLITE_ROW) {
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(select, 1)));
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"SubscribeLoop", "T1"}}));
}

// The machine key is deleted after Initialize has succeeded, so the failure arises in
// StartReplication, and the log must name the full path of the key.
TEST_F(DataServerTest, AMissingMachineKeyIsLoggedPlainly) {
  ASSERT_TRUE(Server()->Initialize(false));
  RegKey machine;
  ASSERT_TRUE(machine.Open(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS));
  ASSERT_TRUE(machine.DeleteTree(true));
  Server()->StartReplication();
  EXPECT_NE(
      FinalLog().find("Failed to open Registry Key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvale Player"),
      std::string::npos);
}

// Checks the parameters added to client addresses, first with the default tag and then with a
// stored one, and that a user profile carries the same string.
TEST_F(DataServerTest, ClientParametersCarryTheTagVersionAndShortSystemName) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  const std::string os = platform::GetOsName().short_name;
  EXPECT_EQ(server->GetClientUrlParams(), ("&px=QV&te=1&cp=W&cv=1.0.6&os=" + os).c_str());
  RegKey user;
  ASSERT_TRUE(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS));
  // The stored tag replaces "&px=QV&te=1" as a whole, while cp, cv and os stay. It takes effect on
  // the next call, without another Initialize.
  user.WriteString("Tag", "&px=AB");
  EXPECT_EQ(server->GetClientUrlParams(), ("&px=AB&cp=W&cv=1.0.6&os=" + os).c_str());

  RegKey profileKey;
  ASSERT_TRUE(profileKey.Open(HKEY_CURRENT_USER,
                               (std::string(GetRegistryRoot()) + "\\UserProfile").c_str(),
                               KEY_ALL_ACCESS, true));
  profileKey.WriteString("FirstName", "Ann");
  profileKey.WriteDword("Gender", 2);
  auto profile = std::make_shared<CUserProfile>();
  ASSERT_TRUE(server->GetUserProfile(profile));
  EXPECT_EQ(profile->GetFirstName(), "Ann");
  // LastName was never written, and a value that is absent reads as empty rather than failing the
  // call.
  EXPECT_EQ(profile->GetLastName(), "");
  EXPECT_EQ(profile->GetGender(), 2);
  EXPECT_EQ(profile->GetOpaqueInfo(), server->GetClientUrlParams());
}

// After a reset the earlier lines are found in server_copy.log, and the new log starts with its
// own configuration block but without the start-up lines.
TEST_F(DataServerTest, ResettingTheLogStartsANewFileAndKeepsTheOldOneAside) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  EXPECT_GT(server->GetLogFileSize(), 0u);
  server->ResetLogFile();
  EXPECT_NE(qvtest::ReadFile(DataFolder() / "Logs/server_copy.log").find("Server Ready"),
            std::string::npos);
  const std::string fresh = FinalLog();
  EXPECT_EQ(fresh.find("Server Ready"), std::string::npos);
  EXPECT_NE(fresh.find("Client ID: "), std::string::npos) << "a new configuration block";
}

// A logger whose stop always fails.
class StuckLogger : public CNullLogger {
 public:
  // Counts the attempt, so the test can tell a reset that tried and gave up from one that never
  // tried.
  bool Stop() override {
    ++stops;
    return false;
  }
  int stops = 0;
};

// ResetLogFile has to stop the logger before it touches the files. When the stop fails, it makes
// no copy, keeps server.log and leaves the current logger installed.
TEST_F(DataServerTest, AResetWhileTheLoggerCannotStopChangesNothing) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  // Holds on to the real logger while the stuck one takes its place, so that it can be put back
  // below.
  std::shared_ptr<CLogger> running = GetLogger();
  auto stuck = std::make_shared<StuckLogger>();
  SetLogger(stuck);
  server->ResetLogFile();
  EXPECT_EQ(stuck->stops, 1);
  EXPECT_EQ(GetLogger(), stuck) << "still the logger in use";
  EXPECT_FALSE(fs::exists(DataFolder() / "Logs/server_copy.log"));
  EXPECT_TRUE(fs::exists(DataFolder() / "Logs/server.log")) << "the file is kept";
  // The real logger returns before the log is read, and "Server Ready" from the start must still
  // be in it.
  SetLogger(running);
  EXPECT_NE(FinalLog().find("Server Ready"), std::string::npos)
      << "the running logger goes on, no new one started";
}

// Answers as told and notes each question.
class RecordingFilter : public ISyncFilter {
 public:
  // The filters of a test share one list, so it records the order of the questions across all of
  // them. It is held by reference and must outlive the filters.
  RecordingFilter(std::vector<std::string>& asked, const char* name, bool allow)
      : asked_(asked), name_(name), allow_(allow) {}
  // Notes the name and the loop id joined together: the filter "first:" asked about loop 7 adds
  // "first:7".
  bool AllowSync(DWORD localLoopId) override {
    asked_.push_back(name_ + std::to_string(localLoopId));
    return allow_;
  }

 private:
  std::vector<std::string>& asked_;
  std::string name_;
  bool allow_;
};

// Filters are asked in the order they were added until one refuses. The refusal makes the
// synchronisation return false but does not touch the last error.
TEST_F(DataServerTest, SyncFiltersAreAskedInTurnAndARefusalLeavesTheLastError) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  std::vector<std::string> asked;
  RecordingFilter first(asked, "first:", true);
  RecordingFilter refusing(asked, "refusing:", false);
  RecordingFilter last(asked, "last:", true);
  server->AddSyncFilter(&first);
  server->AddSyncFilter(&refusing);
  server->AddSyncFilter(&first);  // once only
  server->AddSyncFilter(&last);

  // Puts a known error in place, so that the checks below can show it unchanged. Its text is
  // looked up from the id 475.
  server->SetLastErrorId(1004, 475);
  const CDataServerError before = server->GetLastError();
  EXPECT_EQ(before.text, "Loop is still loading, try again later");
  // Both kinds of synchronisation ask the filters. "last" appears for neither loop, because the
  // refusal before it ends the round.
  EXPECT_FALSE(server->SynchronizeLoop(7, false));
  EXPECT_FALSE(server->SyncDraftLoop(8));
  EXPECT_EQ(asked, (std::vector<std::string>{"first:7", "refusing:7", "first:8", "refusing:8"}));
  EXPECT_EQ(server->GetLastError().code, before.code) << "a refusal is no error";
  EXPECT_EQ(server->GetLastError().text, before.text);

  asked.clear();
  server->RemoveSyncFilter(&refusing);
  server->RemoveSyncFilter(&refusing);  // not registered: ignored
  // With the refusing filter gone, the round reaches "last". "first" is asked once although it was
  // added twice.
  EXPECT_TRUE(server->AllowSync(9));
  EXPECT_EQ(asked, (std::vector<std::string>{"first:9", "last:9"}));
  // Let through, the synchronisation runs and fails on its own: no loop 9.
  EXPECT_FALSE(server->SynchronizeLoop(9, false));
  EXPECT_EQ(server->GetLastError().code, 1001);
  // The server was given plain pointers to objects on this stack, so they are taken out before
  // those objects end.
  server->RemoveSyncFilter(&first);
  server->RemoveSyncFilter(&last);
}

// Follows the size of the zoom cache from empty, through one stored image, and back to empty after
// clearing.
TEST_F(DataServerTest, TheZoomCacheTellsItsSizeAndEmpties) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  // Starts at a value that is not the expected one, so that reading 0 shows the call really wrote
  // it.
  DWORD bytes = 99;
  ASSERT_TRUE(server->GetZoomCacheSize(bytes));
  EXPECT_EQ(bytes, 0u);
  const std::string image = world.Root().string() + "/zoom.jpg";
  qvtest::WriteFile(image, std::string(5000, 'z'));
  GetZoomImageCache()->Put(2, 3, image.c_str());
  ASSERT_TRUE(server->GetZoomCacheSize(bytes));
  // The cache may report more than the 5000 bytes of the image, so only the lower bound is
  // checked.
  EXPECT_GE(bytes, 5000u);
  ASSERT_TRUE(server->ClearZoomCache());
  EXPECT_FALSE(GetZoomImageCache()->Contains(2, 3));
  ASSERT_TRUE(server->GetZoomCacheSize(bytes));
  EXPECT_EQ(bytes, 0u);
}

// Without the machine-wide key StartReplication creates no manager and no queue, and it must leave
// the lock free.
TEST_F(DataServerTest, ReplicationNeedsTheMachineWideKey) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(false));
  RegKey machine(HKEY_LOCAL_MACHINE, GetRegistryRoot(), KEY_ALL_ACCESS);
  ASSERT_TRUE(machine.DeleteTree(true));
  server->StartReplication();
  EXPECT_FALSE(server->GetReplicaManager());
  EXPECT_FALSE(CanAcceptRequest());
  // Tried from another thread, since the recursive lock would let this one in even if it were
  // still held.
  auto other = std::async(std::launch::async, [&] {
    std::lock_guard<std::recursive_mutex> lock(server->GetLock());
    return true;
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(
      FinalLog().find("Failed to open Registry Key: HKEY_LOCAL_MACHINE\\SOFTWARE\\Quorvale Player"),
      std::string::npos);
}

// Calls StartNotifications both too early and once too often, then stops replication. The log must
// show the notification threads starting exactly once.
TEST_F(DataServerTest, ReplicationStopsAndItsNotificationsStartOnce) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(false));
  server->StartNotifications();  // no manager yet: nothing to start
  EXPECT_FALSE(server->GetReplicaManager());
  server->StartReplication();
  ASSERT_TRUE(CanAcceptRequest());
  server->StartNotifications();  // its thread runs already
  server->StopReplication();
  EXPECT_FALSE(CanAcceptRequest());
  // After the stop, asking for the queue throws, just as it does offline.
  EXPECT_THROW(GetReplicationQueue(), CServiceException);
  const std::string log = FinalLog();
  size_t started = 0;
  // Goes on one character after each match, so every occurrence is counted and the search ends at
  // npos.
  for (size_t at = log.find("Started Notification threads"); at != std::string::npos;
       at = log.find("Started Notification threads", at + 1)) {
    ++started;
  }
  EXPECT_EQ(started, 1u);
  EXPECT_NE(log.find("ReplicationManager closed..."), std::string::npos);
}

// The interval is set by Initialize and again by ReloadSettings, and is read through a static
// method of CFrameItem. It goes from 3600 to 432000 (five days), then falls back to 172800 once
// the key is gone.
TEST_F(DataServerTest, TheNewPhotoIntervalIsTheUsersSetting) {
  RegKey general(HKEY_CURRENT_USER,
                 (std::string(GetRegistryRoot()) + "\\Settings\\General").c_str(), KEY_ALL_ACCESS,
                 true);
  general.WriteDword("NewTimeInterval", 3600);
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(true));
  EXPECT_EQ(CFrameItem::GetNewTimeInterval(), 3600u);
  general.WriteDword("NewTimeInterval", 86400 * 5);
  ASSERT_TRUE(server->ReloadSettings());
  EXPECT_EQ(CFrameItem::GetNewTimeInterval(), 86400u * 5);
  ASSERT_TRUE(general.DeleteTree(true));
  ASSERT_TRUE(server->ReloadSettings());
  EXPECT_EQ(CFrameItem::GetNewTimeInterval(), 172800u) << "two days without a setting";
}

// ReloadSettings applies connection settings only when the connection type has changed. A new
// proxy under the same type waits for the next start.
TEST_F(DataServerTest, ReloadingSettingsTakesANewConnectionType) {
  CDataServer* server = Server();
  ASSERT_TRUE(server->Initialize(false));
  RegKey connection;
  ASSERT_TRUE(connection.Open(HKEY_CURRENT_USER,
                              (std::string(GetRegistryRoot()) + "\\Settings\\Connection").c_str(),
                              KEY_ALL_ACCESS, true));
  connection.WriteString("ProxyServer", "proxy.example");
  connection.WriteDword("ProxyPort", 3128);
  ASSERT_TRUE(server->ReloadSettings());
  EXPECT_EQ(GetSessionPolicy()->CopyEndpoint().proxy, "") << "same type: next start";
  // The change of type brings in the proxy and port written earlier, which the previous reload had
  // left aside.
  connection.WriteDword("ConnectionType", 2);
  ASSERT_TRUE(server->ReloadSettings());
  // CopyEndpoint gives a snapshot, so it is fetched again after the reload.
  const CHttpServiceConfig endpoint = GetSessionPolicy()->CopyEndpoint();
  EXPECT_EQ(endpoint.connection_type, 2);
  EXPECT_EQ(endpoint.proxy, "proxy.example");
  EXPECT_EQ(endpoint.proxy_port, 3128);
}

// Making the data service is enough to store the cookie; Initialize is not called. The test reads
// the cookie file and expects two matching entries.
TEST_F(DataServerTest, TheInstallationCookieIsStoredWithAFutureExpiry) {
  Server();
  const std::string jar = qvtest::ReadFile(platform::CookieJarPath());
  const time_t now = std::time(nullptr);
  int found = 0;
  std::istringstream lines(jar);
  for (std::string line; std::getline(lines, line);) {
    // Other cookies in the file, comments and blank lines are passed over.
    if (line.find("qvplayer_installed") == std::string::npos) continue;
    // Netscape format: domain, subdomains, path, secure, expiry, name, value.
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');)
      fields.push_back(field);
    ASSERT_EQ(fields.size(), 7u) << line;
    EXPECT_TRUE(fields[0].find("quorvale.com") != std::string::npos ||
                fields[0].find("quorvale.net") != std::string::npos)
        << fields[0];
    // Field 4 is the expiry in seconds since 1970. It must lie more than 4 x 365 days ahead, that
    // is 126144000 seconds.
    EXPECT_GT(std::stoll(fields[4]), now + 365LL * 24 * 3600 * 4);
    EXPECT_EQ(fields[6], "true");
    ++found;
  }
  EXPECT_EQ(found, 2);
}

}  // namespace
