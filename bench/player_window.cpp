// The main player window over a real Main.db on the service stand-in:
// ShowPlayer (0x418) rebuilding a window that was put away, with 20 loops
// playing, beside CreateDisplayCtrl and LoadNowPlayingLoops called directly
// on the same window (goal: within 1.3x). The rebuild also fetches the
// support files from the stand-in, as it does in the program. Each round
// runs both sides, the first alternating; the goal is the median of the
// rounds' ratios.
//
// The start-up: from the first connect to the first paint of a new main
// window's strip, beside the connect, CreateDisplayCtrl, LoadNowPlayingLoops
// and one paint called in a plain sequence. Its goal allows 1.3x the plain time plus 50 ms, so
// the printed ratio is (ours - 50 ms) / plain, at most 1.3. The first round
// is a first start (no support files yet, so it waits for them); the others
// find the files an earlier start left.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/Median.h"
#include "bench/Paired.h"
#include "data/cache/ImageCache.h"
#include "data/cache/ImageCaches.h"
#include "data/managers/LoopCache.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "devservice/AdImages.h"
#include "foundation/RegKey.h"
#include "foundation/RegistrySettings.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/WindowDrawing.h"
#include "player/CPlayerWnd.h"
#include "player/jobs/CPlayerContainerWnd_Thread.h"
#include "replication/dataserver/CDataServer.h"
#include "shell/core/module/CPlayerModule.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;
using bench::Require;

constexpr int kLoops = 20;
constexpr int kFramesPerLoop = 30;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class World {
 public:
  World() {
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    // The support files are served, as the service does: the first round's
    // start fetches them, the later ones find them there.
    service_ = bench::StartStandIn(world_, true);
    Require(CDataServer::Instance()->Initialize(false), "data service");
    RegKey settings;
    Require(settings.Open(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player\\Settings\\",
                          KEY_ALL_ACCESS, true),
            "settings");
    settings.WriteString("infoserver",
                         ("https://127.0.0.1:" + std::to_string(service_->TlsPort())).c_str());
    RegKey user;
    Require(user.Open(HKEY_CURRENT_USER, GetRegistryRoot(), KEY_ALL_ACCESS, true), "user");
    user.WriteInt("FirstTime", 0);
    const fs::path thumb = world_.Root() / "thumb.jpg";
    {
      FILE* out = std::fopen(thumb.c_str(), "wb");
      const std::string jpeg = devservice::MakeJpeg(1, 192, 144);
      Require(out && std::fwrite(jpeg.data(), 1, jpeg.size(), out) == jpeg.size(), "thumbnail");
      std::fclose(out);
    }
    for (int i = 0; i < kLoops; ++i) {
      auto loop = std::make_shared<CLoopItem>();
      loop->SetCaption(("Loop " + std::to_string(i)).c_str());
      loop->SetLoopType(CLoopItem::kOwnLoop);
      loop->SetNowPlaying(true);
      Require(CDataServer::Instance()->CreateLoop(loop, false), "loop");
      for (int f = 0; f < kFramesPerLoop; ++f) {
        auto frame = std::make_shared<CFrameItem>();
        frame->SetLoopId(loop->GetLocalId());
        frame->SetCaption("photo");
        frame->SetOrderNum(static_cast<DWORD>(f + 1));
        Require(CDataServer::Instance()->CreateLocalFrame(frame), "frame");
        GetThumbnailImageCache()->Put(loop->GetLocalId(), frame->GetLocalId(), thumb.c_str());
      }
    }
    module_.m_dataServer = CDataServer::Instance();
    CPlayerWnd::SetTrayProbe([] { return true; });
    wnd_ = std::make_unique<CPlayerWnd>(false, true);
    module_.m_hMainWnd = wnd_->Create(nullptr);
    Require(module_.m_hMainWnd != nullptr, "window");
    // The start-up finish runs on its timer before the rounds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (std::chrono::steady_clock::now() < until) Pump();
  }
  ~World() {
    wnd_->Exit(CPlayerWnd::kExitNormal);
    Pump();
    wnd_.reset();
    CPlayerWnd::SetTrayProbe(nullptr);
    CDataServer::DestroyInstance();
    service_->Stop();
    platform::ForceConnectedStateForTesting(std::nullopt);
  }

  CPlayerWnd& Wnd() { return *wnd_; }

 private:
  qvtest::PrivateWorld world_;
  std::unique_ptr<devservice::DevService> service_;
  CPlayerModule module_;
  std::unique_ptr<CPlayerWnd> wnd_;
};

World& TheWorld() {
  static World* world = new World();
  return *world;
}

int StripLoops(CPlayerWnd& wnd) {
  return wnd.DisplayCtrl() ? wnd.DisplayCtrl()->GetLoopCount() : 0;
}

std::vector<double> g_ratios, g_oursMs, g_plainMs;

void BM_ShowPlayerRebuild(benchmark::State& state) {
  World& world = TheWorld();
  CPlayerWnd& wnd = world.Wnd();
  int round = 0;
  for (auto _ : state) {
    int oursLoops = 0, plainLoops = 0;
    const auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          SendMessage(wnd.m_hWnd, CPlayerWnd::kShowPlayerMsg, 0, 0);
          const double seconds = Seconds(start);
          oursLoops = StripLoops(wnd);
          // Put away again, as the close button does.
          SendMessage(wnd.m_hWnd, CPlayerWnd::kExitMsg, CPlayerWnd::kExitHide, 0);
          Pump();
          return seconds;
        },
        [&] {
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          wnd.CreateDisplayCtrl();
          wnd.LoadNowPlayingLoops();
          const double seconds = Seconds(start);
          plainLoops = StripLoops(wnd);
          wnd.DestroyChildren(true);
          Pump();
          return seconds;
        });
    // Each loop is followed by its ad slot.
    if (oursLoops != 2 * kLoops || plainLoops != 2 * kLoops) {
      state.SkipWithError("the strip lost loops");
      return;
    }
    g_ratios.push_back(ours / plain);
    g_oursMs.push_back(ours * 1000);
    g_plainMs.push_back(plain * 1000);
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_ShowPlayerRebuild)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

// Whether the strip is loaded and its control has painted it: nothing of
// it is left to paint.
bool StripPainted(CPlayerWnd& wnd) {
  CPlayerDisplayCtrl* display = wnd.DisplayCtrl();
  return display && display->GetLoopCount() > 0 &&
         !GetUpdateRect(display->m_hWnd, nullptr, FALSE);
}

std::vector<double> g_startRatios, g_startOursMs, g_startPlainMs;

void BM_Startup(benchmark::State& state) {
  World& world = TheWorld();
  CPlayerWnd& resident = world.Wnd();
  CDataServer* server = CDataServer::Instance();
  int round = 0;
  for (auto _ : state) {
    bool oursPainted = false, plainPainted = false;
    const auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          DWORD connection = 0;
          Require(server->Connect(connection), "connect");
          auto wnd = std::make_unique<CPlayerWnd>(false, false);
          Require(wnd->Create(nullptr) != nullptr, "window");
          const auto until = start + std::chrono::seconds(10);
          while (!StripPainted(*wnd) && std::chrono::steady_clock::now() < until) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            Pump();
          }
          const double seconds = Seconds(start);
          oursPainted = StripPainted(*wnd);
          StopWorkerThread(wnd->FirstWorker());
          StopWorkerThread(wnd->SecondWorker());
          wnd.reset();
          Pump();
          server->Disconnect(connection, false);
          return seconds;
        },
        [&] {
          CLoopCache::Clear();
          const auto start = std::chrono::steady_clock::now();
          DWORD connection = 0;
          Require(server->Connect(connection), "connect");
          resident.CreateDisplayCtrl();
          resident.LoadNowPlayingLoops();
          plainPainted = resident.DisplayCtrl()->PaintNow() && StripPainted(resident);
          const double seconds = Seconds(start);
          resident.DestroyChildren(true);
          Pump();
          server->Disconnect(connection, false);
          return seconds;
        });
    if (!oursPainted || !plainPainted) {
      state.SkipWithError(oursPainted ? "the plain paint drew no strip"
                                      : "the window painted no strip");
      return;
    }
    g_startRatios.push_back((ours - 0.050) / plain);
    g_startOursMs.push_back(ours * 1000);
    g_startPlainMs.push_back(plain * 1000);
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_Startup)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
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
    std::printf("ShowPlayer rebuilding %d loops of %d frames: %.1f ms, CreateDisplayCtrl + "
                "LoadNowPlayingLoops %.1f ms\n",
                kLoops, kFramesPerLoop, bench::Median(g_oursMs), bench::Median(g_plainMs));
    std::printf("goal player-window-show: %.2f (at most 1.3)\n", bench::Median(g_ratios));
  }
  if (!g_startRatios.empty()) {
    std::printf("start-up to the first painted strip: %.1f ms, connect + LoadNowPlayingLoops + "
                "one paint %.1f ms\n",
                bench::Median(g_startOursMs), bench::Median(g_startPlainMs));
    std::printf("goal player-startup: %.2f (at most 1.3)\n", bench::Median(g_startRatios));
  }
  delete &TheWorld();
  return 0;
}
