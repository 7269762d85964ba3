// The display's frame pictures:
// - decoding and scaling one 640 x 480 JPEG to the 144-pixel frame area, as
//   the worker's job does (PrepareFrameImage), beside a plain platform::Image
//   load and a cairo scale of the same kind of file (goal: within 1.2x);
// - the user-interface thread's part of an answered request: the owner's
//   UpdateFrame adopting the prepared picture as the frame's bitmap, beside
//   making a bitmap of the same picture directly (goal: within 1.1x).
// Each round runs both sides back to back, the first alternating; the
// printed ratios are medians of the rounds.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/PreparedImages.h"

namespace {

constexpr int kFiles = 8;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Photo-like JPEGs: smooth gradients with some noise. Loads alternate
// between files, so the imaging kit's memory of the last file never serves
// either side.
std::vector<std::string> MakeFiles() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-bench-display-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::string> paths;
  uint32_t noise = 12345;
  for (int i = 0; i < kFiles; ++i) {
    platform::Image image;
    image.Create(640, 480, 24);
    for (uint32_t y = 0; y < 480; ++y) {
      uint8_t* row = image.GetRow(y);
      for (uint32_t x = 0; x < 640; ++x) {
        noise = noise * 1103515245 + 12345;
        const int n = static_cast<int>((noise >> 16) & 15);
        row[3 * x] = static_cast<uint8_t>((x / 3 + i * 20 + n) & 0xFF);
        row[3 * x + 1] = static_cast<uint8_t>((y / 2 + n) & 0xFF);
        row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 5 + i * 7) & 0xFF);
      }
    }
    const std::string path = (folder / ("photo-" + std::to_string(i) + ".jpg")).string();
    image.Save(path, platform::kImageJpeg);
    paths.push_back(path);
  }
  return paths;
}

const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = MakeFiles();
  return files;
}

// Plain: the whole file decoded, then scaled by cairo to 144 pixels high.
void PlainDecodeAndScale(const std::string& path) {
  platform::Image image;
  image.Load(path);
  cairo_surface_t* source = platform::SurfaceFromImage(image);
  const double factor = 144.0 / image.GetHeight();
  const int width = static_cast<int>(image.GetWidth() * factor);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, 144);
  cairo_t* cr = cairo_create(scaled);
  cairo_scale(cr, factor, factor);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(scaled);
  cairo_surface_destroy(source);
}

struct Figures {
  double ratio = 0, oursUs = 0, plainUs = 0;
  int rounds = 0;
} g_decode, g_adopt;

template <class Ours, class Plain>
void Rounds(benchmark::State& state, Figures* figures, Ours&& ours, Plain&& plain) {
  std::vector<double> a, b, ratios;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const auto [x, y] = bench::RunPaired(
        round,
        [&] {
          auto start = std::chrono::steady_clock::now();
          ours(round);
          return Seconds(start);
        },
        [&] {
          auto start = std::chrono::steady_clock::now();
          plain(round);
          return Seconds(start);
        });
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(x / y);
    state.SetIterationTime(x);
  }
  figures->ratio = bench::Median(ratios);
  figures->oursUs = bench::Median(a) * 1e6;
  figures->plainUs = bench::Median(b) * 1e6;
  figures->rounds = static_cast<int>(ratios.size());
  state.counters["ours_us"] = figures->oursUs;
  state.counters["plain_us"] = figures->plainUs;
}

void BM_DecodeAndScale(benchmark::State& state) {
  const auto& files = Files();
  Rounds(
      state, &g_decode,
      [&](int round) {
        auto image = PrepareFrameImage(files[(2 * round) % kFiles], 144, FrameImageKind::kPhoto);
        benchmark::DoNotOptimize(image);
      },
      [&](int round) { PlainDecodeAndScale(files[(2 * round + 1) % kFiles]); });
}
BENCHMARK(BM_DecodeAndScale)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AdoptPrepared(benchmark::State& state) {
  auto picture = PrepareFrameImage(Files()[0], 144, FrameImageKind::kPhoto);
  CPlayerDisplayCtrl ctrl;
  DisplayLoop loop;
  loop.id = 1;
  ctrl.InsertLoop(-1, loop, true, false);
  DisplayFrame frame;
  frame.loopId = 1;
  frame.frameId = 7;
  frame.imagePath = "/photos/7.jpg";
  ctrl.InsertFrame(0, -1, frame, 192, false);
  ctrl.GetFrameEntry(0, 0)->requested = true;
  HBITMAP direct = nullptr;
  const int loadsBefore = CPlayerDisplayCtrl::SynchronousLoads();
  Rounds(
      state, &g_adopt,
      [&](int) {
        // What a worker left; then the owner's answer to code 115.
        ctrl.Prepared().Put("/photos/7.jpg", 144, picture);
        ctrl.UpdateFrame(0, 0, frame, true, false);
      },
      [&](int) {
        if (direct) DeleteObject(direct);
        direct = platform::BitmapFromImage(*picture);
      });
  if (direct) DeleteObject(direct);
  if (CPlayerDisplayCtrl::SynchronousLoads() != loadsBefore)
    state.SkipWithError("a picture was decoded on the user-interface thread");
}
BENCHMARK(BM_AdoptPrepared)->Iterations(3000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  if (!Files().empty())
    std::filesystem::remove_all(std::filesystem::path(Files()[0]).parent_path(), ignored);
  if (g_decode.rounds > 0) {
    std::printf("decode and scale a 640x480 JPEG to 144 px: ours %.0f us, plain %.0f us\n",
                g_decode.oursUs, g_decode.plainUs);
    std::printf("goal display-decode-and-scale: %.2f (at most 1.2)\n", g_decode.ratio);
  }
  if (g_adopt.rounds > 0) {
    std::printf("adopt a prepared 144-px picture: ours %.1f us, direct bitmap %.1f us\n",
                g_adopt.oursUs, g_adopt.plainUs);
    std::printf("goal display-adopt-prepared: %.2f (at most 1.1)\n", g_adopt.ratio);
  }
  return 0;
}
