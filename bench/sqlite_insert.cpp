// Inserting 10,000 frame rows in one transaction: through the access layer's
// PreparedStatement (asked for once per row, as the table managers do; the
// connection's statement cache hands back the compiled statement) beside
// the sqlite3 C API reusing one statement, which is the goal's baseline,
// and the C API preparing a statement per row, printed beside it. The
// sides take turns within each round, their order rotating; the figures
// are the medians of the rounds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "data/db/Schema.h"
#include "data/sql/Connection.h"
#include "data/sql/PreparedStatement.h"
#include "data/sql/Statement.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 10000;
constexpr const char* kInsert =
    "INSERT INTO QV_TAB_FRAME (FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, URL, "
    "CREATION_DATE, EXPIRATION_DATE, SAVEABLE, MY_FRAME, AUTHOR_NAME, THUMB_IMAGE_URL, "
    "ZOOM_IMAGE_URL, ZOOM_AD_URL, VIEW_COUNT, THUMB_IMAGE_WIDTH, UPDATED_FRAME_DATE) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

const std::string kCaption = "Sunset over the harbour";
const std::string kUrl = "http://example.org/some/click/action";
const std::string kAuthor = "Ann Example";
const std::string kThumb = "http://images.example.org/thumbs/123456.jpg";
const std::string kZoom = "http://images.example.org/zooms/123456.jpg";
const std::string kZoomAd = "http://images.example.org/zoomads/123456.jpg";

// A private folder for the benchmark's files, removed at exit.
struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "qvbench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& BenchFolder() {
  static Folder folder;
  return folder.path;
}

// A fresh file each time, since the library runs a benchmark more than once.
std::string FreshFile(const char* name) {
  fs::path path = BenchFolder() / name;
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(path.string() + suffix);
  return path.string();
}

// A frame table in its own file, set up as the working connection is.
void Prepare(Connection& connection, const char* name) {
  connection.open(FreshFile(name));
  auto statement = connection.createStatement();
  statement->executeUpdate("PRAGMA journal_mode=WAL;");
  statement->executeUpdate("PRAGMA synchronous=NORMAL;");
  statement->executeUpdate(schema::kCreateFrameTable);
}

void Empty(Connection& connection) {
  connection.createStatement()->executeUpdate("DELETE FROM QV_TAB_FRAME");
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double LayerRound(Connection& connection) {
  Empty(connection);
  const auto start = std::chrono::steady_clock::now();
  auto statement = connection.createStatement();
  statement->executeUpdate("BEGIN");
  for (int i = 0; i < kRows; ++i) {
    auto insert = connection.prepareStatement(kInsert);
    insert->setUnsignedLong(1, 5000000 + i);
    insert->setUnsignedLong(2, 7);
    insert->setString(3, kCaption);
    insert->setUnsignedLong(4, i);
    insert->setShort(5, 90);
    insert->setString(6, kUrl);
    insert->setUnsignedLong(7, 1700000000 + i);
    insert->setUnsignedLong(8, 1800000000);
    insert->setBoolean(9, true);
    insert->setBoolean(10, false);
    insert->setString(11, kAuthor);
    insert->setString(12, kThumb);
    insert->setString(13, kZoom);
    insert->setString(14, kZoomAd);
    insert->setUnsignedLong(15, 0);
    insert->setUnsignedLong(16, 144);
    insert->setUnsignedLong(17, 1700000000 + i);
    insert->execute();
  }
  statement->executeUpdate("COMMIT");
  return Seconds(start);
}

void BindRaw(sqlite3_stmt* s, int i) {
  sqlite3_bind_int(s, 1, 5000000 + i);
  sqlite3_bind_int(s, 2, 7);
  sqlite3_bind_text(s, 3, kCaption.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 4, i);
  sqlite3_bind_int(s, 5, 90);
  sqlite3_bind_text(s, 6, kUrl.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 7, 1700000000 + i);
  sqlite3_bind_int(s, 8, 1800000000);
  sqlite3_bind_int(s, 9, 1);
  sqlite3_bind_int(s, 10, 0);
  sqlite3_bind_text(s, 11, kAuthor.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 12, kThumb.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 13, kZoom.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 14, kZoomAd.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(s, 15, 0);
  sqlite3_bind_int(s, 16, 144);
  sqlite3_bind_int(s, 17, 1700000000 + i);
}

sqlite3* OpenRaw(const char* name) {
  sqlite3* db = nullptr;
  sqlite3_open(FreshFile(name).c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, schema::kCreateFrameTable, nullptr, nullptr, nullptr);
  return db;
}

// The round's time, or a negative one when an insert failed.
double RawRound(sqlite3* db, bool reuse) {
  sqlite3_exec(db, "DELETE FROM QV_TAB_FRAME", nullptr, nullptr, nullptr);
  const auto start = std::chrono::steady_clock::now();
  bool failed = false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* s = nullptr;
  if (reuse) sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
  for (int i = 0; i < kRows; ++i) {
    if (!reuse) sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
    BindRaw(s, i);
    failed |= sqlite3_step(s) != SQLITE_DONE;
    if (reuse) {
      sqlite3_reset(s);
    } else {
      sqlite3_changes(db);
      sqlite3_finalize(s);
    }
  }
  if (reuse) sqlite3_finalize(s);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return failed ? -1 : Seconds(start);
}

// Medians of the rounds, printed after the benchmark's own table.
struct Figures {
  double ratio = 0;        // layer / reused statement
  double perRowRatio = 0;  // layer / a statement prepared per row
  double layerMs = 0;
  double reusedMs = 0;
  double perRowMs = 0;
  int rounds = 0;
};
Figures figures;

// Each iteration is a round of the three sides, the order rotating from
// round to round so that whatever else the machine does weighs on all
// alike. The iteration time is the layer's.
void BM_Inserts(benchmark::State& state) {
  Connection connection;
  Prepare(connection, "layer.db");
  sqlite3* reused = OpenRaw("reused.db");
  sqlite3* perRow = OpenRaw("raw.db");
  LayerRound(connection);
  RawRound(reused, true);
  std::vector<double> layerTimes, reusedTimes, perRowTimes, ratios, perRowRatios;
  for (auto _ : state) {
    const int first = static_cast<int>(layerTimes.size()) % 3;
    double times[3] = {};
    for (int turn = 0; turn < 3; ++turn) {
      const int side = (first + turn) % 3;
      times[side] =
          side == 0 ? LayerRound(connection) : RawRound(side == 1 ? reused : perRow, side == 1);
    }
    if (times[1] < 0 || times[2] < 0) {
      state.SkipWithError("insert failed");
      break;
    }
    layerTimes.push_back(times[0]);
    reusedTimes.push_back(times[1]);
    perRowTimes.push_back(times[2]);
    ratios.push_back(times[0] / times[1]);
    perRowRatios.push_back(times[0] / times[2]);
    state.SetIterationTime(times[0]);
  }
  sqlite3_close(reused);
  sqlite3_close(perRow);
  figures.ratio = bench::Median(ratios);
  figures.perRowRatio = bench::Median(perRowRatios);
  figures.layerMs = bench::Median(layerTimes) * 1000;
  figures.reusedMs = bench::Median(reusedTimes) * 1000;
  figures.perRowMs = bench::Median(perRowTimes) * 1000;
  figures.rounds = static_cast<int>(ratios.size());
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_Inserts)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.rounds > 0) {
    std::printf(
        "medians of %d rounds per %d rows: layer %.2f ms, reused statement %.2f ms, "
        "statement per row %.2f ms\n",
        figures.rounds, kRows, figures.layerMs, figures.reusedMs, figures.perRowMs);
    std::printf("layer / statement prepared per row: %.2f\n", figures.perRowRatio);
    std::printf("goal sqlite-insert: %.2f (at most 1.15)\n", figures.ratio);
  }
  return 0;
}
