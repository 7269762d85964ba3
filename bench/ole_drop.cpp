// A drop of 200 paths as a drop target reads it: the display's delivery
// (hit test, the registered sink, drag-over and drop), the data object,
// GetData's DROPFILES block and DragQueryFile for the count and each name,
// against building the same std::vector<std::string> from the paths
// directly. Goal: at most 2x + 1 ms, applied as the ratio of our time to
// (plain time + 0.5 ms), which is at most 2 exactly when ours is at most
// 2 x plain + 1 ms. Rounds of both sides run back to back, the side that
// goes first alternating; the goal is the median of the rounds' ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/ole/DragDrop.h"
#include "platform/ole/DropFiles.h"
#include "platform/window/Backend.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

constexpr int kPaths = 200;
constexpr double kAllowance = 0.0005;  // seconds: half of the 1 ms, as the ratio doubles it

std::vector<std::string> Paths() {
  std::vector<std::string> paths;
  for (int i = 0; i < kPaths; ++i)
    paths.push_back("/home/user/Pictures/Holiday 2026/photo-" + std::to_string(1000 + i) +
                    (i % 3 ? ".jpg" : " \xC3\xA9t\xC3\xA9.png"));
  return paths;
}

// Collects a drop's names as a target does.
class ListingTarget final : public IDropTarget {
 public:
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    if (data->QueryGetData(&format) != S_OK) *effect = DROPEFFECT_NONE;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL, DWORD*) override { return S_OK; }
  HRESULT DragLeave() override { return S_OK; }
  HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD*) override {
    files.clear();
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) return S_OK;
    auto drop = static_cast<HDROP>(GlobalLock(medium.hGlobal));
    UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    files.reserve(count);
    for (UINT i = 0; i < count; ++i) {
      char name[260];
      UINT length = DragQueryFile(drop, i, name, sizeof name);
      files.emplace_back(name, length);
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return S_OK;
  }

  ULONG references = 1;
  std::vector<std::string> files;
};

struct World {
  World() {
    setenv("QV_DISPLAY_BACKEND", "headless", 1);
    window = qvtest::MakeWindow(&log, RECT{0, 0, 400, 300}, WS_POPUP | WS_VISIBLE);
    if (!window || RegisterDragDrop(window, &target) != S_OK) {
      std::fprintf(stderr, "no drop target\n");
      std::exit(1);
    }
  }
  ~World() {
    RevokeDragDrop(window);
    DestroyWindow(window);
  }
  qvtest::PrivateWorld world;
  qvtest::MessageLog log;
  ListingTarget target;
  HWND window = nullptr;
};

World& TheWorld() {
  static World world;
  return world;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> g_ratios;

void BM_DropThroughTheDataObject(benchmark::State& state) {
  auto& world = TheWorld();
  auto paths = Paths();
  for (auto _ : state) {
    platform::window_core::DeliverDrop(POINT{100, 100}, paths);
    benchmark::DoNotOptimize(world.target.files.data());
  }
  if (world.target.files != paths) state.SkipWithError("the drop lost names");
}
BENCHMARK(BM_DropThroughTheDataObject)->Unit(benchmark::kMicrosecond);

void BM_PlainVector(benchmark::State& state) {
  auto paths = Paths();
  for (auto _ : state) {
    std::vector<std::string> files;
    files.reserve(paths.size());
    for (const auto& path : paths)
      files.push_back(path);
    benchmark::DoNotOptimize(files.data());
  }
}
BENCHMARK(BM_PlainVector)->Unit(benchmark::kMicrosecond);

void BM_Paired(benchmark::State& state) {
  auto& world = TheWorld();
  auto paths = Paths();
  std::vector<std::string> plain_files;
  int round = 0;
  for (auto _ : state) {
    auto ours = [&] {
      auto start = std::chrono::steady_clock::now();
      platform::window_core::DeliverDrop(POINT{100, 100}, paths);
      return Seconds(start);
    };
    auto plain = [&] {
      auto start = std::chrono::steady_clock::now();
      plain_files.clear();
      plain_files.reserve(paths.size());
      for (const auto& path : paths)
        plain_files.push_back(path);
      benchmark::DoNotOptimize(plain_files.data());
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, ours, plain);
    plain_files = {};
    g_ratios.push_back(a / (b + kAllowance));
    state.SetIterationTime(a);
  }
  if (world.target.files != paths) state.SkipWithError("the drop lost names");
  state.counters["ratio"] = bench::Median(g_ratios);
}
BENCHMARK(BM_Paired)->Iterations(201)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_ratios.empty())
    std::printf("goal ole-drop-200: %.2f (at most 2)\n", bench::Median(g_ratios));
  return 0;
}
