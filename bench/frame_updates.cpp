// 1,000 caption changes of 1,000 photos replicated to the service stand-in
// over TLS on 127.0.0.1: queued with the replication manager and run by its
// thread until the queue is empty, beside the same signed PUTs sent with
// plain libcurl over one kept-alive connection (signed with OpenSSL's HMAC
// directly). The plain side runs twice: durable, as the least a queue that
// survives kill -9 does (a reused insert of one stash row before each PUT
// and a reused delete after it, in a file with write-ahead logging and
// synchronous=NORMAL as Main.db has them), which is the goal's baseline;
// and storing nothing, printed beside it. Each side is its own client with
// its own loop and photos, so that neither disturbs the other's signing
// counter (the two plain sides share theirs). The three sides take turns,
// their order rotating from round to round; the medians of the rounds'
// ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Median.h"
#include "data/db/Schema.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "devservice/DevService.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/inet/ConnectedState.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/manager/CReplicaManager.h"
#include "replication/workers/CRemoteReplicator.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/TestTls.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/JsonWriters.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

constexpr int kPhotos = 1000;
// The service holds at most 200 photos in a loop.
constexpr int kPerLoop = 200;

using bench::Require;

// The photos of one client on the service: each one's loop and frame id.
struct ServicePhotos {
  std::vector<DWORD> loops;
  std::vector<std::pair<DWORD, DWORD>> frames;
};

ServicePhotos MakePhotos(std::shared_ptr<CSessionPolicy> policy, const char* caption) {
  Require(policy->EnsureSession() == CSessionPolicy::kSessionValid, "session");
  CSessionAgent agent(policy);
  agent.OpenService(false);
  ServicePhotos made;
  const std::string jpeg = devservice::MakeJpeg(7, 16, 16);
  for (int i = 0; i < kPhotos; ++i) {
    if (i % kPerLoop == 0) {
      CLoopItem loop;
      loop.SetCaption(caption);
      agent.CreateLoop(loop);
      made.loops.push_back(loop.GetLoopId());
    }
    CFrameItem frame;
    frame.SetLoopId(made.loops.back());
    frame.SetCaption("photo");
    agent.CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
    made.frames.emplace_back(made.loops.back(), frame.GetFrameId());
  }
  return made;
}

// The data service in a private world, as the program runs it, and a second
// registered client for the baseline. Made once for the whole run.
class World {
 public:
  World() {
    service_ = bench::StartStandIn(world_);

    CDataServer* server = CDataServer::Instance();
    Require(server->Initialize(false), "data service");
    engine_ = MakePhotos(GetSessionPolicy(), "Engine");
    Rows();
    server->StartReplication();
    // The photos are read through the data service, as the windows that
    // change them read them first.
    for (size_t l = 0; l < engine_.loops.size(); ++l) {
      auto loop = std::make_shared<CLoopItem>();
      Require(server->GetLoopById(static_cast<DWORD>(l + 1), loop), "local loop");
    }
    for (int i = 0; i < kPhotos; ++i) {
      auto frame = std::make_shared<CFrameItem>();
      Require(server->GetFrameById(static_cast<DWORD>(i / kPerLoop + 1), static_cast<DWORD>(i + 1),
                                   frame),
              "local photo");
      Require(frame->GetFrameId() == engine_.frames[i].second, "local photo");
      items_.push_back(frame);
    }

    // The baseline's client is registered the way the program registers,
    // then signs on its own; the policy is kept so that it never stores its
    // key over the data service's.
    baseline_policy_ = std::make_shared<CSessionPolicy>();
    CHttpServiceConfig endpoint;
    endpoint.user_agent = "Quorvale/bench";
    endpoint.secure_host = endpoint.host = devservice::DevService::kHost;
    endpoint.secure_port = endpoint.port = service_->TlsPort();
    endpoint.timeout_ms = 10000;
    baseline_policy_->SetEndpoint(endpoint);
    const DWORD id = baseline_policy_->RegisterClient();
    const std::string key = baseline_policy_->GetSecretKey();
    const std::string serial = baseline_policy_->GetSerialNumber();
    baseline_policy_->SetClientId(id);
    baseline_policy_->SetSecretKey(key);
    if (!serial.empty()) baseline_policy_->SetSerialNumber(serial);
    baseline_ = MakePhotos(baseline_policy_, "Baseline");
    baseline_policy_->SyncSerialNumber();
    baseline_client_ = id;
    baseline_serial_ =
        static_cast<uint32_t>(std::stoul(baseline_policy_->GetSerialNumber(), nullptr, 16));
    baseline_generation_ = baseline_policy_->GetGeneration();
    baseline_key_ = DecodeKey(key);
  }

  ~World() {
    CDataServer::DestroyInstance();
    service_->Stop();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  std::shared_ptr<CReplicaManager> Manager() {
    return CDataServer::Instance()->GetReplicaManager();
  }
  std::vector<std::shared_ptr<CFrameItem>>& Items() { return items_; }
  devservice::DevService& Service() { return *service_; }
  std::filesystem::path Root() const { return world_.Root(); }

  DWORD baseline_client_ = 0;
  uint32_t baseline_serial_ = 0;
  std::string baseline_generation_;
  std::string baseline_key_;
  ServicePhotos baseline_;

 private:
  // The local rows the replication requests read: the loop and its photos.
  void Rows() {
    sqlite3* db = nullptr;
    const std::string path = (world_.DataHome() / "Quorvale/DB/Main.db").string();
    Require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "Main.db");
    sqlite3_busy_timeout(db, 5000);
    std::string sql = "BEGIN;";
    for (size_t l = 0; l < engine_.loops.size(); ++l) {
      sql += "INSERT INTO QV_TAB_LOOP VALUES(" + std::to_string(l + 1) + "," +
             std::to_string(engine_.loops[l]) +
             ",'me','Engine','','',0,1,1,1,'standard',200,1,100,1,0,'Mine');";
    }
    for (int i = 0; i < kPhotos; ++i) {
      sql += "INSERT INTO QV_TAB_FRAME VALUES(" + std::to_string(i + 1) + "," +
             std::to_string(engine_.frames[i].second) + "," + std::to_string(i / kPerLoop + 1) +
             ",'photo'," + std::to_string(i + 1) + ",0,'',1,0,1,1,'me','','','',0,144,1);";
    }
    sql += "COMMIT;";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (error) std::fprintf(stderr, "%s\n", error);
    sqlite3_free(error);
    sqlite3_close(db);
    Require(rc == SQLITE_OK, "local rows");
  }

  static std::string DecodeKey(const std::string& text) {
    std::string bytes(text.size(), '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    Require(length >= 20, "key");
    bytes.resize(20);
    return bytes;
  }

  qvtest::PrivateWorld world_;
  std::unique_ptr<devservice::DevService> service_;
  ServicePhotos engine_;
  std::vector<std::shared_ptr<CFrameItem>> items_;
  std::shared_ptr<CSessionPolicy> baseline_policy_;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

// One round on each side: every photo's caption changed once.
double EngineRound(World& world, int round) {
  std::shared_ptr<CReplicaManager> manager = world.Manager();
  const auto start = std::chrono::steady_clock::now();
  const std::string caption = "engine caption " + std::to_string(round);
  for (auto& frame : world.Items()) {
    frame->SetCaption(caption);
    manager->AddUpdateFrameRequest(*frame);
  }
  // Every request takes well over 100 us on the wire, so sleeping 100 us
  // per request still queued never oversleeps the end, and the wait wakes a
  // few dozen times a round instead of every millisecond beside the engine.
  for (size_t left = manager->GetQueueLength(); left != 0; left = manager->GetQueueLength())
    std::this_thread::sleep_for(std::chrono::microseconds(100) * left);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// The digest the service checks: base64 of HMAC-SHA1 over the serial (4
// bytes, little-endian) and the path, first 20 characters.
std::string Digest(const std::string& key, uint32_t serial, const std::string& path) {
  std::string message(4, '\0');
  for (int i = 0; i < 4; ++i)
    message[i] = static_cast<char>((serial >> (8 * i)) & 0xFF);
  message += path;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
  unsigned char text[64] = {};
  EVP_EncodeBlock(text, mac, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(text), 20);
}

// The baseline's connection, kept alive from round to round.
class PlainClient {
 public:
  // `stash` is the file of the durable side's stash rows.
  PlainClient(World& world, const std::string& stash) : world_(world), curl_(curl_easy_init()) {
    Require(sqlite3_open(stash.c_str(), &db_) == SQLITE_OK, "stash file");
    for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                            schema::kCreateRequestStashTable}) {
      Require(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }
    Require(sqlite3_prepare_v2(db_,
                               "INSERT INTO QV_TAB_REQUEST_STASH (REQUEST_ID, VALUE_1, VALUE_2, "
                               "TEXT_PARAM) VALUES (?, ?, ?, ?)",
                               -1, &insert_, nullptr) == SQLITE_OK,
            "stash insert");
    Require(sqlite3_prepare_v2(db_, "DELETE FROM QV_TAB_REQUEST_STASH WHERE LOCAL_ID = ?", -1,
                               &remove_, nullptr) == SQLITE_OK,
            "stash delete");
    Require(curl_ != nullptr, "libcurl");
    curl_easy_setopt(curl_, CURLOPT_CAINFO, world.Service().CaFile().c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &Discard);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROXY, "");
    base_ = std::string("https://") + devservice::DevService::kHost + ":" +
            std::to_string(world.Service().TlsPort());
  }
  ~PlainClient() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(remove_);
    sqlite3_close(db_);
    curl_easy_cleanup(curl_);
  }
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;

  // The round's time; an empty answer when a request failed, with `error`
  // saying how.
  std::optional<double> Round(int round, bool durable, std::string& error) {
    const auto start = std::chrono::steady_clock::now();
    const std::string caption = "plain caption " + std::to_string(round);
    static const std::string kRequest = "/FrameItem/UpdateFrame";
    for (const auto& [loopId, frameId] : world_.baseline_.frames) {
      CFrameItem frame;
      frame.SetFrameId(frameId);
      frame.SetLoopId(loopId);
      frame.SetCaption(caption);
      const std::string body = WriteFrameBody(frame);
      const std::string path = CSessionAgent::frame_path(world_.baseline_client_, loopId, frameId);
      const std::string url = base_ + path;
      curl_slist* headers = nullptr;
      headers = curl_slist_append(headers, ("X-QV-URI: " + path).c_str());
      headers = curl_slist_append(
          headers,
          ("X-QV-DIGEST: " + Digest(world_.baseline_key_, world_.baseline_serial_, path)).c_str());
      headers = curl_slist_append(headers, ("X-QV-GEN: " + world_.baseline_generation_).c_str());
      world_.baseline_serial_ =
          world_.baseline_serial_ == 0xFFFFFFFEu ? 0 : world_.baseline_serial_ + 1;
      curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      sqlite3_int64 stashed = 0;
      if (durable) {
        sqlite3_bind_text(insert_, 1, kRequest.c_str(), static_cast<int>(kRequest.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 2, loopId);
        sqlite3_bind_int64(insert_, 3, frameId);
        sqlite3_bind_text(insert_, 4, caption.c_str(), static_cast<int>(caption.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
          error = "stash insert failed";
          return std::nullopt;
        }
        sqlite3_reset(insert_);
        stashed = sqlite3_last_insert_rowid(db_);
      }
      const CURLcode rc = curl_easy_perform(curl_);
      long status = 0;
      curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
      curl_slist_free_all(headers);
      if (rc != CURLE_OK || status != 204) {
        error = "baseline request failed, status " + std::to_string(status);
        return std::nullopt;
      }
      if (durable) {
        sqlite3_bind_int64(remove_, 1, stashed);
        if (sqlite3_step(remove_) != SQLITE_DONE) {
          error = "stash delete failed";
          return std::nullopt;
        }
        sqlite3_reset(remove_);
      }
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  World& world_;
  CURL* curl_;
  std::string base_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
};

// What the run measured, printed after the benchmark's own table.
struct Figures {
  double durable_ratio = 0;  // engine / durable plain side
  double plain_ratio = 0;    // engine / plain side that stores nothing
  double engine_ms = 0;
  double durable_ms = 0;
  double plain_ms = 0;
  int rounds = 0;
};
Figures figures;

// Each iteration runs one round of each side back to back, their order
// rotating, so that whatever else the machine does weighs on all alike; the
// figures are the medians of the rounds' ratios, which one disturbed round
// cannot move. The iteration time is the engine's. One round of each side
// before the first warms connections and caches.
void BM_FrameUpdates(benchmark::State& state) {
  World& world = TheWorld();
  PlainClient plain(world, (world.Root() / "stash.db").string());
  int round = 0;
  std::string error;
  if (!plain.Round(++round, false, error) || !plain.Round(++round, true, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  EngineRound(world, round);
  std::vector<double> durable_ratios;
  std::vector<double> plain_ratios;
  std::vector<double> engine_times;
  std::vector<double> durable_times;
  std::vector<double> plain_times;
  for (auto _ : state) {
    const int first = static_cast<int>(engine_times.size()) % 3;
    double engine_round = 0;
    std::optional<double> durable_round;
    std::optional<double> plain_round;
    for (int turn = 0; turn < 3; ++turn) {
      ++round;
      switch ((first + turn) % 3) {
        case 0:
          engine_round = EngineRound(world, round);
          break;
        case 1:
          durable_round = plain.Round(round, true, error);
          break;
        default:
          plain_round = plain.Round(round, false, error);
          break;
      }
      if ((first + turn) % 3 != 0 && !error.empty()) break;
    }
    if (!durable_round || !plain_round) {
      state.SkipWithError(error.c_str());
      return;
    }
    durable_ratios.push_back(engine_round / *durable_round);
    plain_ratios.push_back(engine_round / *plain_round);
    engine_times.push_back(engine_round);
    durable_times.push_back(*durable_round);
    plain_times.push_back(*plain_round);
    state.SetIterationTime(engine_round);
  }
  figures.durable_ratio = bench::Median(durable_ratios);
  figures.plain_ratio = bench::Median(plain_ratios);
  figures.engine_ms = bench::Median(engine_times) * 1000;
  figures.durable_ms = bench::Median(durable_times) * 1000;
  figures.plain_ms = bench::Median(plain_times) * 1000;
  figures.rounds = static_cast<int>(engine_times.size());
  state.counters["engine_ms"] = figures.engine_ms;
  state.counters["durable_ms"] = figures.durable_ms;
  state.counters["plain_libcurl_ms"] = figures.plain_ms;
  state.counters["engine_requests/s"] = kPhotos * 1000 / figures.engine_ms;
}

BENCHMARK(BM_FrameUpdates)->Iterations(15)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    TheWorld();
  } catch (const CSessionErrorException& e) {
    std::fprintf(stderr, "setup refused: %d %s %s\n", e.GetStatus(), e.GetReason().c_str(),
                 e.GetDetail().c_str());
    return 1;
  } catch (const CSessionException& e) {
    std::fprintf(stderr, "setup failed: %d %s\n", e.GetStatus(), e.GetMessage().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup failed: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.rounds > 0) {
    std::printf(
        "medians of %d rounds per %d updates: engine %.1f ms, durable plain %.1f ms, plain "
        "libcurl storing nothing %.1f ms\n",
        figures.rounds, kPhotos, figures.engine_ms, figures.durable_ms, figures.plain_ms);
    std::printf("engine / plain libcurl storing nothing: %.2f\n", figures.plain_ratio);
    std::printf("goal frame-updates-durable: %.2f (at most 1.1)\n", figures.durable_ratio);
  }
  // The world stays up to the end: the data service's threads must not
  // outlive the folders they write to.
  delete &TheWorld();
  return 0;
}
