// 10,000 notifications of a joined loop (new photos, changed captions and
// new comments, as another member's busy day brings them) turned into jobs
// and applied to Main.db by the replication manager, beside the same rows
// written with plain sqlite3 prepared statements in one transaction on a
// copy of the same database. The notification pace is 0, so what is
// measured is the work, not the pauses that keep the user's work
// responsive. The two sides take turns, a round each; the ratio of their
// mean times is printed at the end.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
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

constexpr int kAdded = 4000;
constexpr int kUpdated = 3000;
constexpr int kComments = 3000;
constexpr int kNotifications = kAdded + kUpdated + kComments;
// The joined loop's service id and the photos it holds before the first
// batch (the ones the updates and comments are about).
constexpr DWORD kLoop = 777;
constexpr int kStored = kUpdated;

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

// Each round brings new ids, so that every added photo and comment is new.
DWORD NewFrameId(int round, int i) {
  return static_cast<DWORD>(100000 * round + i);
}
DWORD StoredFrameId(int i) {
  return static_cast<DWORD>(i % kStored + 1);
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

CReplicaManager::NotificationList Batch(int round) {
  CReplicaManager::NotificationList items;
  items.reserve(kNotifications);
  const std::string caption = "caption " + std::to_string(round);
  auto add = [&](int kind, DWORD itemId, json_object* data) {
    items.push_back(std::make_shared<CNotificationItem>(kind, kLoop, itemId, true, data));
    json_object_put(data);  // the item holds its own reference
  };
  // Interleaved as a real day's batch would be.
  for (int i = 0, a = 0, u = 0, c = 0; i < kNotifications; ++i) {
    if (i % 10 < 4 && a < kAdded) {
      const DWORD id = NewFrameId(round, a++);
      add(kResourceFramesAdded, id, FrameData(id, "new photo"));
    } else if (i % 10 < 7 && u < kUpdated) {
      const DWORD id = StoredFrameId(u++);
      add(kResourceFramesUpdated, id, FrameData(id, caption));
    } else {
      const DWORD id = NewFrameId(round, c);
      json_object* data = json_object_new_object();
      json_object_object_add(data, "id", json_object_new_int64(id));
      json_object_object_add(data, "frame", json_object_new_int64(StoredFrameId(c++)));
      json_object_object_add(data, "text", json_object_new_string("nice"));
      json_object_object_add(data, "author", json_object_new_string("Second member"));
      json_object_object_add(data, "date", json_object_new_int64(1700000000));
      add(kResourceCommentsAdded, id, data);
    }
  }
  Require(items.size() == static_cast<size_t>(kNotifications), "batch");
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

// One batch applied by the replication manager: its time, or an empty
// answer when a notification did not do its work (`error` says how), as the
// figure would then mean nothing.
std::optional<double> EngineRound(World& world, int round, std::string& error) {
  std::shared_ptr<CReplicaManager> manager = world.Manager();
  const CReplicaManager::NotificationList items = Batch(round);
  const auto start = std::chrono::steady_clock::now();
  manager->RunNotificationJobs(manager->BuildNotificationJobs(items));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string expected =
      std::to_string(kStored + kAdded * round) + "/" + std::to_string(kComments * round);
  if (Counts(world.Main()) != expected ||
      One(world.Main(), "SELECT COUNT(*) FROM QV_TAB_FRAME WHERE CAPTION = 'caption " +
                            std::to_string(round) + "'") != std::to_string(kUpdated)) {
    error = "engine rows " + Counts(world.Main()) + ", expected " + expected;
    return std::nullopt;
  }
  return seconds;
}

// The same rows written with plain prepared statements in one transaction.
double PlainRound(World& world, int round) {
  sqlite3* db = world.Baseline();
  const auto start = std::chrono::steady_clock::now();
  const std::string caption = "caption " + std::to_string(round);
  sqlite3_stmt* insertFrame = nullptr;
  sqlite3_stmt* updateFrame = nullptr;
  sqlite3_stmt* insertComment = nullptr;
  Exec(db, "BEGIN");
  sqlite3_prepare_v2(db,
                     "INSERT INTO QV_TAB_FRAME (FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, "
                     "URL, CREATION_DATE, EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, "
                     "THUMB_IMAGE_URL, ZOOM_IMAGE_URL, ZOOM_AD_URL, VIEW_COUNT, "
                     "THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE) "
                     "VALUES(?, 1, ?, ?, 0, '', 1700000000, 0, 1, 0, 'Second member', '', '', "
                     "'', 0, 0, 0)",
                     -1, &insertFrame, nullptr);
  sqlite3_prepare_v2(db,
                     "UPDATE QV_TAB_FRAME SET CAPTION = ?, ORDER_NUM = ? WHERE LOOP_ID = 1 AND "
                     "FRAME_ID = ?",
                     -1, &updateFrame, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO QV_TAB_COMMENTS (COMMENT_ID, LOOP_ID, FRAME_ID, AUTHOR_NAME, "
                     "COMMENT_TEXT, CREATION_DATE) VALUES(?, 1, ?, 'Second member', 'nice', "
                     "1700000000)",
                     -1, &insertComment, nullptr);
  for (int i = 0, a = 0, u = 0, c = 0; i < kNotifications; ++i) {
    sqlite3_stmt* statement = nullptr;
    if (i % 10 < 4 && a < kAdded) {
      statement = insertFrame;
      const DWORD id = NewFrameId(round, a++);
      sqlite3_bind_int64(statement, 1, id);
      sqlite3_bind_text(statement, 2, "new photo", -1, SQLITE_STATIC);
      sqlite3_bind_int64(statement, 3, id);
    } else if (i % 10 < 7 && u < kUpdated) {
      statement = updateFrame;
      const DWORD id = StoredFrameId(u++);
      sqlite3_bind_text(statement, 1, caption.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(statement, 2, id);
      sqlite3_bind_int64(statement, 3, id);
    } else {
      statement = insertComment;
      sqlite3_bind_int64(statement, 1, NewFrameId(round, c));
      sqlite3_bind_int64(statement, 2, StoredFrameId(c++));
    }
    Require(sqlite3_step(statement) == SQLITE_DONE, "baseline row");
    sqlite3_reset(statement);
  }
  sqlite3_finalize(insertFrame);
  sqlite3_finalize(updateFrame);
  sqlite3_finalize(insertComment);
  Exec(db, "COMMIT");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the run measured, printed after the benchmark's own table: each
// round's two times.
std::vector<std::pair<double, double>> rounds;

// Each iteration applies a batch on each side, the side that goes first
// alternating, so that whatever else the machine does weighs on both alike.
// Both databases grow by the same rows each round, and the plain side's
// time grows with them: the schema has no index on the service ids, so its
// UPDATE finds each photo by reading the whole table, where the engine's
// batch reads the loop's ids once into an index in memory. The figure is
// therefore for a fixed three rounds, the ratio of the two sides' total
// times. The iteration time is the engine's.
void BM_Notifications(benchmark::State& state) {
  World& world = TheWorld();
  Require(world.Manager() != nullptr, "replication manager");
  std::string error;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::optional<double> engine;
    double plain = 0;
    if (round % 2 == 0) {
      plain = PlainRound(world, round);
      engine = EngineRound(world, round, error);
    } else {
      engine = EngineRound(world, round, error);
      plain = PlainRound(world, round);
    }
    if (!engine) {
      state.SkipWithError(error.c_str());
      return;
    }
    rounds.emplace_back(*engine, plain);
    state.SetIterationTime(*engine);
  }
  state.counters["notifications/s"] = benchmark::Counter(
      static_cast<double>(kNotifications) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Notifications)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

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
  if (!rounds.empty()) {
    double engine = 0;
    double plain = 0;
    std::printf("per round, engine / plain sqlite3 ms:");
    for (const auto& [engine_round, plain_round] : rounds) {
      std::printf(" %.0f/%.0f", engine_round * 1000, plain_round * 1000);
      engine += engine_round;
      plain += plain_round;
    }
    const double count = static_cast<double>(rounds.size());
    std::printf("\nengine %.1f ms, plain sqlite3 %.1f ms per %d notifications: ratio %.2f\n",
                engine * 1000 / count, plain * 1000 / count, kNotifications, engine / plain);
  }
  delete &TheWorld();
  return 0;
}
