// One slide tick of a 1280 x 163 display control (the ribbon moves a pixel,
// the whole client area is painted into the back buffer, copied to the
// window and presented) beside a plain cairo loop that draws the same
// 144-pixel frame surfaces at the same offsets into a buffer and copies it
// once into the same window, presented the same way. Three loops of twelve
// 192 x 144 photos, no hover.
// Goals: ours <= 1.25 x plain + 0.2 ms; p50 <= 1.5 ms, p99 <= 4 ms.
// Headless by default; under scripts/with-xvfb.sh with
// QV_DISPLAY_BACKEND=x11 it presents through X11.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/window/Backend.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "player/display/CPlayerDisplayCtrl.h"

namespace {

// Times two ways of drawing the same moving ribbon into the same window. Scene builds the control
// with its photos and keeps a cairo surface and a ribbon offset for each, so OurTick drives the
// control while PlainTick draws from those copies. BM_SlideTick runs both in every round, and
// leaves medians and percentiles in g_figures, which main prints once the benchmarks are over. The
// environment has to be set before Scene touches the window backend, so that happens during static
// initialization.
constexpr int kWidth = 1280;
constexpr int kHeight = 163;
constexpr int kLoops = 3;
constexpr int kFrames = 12;
constexpr int kPhotoWidth = 192;

// Runs before main; the bool exists just to give the lambda something to initialize. A backend
// chosen outside is kept, and main can print the variable because it is set in either case.
const bool kSetUp = [] {
  if (!getenv("QV_DISPLAY_BACKEND")) setenv("QV_DISPLAY_BACKEND", "headless", 1);
  setenv("QV_PINNED_FONTS", "1", 1);
  return true;
}();

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Makes a photo already at display size, so neither side scales. The casts keep the low eight
// bits: x = 191 with seed 35 gives 191 + 1400 = 1591, stored as 55. The seed enters all three
// channels to tell the photos apart.
std::shared_ptr<platform::Image> Photo(int seed) {
  auto image = std::make_shared<platform::Image>();
  image->Create(kPhotoWidth, 144, 24);
  for (uint32_t y = 0; y < 144; ++y) {
    uint8_t* row = image->GetRow(y);
    for (uint32_t x = 0; x < kPhotoWidth; ++x) {
      row[3 * x] = static_cast<uint8_t>(x + seed * 40);
      row[3 * x + 1] = static_cast<uint8_t>(y * 2 + seed);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + seed * 9);
    }
  }
  return image;
}

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Picture requests go unanswered here, since Scene hands over each picture itself before the
  // first tick.
  if (message == WM_NOTIFY) return 0;
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Clock, drawing and control classes are set up before the first window is created. The
// constructor then fills the control through the calls an owner would make, and copies its layout
// for the plain side.
struct Scene {
  Scene() {
    platform::UseTestClock();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = "BenchDisplayParent";
    RegisterClassEx(&wc);
    parent = CreateWindowEx(0, "BenchDisplayParent", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                            kHeight, nullptr, nullptr, nullptr, nullptr);
    // BENCH_STYLE replaces the default of 31 for runs by hand; text that is not a number becomes 0
    // through atoi.
    ctrl.SetStyle(getenv("BENCH_STYLE") ? atoi(getenv("BENCH_STYLE")) : 31);
    ctrl.CreateCtrl(parent, RECT{0, 0, kWidth, kHeight});
    for (int l = 0; l < kLoops; ++l) {
      DisplayLoop loop;
      // Ids start at 1 while positions start at 0: FindLoopEntry below takes the id l + 1, but
      // InsertFrame, GetFrameEntry and UpdateFrame take the position l.
      loop.id = l + 1;
      loop.caption = "A loop of photos";
      ctrl.InsertLoop(-1, loop, true, false);
      for (int f = 0; f < kFrames; ++f) {
        auto photo = Photo(l * kFrames + f);
        const std::string path = "/bench/photo-" + std::to_string(l) + "-" + std::to_string(f);
        // Stored under the same path and height that the frame will ask for, and before
        // UpdateFrame, which adopts it as the frame's bitmap.
        ctrl.Prepared().Put(path, 144, photo);
        DisplayFrame frame;
        // Unique over the loops as long as kFrames stays at or below 100: the last photo of the
        // last loop gets 211.
        frame.frameId = 100 * l + f;
        frame.imagePath = path.c_str();
        const int index = ctrl.InsertFrame(l, -1, frame, kPhotoWidth, false);
        ctrl.GetFrameEntry(l, index)->requested = true;
        ctrl.UpdateFrame(l, index, frame, true, false);
        surfaces.push_back(platform::SurfaceFromImage(*photo));
        DisplayLoopEntry* entry = nullptr;
        ctrl.FindLoopEntry(l + 1, &entry);
        // The loop's place in the ribbon plus the frame's place in the loop. Entry i belongs to
        // surfaces[i], so the two vectors must grow together.
        offsets.push_back(entry->x + entry->frames[index]->x);
      }
    }
    // Read after the last insert, when the ribbon is complete; PlainTick uses it as the length of
    // one lap.
    limit = ctrl.GetScrollLimit();
    buffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    UpdateWindow(parent);
  }
  ~Scene() {
    for (cairo_surface_t* surface : surfaces)
      cairo_surface_destroy(surface);
    cairo_surface_destroy(buffer);
  }

  // Headless keeps the window's pixels without a display to send them to.
  static void Present() {
    if (platform::DisplayConnection* connection = platform::Backend().ForThread())
      connection->PresentAll();
  }

  void OurTick() {
    // Sent straight to the control instead of waiting for a timer, so a round measures the work of
    // a tick and not the pause between ticks.
    SendMessage(ctrl, WM_TIMER, 1, 0);
    Present();
  }

  // The same surfaces at the same offsets, one copy into the window.
  void PlainTick() {
    plainPos = plainPos < limit ? plainPos + 1 : 0;
    cairo_t* cr = cairo_create(buffer);
    // SOURCE overwrites without blending, so nothing of the previous tick shows through the gaps
    // between photos.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_paint(cr);
    // Repeats the ribbon until the window's width is covered. With a limit of 7000 and plainPos at
    // 6500, lap 0 starts at -6500, lap 1 at 500, and lap 2 at 7500 ends the loop. The limit must
    // be above 0, or the loop would not end.
    for (int lap = 0; lap * limit - plainPos < kWidth; ++lap) {
      for (size_t i = 0; i < surfaces.size(); ++i) {
        const int x = lap * limit + offsets[i] - plainPos;
        // Skips photos wholly outside the window: x = -192 and x = 1280 are out, x = -191 still
        // shows one column.
        if (x + kPhotoWidth <= 0 || x >= kWidth) continue;
        cairo_set_source_surface(cr, surfaces[i], x, 18);
        cairo_rectangle(cr, x, 18, kPhotoWidth, 144);
        cairo_fill(cr);
      }
    }
    cairo_destroy(cr);
    HDC dc = GetDC(ctrl);
    platform::gdi::DcTarget target = platform::gdi::PrepareDcForDrawing(dc);
    // The window's cairo context is lent by the DC, so the operator and source set here are undone
    // before the DC is released.
    cairo_save(target.cr);
    cairo_set_operator(target.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(target.cr, buffer, 0, 0);
    cairo_rectangle(target.cr, 0, 0, kWidth, kHeight);
    cairo_fill(target.cr);
    cairo_restore(target.cr);
    ReleaseDC(ctrl, dc);
    Present();
  }

  HWND parent = nullptr;
  CPlayerDisplayCtrl ctrl;
  std::vector<cairo_surface_t*> surfaces;
  std::vector<int> offsets;
  int limit = 0;
  // The plain side's own position, apart from the control's; both advance during a round,
  // whichever side runs first.
  int plainPos = 0;
  cairo_surface_t* buffer = nullptr;
};

struct Figures {
  double oursMs = 0, plainMs = 0, p50 = 0, p99 = 0, plainP99 = 0;
  int rounds = 0;
} g_figures;

void BM_SlideTick(benchmark::State& state) {
  // Built on the first entry and reused if the benchmark is entered again, so setting up falls
  // outside the timed rounds.
  static Scene* scene = new Scene();
  std::vector<double> ours, plain;
  int round = 0;
  for (auto _ : state) {
    const auto [a, b] = bench::RunPaired(
        ++round,
        [&] {
          auto start = std::chrono::steady_clock::now();
          scene->OurTick();
          return Seconds(start);
        },
        [&] {
          auto start = std::chrono::steady_clock::now();
          scene->PlainTick();
          return Seconds(start);
        });
    ours.push_back(a);
    plain.push_back(b);
    // The benchmark's own time column shows our side alone; the plain side appears through the
    // counters.
    state.SetIterationTime(a);
  }
  g_figures.oursMs = bench::Median(ours) * 1e3;
  g_figures.plainMs = bench::Median(plain) * 1e3;
  std::vector<double> sorted = ours;
  std::sort(sorted.begin(), sorted.end());
  g_figures.p50 = g_figures.oursMs;
  // For 3000 rounds the index is 2970, so 29 slower ticks lie above the figure.
  g_figures.p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)] * 1e3;
  // Sorting in place is fine here because the plain median has already been taken.
  std::sort(plain.begin(), plain.end());
  g_figures.plainP99 = plain[std::min(plain.size() - 1, plain.size() * 99 / 100)] * 1e3;
  g_figures.rounds = static_cast<int>(ours.size());
  state.counters["ours_ms"] = g_figures.oursMs;
  state.counters["plain_ms"] = g_figures.plainMs;
  state.counters["p99_ms"] = g_figures.p99;
}
BENCHMARK(BM_SlideTick)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // No rounds means a filter left the benchmark out, so there are no figures to print.
  if (g_figures.rounds == 0) return 0;
  std::printf(
      "1280x163 slide tick (%s): ours %.3f ms, plain cairo %.3f ms (medians of %d); p99 ours "
      "%.3f ms, plain %.3f ms\n",
      getenv("QV_DISPLAY_BACKEND"), g_figures.oursMs, g_figures.plainMs, g_figures.rounds,
      g_figures.p99, g_figures.plainP99);
  // The fixed 0.2 ms is part of the allowance: a plain tick of 0.8 ms allows 1.25 * 0.8 + 0.2 =
  // 1.2 ms, so 0.9 ms of ours prints 0.75.
  std::printf("goal slide-tick-vs-plain: %.2f (at most 1.00; ours / (1.25 x plain + 0.2 ms))\n",
              g_figures.oursMs / (1.25 * g_figures.plainMs + 0.2));
  std::printf("goal slide-tick-p50-ms: %.3f (at most 1.5)\n", g_figures.p50);
  std::printf("goal slide-tick-p99-ms: %.3f (at most 4)\n", g_figures.p99);
  return 0;
}
