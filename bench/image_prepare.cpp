// Preparing photos for a loop: upload copy, thumbnail and low-resolution
// copy of each of 20 photos of 4000 x 3000, beside a plain baseline that
// decodes and re-encodes the same photos with libjpeg at full size. The
// preparation decodes at a reduced DCT scale, so its three outputs should
// cost no more than the baseline's one.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ImageFiles.h"
#include "foundation/RegKey.h"
#include "foundation/ThumbnailCache.h"
#include "platform/imaging/Image.h"
#include "testsupport/PrivateWorld.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 20;
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr int kLoopId = 1;

// Photo-like content: gradients, waves and grain, so the files have a
// camera photo's size (a few megabytes at quality 90).
platform::Image MakePhoto(uint32_t seed) {
  platform::Image image;
  image.Create(kWidth, kHeight, 24);
  uint32_t noise = seed * 2654435761u + 1;
  std::vector<float> wave(kWidth);
  for (uint32_t x = 0; x < kWidth; ++x)
    wave[x] = std::sin(x * 0.004f * (seed % 5 + 1) + seed);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = image.GetRow(y);
    const float fy = float(y) / kHeight;
    for (uint32_t x = 0; x < kWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = int((noise >> 24) & 31) - 16;
      auto clamp = [](float v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      row[3 * x] = clamp(200 * fy + 40 * wave[x] + grain);
      row[3 * x + 1] = clamp(128 + 90 * wave[x] * fy + grain);
      row[3 * x + 2] = clamp(255.0f * x / kWidth + grain);
    }
  }
  return image;
}

struct Photos {
  qvtest::PrivateWorld world;
  std::vector<std::string> paths;
  uint64_t bytes = 0;

  Photos() {
    RegKey root(HKEY_CURRENT_USER, "SOFTWARE\\Quorvale Player", KEY_ALL_ACCESS, true);
    fs::create_directories(world.Root() / "photos");
    for (int i = 0; i < kPhotos; ++i) {
      platform::Image photo = MakePhoto(i + 1);
      photo.SetJpegQuality(90);
      std::string path = (world.Root() / "photos" / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
      if (!photo.Save(path, platform::kImageJpeg)) std::abort();
      bytes += fs::file_size(path);
      paths.push_back(path);
    }
    // The thumbnail image cache's folder for the loop, where "_lr" files go.
    fs::create_directories(world.DataHome() / "Quorvale/ThumbCache" / std::to_string(kLoopId));
  }
};

std::unique_ptr<Photos> g_photos;

Photos& TestPhotos() {
  if (!g_photos) g_photos = std::make_unique<Photos>();
  return *g_photos;
}

void RemoveFile(const CString& path) {
  if (!path.IsEmpty()) unlink(path);
}

// Upload copy, thumbnail and "_lr" copy of every photo.
void BM_PreparePhotos(benchmark::State& state) {
  Photos& photos = TestPhotos();
  for (auto _ : state) {
    for (int i = 0; i < kPhotos; ++i) {
      const char* source = photos.paths[i].c_str();
      CString upload, thumbnail;
      int width = 0;
      if (!PrepareUploadCopy(source, &upload) || !CreateTempThumbnail(source, &thumbnail, &width) ||
          !CThumbnailCache::CreateLowResFile(kLoopId, i + 1, thumbnail)) {
        state.SkipWithError("preparation failed");
        return;
      }
      state.PauseTiming();
      RemoveFile(upload);
      RemoveFile(thumbnail);
      CThumbnailCache::DeleteLowResFile(kLoopId, i + 1);
      state.ResumeTiming();
    }
  }
  state.counters["per_photo"] = benchmark::Counter(
      kPhotos, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Plain libjpeg: decode at full size, encode at quality 85, write the file.
void BM_BaselineLibjpegFullSize(benchmark::State& state) {
  Photos& photos = TestPhotos();
  const std::string out = (photos.world.Temp() / "baseline.jpg").string();
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    for (int i = 0; i < kPhotos; ++i) {
      FILE* in = std::fopen(photos.paths[i].c_str(), "rb");
      jpeg_decompress_struct d;
      jpeg_error_mgr derr;
      d.err = jpeg_std_error(&derr);
      jpeg_create_decompress(&d);
      jpeg_stdio_src(&d, in);
      jpeg_read_header(&d, TRUE);
      d.out_color_space = JCS_RGB;
      jpeg_start_decompress(&d);
      const size_t stride = size_t{d.output_width} * 3;
      pixels.resize(stride * d.output_height);
      while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
      }
      const JDIMENSION width = d.output_width, height = d.output_height;
      jpeg_finish_decompress(&d);
      jpeg_destroy_decompress(&d);
      std::fclose(in);

      FILE* dest = std::fopen(out.c_str(), "wb");
      jpeg_compress_struct c;
      jpeg_error_mgr cerr;
      c.err = jpeg_std_error(&cerr);
      jpeg_create_compress(&c);
      jpeg_stdio_dest(&c, dest);
      c.image_width = width;
      c.image_height = height;
      c.input_components = 3;
      c.in_color_space = JCS_RGB;
      jpeg_set_defaults(&c);
      jpeg_set_quality(&c, 85, TRUE);
      jpeg_start_compress(&c, TRUE);
      while (c.next_scanline < height) {
        JSAMPROW row = pixels.data() + stride * c.next_scanline;
        jpeg_write_scanlines(&c, &row, 1);
      }
      jpeg_finish_compress(&c);
      jpeg_destroy_compress(&c);
      std::fclose(dest);
    }
  }
  state.counters["per_photo"] = benchmark::Counter(
      kPhotos, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Repetitions of the two sides run shuffled into each other (see main), so
// load from other work weighs on both alike; the ratio is of the medians.
BENCHMARK(BM_BaselineLibjpegFullSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_PreparePhotos)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);

// Collects every repetition's per-photo time, and prints the ratio of the
// medians after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto it = run.counters.find("per_photo");
      if (it != run.counters.end())
        perPhoto[run.run_name.function_name].push_back(it->second.value);
    }
  }
  double Median(const std::string& name) {
    std::vector<double>& values = perPhoto[name];
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> perPhoto;
};

}  // namespace

int main(int argc, char** argv) {
  // Shuffled repetitions unless the caller says otherwise.
  std::vector<char*> args(argv, argv + argc);
  bool interleavingGiven = false;
  for (int i = 1; i < argc; ++i)
    interleavingGiven |= std::strstr(argv[i], "random_interleaving") != nullptr;
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!interleavingGiven) args.insert(args.begin() + 1, interleave);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  TestPhotos();
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    std::printf("%d CPUs usable\n", CPU_COUNT(&cpus));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Median("BM_PreparePhotos");
  const double baseline = reporter.Median("BM_BaselineLibjpegFullSize");
  if (ours > 0 && baseline > 0) {
    std::printf("photos: %d of %ux%u, %.1f MB on average\n", kPhotos, kWidth, kHeight,
                TestPhotos().bytes / double(kPhotos) / (1 << 20));
    std::printf("per photo (medians): preparation %.1f ms, baseline %.1f ms, ratio %.2f\n",
                ours * 1e3, baseline * 1e3, ours / baseline);
  }
  g_photos.reset();
  benchmark::Shutdown();
  return 0;
}
