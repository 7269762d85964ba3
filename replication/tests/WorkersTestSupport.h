#pragma once
// The data service started on the service stand-in in a private world, as
// the program starts it, with plain sqlite3 access to its Main.db for
// arranging rows and reading the outcome, the stand-in's stored state read
// as JSON, and the events the workers post.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/managers/CommentManagerBase.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/messages/CMessageList.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "testsupport/SqlRows.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/rest/CSessionAgent.h"

namespace rtest {

// One posted event with its bag read out.
struct Posted {
  std::string name;
  std::string message;
  std::map<std::string, DWORD> numbers;
};

class Events {
 public:
  // With `toMessageList` every event also reaches the message list, as it
  // does in the program.
  explicit Events(bool toMessageList = false) {
    SetNotificationListener([this, toMessageList](const CString& name, CPropertyBag* bag) {
      if (toMessageList) CMessageList::Notify(name, bag);
      Posted event{name.str(), "", {}};
      if (bag) {
        if (auto* text = static_cast<CString*>(bag->GetValue("MesgStr")))
          event.message = text->str();
        for (const char* key :
             {"LoopId", "FrameId", "CommentId", "IsPlaying", "FrameViewedCount"}) {
          if (auto* value = static_cast<DWORD*>(bag->GetValue(key))) event.numbers[key] = *value;
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(event);
    });
  }
  ~Events() { SetNotificationListener(nullptr); }
  std::vector<Posted> Named(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Posted> found;
    for (const Posted& event : events_) {
      if (event.name == name) found.push_back(event);
    }
    return found;
  }
  std::vector<std::string> Messages(const std::string& name) {
    std::vector<std::string> texts;
    for (const Posted& event : Named(name))
      texts.push_back(event.message);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<Posted> events_;
};

// The stand-in's stored state, parsed.
class ServiceState {
 public:
  explicit ServiceState(const std::string& json) { ParseJsonText(json, &root_); }
  // The loop's object, or null.
  json_object* Loop(DWORD loopId) const { return FindById(Member(root_.get(), "loops"), loopId); }
  json_object* Client(DWORD clientId) const {
    return FindById(Member(root_.get(), "clients"), clientId);
  }
  json_object* Frame(DWORD loopId, DWORD frameId) const {
    return FindById(Member(Loop(loopId), "frames"), frameId);
  }
  json_object* Comment(DWORD loopId, DWORD commentId) const {
    return FindById(Member(Loop(loopId), "comments"), commentId);
  }
  size_t Count(json_object* object, const char* key) const {
    json_object* array = Member(object, key);
    return array ? json_object_array_length(array) : 0;
  }
  size_t Count(const char* key) const { return Count(root_.get(), key); }
  json_object* At(const char* key, size_t index) const {
    json_object* array = Member(root_.get(), key);
    return array && index < json_object_array_length(array)
               ? json_object_array_get_idx(array, index)
               : nullptr;
  }
  static std::string Text(json_object* object, const char* key) {
    json_object* value = Member(object, key);
    return value ? json_object_get_string(value) : "";
  }
  static int64_t Number(json_object* object, const char* key) {
    json_object* value = Member(object, key);
    return value ? json_object_get_int64(value) : -1;
  }
  // The member id of a client in a loop; 0 when it is no member.
  DWORD MemberId(DWORD loopId, DWORD clientId) const {
    json_object* members = Member(Loop(loopId), "members");
    for (size_t i = 0; members && i < json_object_array_length(members); ++i) {
      json_object* member = json_object_array_get_idx(members, i);
      if (Number(member, "client") == static_cast<int64_t>(clientId))
        return static_cast<DWORD>(Number(member, "id"));
    }
    return 0;
  }
  // How many live loops carry this name.
  size_t LoopsNamed(const std::string& name) const {
    size_t count = 0;
    json_object* loops = Member(root_.get(), "loops");
    for (size_t i = 0; loops && i < json_object_array_length(loops); ++i)
      count += Text(json_object_array_get_idx(loops, i), "name") == name ? 1 : 0;
    return count;
  }
  // The client ids of the loop's members.
  std::vector<int64_t> MemberClients(DWORD loopId) const {
    std::vector<int64_t> clients;
    json_object* members = Member(Loop(loopId), "members");
    for (size_t i = 0; members && i < json_object_array_length(members); ++i)
      clients.push_back(Number(json_object_array_get_idx(members, i), "client"));
    return clients;
  }

 private:
  static json_object* Member(json_object* object, const char* key) {
    json_object* value = nullptr;
    return object && json_object_object_get_ex(object, key, &value) ? value : nullptr;
  }
  static json_object* FindById(json_object* array, DWORD id) {
    for (size_t i = 0; array && i < json_object_array_length(array); ++i) {
      json_object* item = json_object_array_get_idx(array, i);
      if (Number(item, "id") == static_cast<int64_t>(id)) return item;
    }
    return nullptr;
  }

  JsonPtr root_;
};

class WorkersWorldTest : public ServiceWorldTest {
 protected:
  void SetUp() override {
    ServiceWorldTest::SetUp();
    StartDataService();
  }
  void TearDown() override {
    StopDataService();
    ServiceWorldTest::TearDown();
  }

  void StartDataService() {
    CDataServer* server = CDataServer::Instance();
    ReplicationTimings timings = waits.Timings(configured);
    server->SetReplicationTimings(timings);
    ASSERT_TRUE(server->Initialize(false));
    ASSERT_EQ(sqlite3_open((DataFolder() / "DB/Main.db").c_str(), &raw), SQLITE_OK);
    sqlite3_busy_timeout(raw, 5000);
    client = GetSessionPolicy()->GetClientId();
    events = std::make_unique<Events>();
  }
  // Shuts the data service down: what is still queued goes to the stash.
  void StopDataService() {
    agent_.reset();
    events.reset();
    if (raw) sqlite3_close(raw);
    raw = nullptr;
    CDataServer::DestroyInstance();
  }
  void StartReplication() { CDataServer::Instance()->StartReplication(); }
  // Starts replication while the service refuses this client (its session
  // expired, no new one handed out): every request stays queued until the
  // test clears the stand-in's faults.
  void StartReplicationHeld() {
    devservice::FaultRule refused =
        Fault("GET", CSessionAgent::client_path(client) + "/servers", 404, 100000);
    refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
    service.InjectFault(refused);
    service.Service().ExpireSession(client);
    StartReplication();
  }
  std::shared_ptr<CReplicaManager> Manager() {
    return CDataServer::Instance()->GetReplicaManager();
  }
  // True once every queued request has run to its end.
  bool Drained() {
    return qvtest::WaitFor([&] { return Manager()->GetQueueLength() == 0; },
                           std::chrono::seconds(20));
  }
  // True once, in addition, no poll runs or is asked for (a joined loop
  // asks for one): with polls made only when asked, the client then makes
  // no call until the test asks for one.
  bool Settled() {
    return qvtest::WaitFor(
        [&] { return Manager()->GetQueueLength() == 0 && !Manager()->IsPolling(); },
        std::chrono::seconds(20));
  }

  std::filesystem::path DataFolder() const { return world.DataHome() / "Quorvale"; }

  // An agent of this client, for arranging the service before replication
  // starts (it shares the data service's signing counter).
  CSessionAgent& Agent() {
    if (!agent_) {
      EXPECT_EQ(GetSessionPolicy()->EnsureSession(), CSessionPolicy::kSessionValid);
      agent_ = std::make_unique<CSessionAgent>(GetSessionPolicy());
      agent_->OpenService(false);
    }
    return *agent_;
  }
  void DropAgent() { agent_.reset(); }

  DWORD ServiceLoop(CSessionAgent& agent, const std::string& caption) {
    CLoopItem loop;
    loop.SetCaption(caption.c_str());
    agent.CreateLoop(loop);
    return loop.GetLoopId();
  }
  DWORD ServiceFrame(CSessionAgent& agent, DWORD loopId, const std::string& caption) {
    const std::string jpeg = devservice::MakeJpeg(loopId, 16, 16);
    CFrameItem frame;
    frame.SetLoopId(loopId);
    frame.SetCaption(caption.c_str());
    agent.CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
    return frame.GetFrameId();
  }
  DWORD ServiceComment(CSessionAgent& agent, DWORD loopId, DWORD frameId, const std::string& text) {
    CCommentItem comment;
    comment.SetLoopId(loopId);
    comment.SetFrameId(frameId);
    comment.SetCommentText(text.c_str());
    agent.CreateComment(comment);
    return comment.GetCommentId();
  }

  ServiceState State() const { return ServiceState(service.State()); }

  void Run(const std::string& sql) { qvtest::RunSql(raw, sql); }
  std::vector<std::string> Rows(const std::string& sql) { return qvtest::SqlRows(raw, sql); }
  std::string One(const std::string& sql) { return qvtest::SqlOne(raw, sql); }

  // Local rows. A loop of type 1 is the user's own, 2 a joined one.
  void AddLoop(DWORD localId, DWORD loopId, const std::string& caption, int loopType = 1) {
    Run("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(localId) + "," + std::to_string(loopId) +
        ",'owner','" + caption + "','about','tag',0,1,1,1,'standard',200," + "100,100," +
        std::to_string(loopType) + ",0,'')");
  }
  void AddFrame(DWORD loopId, DWORD localId, DWORD frameId, const std::string& caption) {
    Run("INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(localId) + "," +
        std::to_string(frameId) + "," + std::to_string(loopId) + ",'" + caption + "'," +
        std::to_string(localId) + ",0,'',1000,0,1,1,'ann','','','',0,144,3000)");
  }
  void AddComment(DWORD localId,
                  DWORD commentId,
                  DWORD loopId,
                  DWORD frameId,
                  const std::string& text) {
    Run("INSERT INTO QV_TAB_COMMENTS VALUES(" + std::to_string(localId) + "," +
        std::to_string(commentId) + "," + std::to_string(loopId) + "," + std::to_string(frameId) +
        ",'me','" + text + "',100)");
  }
  // Items read back through the table managers, as the queuing code has them.
  static CLoopItem LoopItem(DWORD localId) {
    auto loop = std::make_shared<CLoopItem>();
    CLoopManagerBase().GetLoopById(localId, loop);
    return *loop;
  }
  static CFrameItem FrameItem(DWORD loopId, DWORD localId) {
    auto frame = std::make_shared<CFrameItem>();
    CFrameManagerBase().GetFrameById(loopId, localId, frame);
    return *frame;
  }
  static CCommentItem CommentItem(DWORD localId) {
    auto comment = std::make_shared<CCommentItem>();
    CCommentManagerBase().GetCommentById(localId, comment);
    return *comment;
  }
  // A JPEG of the frame in an image cache; its cached path.
  std::string CacheImage(const std::shared_ptr<CImageCache>& cache,
                         DWORD loopId,
                         DWORD frameId,
                         unsigned seed) {
    const auto source = world.Temp() / ("source" + std::to_string(seed) + ".jpg");
    qvtest::WriteFile(source, devservice::MakeJpeg(seed, 24, 16));
    cache->Put(loopId, frameId, source.c_str());
    CString path;
    cache->GetPath(loopId, frameId, path);
    return path.str();
  }

  RecordedWaits waits;
  // The timings the data service starts with (its waits are recorded).
  ReplicationTimings configured;
  std::unique_ptr<Events> events;
  sqlite3* raw = nullptr;
  DWORD client = 0;

 private:
  std::unique_ptr<CSessionAgent> agent_;
};

}  // namespace rtest
