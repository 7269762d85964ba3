// One step of the mini alert's slide (its window resized by SetWindowPos,
// the skin and the text painted, the result presented) beside plain cairo
// painting the same skin and text into a surface of the same size, in the
// same run. The steps walk the slide-out's heights, 70 down to 2 in steps
// of 4. Each iteration runs a round of both sides back to back, the side
// that goes first alternating; the printed ratio is the median of the
// rounds' ratios.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/imaging/Image.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "player/alerts/CPopupAlertWnd.h"
#include "testsupport/PrivateWorld.h"

namespace {

constexpr char kText[] = "Ann added 12 photos to Summer at the lake";

const bool kSetUp = [] {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  setenv("QV_PINNED_FONTS", "1", 1);
  return true;
}();

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Scene {
  Scene() {
    owner = ::CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ok = alert.Create(owner) && alert.ShowText(kText, 400, 0, 200, 2, 4);
    // Stand it at full size, as the slide leaves it once in.
    const SIZE size = alert.SkinSize();
    ::SetWindowPos(alert.m_hWnd, nullptr, 945, 912, size.cx, size.cy,
                   SWP_NOACTIVATE | SWP_NOZORDER);
    platform::Image png;
    png.Decode(platform::FindResource("PNG", 488), platform::kImagePng);
    skin = platform::SurfaceFromImage(png);
  }
  ~Scene() {
    if (skin) cairo_surface_destroy(skin);
  }
  qvtest::PrivateWorld world;
  HWND owner = nullptr;
  CPopupAlertWnd alert;
  cairo_surface_t* skin = nullptr;
  bool ok = false;
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

double g_ratio = 0, g_ours = 0, g_plain = 0;
int g_rounds = 0;

void BM_AlertSlideStep(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok || !scene.skin) {
    state.SkipWithError("the alert did not open");
    return;
  }
  const SIZE size = scene.alert.SkinSize();
  std::vector<double> ratios, ours, plain;
  int round = 0;
  for (auto _ : state) {
    const int height = size.cy - (round % 18) * 4;
    auto ourRound = [&] {
      auto start = std::chrono::steady_clock::now();
      ::SetWindowPos(scene.alert.m_hWnd, nullptr, 945, 982 - height, size.cx, height,
                     SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOOWNERZORDER);
      ::InvalidateRect(scene.alert.m_hWnd, nullptr, FALSE);
      ::UpdateWindow(scene.alert.m_hWnd);
      return Seconds(start);
    };
    auto plainRound = [&] {
      auto start = std::chrono::steady_clock::now();
      cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.cx, height);
      cairo_t* cr = cairo_create(target);
      cairo_set_source_surface(cr, scene.skin, 0, 0);
      cairo_paint(cr);
      cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
      cairo_set_font_size(cr, 11);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, 70, 34);
      cairo_show_text(cr, kText);
      cairo_destroy(cr);
      cairo_surface_flush(target);
      cairo_surface_destroy(target);
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, ourRound, plainRound);
    ours.push_back(a);
    plain.push_back(b);
    ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  g_ratio = bench::Median(ratios);
  g_ours = bench::Median(ours) * 1e6;
  g_plain = bench::Median(plain) * 1e6;
  g_rounds = static_cast<int>(ratios.size());
  state.counters["ours_us"] = g_ours;
  state.counters["plain_cairo_us"] = g_plain;
  state.counters["ratio"] = g_ratio;
}
BENCHMARK(BM_AlertSlideStep)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_rounds == 0) return 1;
  std::printf(
      "mini alert slide step: ours %.1f us, plain cairo %.1f us, ratio %.2f (median of %d)\n",
      g_ours, g_plain, g_ratio, g_rounds);
  std::printf("goal alert-slide-step: %.2f (at most 1.5)\n", g_ratio);
  return 0;
}
