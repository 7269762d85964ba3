// Repainting an 800 x 600 skinned window with 20 transparent children (skin
// buttons drawn by the window) beside plain cairo composing the same image
// in the same run:
// - after a hover: one child drops its composed image and the window
//   repaints the area under it, against plain cairo recomposing that child
//   and copying the area (the goal, within 2x, is also printed against plain
//   cairo composing the whole image);
// - the whole window: every child is drawn over the cached background,
//   against plain cairo composing the same image.
// Both sides keep one back buffer and copy the background only where a
// repaint looks.
// Each iteration runs a round of both sides back to back, the side that goes
// first alternating; the printed ratio is the median of the rounds' ratios.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "bench/SkinnedBenchWindow.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Painting.h"
#include "platform/window/TestClock.h"

namespace {

using namespace skinnedbench;

const bool kSetUp = [] {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  setenv("QV_PINNED_FONTS", "1", 1);
  return true;
}();

// Plain cairo: the same background, the same strip, the same places.
class PlainComposer {
 public:
  PlainComposer(HBITMAP background, const platform::Image& strip, std::vector<RECT> places)
      : background_(platform::gdi::BitmapSurface(background)),
        strip_(platform::SurfaceFromImage(strip)),
        places_(std::move(places)),
        store_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)),
        buffer_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight)) {
    frame_height_ = cairo_image_surface_get_height(strip_) / kFrames;
    for (const RECT& place : places_)
      cached_.push_back(Compose(place));
  }
  ~PlainComposer() {
    for (cairo_surface_t* child : cached_)
      cairo_surface_destroy(child);
    cairo_surface_destroy(buffer_);
    cairo_surface_destroy(store_);
    cairo_surface_destroy(strip_);
  }
  // Composes the area (a child's place, or the whole window) and copies it
  // to the store; `recompose` drops one child's image first, as a hover
  // does.
  void Repaint(const RECT& area, int recompose) {
    if (recompose >= 0) {
      cairo_surface_destroy(cached_[size_t(recompose)]);
      cached_[size_t(recompose)] = Compose(places_[size_t(recompose)]);
    }
    // Like the window: one kept buffer, the background copied only where
    // this repaint looks (the area and the children composed there).
    RECT needed = area;
    std::vector<size_t> painted;
    for (size_t i = 0; i < places_.size(); ++i) {
      RECT overlap;
      if (!IntersectRect(&overlap, &places_[i], &area)) continue;
      painted.push_back(i);
      UnionRect(&needed, &needed, &places_[i]);
    }
    cairo_t* cr = cairo_create(buffer_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, background_, 0, 0);
    cairo_rectangle(cr, needed.left, needed.top, needed.right - needed.left,
                    needed.bottom - needed.top);
    cairo_fill(cr);
    for (size_t i : painted) {
      // Filled, not painted: an unbounded SOURCE paint would clear the rest.
      cairo_set_source_surface(cr, cached_[i], places_[i].left, places_[i].top);
      cairo_rectangle(cr, places_[i].left, places_[i].top, places_[i].right - places_[i].left,
                      places_[i].bottom - places_[i].top);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cr = cairo_create(store_);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_clip(cr);
    cairo_set_source_surface(cr, buffer_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }

 private:
  cairo_surface_t* Compose(const RECT& place) {
    int w = place.right - place.left, h = place.bottom - place.top;
    cairo_surface_t* child = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(child);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, background_, -place.left, -place.top);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, 0, 0, w, frame_height_);
    cairo_clip(cr);
    cairo_set_source_surface(cr, strip_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return child;
  }

  cairo_surface_t* background_;
  cairo_surface_t* strip_;
  std::vector<RECT> places_;
  cairo_surface_t* store_;
  cairo_surface_t* buffer_;
  std::vector<cairo_surface_t*> cached_;
  int frame_height_ = 0;
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double ratio = 0, ours_us = 0, plain_us = 0;
  int rounds = 0;
};
Figures g_hover, g_full;

struct Scene {
  Scene() {
    platform::UseTestClock();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    std::string text = DialogText();
    platform::AddResource("DIALOG", kDialogId, {text.begin(), text.end()});
    hwnd = window.Create(nullptr);
    UpdateWindow(hwnd);
    for (int i = 0; i < kChildren; ++i)
      places.push_back(ui::RectInParent(hwnd, window.buttons[i].m_hWnd));
    platform::Image strip;
    auto bytes = platform::FindResource("PNG", kStripPng);
    strip.Decode(bytes, platform::kImagePng);
    plain = std::make_unique<PlainComposer>(window.CachedBackground(), strip, places);
  }
  ~Scene() {
    plain.reset();
    DestroyWindow(hwnd);
  }
  BenchWindow window;
  HWND hwnd = nullptr;
  std::vector<RECT> places;
  std::unique_ptr<PlainComposer> plain;
};

Scene& TheScene() {
  static Scene* scene = new Scene();
  return *scene;
}

// One round: our window's repaint, then (or before) plain cairo's.
void RunRounds(benchmark::State& state, bool hover, Figures* figures) {
  Scene& scene = TheScene();
  if (!scene.hwnd || !scene.window.CachedBackground()) {
    state.SkipWithError("the skinned window did not open");
    return;
  }
  const RECT whole{0, 0, kWidth, kHeight};
  std::vector<double> ratios, ours, plain;
  int round = 0;
  for (auto _ : state) {
    int child = round % kChildren;
    const RECT& area = hover ? scene.places[size_t(child)] : whole;
    auto ourRound = [&] {
      auto start = std::chrono::steady_clock::now();
      if (hover) {
        scene.window.buttons[child].Refresh();
      } else {
        InvalidateRect(scene.hwnd, nullptr, FALSE);
      }
      UpdateWindow(scene.hwnd);
      return Seconds(start);
    };
    auto plainRound = [&] {
      auto start = std::chrono::steady_clock::now();
      scene.plain->Repaint(area, hover ? child : -1);
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, ourRound, plainRound);
    ours.push_back(a);
    plain.push_back(b);
    ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  figures->ratio = bench::Median(ratios);
  figures->ours_us = bench::Median(ours) * 1e6;
  figures->plain_us = bench::Median(plain) * 1e6;
  figures->rounds = static_cast<int>(ratios.size());
  state.counters["ours_us"] = figures->ours_us;
  state.counters["plain_cairo_us"] = figures->plain_us;
  state.counters["ratio"] = figures->ratio;
}

void BM_SkinnedRepaintAfterHover(benchmark::State& state) {
  RunRounds(state, true, &g_hover);
}
BENCHMARK(BM_SkinnedRepaintAfterHover)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SkinnedRepaintWholeWindow(benchmark::State& state) {
  RunRounds(state, false, &g_full);
}
BENCHMARK(BM_SkinnedRepaintWholeWindow)
    ->Iterations(500)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto [name, figures] :
       {std::pair{"after a hover", &g_hover}, std::pair{"whole window", &g_full}}) {
    if (figures->rounds == 0) continue;
    std::printf(
        "800x600 skinned repaint, %s: ours %.1f us, plain cairo %.1f us, ratio %.2f (median of "
        "%d)\n",
        name, figures->ours_us, figures->plain_us, figures->ratio, figures->rounds);
  }
  if (g_hover.rounds > 0 && g_full.rounds > 0)
    std::printf(
        "repaint after a hover against plain cairo composing the whole 800x600 image: ratio %.2f\n",
        g_hover.ours_us / g_full.plain_us);
  if (g_hover.rounds > 0)
    std::printf("goal hover-repaint-skinned: %.2f (at most 2.0)\n", g_hover.ratio);
  return 0;
}
