// Inserting 10,000 frame rows in one transaction: through PreparedStatement
// beside the same statements through the sqlite3 C API. Both prepare one
// statement per row, as the access layer does (execute finalizes); the
// reused-statement baseline shows what statement reuse alone would give.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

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

void BM_PreparedStatement(benchmark::State& state) {
  Connection connection;
  Prepare(connection, "layer.db");
  for (auto _ : state) {
    state.PauseTiming();
    Empty(connection);
    state.ResumeTiming();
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
  }
  state.SetItemsProcessed(state.iterations() * kRows);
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

void BM_RawPreparePerRow(benchmark::State& state) {
  sqlite3* db = OpenRaw("raw.db");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM QV_TAB_FRAME", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
      BindRaw(s, i);
      if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_changes(db);
      sqlite3_finalize(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_close(db);
}

void BM_RawReusedStatement(benchmark::State& state) {
  sqlite3* db = OpenRaw("reused.db");
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM QV_TAB_FRAME", nullptr, nullptr, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &s, nullptr);
    for (int i = 0; i < kRows; ++i) {
      BindRaw(s, i);
      if (sqlite3_step(s) != SQLITE_DONE) state.SkipWithError("insert failed");
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  sqlite3_close(db);
}

BENCHMARK(BM_PreparedStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawPreparePerRow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReusedStatement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
