// Batches of 1,000, 10,000 and 50,000 notifications of a joined loop (new
// photos, changed captions and new comments, as other members' busy days
// bring them) turned into jobs and applied to Main.db by the replication
// manager, beside a plain sqlite3 writer on a copy of the same database
// that does, per notification, what the engine's jobs do: find the loop,
// look the photo and the comment up by their service ids (through indexes
// of its own on those columns), read the stored photo before changing it,
// write the row and, for a new photo, the loop's date of change, with
// reused prepared statements and all in one transaction. The
// notification pace is 0, so what is measured is the work, not the pauses
// that keep the user's work responsive. The two sides take turns, the one
// that goes first alternating; each round is printed, and the goals use the
// medians: each size against its plain side, and the growth from 10,000 to
// 50,000, which stays linear.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Median.h"
#include "devservice/DevService.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/inet/ConnectedState.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/manager/ReplicationTimings.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TestTls.h"
#include "webservice/ResourcePath.h"
#include "webservice/json/CNotificationItem.h"

namespace {

// The joined loop's service id.
constexpr DWORD kLoop = 777;
// The photos stored before the first batch: as many as the largest batch
// changes, so that every change is to a photo of its own.
constexpr int kLargest = 50000;
constexpr int kStored = kLargest * 3 / 10;

using bench::Require;

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (error) std::fprintf(stderr, "%s\n", error);
  sqlite3_free(error);
  Require(rc == SQLITE_OK, "sql");
}

std::string One(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  Require(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK, "prepare");
  std::string value;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  return value;
}

// A batch of `size` notifications: four in ten new photos, three changed
// captions, three new comments, interleaved as a real day's batch would be.
struct Mix {
  int size;
  int added() const { return size * 4 / 10; }
  int updated() const { return size * 3 / 10; }
  int comments() const { return size - added() - updated(); }
  enum Kind { kAdd, kUpdate, kComment };
  Kind At(int i, int a, int u) const {
    if (i % 10 < 4 && a < added()) return kAdd;
    if (i % 10 < 7 && u < updated()) return kUpdate;
    return kComment;
  }
};

// Each round brings new ids, so that every added photo and comment is new.
DWORD NewId(int round, int i) {
  return static_cast<DWORD>(100000 * round + i);
}
DWORD StoredFrameId(int i) {
  return static_cast<DWORD>(i % kStored + 1);
}
std::string Caption(int round) {
  return "caption " + std::to_string(round);
}

json_object* FrameData(DWORD frameId, const std::string& caption) {
  json_object* data = json_object_new_object();
  json_object_object_add(data, "id", json_object_new_int64(frameId));
  json_object_object_add(data, "order", json_object_new_int64(frameId));
  json_object_object_add(data, "caption", json_object_new_string(caption.c_str()));
  json_object_object_add(data, "author", json_object_new_string("Second member"));
  json_object_object_add(data, "posteddate", json_object_new_int64(1700000000));
  json_object_object_add(data, "saveflag", json_object_new_boolean(1));
  json_object_object_add(data, "myframe", json_object_new_boolean(0));
  return data;
}

CReplicaManager::NotificationList Batch(const Mix& mix, int round) {
  CReplicaManager::NotificationList items;
  items.reserve(mix.size);
  const std::string caption = Caption(round);
  auto add = [&](int kind, DWORD itemId, json_object* data) {
    items.push_back(std::make_shared<CNotificationItem>(kind, kLoop, itemId, true, data));
    json_object_put(data);  // the item holds its own reference
  };
  for (int i = 0, a = 0, u = 0, c = 0; i < mix.size; ++i) {
    switch (mix.At(i, a, u)) {
      case Mix::kAdd: {
        const DWORD id = NewId(round, a++);
        add(kResourceFramesAdded, id, FrameData(id, "new photo"));
        break;
      }
      case Mix::kUpdate: {
        const DWORD id = StoredFrameId(u++);
        add(kResourceFramesUpdated, id, FrameData(id, caption));
        break;
      }
      case Mix::kComment: {
        const DWORD id = NewId(round, c);
        json_object* data = json_object_new_object();
        json_object_object_add(data, "id", json_object_new_int64(id));
        json_object_object_add(data, "frame", json_object_new_int64(StoredFrameId(c++)));
        json_object_object_add(data, "text", json_object_new_string("nice"));
        json_object_object_add(data, "author", json_object_new_string("Second member"));
        json_object_object_add(data, "date", json_object_new_int64(1700000000));
        add(kResourceCommentsAdded, id, data);
        break;
      }
    }
  }
  Require(items.size() == static_cast<size_t>(mix.size), "batch");
  return items;
}

class World {
 public:
  World() {
    service_ = bench::StartStandIn(world_);
    // An ordinary desktop: no secure screen saver to fetch each new photo for.
    RegKey desktop(HKEY_CURRENT_USER, "Control Panel\\Desktop", KEY_ALL_ACCESS, true);
    desktop.WriteString("ScreenSaverIsSecure", "0");

    CDataServer* server = CDataServer::Instance();
    ReplicationTimings timings;
    timings.notificationPaceMs = 0;
    server->SetReplicationTimings(timings);
    Require(server->Initialize(false), "data service");

    const std::string path = (world_.DataHome() / "Quorvale/DB/Main.db").string();
    Require(sqlite3_open(path.c_str(), &main_) == SQLITE_OK, "Main.db");
    sqlite3_busy_timeout(main_, 5000);
    std::string sql = "BEGIN;INSERT INTO QV_TAB_LOOP VALUES(1," + std::to_string(kLoop) +
                      ",'owner','Joined','','',0,1,1,1,'standard',1000000,1,100,2,1,'');";
    for (int i = 0; i < kStored; ++i) {
      const std::string id = std::to_string(StoredFrameId(i));
      sql += "INSERT INTO QV_TAB_FRAME VALUES(" + id + "," + id + ",1,'photo'," + id +
             ",0,'',1,0,1,0,'Second member','','','',0,144,1);";
    }
    sql += "COMMIT;";
    Exec(main_, sql);
    // The manager comes with the replication thread, which idles on an
    // empty queue; notifications are never polled here.
    server->StartReplication();

    // The baseline writes to a copy with the engine's journal settings.
    const std::string copy = (world_.Root() / "baseline.db").string();
    Exec(main_, "VACUUM INTO '" + copy + "'");
    Require(sqlite3_open(copy.c_str(), &baseline_) == SQLITE_OK, "baseline.db");
    Exec(baseline_, "PRAGMA journal_mode=WAL;");
    Exec(baseline_, "PRAGMA synchronous=NORMAL;");
    Exec(baseline_, "CREATE INDEX FRAME_SERVICE ON QV_TAB_FRAME (LOOP_ID, FRAME_ID)");
    Exec(baseline_, "CREATE INDEX COMMENT_SERVICE ON QV_TAB_COMMENTS (LOOP_ID, COMMENT_ID)");
  }

  ~World() {
    sqlite3_close(baseline_);
    sqlite3_close(main_);
    CDataServer::DestroyInstance();
    service_->Stop();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  std::shared_ptr<CReplicaManager> Manager() {
    return CDataServer::Instance()->GetReplicaManager();
  }
  sqlite3* Main() { return main_; }
  sqlite3* Baseline() { return baseline_; }

 private:
  qvtest::PrivateWorld world_;
  std::unique_ptr<devservice::DevService> service_;
  sqlite3* main_ = nullptr;
  sqlite3* baseline_ = nullptr;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

std::string Counts(sqlite3* db) {
  return One(db, "SELECT COUNT(*) FROM QV_TAB_FRAME") + "/" +
         One(db, "SELECT COUNT(*) FROM QV_TAB_COMMENTS");
}

// The rows both databases hold after the rounds so far.
int g_frames = kStored;
int g_comments = 0;

// One batch applied by the replication manager: its time, or an empty
// answer when a notification did not do its work (`error` says how), as the
// figure would then mean nothing.
std::optional<double> EngineRound(World& world, const Mix& mix, int round, std::string& error) {
  std::shared_ptr<CReplicaManager> manager = world.Manager();
  const CReplicaManager::NotificationList items = Batch(mix, round);
  const auto start = std::chrono::steady_clock::now();
  manager->RunNotificationJobs(manager->BuildNotificationJobs(items));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string expected =
      std::to_string(g_frames + mix.added()) + "/" + std::to_string(g_comments + mix.comments());
  if (Counts(world.Main()) != expected ||
      One(world.Main(), "SELECT COUNT(*) FROM QV_TAB_FRAME WHERE CAPTION = '" + Caption(round) +
                            "'") != std::to_string(mix.updated())) {
    error = "engine rows " + Counts(world.Main()) + ", expected " + expected;
    return std::nullopt;
  }
  return seconds;
}

// A reused statement of the plain side.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    Require(sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) == SQLITE_OK, sql);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, sqlite3_int64 value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(statement_, index, text.c_str(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  // Steps once: the first column of the row, or 0 when there is none.
  sqlite3_int64 Id() {
    const int rc = sqlite3_step(statement_);
    Require(rc == SQLITE_ROW || rc == SQLITE_DONE, "plain lookup");
    const sqlite3_int64 id = rc == SQLITE_ROW ? sqlite3_column_int64(statement_, 0) : 0;
    sqlite3_reset(statement_);
    return id;
  }
  // Reads every column of the one row, as the engine reads a stored photo.
  void Row() {
    Require(sqlite3_step(statement_) == SQLITE_ROW, "plain row");
    for (int i = 0; i < sqlite3_column_count(statement_); ++i) {
      if (sqlite3_column_type(statement_, i) == SQLITE_TEXT)
        benchmark::DoNotOptimize(sqlite3_column_text(statement_, i));
      else
        benchmark::DoNotOptimize(sqlite3_column_int64(statement_, i));
    }
    sqlite3_reset(statement_);
  }
  void Run() {
    Require(sqlite3_step(statement_) == SQLITE_DONE, "plain write");
    sqlite3_reset(statement_);
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// The same notifications written with plain prepared statements in one
// transaction, each looked up as the engine's job does.
double PlainRound(World& world, const Mix& mix, int round) {
  sqlite3* db = world.Baseline();
  const auto start = std::chrono::steady_clock::now();
  const std::string caption = Caption(round);
  Exec(db, "BEGIN");
  {
    Statement loop(db, "SELECT LOCAL_ID FROM QV_TAB_LOOP WHERE LOOP_ID = ?");
    Statement frameId(db,
                      "SELECT LOCAL_ID FROM QV_TAB_FRAME WHERE LOOP_ID = ? AND FRAME_ID = ? "
                      "ORDER BY LOCAL_ID");
    Statement commentId(db,
                        "SELECT LOCAL_ID FROM QV_TAB_COMMENTS WHERE LOOP_ID = ? AND "
                        "COMMENT_ID = ? ORDER BY LOCAL_ID");
    Statement frameRow(db, "SELECT * FROM QV_TAB_FRAME WHERE LOCAL_ID = ?");
    Statement insertFrame(
        db,
        "INSERT INTO QV_TAB_FRAME (FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, URL, "
        "CREATION_DATE, EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, THUMB_IMAGE_URL, "
        "ZOOM_IMAGE_URL, ZOOM_AD_URL, VIEW_COUNT, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE) "
        "VALUES(?, ?, ?, ?, 0, '', 1700000000, 0, 1, 0, 'Second member', '', '', '', 0, 0, 0)");
    // The columns the engine's change of a photo writes.
    Statement updateFrame(db,
                          "UPDATE QV_TAB_FRAME SET FRAME_ID = ?, CAPTION = ?, ORDER_NUM = ?, "
                          "ROTATION = 0, URL = '', CREATION_DATE = 1700000000, EXPIRATION_DATE = "
                          "0, SAVEABLE = 1, MY_FRAME = 0, AUTHOR_NAME = 'Second member', "
                          "THUMB_IMAGE_URL = '', ZOOM_IMAGE_URL = '', ZOOM_AD_URL = '' WHERE "
                          "LOOP_ID = ? AND LOCAL_ID = ?");
    Statement touchLoop(db, "UPDATE QV_TAB_LOOP SET MODIFIED_DATE = ? WHERE LOCAL_ID = ?");
    Statement insertComment(db,
                            "INSERT INTO QV_TAB_COMMENTS (COMMENT_ID, LOOP_ID, FRAME_ID, "
                            "AUTHOR_NAME, COMMENT_TEXT, CREATION_DATE) VALUES(?, ?, ?, "
                            "'Second member', 'nice', 1700000000)");
    for (int i = 0, a = 0, u = 0, c = 0; i < mix.size; ++i) {
      const sqlite3_int64 local = loop.Bind(1, kLoop).Id();
      switch (mix.At(i, a, u)) {
        case Mix::kAdd: {
          const DWORD id = NewId(round, a++);
          // A batch applied again adds nothing twice.
          if (frameId.Bind(1, local).Bind(2, id).Id() != 0) break;
          insertFrame.Bind(1, id)
              .Bind(2, local)
              .Bind(3, std::string("new photo"))
              .Bind(4, id)
              .Run();
          touchLoop.Bind(1, 1700000000 + round).Bind(2, local).Run();
          break;
        }
        case Mix::kUpdate: {
          const DWORD id = StoredFrameId(u++);
          const sqlite3_int64 frame = frameId.Bind(1, local).Bind(2, id).Id();
          frameRow.Bind(1, frame).Row();
          updateFrame.Bind(1, id).Bind(2, caption).Bind(3, id).Bind(4, local).Bind(5, frame).Run();
          break;
        }
        case Mix::kComment: {
          const DWORD id = NewId(round, c);
          const sqlite3_int64 frame = frameId.Bind(1, local).Bind(2, StoredFrameId(c++)).Id();
          if (commentId.Bind(1, local).Bind(2, id).Id() != 0) break;
          insertComment.Bind(1, id).Bind(2, local).Bind(3, frame).Run();
          break;
        }
      }
    }
  }
  Exec(db, "COMMIT");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each round's two times, per batch size.
std::map<int, std::vector<std::pair<double, double>>> g_rounds;
int g_round = 0;

// Each iteration applies a batch on each side, the side that goes first
// alternating, so that whatever else the machine does weighs on both alike.
// The iteration time is the engine's.
void BM_Notifications(benchmark::State& state) {
  World& world = TheWorld();
  Require(world.Manager() != nullptr, "replication manager");
  const Mix mix{static_cast<int>(state.range(0))};
  std::string error;
  for (auto _ : state) {
    const int round = ++g_round;
    std::optional<double> engine;
    double plain = 0;
    if (round % 2 == 0) {
      plain = PlainRound(world, mix, round);
      engine = EngineRound(world, mix, round, error);
    } else {
      engine = EngineRound(world, mix, round, error);
      plain = PlainRound(world, mix, round);
    }
    if (!engine) {
      state.SkipWithError(error.c_str());
      return;
    }
    g_frames += mix.added();
    g_comments += mix.comments();
    Require(Counts(world.Baseline()) == Counts(world.Main()), "both sides hold the same rows");
    g_rounds[mix.size].emplace_back(*engine, plain);
    state.SetIterationTime(*engine);
  }
  state.counters["notifications/s"] =
      benchmark::Counter(static_cast<double>(mix.size) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Notifications)
    ->Arg(1000)
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Notifications)
    ->Arg(10000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Notifications)
    ->Arg(kLargest)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    TheWorld();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup failed: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::map<int, double> engineMedian;
  std::map<int, double> plainMedian;
  std::vector<std::string> goals;
  for (const auto& [size, rounds] : g_rounds) {
    std::vector<double> engine;
    std::vector<double> plain;
    std::vector<double> ratios;
    std::printf("%d notifications, per round engine / plain sqlite3 ms:", size);
    for (const auto& [engineRound, plainRound] : rounds) {
      std::printf(" %.1f/%.1f", engineRound * 1000, plainRound * 1000);
      engine.push_back(engineRound);
      plain.push_back(plainRound);
      ratios.push_back(engineRound / plainRound);
    }
    engineMedian[size] = bench::Median(engine);
    plainMedian[size] = bench::Median(plain);
    const double ratio = bench::Median(ratios);
    std::printf("\n%d notifications: engine %.1f ms, plain sqlite3 %.1f ms (medians), ratio %.2f\n",
                size, engineMedian[size] * 1000, bench::Median(plain) * 1000, ratio);
    char line[96];
    std::snprintf(line, sizeof line, "goal notifications-%d: %.2f (at most 10)", size, ratio);
    goals.push_back(line);
  }
  if (engineMedian.count(10000) != 0 && engineMedian.count(kLargest) != 0) {
    // Both databases grow by every round's rows, the plain side's time too.
    std::printf("plain sqlite3, %d to %d notifications: %.2f times the time\n", 10000, kLargest,
                plainMedian[kLargest] / plainMedian[10000]);
    char line[96];
    std::snprintf(line, sizeof line, "goal notifications-scaling-%d-to-%d: %.2f (at most 5.5)",
                  10000, kLargest, engineMedian[kLargest] / engineMedian[10000]);
    goals.push_back(line);
  }
  for (const std::string& goal : goals)
    std::printf("%s\n", goal.c_str());
  delete &TheWorld();
  return 0;
}
