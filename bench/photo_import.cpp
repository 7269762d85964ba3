// Importing 20 photos of 12 megapixels (4000 x 3000) into a loop through
// QueuePhotoImport on a player worker, beside a plain loop on the same files
// that makes the same upload copy and thumbnail and creates the frame
// through the data service (PrepareUploadCopy, CreateThumbnailFile,
// CreateFrame), on the calling thread. The data service runs on the service
// stand-in, which refuses the client, so neither side's requests go out. Each
// round imports into a new loop of each side; which side goes first
// alternates; the goal is the median of the rounds' ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Median.h"
#include "bench/Paired.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "devservice/DevService.h"
#include "foundation/AppFolders.h"
#include "foundation/ImageFiles.h"
#include "platform/inet/ConnectedState.h"
#include "player/import/PhotoImport.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "replication/workers/CRemoteReplicator.h"
#include "testsupport/PrivateWorld.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

namespace fs = std::filesystem;
using bench::Require;
using Worker = CPlayerContainerWnd_Thread;

constexpr int kPhotos = 20;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::vector<double> g_ratios;
std::vector<double> g_ours_ms;
std::vector<double> g_plain_ms;

class World {
 public:
  World() {
    service_ = bench::StartStandIn(world_);
    Require(CDataServer::Instance()->Initialize(false), "data service");
    // Replication runs, but the service refuses this client until the end:
    // every request of both sides waits in the queue.
    const DWORD client = GetSessionPolicy()->GetClientId();
    devservice::FaultRule refused;
    refused.method = "GET";
    refused.pathPattern = CSessionAgent::client_path(client) + "/servers";
    refused.status = 404;
    refused.count = 1000000;
    refused.reason = "ERR_RQ_UNKNOWN_CLIENT";
    service_->InjectFault(refused);
    service_->ExpireSession(client);
    CDataServer::Instance()->StartReplication();
    const fs::path folder = world_.Root() / "photos";
    fs::create_directories(folder);
    for (int i = 0; i < kPhotos; ++i) {
      const fs::path path = folder / ("IMG_" + std::to_string(1000 + i) + ".jpg");
      FILE* out = std::fopen(path.c_str(), "wb");
      Require(out != nullptr, "photo");
      const std::string jpeg = devservice::MakeJpeg(static_cast<unsigned>(i + 1), kWidth, kHeight);
      Require(std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size(), "photo");
      std::fclose(out);
      paths_.emplace_back(path.string());
    }
    worker_ = std::make_unique<Worker>(nullptr);
    worker_->Start();
  }
  ~World() {
    StopWorkerThread(worker_.get());
    worker_.reset();
    CDataServer::DestroyInstance();
    service_->Stop();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  // A new own loop, here only.
  DWORD NewLoop(const char* caption) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetCaption(caption);
    loop->SetLoopType(CLoopItem::kOwnLoop);
    Require(CDataServer::Instance()->CreateLoop(loop, false), "loop");
    return loop->GetLocalId();
  }
  Worker& ImportWorker() { return *worker_; }
  const std::vector<CString>& Paths() const { return paths_; }

 private:
  qvtest::PrivateWorld world_;
  std::unique_ptr<devservice::DevService> service_;
  std::unique_ptr<Worker> worker_;
  std::vector<CString> paths_;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ULONG FrameCount(DWORD loop) {
  ULONG count = 0;
  CDataServer::Instance()->GetFrameCount(loop, count);
  return count;
}

// The job as the player queues it, waited for by a job queued after it.
double ThroughQueuePhotoImport(World& world, DWORD loop) {
  const auto start = std::chrono::steady_clock::now();
  Require(QueuePhotoImport(&world.ImportWorker(), PhotoImportReports{}, loop, world.Paths(), 0, 0),
          "queued");
  std::promise<void> done;
  world.ImportWorker().PostImportJob(
      MakeJob<Worker>("end of the round", [&](Worker*) { done.set_value(); }));
  done.get_future().wait();
  return Seconds(start);
}

// The same outputs as plainly as the facade allows.
double PlainLoop(World& world, DWORD loop) {
  const auto start = std::chrono::steady_clock::now();
  DWORD order = 1;
  for (const CString& path : world.Paths()) {
    CString upload;
    const std::string name = fs::path(path.str()).filename().string();
    const CString thumbnail = MakeTempFileName(name.c_str(), "THUMB");
    int width = 0;
    Require(PrepareUploadCopy(path, &upload) && CreateThumbnailFile(path, thumbnail, &width),
            "preparation");
    auto frame = std::make_shared<CFrameItem>();
    frame->SetLoopId(loop);
    frame->SetCaption(name.c_str());
    frame->SetOrderNum(order++);
    frame->SetCreationDate(static_cast<LONG>(std::time(nullptr)));
    frame->SetSaveable(true);
    frame->SetMyFrame(true);
    frame->SetThumbImageWidth(static_cast<DWORD>(width));
    Require(CDataServer::Instance()->CreateFrame(frame, thumbnail, upload, true) ==
                CDataServer::CreateFrameResult::kCreated,
            "frame");
    unlink(thumbnail);
    unlink(upload);
  }
  return Seconds(start);
}

void BM_PhotoImport(benchmark::State& state) {
  World& world = TheWorld();
  int round = 0;
  for (auto _ : state) {
    const DWORD ourLoop = world.NewLoop("Imported");
    const DWORD plainLoop = world.NewLoop("Plain");
    const auto [ours, plain] = bench::RunPaired(
        ++round, [&] { return ThroughQueuePhotoImport(world, ourLoop); },
        [&] { return PlainLoop(world, plainLoop); });
    if (FrameCount(ourLoop) != kPhotos || FrameCount(plainLoop) != kPhotos) {
      state.SkipWithError("photos were lost");
      return;
    }
    g_ratios.push_back(ours / plain);
    g_ours_ms.push_back(ours * 1000);
    g_plain_ms.push_back(plain * 1000);
    state.SetIterationTime(ours);
  }
  state.counters["ratio"] = bench::Median(g_ratios);
  state.counters["plain_ms"] = bench::Median(g_plain_ms);
}
BENCHMARK(BM_PhotoImport)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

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
  if (!g_ratios.empty()) {
    std::printf("medians of %zu rounds of %d photos: QueuePhotoImport %.1f ms, plain %.1f ms\n",
                g_ratios.size(), kPhotos, bench::Median(g_ours_ms), bench::Median(g_plain_ms));
    std::printf("goal photo-import: %.2f (at most 1.2)\n", bench::Median(g_ratios));
  }
  // The data service's threads must not outlive the folders they write to.
  delete &TheWorld();
  return 0;
}
