// Preparing photos for a loop: upload copy, thumbnail and low-resolution
// copy of each of 20 photos of 4000 x 3000, beside two plain libjpeg
// baselines: one that decodes and re-encodes each photo at full size, and
// one that makes the same three outputs as plainly as they come (decode at
// 4/8, resize after, encode the upload copy and the thumbnail, write the
// low-resolution bitmap). The preparation shrinks while it decodes, decodes
// a large photo in two parts on two threads and encodes the upload copy as
// its rows come, so it should beat both; the baselines stay one plain
// sequence on one thread.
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

// A plain bilinear resize of packed RGB rows, in fixed point, with the
// columns' taps worked out once.
void Resize(const std::vector<uint8_t>& from,
            uint32_t fromWidth,
            uint32_t fromHeight,
            std::vector<uint8_t>& to,
            uint32_t toWidth,
            uint32_t toHeight) {
  to.resize(size_t{toWidth} * toHeight * 3);
  struct Tap {
    uint32_t x0, x1, w;  // w: weight of x1 in 1/256
  };
  auto tap = [](uint32_t i, uint32_t count, uint32_t fromCount) {
    const float f = std::max(0.0f, (i + 0.5f) * float(fromCount) / float(count) - 0.5f);
    const uint32_t a = std::min(uint32_t(f), fromCount - 1);
    return Tap{a, std::min(a + 1, fromCount - 1), uint32_t((f - float(a)) * 256)};
  };
  std::vector<Tap> columns(toWidth);
  for (uint32_t x = 0; x < toWidth; ++x)
    columns[x] = tap(x, toWidth, fromWidth);
  for (uint32_t y = 0; y < toHeight; ++y) {
    const Tap row = tap(y, toHeight, fromHeight);
    const uint8_t* r0 = from.data() + size_t{row.x0} * fromWidth * 3;
    const uint8_t* r1 = from.data() + size_t{row.x1} * fromWidth * 3;
    uint8_t* out = to.data() + size_t{y} * toWidth * 3;
    for (uint32_t x = 0; x < toWidth; ++x) {
      const Tap& c = columns[x];
      for (int k = 0; k < 3; ++k) {
        const uint32_t top = r0[c.x0 * 3 + k] * (256 - c.w) + r0[c.x1 * 3 + k] * c.w;
        const uint32_t bottom = r1[c.x0 * 3 + k] * (256 - c.w) + r1[c.x1 * 3 + k] * c.w;
        out[x * 3 + k] = uint8_t((top * (256 - row.w) + bottom * row.w + (1u << 15)) >> 16);
      }
    }
  }
}

void EncodeFile(const std::string& path,
                const std::vector<uint8_t>& pixels,
                uint32_t width,
                uint32_t height) {
  FILE* dest = std::fopen(path.c_str(), "wb");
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
    JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t{width} * 3 * c.next_scanline;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(dest);
}

// A 24-bit bottom-up BMP, as the low-resolution copy is stored.
void WriteBmp(const std::string& path,
              const std::vector<uint8_t>& pixels,
              uint32_t width,
              uint32_t height) {
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t size = 54 + stride * height;
  uint8_t header[54] = {'B', 'M'};
  auto put = [&](int at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      header[at + i] = uint8_t(value >> (8 * i));
  };
  put(2, size);
  put(10, 54);
  put(14, 40);
  put(18, width);
  put(22, height);
  header[26] = 1;
  header[28] = 24;
  put(34, stride * height);
  std::vector<uint8_t> row(stride);
  FILE* dest = std::fopen(path.c_str(), "wb");
  std::fwrite(header, 1, sizeof header, dest);
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* from = pixels.data() + size_t{y} * width * 3;
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = from[x * 3 + 2];
      row[x * 3 + 1] = from[x * 3 + 1];
      row[x * 3 + 2] = from[x * 3];
    }
    std::fwrite(row.data(), 1, stride, dest);
  }
  std::fclose(dest);
}

// Plain libjpeg with the preparation's three outputs: decode at 4/8, then
// resize to the upload copy (1024 on the longer side) and encode it, shrink
// that to the thumbnail (144 high) and encode it, and pick every other
// pixel of the thumbnail for the low-resolution bitmap (72 high).
void BM_BaselineSameOutputs(benchmark::State& state) {
  Photos& photos = TestPhotos();
  const std::string upload = (photos.world.Temp() / "upload.jpg").string();
  const std::string thumbnail = (photos.world.Temp() / "thumbnail.jpg").string();
  const std::string lowRes = (photos.world.Temp() / "lowres.bmp").string();
  std::vector<uint8_t> decoded, uploadPixels, thumbPixels, lowPixels;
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
      d.scale_num = 4;
      d.scale_denom = 8;
      jpeg_start_decompress(&d);
      const uint32_t width = d.output_width, height = d.output_height;
      const size_t stride = size_t{width} * 3;
      decoded.resize(stride * height);
      while (d.output_scanline < height) {
        JSAMPROW row = decoded.data() + stride * d.output_scanline;
        jpeg_read_scanlines(&d, &row, 1);
      }
      jpeg_finish_decompress(&d);
      jpeg_destroy_decompress(&d);
      std::fclose(in);

      const float scale = 1024.0f / float(std::max(width, height) * 2);
      const auto uploadWidth = uint32_t(float(width * 2) * scale);
      const auto uploadHeight = uint32_t(float(height * 2) * scale);
      Resize(decoded, width, height, uploadPixels, uploadWidth, uploadHeight);
      EncodeFile(upload, uploadPixels, uploadWidth, uploadHeight);
      const uint32_t thumbWidth = uint32_t(float(uploadWidth) * 144.0f / float(uploadHeight));
      Resize(uploadPixels, uploadWidth, uploadHeight, thumbPixels, thumbWidth, 144);
      EncodeFile(thumbnail, thumbPixels, thumbWidth, 144);
      const uint32_t lowWidth = thumbWidth / 2;
      lowPixels.resize(size_t{lowWidth} * 72 * 3);
      for (uint32_t y = 0; y < 72; ++y) {
        for (uint32_t x = 0; x < lowWidth; ++x)
          std::memcpy(&lowPixels[(size_t{y} * lowWidth + x) * 3],
                      &thumbPixels[(size_t{y} * 2 * thumbWidth + x * 2) * 3], 3);
      }
      WriteBmp(lowRes, lowPixels, lowWidth, 72);
    }
  }
  state.counters["per_photo"] = benchmark::Counter(
      kPhotos, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Repetitions of the three sides run shuffled into each other (see main), so
// load from other work weighs on both alike; the ratio is of the medians.
BENCHMARK(BM_BaselineLibjpegFullSize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_BaselineSameOutputs)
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
  const double fullSize = reporter.Median("BM_BaselineLibjpegFullSize");
  const double sameOutputs = reporter.Median("BM_BaselineSameOutputs");
  if (ours > 0 && fullSize > 0 && sameOutputs > 0) {
    std::printf("photos: %d of %ux%u, %.1f MB on average\n", kPhotos, kWidth, kHeight,
                TestPhotos().bytes / double(kPhotos) / (1 << 20));
    std::printf(
        "per photo (medians): preparation %.1f ms, full-size baseline %.1f ms, "
        "same-outputs baseline %.1f ms\n",
        ours * 1e3, fullSize * 1e3, sameOutputs * 1e3);
    std::printf("goal image-prepare-full-size: %.2f (at most 0.6)\n", ours / fullSize);
    std::printf("goal image-prepare-same-outputs: %.2f (at most 0.85)\n", ours / sameOutputs);
  }
  g_photos.reset();
  benchmark::Shutdown();
  return 0;
}
