// The data classes on a private bus: the class objects and instances in
// this process (the test's UI thread serves them) over the real data
// service with a filled Main.db, called by clients on threads of their own
// through the typed proxies, as the screen saver calls them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/DataMethods.h"
#include "app/automation/DataObjects.h"
#include "app/automation/PlayerObject.h"
#include "app/automation/QVFrameManager.h"
#include "app/automation/QVLoopManager.h"
#include "automation/EventContext.h"
#include "automation/FrameManagerProxy.h"
#include "automation/LoopManagerProxy.h"
#include "automation/Names.h"
#include "automation/PlayerProxy.h"
#include "automation/interfaces/org.quorvale.QvPlayer.QVFrameManager.xml.h"
#include "automation/interfaces/org.quorvale.QvPlayer.QVLoopManager.xml.h"
#include "data/ReplicationLink.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "foundation/MessageBox.h"
#include "platform/com/ErrorInfo.h"
#include "platform/ipc/ArchiveBytes.h"
#include "platform/ipc/Bus.h"
#include "replication/tests/ReplicationTestSupport.h"
#include "shell/core/interfaces/QVFrameManagerEventSource.h"
#include "shell/core/interfaces/QVLoopManagerEventSource.h"
#include "shell/core/module/CPlayerModule.h"
#include "testsupport/PrivateBus.h"
#include "testsupport/WindowTestSupport.h"

// Each test plays both sides of the bus: the fixture's thread owns the exported objects and pumps
// messages for them, while Client threads run posted tasks whose proxy calls wait for that
// pumping. Run joins the two by posting a task and pumping until the client is idle, so results
// come back through locals captured by reference. Events travel the other way, through the
// client's event pump into Sink objects that append text lines to one Heard, which tests compare
// in order. Expected values come from direct calls on the data service and rows inserted through
// SQLite. Clients must end while the fixture still serves.
extern char** environ;

namespace {

using namespace platform::ipc;
using namespace std::chrono_literals;
using automation::FrameManagerProxy;
using automation::LoopManagerProxy;

// What the sinks of the clients heard, each line tagged with its sink.
class Heard {
 public:
  // Sinks call this on client threads while the test's thread polls Lines, hence the lock in each
  // method.
  void Add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(std::move(line));
  }
  // The copy lets a test compare or print the lines without holding the lock while further events
  // arrive.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// One class takes the events of both managers, so the same tag can listen on a loop proxy and a
// frame proxy, and the event name in the line tells them apart. A line reads like "A
// OnFrameAdded(1,15,1)".
class Sink : public automation::IQVLoopManagerEvents, public automation::IQVFrameManagerEvents {
 public:
  Sink(Heard& heard, std::string tag) : heard_(heard), tag_(std::move(tag)) {}
  void OnRemoteLoopRemoved(ULONG loop, LONG playing) override {
    Add("OnRemoteLoopRemoved", {loop, static_cast<ULONG>(playing)});
  }
  void OnFrameAdded(ULONG loop, ULONG frame, LONG playing) override {
    Add("OnFrameAdded", {loop, frame, static_cast<ULONG>(playing)});
  }
  void OnFrameRemoved(ULONG loop, ULONG frame, LONG playing) override {
    Add("OnFrameRemoved", {loop, frame, static_cast<ULONG>(playing)});
  }
  void OnFrameUpdated(ULONG loop, ULONG frame, LONG playing) override {
    Add("OnFrameUpdated", {loop, frame, static_cast<ULONG>(playing)});
  }
  void OnFrameThumbnailUpdated(ULONG loop, ULONG frame, LONG playing) override {
    Add("OnFrameThumbnailUpdated", {loop, frame, static_cast<ULONG>(playing)});
  }

 private:
  // The arguments arrive as ULONG, because a braced list refuses the narrowing of a signed value,
  // and are turned back to LONG for printing. A playing value of -1 is therefore written as "-1"
  // and not as a huge positive number.
  void Add(const char* event, std::vector<ULONG> args) {
    std::string line = tag_ + " " + event + "(";
    for (size_t i = 0; i < args.size(); ++i)
      line += (i ? "," : "") + std::to_string(static_cast<LONG>(args[i]));
    heard_.Add(line + ")");
  }
  // Held by reference, so the Heard must outlive the sinks. The fixture keeps this by declaring
  // its clients after heard.
  Heard& heard_;
  std::string tag_;
};

// A client program's thread: its own connection, its events served by an
// EventContext, and the proxies it holds, all made and ended on it.
class Client {
 public:
  struct World {
    std::shared_ptr<BusConnection> bus;
    // Optionals let a task make or release a proxy at a chosen moment on the client's thread,
    // which is what the tests of instance lifetime need. A slot keeps its proxy from one task to
    // the next.
    std::optional<LoopManagerProxy> loops[3];
    std::optional<FrameManagerProxy> frames[3];
  };

  explicit Client(const std::string& address) {
    // Started in the body, when every member is built: the thread locks mutex_, which is declared
    // after thread_. The address is captured by value because the caller's string may be gone
    // before the thread reads it.
    thread_ = std::thread([this, address] { Main(address); });
  }
  // The proxies release their instances as the client ends, so the
  // server's thread must be served until then (Stop, then Finished).
  ~Client() {
    Stop();
    thread_.join();
  }
  // Main looks at stop_ before the queue, so tasks still waiting are dropped and Idle does not
  // become true for them. A task already running is finished first.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  bool Finished() const { return finished_; }

  void Post(std::function<void(World&)> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
    ++posted_;
  }
  // Compares counts instead of looking for an empty queue, since a task leaves the queue before it
  // runs. With one task posted and taken, the queue is empty but done_ is 0 against posted_ 1, so
  // the client is still busy.
  bool Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_ == posted_;
  }

 private:
  void Main(const std::string& address) {
    // Declared before World, so the connection is let go before the event context when Main
    // returns.
    automation::EventContext events;
    World world;
    world.bus = BusConnection::ForAddress(address);
    for (;;) {
      std::function<void(World&)> task;
      {
        // The lock covers only the look at the queue. If it were held while a task ran, the
        // server's thread would block in Idle, and the task would wait for a reply that only this
        // same server thread can give.
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) break;
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
      }
      if (task) {
        task(world);
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        // Further tasks go ahead of the pump, so events are delivered to the sinks only once the
        // queue is empty, or by whatever pumping a call does itself.
        continue;
      }
      // The condition is never met, so the 10 ms bound ends each round. It also limits how long a
      // new task or Stop goes unnoticed while the client is idle.
      events.Pump([] { return false; }, 10ms);
    }
    // The proxies are released here, on the thread that made them and before the last pump, while
    // the connection is still open.
    for (auto& loops : world.loops)
      loops.reset();
    for (auto& frames : world.frames)
      frames.reset();
    events.PumpPending();
    // Set last, so whoever sees it true knows that the proxies have been released and the join
    // that follows waits for no more calls to the server.
    finished_ = true;
  }

  // Atomic because Finished reads it without the mutex.
  std::atomic<bool> finished_{false};
  std::thread thread_;
  // Guards the queue, both counters and stop_.
  std::mutex mutex_;
  std::deque<std::function<void(World&)>> tasks_;
  size_t posted_ = 0, done_ = 0;
  bool stop_ = false;
};

// Reads the archive without taking it over: the caller still has to clear the VARIANT. A failed
// conversion is recorded as a test failure, and the caller carries on with the bytes it got.
std::vector<uint8_t> Bytes(const VARIANT& archive) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(platform::ArchiveToBytes(archive, &bytes), S_OK);
  return bytes;
}

// Turns a record read directly from the data service into the same form as an answer from the bus,
// so that one comparison of bytes covers whatever the record saves. Works for any type with
// SaveToVariant, a single item as well as an array.
template <class Record>
std::vector<uint8_t> BytesOf(const Record& record) {
  VARIANT archive;
  VariantInit(&archive);
  record.SaveToVariant(&archive);
  std::vector<uint8_t> bytes = Bytes(archive);
  VariantClear(&archive);
  return bytes;
}

// A VARIANT as a caller leaves it before a call: it must come back as it
// was when the call fails.
VARIANT Sentinel() {
  VARIANT v;
  VariantInit(&v);
  // A plain integer owns no memory, so a successful call may write over it without a clear and
  // nothing leaks. The failure test checks both the type and the number.
  v.vt = VT_I4;
  v.lVal = 4242;
  return v;
}

// Builds the server side from the bottom up and takes it down in roughly the opposite order. The
// objects live on the test's own thread, so a client's call is answered only while that thread
// pumps, through PumpUntil or Run.
class DataObjectsTest : public rtest::ServiceWorldTest {
 protected:
  void SetUp() override {
    rtest::ServiceWorldTest::SetUp();
    bus.emplace(world);
    ASSERT_TRUE(bus->ok()) << bus->error();
    // Answers every message box at once as if it had been closed, so no call can leave the test
    // waiting in a modal loop. A test may put its own presenter in its place; TearDown removes
    // whichever is set.
    SetMessageBoxPresenter([](EMessageBoxKind kind, const CString&, const CString&, HWND) {
      return ClosedMessageBoxAnswer(kind);
    });
    ASSERT_TRUE(CDataServer::Instance()->Initialize(true));
    // A second connection to the service's own database file, opened after Initialize because the
    // inserts below expect the tables to exist.
    ASSERT_EQ(sqlite3_open((DataFolder() / "DB" / "Main.db").c_str(), &raw), SQLITE_OK);
    // The service may hold a lock on the file, so an insert waits up to five seconds for it
    // instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    // The module only borrows the instance, so this pointer has to be cleared before
    // DestroyInstance.
    module.m_dataServer = CDataServer::Instance();

    served.emplace();
    connection = BusConnection::Session();
    ASSERT_TRUE(connection);
    player = app::ExportPlayerObject(connection);
    ASSERT_TRUE(player);
    data = app::ExportDataClassObjects(connection);
    ASSERT_TRUE(data);
    bool named = false;
    // The name is taken last, so a client that finds it on the bus also finds the objects behind
    // it. The callback writes to a local variable, which is why SetUp pumps here until the name is
    // owned.
    owner.emplace(
        connection, automation::kPlayerBusName, [&] { named = true; }, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return named; }));
  }

  void TearDown() override {
    // Each client ends while the objects are still exported and this thread still pumps, because
    // releasing a proxy calls the server. By the time the vector is cleared, the joins have
    // nothing left to wait for from this thread.
    for (auto& client : clients) {
      client->Stop();
      EXPECT_TRUE(PumpUntil([&] { return client->Finished(); }));
    }
    clients.clear();
    Drain();
    owner.reset();
    data.reset();
    player.reset();
    connection.reset();
    served.reset();
    // TearDown also runs when an ASSERT ended SetUp early, so the database may not have been
    // opened.
    if (raw) sqlite3_close(raw);
    module.m_dataServer = nullptr;
    // The test of the view flag has already cleared the pointer and destroyed the instance when it
    // gets here, so both steps must bear being done twice.
    CDataServer::DestroyInstance();
    SetMessageBoxPresenter({});
    rtest::ServiceWorldTest::TearDown();
  }

  std::filesystem::path DataFolder() const { return world.DataHome() / "Quorvale"; }
  // The ASSERT leaves only this helper: after a failed insert the test goes on, with the failure
  // recorded. Text is joined into the statement as it stands, so captions and addresses must not
  // hold a single quote.
  void Sql(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
  }
  // Values go in by position and must follow the column order of the table. The first two differ
  // by a factor of ten, 3 and 30 for loop 3, so an answer that confused the two columns would
  // show.
  void AddLoop(unsigned id, const std::string& caption, int loopType, bool playing, int created) {
    Sql("INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(id) + "," + std::to_string(id * 10) +
        ",'owner','" + caption + "','about','tag',1,0,0,1,'photo',200," + std::to_string(created) +
        ",100," + std::to_string(loopType) + "," + (playing ? "1" : "0") + ",'')");
  }
  // The display order is given apart from the id, and the 7 near the end is the view count that
  // the image tests expect back. An empty zoomUrl leaves the frame without a zoom address of its
  // own.
  void AddFrame(unsigned loop, unsigned id, int order, const std::string& zoomUrl = "") {
    Sql("INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(id) + "," + std::to_string(id * 10) +
        "," + std::to_string(loop) + ",'frame " + std::to_string(id) + "'," +
        std::to_string(order) + ",0,'',1000,2000,1,0,'ann','','" + zoomUrl + "','',7,0,0)");
  }
  // A real picture in one of the image caches.
  std::string Cache(const std::shared_ptr<CImageCache>& cache, unsigned loop, unsigned frame) {
    // The source file is named after the frame alone, so putting one frame in both caches, as the
    // image test does with frame 11, writes the same file twice.
    const std::filesystem::path file = world.Root() / ("photo" + std::to_string(frame) + ".jpg");
    qvtest::WriteFile(file, devservice::MakeJpeg(frame, 40, 30));
    cache->Put(loop, frame, file.c_str());
    // The path comes from the cache itself, so a test compares an answer with what the cache
    // reports and needs no knowledge of how it lays out its files.
    CString path;
    cache->GetPath(loop, frame, path);
    return path.str();
  }

  // The sample world: own loops 1 (playing, 3 frames) and 2, joined loop 3
  // (playing), loop 4 without frames.
  void FillMainDb() {
    AddLoop(1, "Beach", 1, true, 300);
    AddLoop(2, "Hills", 1, false, 100);
    AddLoop(3, "Friends", 2, true, 200);
    AddLoop(4, "Empty", 1, false, 400);
    // Ids and display order disagree on purpose of the checks: orders 2, 1 and 3 for frames 11, 12
    // and 13 give 12, 11, 13 when sorted for display, which sorting by id would not.
    AddFrame(1, 11, 2);
    AddFrame(1, 12, 1);
    AddFrame(1, 13, 3);
    AddFrame(3, 31, 1);
  }

  static bool PumpUntil(const std::function<bool()>& done) { return qvtest::PumpUntil(done); }
  // Handles what is queued now and returns at once when nothing is left, whereas PumpUntil waits
  // for a condition.
  static void Drain() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }

  // The vector holds pointers, so a reference returned earlier stays valid when another client is
  // added, as in the tests that use two.
  Client& NewClient() {
    clients.push_back(std::make_unique<Client>(bus->address()));
    return *clients.back();
  }
  // Runs `task` on the client while this thread serves the objects.
  void Run(Client& client, std::function<void(Client::World&)> task) {
    // An ASSERT inside the task leaves only the task, which then counts as done; the test itself
    // continues after Run. Locals captured by reference may be read afterwards, because Idle takes
    // the mutex under which the client counted the task.
    client.Post(std::move(task));
    EXPECT_TRUE(PumpUntil([&] { return client.Idle(); }));
  }
  // Serves until `count` lines were heard; then a little longer would
  // change nothing, since every event before the marker was delivered.
  bool HeardAtLeast(size_t count) {
    return PumpUntil([&] { return heard.Lines().size() >= count; });
  }

  sqlite3* raw = nullptr;
  std::optional<qvtest::PrivateBus> bus;
  std::optional<ServedContext> served;
  std::shared_ptr<BusConnection> connection;
  std::unique_ptr<ExportedObject> player;
  std::unique_ptr<app::DataClassObjects> data;
  std::optional<NameOwner> owner;
  CPlayerModule module;
  Heard heard;
  // Declared last and so destroyed first, while heard and the server's objects, which the clients
  // use, still exist.
  std::vector<std::unique_ptr<Client>> clients;
};

// TableMismatch gives an empty string when the method table agrees with the interface's XML, and
// otherwise text that the failure prints. The managers are made directly, since no call over the
// bus is needed.
TEST_F(DataObjectsTest, TheMethodTablesAreTheInterfacesOfTheXml) {
  auto loops = std::make_shared<QVLoopManager>();
  auto frames = std::make_shared<QVFrameManager>();
  EXPECT_EQ(TableMismatch(automation::interfaces::org_quorvale_QvPlayer_QVLoopManager,
                          automation::kLoopManagerInterface, app::LoopManagerMethodTable(loops)),
            "");
  EXPECT_EQ(TableMismatch(automation::interfaces::org_quorvale_QvPlayer_QVFrameManager,
                          automation::kFrameManagerInterface, app::FrameManagerMethodTable(frames)),
            "");
}

// Each case pairs a call through a proxy with the same read made directly on the data service, and
// the two archives must be equal byte for byte. The expected counts guard against both sides being
// wrong in the same way, such as both coming back empty.
TEST_F(DataObjectsTest, EveryReadAnswersTheArchiveADirectReadOfTheDataServiceGives) {
  FillMainDb();
  const std::string thumbnail = Cache(GetThumbnailImageCache(), 1, 12);
  CDataServer* server = CDataServer::Instance();

  struct Case {
    const char* what;
    std::function<HRESULT(Client::World&, VARIANT*)> call;
    std::function<std::vector<uint8_t>()> direct;
    int records;  // -1 for a single record
  };
  // The counts follow from the sample world: loops 1, 2 and 4 have type 1, loop 3 alone has type
  // 2, and loops 1 and 3 are playing. A type or a loop with nothing to list still answers S_OK,
  // with an archive of no records.
  const std::vector<Case> cases = {
      {"own loops", [](auto& w, VARIANT* v) { return w.loops[0]->GetLoopsByType(1, v); },
       [&] {
         CLoopArray loops;
         EXPECT_TRUE(server->GetLoopsByType(1, loops));
         return BytesOf(loops);
       },
       3},
      {"joined loops", [](auto& w, VARIANT* v) { return w.loops[0]->GetLoopsByType(2, v); },
       [&] {
         CLoopArray loops;
         EXPECT_TRUE(server->GetLoopsByType(2, loops));
         return BytesOf(loops);
       },
       1},
      {"a type without loops", [](auto& w, VARIANT* v) { return w.loops[0]->GetLoopsByType(9, v); },
       [&] {
         CLoopArray loops;
         EXPECT_TRUE(server->GetLoopsByType(9, loops));
         return BytesOf(loops);
       },
       0},
      {"playing loops", [](auto& w, VARIANT* v) { return w.loops[0]->GetNowPlayingLoops(v); },
       [&] {
         CLoopArray loops;
         EXPECT_TRUE(server->GetNowPlayingLoops(loops));
         return BytesOf(loops);
       },
       2},
      {"one loop", [](auto& w, VARIANT* v) { return w.loops[0]->GetLoopById(3, v); },
       [&] {
         auto loop = std::make_shared<CLoopItem>();
         EXPECT_TRUE(server->GetLoopById(3, loop));
         return BytesOf(*loop);
       },
       -1},
      {"a loop's frames",
       [](auto& w, VARIANT* v) { return w.frames[0]->GetAllFramesForLoop(1, v); },
       [&] {
         CFrameArray frames;
         EXPECT_TRUE(server->GetAllFramesForLoop(1, frames));
         return BytesOf(frames);
       },
       3},
      {"a loop without frames",
       [](auto& w, VARIANT* v) { return w.frames[0]->GetAllFramesForLoop(4, v); },
       [&] {
         CFrameArray frames;
         EXPECT_TRUE(server->GetAllFramesForLoop(4, frames));
         return BytesOf(frames);
       },
       0},
      {"one frame", [](auto& w, VARIANT* v) { return w.frames[0]->GetFrameById(1, 12, v); },
       [&] {
         auto frame = std::make_shared<CFrameItem>();
         EXPECT_TRUE(server->GetFrameById(1, 12, frame));
         return BytesOf(*frame);
       },
       -1},
  };

  Client& client = NewClient();
  // The proxies are made once and stay in their slots, so the cases below share one instance of
  // each manager.
  Run(client, [](Client::World& w) {
    w.loops[0].emplace(w.bus);
    w.frames[0].emplace(w.bus);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> got;
    HRESULT hr = E_FAIL;
    Run(client, [&](Client::World& w) {
      // Starts from a value that is no archive, so a call that reported success without writing
      // its output would not pass.
      VARIANT archive = Sentinel();
      hr = c.call(w, &archive);
      if (hr == S_OK) got = Bytes(archive);
      VariantClear(&archive);
    });
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(got, c.direct());
    if (c.records >= 0) {
      VARIANT archive;
      VariantInit(&archive);
      ASSERT_EQ(platform::BytesToArchive(got, &archive), S_OK);
      CFrameArray frames;
      CLoopArray loops;
      // The case's name decides how the archive is decoded: a list case whose name contains
      // "frame" is loaded as frames, any other as loops. A new list case has to be named
      // accordingly.
      if (std::string(c.what).find("frame") != std::string::npos) {
        frames.ReloadFromArray(&archive);
        EXPECT_EQ(frames.GetCount(), c.records);
      } else {
        loops.ReloadFromArray(&archive);
        EXPECT_EQ(loops.GetCount(), c.records);
      }
      VariantClear(&archive);
    }
  }

  // The frames in display order, the cached thumbnail's path with its frame.
  Run(client, [&](Client::World& w) {
    VARIANT archive;
    VariantInit(&archive);
    ASSERT_EQ(w.frames[0]->GetAllFramesForLoop(1, &archive), S_OK);
    CFrameArray frames;
    frames.ReloadFromArray(&archive);
    VariantClear(&archive);
    ASSERT_EQ(frames.GetCount(), 3);
    std::vector<DWORD> order;
    for (int i = 0; i < frames.GetCount(); ++i)
      order.push_back(frames[i]->GetLocalId());
    EXPECT_EQ(order, (std::vector<DWORD>{12, 11, 13}));
    EXPECT_EQ(frames[0]->GetThumbImagePath().str(), thumbnail);
    // Begins at a wrong value, so the 2 has to come from the call.
    ULONG count = 99;
    EXPECT_EQ(w.loops[0]->GetNowPlayingLoopsCount(&count), S_OK);
    EXPECT_EQ(count, 2u);
  });
}

TEST_F(DataObjectsTest,
       AFailureOfTheDataServiceIsSFalseWithErrorInformationAndTheOutputsUntouched) {
  FillMainDb();
  struct Case {
    const char* what;
    std::function<HRESULT(Client::World&, VARIANT*, std::string*)> call;
    std::string source;
    GUID clsid;
    DWORD code;
  };
  // The code of each case is expected in the help context: 1001 for a loop and 1011 for a frame.
  // Frame 11 does exist, but in loop 1, so asking for it in loop 3 fails just like an unknown id;
  // loop and frame must match as a pair.
  const std::vector<Case> cases = {
      {"an unknown loop",
       [](auto& w, VARIANT* v, std::string*) { return w.loops[0]->GetLoopById(77, v); },
       "QVLoopManager", automation::kLoopManagerClsid, 1001},
      {"an unknown frame",
       [](auto& w, VARIANT* v, std::string*) { return w.frames[0]->GetFrameById(1, 77, v); },
       "CoFrameManager", automation::kFrameManagerClsid, 1011},
      {"a frame of another loop",
       [](auto& w, VARIANT* v, std::string*) { return w.frames[0]->GetFrameById(3, 11, v); },
       "CoFrameManager", automation::kFrameManagerClsid, 1011},
      {"the image address of an unknown frame",
       [this](auto& w, VARIANT*, std::string* path) {
         return w.frames[0]->GetURLFrameImage(1, 77, service.TlsBase().c_str(), path);
       },
       "CoFrameManager", automation::kFrameManagerClsid, 1011},
  };
  Client& client = NewClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run(client, [&](Client::World& w) {
      if (!w.loops[0]) w.loops[0].emplace(w.bus);
      if (!w.frames[0]) w.frames[0].emplace(w.bus);
      // Plants old error information on the client's thread, so the checks below pass only if the
      // failed call put its own in place of it.
      platform::SetErrorInfo({GUID_NULL, "stale", "stale", 5});
      VARIANT archive = Sentinel();
      std::string path = "kept";
      // S_FALSE passes the SUCCEEDED test, so a caller has to compare with S_OK to notice this
      // failure. The outputs must then still hold what the caller put there.
      EXPECT_EQ(c.call(w, &archive, &path), S_FALSE);
      EXPECT_EQ(archive.vt, VT_I4);
      EXPECT_EQ(archive.lVal, 4242);
      EXPECT_EQ(path, "kept");
      const std::optional<platform::ErrorInfo> info = platform::GetErrorInfo();
      ASSERT_TRUE(info);
      EXPECT_EQ(info->source, c.source);
      EXPECT_EQ(info->guid, c.clsid);
      EXPECT_EQ(info->helpContext, c.code);
      EXPECT_FALSE(info->description.empty());
      if (c.code == 1001) {
        EXPECT_EQ(info->description, "The Loop you requested is no longer available");
      }
      // A success after it leaves no error information behind.
      ULONG count = 0;
      EXPECT_EQ(w.loops[0]->GetNowPlayingLoopsCount(&count), S_OK);
      EXPECT_FALSE(platform::GetErrorInfo());
    });
  }
  // The other thread's error information is its own.
  EXPECT_FALSE(platform::GetErrorInfo());
}

// The one loop in the database is not playing, so the answer is empty because of the filter and
// not for want of rows. The count goes from 99 to 0, and the sentinel is replaced by an archive
// that loads as an empty array.
TEST_F(DataObjectsTest, EmptyAnswersAreSuccesses) {
  AddLoop(2, "Hills", 1, false, 100);
  Client& client = NewClient();
  Run(client, [](Client::World& w) {
    w.loops[0].emplace(w.bus);
    ULONG count = 99;
    EXPECT_EQ(w.loops[0]->GetNowPlayingLoopsCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    VARIANT archive = Sentinel();
    ASSERT_EQ(w.loops[0]->GetNowPlayingLoops(&archive), S_OK);
    CLoopArray loops;
    loops.ReloadFromArray(&archive);
    EXPECT_EQ(loops.GetCount(), 0);
    VariantClear(&archive);
  });
}

TEST_F(DataObjectsTest, ImagesComeFromTheCachesAndOnlyAllowedAddressesAreFetched) {
  FillMainDb();
  // Frame 14 is stored with this plain http address. The case that asks for it is fetched, while
  // another plain http address on the same service is not.
  const std::string plainZoom = service.PlainBase() + "/own-zoom.jpg";
  AddFrame(1, 14, 4, plainZoom);
  const std::string cachedZoom = Cache(GetZoomImageCache(), 1, 11);
  const std::string cachedThumb = Cache(GetThumbnailImageCache(), 1, 11);
  const std::string site = service.TlsBase();  // https on the site's host
  const std::string port = std::to_string(service.TlsPort());

  struct Case {
    const char* what;
    bool online;
    DWORD frame;
    std::string url;
    std::string path;       // the answer
    std::string requested;  // the path the service saw asked for, or empty for none
  };
  // The rules in the order of the cases: a cached file is answered without a request, and offline
  // nothing is asked for. Online, only https on the site's host or the frame's own stored address
  // is requested. Text before an @ is user information, so the host in that case is localhost and
  // counts as another one. Refused and requested addresses alike answer S_OK with an empty path
  // here, so only the service's log tells them apart.
  const std::vector<Case> cases = {
      {"cached: nothing is downloaded", true, 11, site + "/cached.jpg", cachedZoom, ""},
      {"offline and not cached", false, 12, site + "/offline.jpg", "", ""},
      {"https on the site", true, 12, site + "/site.jpg", "", "/site.jpg"},
      {"the frame's own zoom address", true, 14, plainZoom, "", "/own-zoom.jpg"},
      {"plain http on the site", true, 12, service.PlainBase() + "/plain.jpg", "", ""},
      {"another host", true, 12, "https://localhost:" + port + "/other.jpg", "", ""},
      {"the site as a user name", true, 12, "https://127.0.0.1@localhost:" + port + "/user.jpg", "",
       ""},
      {"no address", true, 12, "", "", ""},
  };
  Client& client = NewClient();
  Run(client, [](Client::World& w) { w.frames[0].emplace(w.bus); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetDataServiceOffline(!c.online);
    const std::vector<devservice::LogEntry> earlier = service.RequestLog();
    // Marks the end of the log before the call, so that only later entries count for this case. An
    // empty log gives 0, which relies on sequence numbers starting above 0.
    const uint64_t last = earlier.empty() ? 0 : earlier.back().seq;
    HRESULT hr = E_FAIL;
    // Not empty at first, so an empty answer has to be written by the call.
    std::string path = "in";
    Run(client, [&](Client::World& w) {
      hr = w.frames[0]->GetURLFrameImage(1, c.frame, c.url.c_str(), &path);
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(path, c.path);
    std::vector<std::string> asked;
    for (const auto& entry : service.RequestLog()) {
      if (entry.seq > last) asked.push_back(entry.path);
    }
    if (c.requested.empty()) {
      // The message is evaluated only when the check fails, and then there is a first element, so
      // front is not reached on an empty vector.
      EXPECT_TRUE(asked.empty()) << asked.front();
    } else {
      EXPECT_EQ(asked, std::vector<std::string>{c.requested});
    }
  }

  // Thumbnails and full images: the cache's file, or nothing offline.
  SetDataServiceOffline(true);
  Run(client, [&](Client::World& w) {
    std::string path = "in";
    EXPECT_EQ(w.frames[0]->GetThumbnailImage(1, 11, &path), S_OK);
    EXPECT_EQ(path, cachedThumb);
    // The path still holds frame 11's thumbnail from the call above, so the empty result shows
    // that the output is cleared when there is no file to offer.
    EXPECT_EQ(w.frames[0]->GetThumbnailImage(1, 12, &path), S_OK);
    EXPECT_EQ(path, "");
    ULONG views = 0;
    EXPECT_EQ(w.frames[0]->GetFrameImage(1, 11, 0, &path, &views), S_OK);
    EXPECT_EQ(path, cachedZoom);
    EXPECT_EQ(views, 7u);
  });
}

// Only the exact value 1 counts a view. The value -1 is tried because it is how a VARIANT_BOOL
// says true, and a check for anything but zero would count it and 2 as well.
TEST_F(DataObjectsTest, OnlyTheViewFlagOneCountsAView) {
  FillMainDb();
  struct Case {
    LONG flag;
    DWORD frame;  // one each, so the log tells them apart
    bool counted;
  };
  const std::vector<Case> cases = {{1, 11, true}, {-1, 12, false}, {0, 13, false}, {2, 31, false}};
  Client& client = NewClient();
  Run(client, [](Client::World& w) { w.frames[0].emplace(w.bus); });
  for (const Case& c : cases) {
    // Frame 31 is the only one of the four that belongs to loop 3.
    const DWORD loop = c.frame == 31 ? 3 : 1;
    // With the picture in the cache the call answers a path without a download, so the view flag
    // is all that varies between the cases.
    Cache(GetZoomImageCache(), loop, c.frame);
    Run(client, [&](Client::World& w) {
      std::string path;
      ULONG views = 0;
      EXPECT_EQ(w.frames[0]->GetFrameImage(loop, c.frame, c.flag, &path, &views), S_OK);
      EXPECT_FALSE(path.empty());
      EXPECT_EQ(views, 7u);
    });
  }
  // Without replication a counted view is logged as lost: the one trace it
  // leaves in an offline data service.
  module.m_dataServer = nullptr;
  CDataServer::DestroyInstance();
  const std::string log = qvtest::ReadFile(DataFolder() / "Logs" / "server_copy.log");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    const std::string line = "A view of frame " + std::to_string(c.frame) + " in loop " +
                             (c.frame == 31 ? "3" : "1") + " was not counted";
    // Checks both directions: the line must be there for flag 1 and absent for the others, which
    // the distinct frame numbers make possible.
    EXPECT_EQ(log.find(line) != std::string::npos, c.counted);
  }
}

// The module keeps one frame manager and one loop manager as the source of the player's events.
// The first instance made while the place is empty takes it, and the end of any instance of that
// kind empties it, even one that never held it.
TEST_F(DataObjectsTest, TheFirstInstanceGetsThePlayersEventsUntilAnyInstanceEnds) {
  Client& client = NewClient();
  // A and B: A is the module's event source.
  Run(client, [this](Client::World& w) {
    // A's proxies are made and advised before B's, which is what makes A the first instance of
    // both kinds.
    for (int i : {0, 1}) {
      w.frames[i].emplace(w.bus);
      DWORD cookie = 0;
      ASSERT_EQ(w.frames[i]->Advise(std::make_shared<Sink>(heard, i ? "B" : "A"), &cookie), S_OK);
      // Both A and B get cookie 1, since each proxy numbers its own sinks.
      EXPECT_EQ(cookie, 1u);
      w.loops[i].emplace(w.bus);
      ASSERT_EQ(w.loops[i]->Advise(std::make_shared<Sink>(heard, i ? "B" : "A"), &cookie), S_OK);
    }
  });
  ASSERT_TRUE(module.m_firstFrameManager);
  ASSERT_TRUE(module.m_firstLoopManager);
  module.m_firstFrameManager->OnFrameAdded(1, 15, 1);
  module.m_firstLoopManager->OnRemoteLoopRemoved(3, 0);
  ASSERT_TRUE(HeardAtLeast(2));
  EXPECT_EQ(heard.Lines(),
            (std::vector<std::string>{"A OnFrameAdded(1,15,1)", "A OnRemoteLoopRemoved(3,0)"}));

  // Releasing B empties the fields: nobody gets the player's events.
  Run(client, [](Client::World& w) {
    w.frames[1].reset();
    w.loops[1].reset();
  });
  // B was not the source, yet its release clears the field. A stays alive but is not put back, so
  // the player's events have no receiver until another instance is made.
  EXPECT_EQ(module.m_firstFrameManager, nullptr);
  EXPECT_EQ(module.m_firstLoopManager, nullptr);

  // C takes the place; A's sinks hear nothing of the player any more.
  heard.Clear();
  Run(client, [this](Client::World& w) {
    // The first frame manager made since the place fell empty, so it becomes the source although A
    // is older.
    w.frames[2].emplace(w.bus);
    DWORD cookie = 0;
    ASSERT_EQ(w.frames[2]->Advise(std::make_shared<Sink>(heard, "C"), &cookie), S_OK);
  });
  ASSERT_TRUE(module.m_firstFrameManager);
  module.m_firstFrameManager->OnFrameRemoved(1, 15, 0);
  // A's own call still reaches A: the mark that everything before it came.
  Run(client, [](Client::World& w) { EXPECT_EQ(w.frames[0]->OnFrameUpdated(1, 12, 1), S_OK); });
  ASSERT_TRUE(HeardAtLeast(2));
  EXPECT_EQ(heard.Lines(),
            (std::vector<std::string>{"C OnFrameRemoved(1,15,0)", "A OnFrameUpdated(1,12,1)"}));
}

// Two clients hold instances of the same classes, and events are called through the first client's
// proxies only. A line tagged "other" would mean that events leak between instances.
TEST_F(DataObjectsTest, AnEventCalledOnOneInstanceReachesOnlyItsSinksInOrder) {
  Client& first = NewClient();
  Client& second = NewClient();
  DWORD cookies[2] = {};
  Run(first, [&](Client::World& w) {
    w.frames[0].emplace(w.bus);
    w.loops[0].emplace(w.bus);
    // Advised before "two", which fixes the order expected below: for each event the sinks hear it
    // in the order they were added.
    ASSERT_EQ(w.frames[0]->Advise(std::make_shared<Sink>(heard, "one"), &cookies[0]), S_OK);
    ASSERT_EQ(w.frames[0]->Advise(std::make_shared<Sink>(heard, "two"), &cookies[1]), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(w.loops[0]->Advise(std::make_shared<Sink>(heard, "loops"), &cookie), S_OK);
    EXPECT_EQ(cookie, 1u) << "cookies are each proxy's own";
  });
  Run(second, [&](Client::World& w) {
    w.frames[0].emplace(w.bus);
    w.loops[0].emplace(w.bus);
    DWORD cookie = 0;
    ASSERT_EQ(w.frames[0]->Advise(std::make_shared<Sink>(heard, "other"), &cookie), S_OK);
    ASSERT_EQ(w.loops[0]->Advise(std::make_shared<Sink>(heard, "other"), &cookie), S_OK);
  });
  Run(first, [](Client::World& w) {
    EXPECT_EQ(w.frames[0]->OnFrameAdded(1, 2, 1), S_OK);
    EXPECT_EQ(w.frames[0]->OnFrameRemoved(1, 3, 0), S_OK);
    EXPECT_EQ(w.frames[0]->OnFrameUpdated(1, 4, -1), S_OK);
    EXPECT_EQ(w.frames[0]->OnFrameThumbnailUpdated(1, 5, 1), S_OK);
    EXPECT_EQ(w.loops[0]->OnRemoteLoopRemoved(6, 1), S_OK);
  });
  // Nine lines are four frame events heard by two sinks each, plus one loop event heard by one.
  ASSERT_TRUE(HeardAtLeast(9));
  EXPECT_EQ(heard.Lines(), (std::vector<std::string>{
                               "one OnFrameAdded(1,2,1)",
                               "two OnFrameAdded(1,2,1)",
                               "one OnFrameRemoved(1,3,0)",
                               "two OnFrameRemoved(1,3,0)",
                               "one OnFrameUpdated(1,4,-1)",
                               "two OnFrameUpdated(1,4,-1)",
                               "one OnFrameThumbnailUpdated(1,5,1)",
                               "two OnFrameThumbnailUpdated(1,5,1)",
                               "loops OnRemoteLoopRemoved(6,1)",
                           }));

  // Unadvise: the cookie's sink goes, an unknown cookie is refused.
  heard.Clear();
  // The same cookie is refused the second time, and 99 was not handed out at all. Sink "two" keeps
  // its registration throughout, so it alone hears the event that follows.
  Run(first, [&](Client::World& w) {
    EXPECT_EQ(w.frames[0]->Unadvise(cookies[0]), S_OK);
    EXPECT_EQ(w.frames[0]->Unadvise(cookies[0]), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(w.frames[0]->Unadvise(99), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(w.frames[0]->Advise(nullptr, &cookies[0]), E_POINTER);
    EXPECT_EQ(w.frames[0]->OnFrameAdded(1, 7, 1), S_OK);
  });
  ASSERT_TRUE(HeardAtLeast(1));
  EXPECT_EQ(heard.Lines(), std::vector<std::string>{"two OnFrameAdded(1,7,1)"});
}

TEST_F(DataObjectsTest, AReleasedInstanceOrOneWhoseOwnerLeftIsGone) {
  FillMainDb();
  // Taken before the test makes any instance, so coming back to this number later shows that
  // nothing of the clients was left behind.
  const size_t before = data->InstanceCount();
  Client& client = NewClient();
  std::string released, introspected;
  Run(client, [&](Client::World& w) {
    w.loops[0].emplace(w.bus);
    // Creates the instance on the server explicitly, so that there is a path to read before any
    // data call has been made.
    ASSERT_EQ(w.loops[0]->Create(), S_OK);
    released = w.loops[0]->InstancePath();
    Proxy peer(w.bus, automation::kPlayerBusName, released, "org.freedesktop.DBus.Introspectable");
    const CallResult xml = peer.Call("Introspect", nullptr, "(s)");
    if (xml.ok()) {
      const gchar* text = nullptr;
      // The "&s" format lends a pointer into the reply, so the text is copied into a string before
      // the reply goes.
      g_variant_get(xml.reply.get(), "(&s)", &text);
      introspected = text;
    }
    // Released at the end of the same task, after the introspection, which needs the instance
    // alive.
    w.loops[0].reset();
  });
  EXPECT_TRUE(released.starts_with(std::string(automation::kLoopManagerPath) + "/"));
  // While it lived, its introspection showed its methods, events and Release.
  EXPECT_NE(introspected.find("name=\"org.quorvale.QvPlayer.QVLoopManager.Events\""),
            std::string::npos)
      << introspected;
  EXPECT_NE(introspected.find("<signal name=\"OnRemoteLoopRemoved\">"), std::string::npos);
  EXPECT_NE(introspected.find("name=\"org.quorvale.QvPlayer.Instance\""), std::string::npos);
  EXPECT_NE(introspected.find("<method name=\"GetLoopsByType\">"), std::string::npos);
  Run(client, [&](Client::World& w) {
    Proxy stale(w.bus, automation::kPlayerBusName, released, automation::kLoopManagerInterface);
    const CallResult result = stale.Call("GetNowPlayingLoopsCount", nullptr, "(u)");
    // A call on the path of a released instance reaches no object, and the proxy reports that as
    // E_NOINTERFACE.
    EXPECT_EQ(result.hr, E_NOINTERFACE) << result.error.name;
  });

  // A client that makes instances on the counted objects and leaves the bus
  // without releasing them.
  Run(client, [&](Client::World&) {
    // A connection apart from w.bus, so that closing it takes away only the owner of the instances
    // made here.
    std::shared_ptr<BusConnection> leaving = BusConnection::ForAddress(bus->address());
    ASSERT_TRUE(leaving);
    for (const char* path : {automation::kLoopManagerPath, automation::kFrameManagerPath}) {
      for (int i = 0; i < 2; ++i) {
        // Calls CreateInstance through a bare Proxy, because the typed proxies would release their
        // instances when they end. Two on each of the two class objects makes four instances left
        // without a release.
        Proxy make(leaving, automation::kPlayerBusName, path, automation::kClassObjectInterface);
        EXPECT_TRUE(make.Call("CreateInstance", nullptr, "(o)").ok());
      }
    }
    g_dbus_connection_close_sync(leaving->get(), nullptr, nullptr);
  });
  // The server learns of the departure through the bus, so this thread has to keep pumping until
  // the count has fallen back.
  EXPECT_TRUE(PumpUntil([&] { return data->InstanceCount() == before; }));
  // What a call on them meets afterwards.
  Run(client, [&](Client::World& w) {
    Proxy gone(w.bus, automation::kPlayerBusName, std::string(automation::kFrameManagerPath) + "/1",
               automation::kFrameManagerInterface);
    EXPECT_EQ(gone.Call("GetAllFramesForLoop", g_variant_new("(u)", 1u), "(ay)").hr, E_NOINTERFACE);
  });
}

TEST_F(DataObjectsTest, ADataCallIsServedInsideTheModalAnotherCallOpened) {
  FillMainDb();
  Client& modal = NewClient();
  Client& reader = NewClient();
  // Set after count is written and read before count is used, so the plain ULONG needs no lock of
  // its own.
  std::atomic<bool> read{false};
  ULONG count = 0;
  // Without a main window ShowFrame opens its box; the box's loop serves
  // the reader's call before the box closes.
  bool servedInside = false;
  SetMessageBoxPresenter([&](EMessageBoxKind kind, const CString&, const CString&, HWND) {
    // Only posts the task and pumps for it right here, on the server's thread. That puts two loops
    // inside each other: the outer one serves ShowFrame, and the inner one must serve the reader
    // before the box may close.
    reader.Post([&](Client::World& w) {
      w.loops[0].emplace(w.bus);
      EXPECT_EQ(w.loops[0]->GetNowPlayingLoopsCount(&count), S_OK);
      read = true;
    });
    servedInside = PumpUntil([&] { return read.load(); });
    return ClosedMessageBoxAnswer(kind);
  });
  HRESULT shown = E_FAIL;
  Run(modal, [&](Client::World& w) {
    automation::PlayerProxy player(w.bus);
    // Blocks this client until the box has closed, so the reader has to be a second client with a
    // thread of its own.
    shown = player.ShowFrame(1, 11);
  });
  EXPECT_EQ(shown, S_OK);
  EXPECT_TRUE(servedInside);
  EXPECT_EQ(count, 2u);
}

TEST_F(DataObjectsTest, AClientOfTheProxiesAloneListsALoopReadsAThumbnailAndHearsAnAddedFrame) {
  FillMainDb();
  const std::string thumbnail = Cache(GetThumbnailImageCache(), 1, 12);
  const std::string out = (world.Root() / "loopwatch.out").string();
  std::vector<std::string> args{QV_LOOPWATCH, "--loop", "1", "--wait", "30"};
  std::vector<char*> argv;
  // posix_spawn takes pointers to writable text and a closing null. The pointers refer to the
  // strings in args, so that vector must not change until the spawn is done.
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Comes after the open, so that errors go to the same file as the output. In the opposite order
  // stderr would still point at the test's own output.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // Passes this process's environment on, which is where a D-Bus client ordinarily finds the
  // address of its session bus.
  ASSERT_EQ(posix_spawn(&pid, QV_LOOPWATCH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Reads the whole file anew each time, so it can be polled while the other program is still
  // writing.
  const auto printed = [&](const std::string& text) {
    return qvtest::ReadFile(out).find(text) != std::string::npos;
  };
  // The player's own event, raised as its window raises it for a frame the
  // service reported added to the screen-saver loop.
  ASSERT_TRUE(PumpUntil([&] { return printed("waiting for"); })) << qvtest::ReadFile(out);
  // No other client exists in this test, so the first frame manager is the one the spawned program
  // made. The event is raised only after that program has said it is waiting, since one sent
  // earlier could go unheard.
  ASSERT_TRUE(module.m_firstFrameManager);
  module.m_firstFrameManager->OnFrameAdded(1, 15, 1);
  int status = -1;
  // Asks without blocking, because the program may still be calling the objects as it ends, and a
  // blocking wait would stop this thread from answering.
  EXPECT_TRUE(PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The whole output is compared, so anything written to stderr would fail it too. The frames come
  // in display order, and only frame 12 has a cached thumbnail to print.
  EXPECT_EQ(qvtest::ReadFile(out),
            "loop 1 \"Beach\": 3 frames\n"
            "frame 12 \"frame 12\"\n"
            "frame 11 \"frame 11\"\n"
            "frame 13 \"frame 13\"\n"
            "thumbnail " +
                thumbnail +
                "\n"
                "waiting for a frame added to the screen-saver loop\n"
                "added frame 15 to loop 1\n");
}

}  // namespace
