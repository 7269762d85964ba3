// The player window's strip over a real Main.db on the service stand-in:
// - LoadNowPlayingLoops for 20 loops of 200 frames (thumbnails cached, their
//   widths read from the file headers, the display control filled), beside
//   plain GetAllFramesForLoop reads of the same loops; both start with a
//   cold loop cache (goal: within 1.3x);
// - 1,000 "FrameCreated" events posted through the notification center and
//   handled from the window's message queue, beside AddFrameToStrip called
//   directly for 1,000 frames of a twin loop (goal: within 1.5x).
// Each round runs both sides, the first alternating; the goals are the
// medians of the rounds' ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Median.h"
#include "bench/Paired.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/managers/LoopCache.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopArray.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "foundation/NotificationCenter.h"
#include "foundation/NotificationNames.h"
#include "foundation/PropertyBag.h"
#include "platform/winlib/WindowImpl.h"
#include "player/CPlayerWndBase.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using bench::Require;

constexpr int kLoops = 20;
constexpr int kFramesPerLoop = 200;
constexpr int kEvents = 1000;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The smallest window that can hold the strip: the map adds no handlers of its own and passes
// messages to the ones the base class brings, which is how the posted events reach the strip.
class BenchWnd : public platform::WindowImpl<BenchWnd>, public CPlayerWndBase {
 public:
  using platform::WindowImpl<BenchWnd>::Create;
  MSG_MAP_BEGIN(BenchWnd)
  PLAYER_WND_BASE_MSG_MAP()
  MSG_MAP_END()
};

// Runs until the queue is empty, so messages that a handler posts meanwhile are handled in the
// same call.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class World {
 public:
  World() {
    service_ = bench::StartStandIn(world_);
    Require(CDataServer::Instance()->Initialize(false), "data service");
    const fs::path folder = world_.Root() / "thumbs";
    fs::create_directories(folder);
    std::vector<fs::path> thumbs;
    // Eight small files serve all 6,000 frames, the 4,000 of the playing loops and 1,000 for each
    // twin.
    for (int i = 0; i < 8; ++i) {
      thumbs.push_back(folder / ("t" + std::to_string(i) + ".jpg"));
      FILE* out = std::fopen(thumbs.back().c_str(), "wb");
      const std::string jpeg = devservice::MakeJpeg(static_cast<unsigned>(i + 1), 192, 144);
      Require(out && std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size(), "thumbnail");
      std::fclose(out);
    }
    for (int i = 0; i < kLoops; ++i)
      playing_.push_back(
          NewLoop(("Loop " + std::to_string(i)).c_str(), true, kFramesPerLoop, thumbs));
    // The twins are alike in size and not marked as playing, so that they stay out of the
    // now-playing reads, whose plain side must count exactly 4,000 frames.
    eventLoop_ = NewLoop("Events", false, kEvents, thumbs);
    plainLoop_ = NewLoop("Plain", false, kEvents, thumbs);
    wnd_ = std::make_unique<BenchWnd>();
    wnd_->Create(nullptr, RECT{0, 0, 1280, 200}, "strip", WS_POPUP);
    wnd_->Initialize(wnd_->m_hWnd);
  }
  ~World() {
    wnd_->UnsubscribeEvents(true);
    wnd_->DestroyChildren(true);
    DestroyWindow(wnd_->m_hWnd);
    wnd_.reset();
    CDataServer::DestroyInstance();
    service_->Stop();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  // Writes the loop and its frames through the data service, with order numbers from 1, and caches
  // a thumbnail for each frame. The files are dealt out in turn: f = 9 gets 9 % 8 = 1, t1.jpg.
  DWORD NewLoop(const char* caption,
                bool playing,
                int frames,
                const std::vector<fs::path>& thumbs) {
    auto loop = std::make_shared<CLoopItem>();
    loop->SetCaption(caption);
    loop->SetLoopType(CLoopItem::kOwnLoop);
    loop->SetNowPlaying(playing);
    Require(CDataServer::Instance()->CreateLoop(loop, false), "loop");
    for (int f = 0; f < frames; ++f) {
      auto frame = std::make_shared<CFrameItem>();
      frame->SetLoopId(loop->GetLocalId());
      frame->SetCaption("photo");
      frame->SetOrderNum(static_cast<DWORD>(f + 1));
      Require(CDataServer::Instance()->CreateLocalFrame(frame), "frame");
      GetThumbnailImageCache()->Put(loop->GetLocalId(), frame->GetLocalId(),
                                    thumbs[f % thumbs.size()].c_str());
      (f == 0 ? firstFrame_[loop->GetLocalId()] : lastFrame_[loop->GetLocalId()]) =
          frame->GetLocalId();
    }
    return loop->GetLocalId();
  }

  BenchWnd& Wnd() { return *wnd_; }
  const std::vector<DWORD>& Playing() const { return playing_; }
  DWORD EventLoop() const { return eventLoop_; }
  DWORD PlainLoop() const { return plainLoop_; }
  DWORD FirstFrame(DWORD loop) { return firstFrame_[loop]; }

 private:
  qvtest::PrivateWorld world_;
  std::unique_ptr<devservice::DevService> service_;
  std::unique_ptr<BenchWnd> wnd_;
  std::vector<DWORD> playing_;
  DWORD eventLoop_ = 0, plainLoop_ = 0;
  std::map<DWORD, DWORD> firstFrame_, lastFrame_;
};

// Built on the first call and not destroyed by itself, so main deletes it at a time of its
// choosing; the pointer is not cleared, so nothing may call this afterwards.
World& TheWorld() {
  static World* world = new World();
  return *world;
}

std::vector<double> g_loadRatios, g_loadOursMs, g_loadPlainMs;
std::vector<double> g_eventRatios, g_eventOursMs, g_eventPlainMs;

int StripFrames(CPlayerDisplayCtrl& display) {
  int frames = 0;
  for (int i = 0; i < display.GetLoopCount(); ++i)
    frames += display.GetFrameCount(i);
  return frames;
}

void BM_LoadNowPlayingLoops(benchmark::State& state) {
  World& world = TheWorld();
  CPlayerDisplayCtrl& display = *world.Wnd().DisplayCtrl();
  int round = 0;
  for (auto _ : state) {
    display.RemoveAllLoops();
    const auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          // Each side clears the cache for itself before its clock starts; otherwise the side that
          // goes second would find what the first had loaded.
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          world.Wnd().LoadNowPlayingLoops();
          const double seconds = Seconds(start);
          // The time is taken before this call, so stopping the loader is not charged to our side.
          display.StopLoader();
          return seconds;
        },
        [&] {
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          CLoopArray loops;
          Require(CDataServer::Instance()->GetNowPlayingLoops(loops), "loops");
          size_t frames = 0;
          for (int i = 0; i < loops.GetCount(); ++i) {
            CFrameArray array;
            Require(
                CDataServer::Instance()->GetAllFramesForLoop(loops.GetAt(i)->GetLocalId(), array),
                "frames");
            frames += static_cast<size_t>(array.GetCount());
          }
          // 20 x 200 = 4,000; a read that came up short would make the plain side look faster than
          // it is.
          Require(frames == kLoops * kFramesPerLoop, "frame count");
          return Seconds(start);
        });
    // 20 loops and their ad slots (one frame each).
    if (StripFrames(display) != kLoops * kFramesPerLoop + kLoops) {
      // The strip must hold 4,000 + 20 = 4,020 frames. The return comes before the push_backs, so
      // a round that lost frames does not enter the medians.
      state.SkipWithError("the strip lost frames");
      return;
    }
    // The ratio is taken within the round, where both sides ran close together on the same machine
    // load: 26 ms beside 20 ms gives 1.3.
    g_loadRatios.push_back(ours / plain);
    g_loadOursMs.push_back(ours * 1000);
    g_loadPlainMs.push_back(plain * 1000);
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_LoadNowPlayingLoops)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

// Both twin loops stand in the strip without frames at the start of a
// round.
void ResetTwins(World& world) {
  CPlayerDisplayCtrl& display = *world.Wnd().DisplayCtrl();
  // Whatever an earlier round or the other benchmark left has to go first, or its frames would be
  // counted again in this round's check.
  display.RemoveAllLoops();
  world.Wnd().AddLoopToStrip(world.EventLoop(), 4, false);
  world.Wnd().AddLoopToStrip(world.PlainLoop(), 4, false);
}

void BM_FrameCreatedEvents(benchmark::State& state) {
  World& world = TheWorld();
  CPlayerDisplayCtrl& display = *world.Wnd().DisplayCtrl();
  int round = 0;
  for (auto _ : state) {
    ResetTwins(world);
    CLoopCache::Clear();
    // The sides name their frames as first id plus 0 to 999, which relies on NewLoop having made
    // each twin's frames one after another, with consecutive local ids.
    const DWORD eventFirst = world.FirstFrame(world.EventLoop());
    const DWORD plainFirst = world.FirstFrame(world.PlainLoop());
    const auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          const auto start = std::chrono::steady_clock::now();
          for (int f = 0; f < kEvents; ++f) {
            CPropertyBagPtr bag(1);
            bag->SetValue(new DWORD(world.EventLoop()), QVBagKey::LoopId);
            bag->SetValue(new DWORD(eventFirst + static_cast<DWORD>(f)), QVBagKey::FrameId);
            NotificationCenter::Instance()->Post(QVEvent::FrameCreated, bag.Get());
          }
          // Post only queues the event; the frames are added while this runs, so it belongs inside
          // the timed span.
          Pump();
          return Seconds(start);
        },
        [&] {
          const auto start = std::chrono::steady_clock::now();
          for (int f = 0; f < kEvents; ++f)
            world.Wnd().AddFrameToStrip(world.PlainLoop(), plainFirst + static_cast<DWORD>(f), 4);
          return Seconds(start);
        });
    // FindLoop turns a loop's id into its place in the strip, which is what GetFrameCount takes.
    const int events = display.FindLoop(static_cast<int>(world.EventLoop()), nullptr);
    const int plainIndex = display.FindLoop(static_cast<int>(world.PlainLoop()), nullptr);
    if (display.GetFrameCount(events) != kEvents || display.GetFrameCount(plainIndex) != kEvents) {
      state.SkipWithError("frames were lost");
      return;
    }
    g_eventRatios.push_back(ours / plain);
    g_eventOursMs.push_back(ours * 1000);
    g_eventPlainMs.push_back(plain * 1000);
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_FrameCreatedEvents)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Set before the world is built, as its constructor already creates the strip's window.
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // Building the world here keeps the set-up out of the first round and lets a failure end the
    // program with a message before any benchmark runs.
    TheWorld();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "setup failed: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_loadRatios.empty()) {
    std::printf("LoadNowPlayingLoops, %d loops of %d frames: ours %.1f ms, plain reads %.1f ms\n",
                kLoops, kFramesPerLoop, bench::Median(g_loadOursMs), bench::Median(g_loadPlainMs));
    std::printf("goal strip-load: %.2f (at most 1.3)\n", bench::Median(g_loadRatios));
  }
  if (!g_eventRatios.empty()) {
    std::printf("%d FrameCreated events: posted %.1f ms, AddFrameToStrip directly %.1f ms\n",
                kEvents, bench::Median(g_eventOursMs), bench::Median(g_eventPlainMs));
    std::printf("goal strip-frame-events: %.2f (at most 1.5)\n", bench::Median(g_eventRatios));
  }
  // Runs the destructor's ordered shut-down while main is still active; the benchmarks are over
  // and the results printed, so the pointer is not needed again.
  delete &TheWorld();
  return 0;
}
