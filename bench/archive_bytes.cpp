// The archive's bus bytes: ArchiveToBytes then BytesToArchive of a 200-frame
// GetAllFramesForLoop archive, against the plain stream form of its
// elements written into a MemoryStream and read back from it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "data/model/CFrameArray.h"
#include "platform/com/Stream.h"
#include "platform/com/VariantStream.h"
#include "platform/ipc/ArchiveBytes.h"

namespace {

constexpr int kFrames = 200;
// One timing covers this many conversions, which lifts it well above the clock's resolution. The
// printed figures are divided by it again.
constexpr int kRepeats = 50;

// The benchmark fills this in and main prints it after the run. `rounds` stays 0 when the
// benchmark didn't run, for instance because a filter left it out.
struct Figures {
  double ratio = 0;
  double ours_us = 0;
  double plain_us = 0;
  size_t bytes = 0;
  int rounds = 0;
} figures;

// The frames as the loop's answer holds them: captions, the service's image
// addresses and the cached thumbnails' paths.
void BuildArchive(VARIANT* archive) {
  CFrameArray frames;
  for (int i = 0; i < kFrames; ++i) {
    auto* frame = new CFrameItem;
    const std::string n = std::to_string(i + 1);
    frame->SetFrameId(5000 + i);
    frame->SetLoopId(42);
    frame->SetOrderNum(i);
    // The rotation cycles through 0, 90, 180 and 270.
    frame->SetRotation(static_cast<SHORT>(i % 4 * 90));
    frame->SetCaption(CString(("Harbour at dusk, photo " + n).c_str()));
    frame->SetAuthorName(CString("Ada Example"));
    frame->SetCreationDate(1760000000 + i);
    frame->SetUpdatedFrameDate(1760000100 + i);
    frame->SetSaveable(true);
    frame->SetUrl(CString(("https://site.example/loops/42/frames/" + n).c_str()));
    frame->SetThumbImageUrl(CString(("https://site.example/img/42/" + n + "_t.jpg").c_str()));
    frame->SetZoomImageUrl(CString(("https://site.example/img/42/" + n + "_z.jpg").c_str()));
    frame->SetThumbImageWidth(160);
    frame->SetThumbImagePath(
        CString(("/home/user/.local/share/Quorvale/Thumbs/42_" + n + ".jpg").c_str()));
    frames.Add(frame);
  }
  frames.SaveToVariant(archive);
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Each repeat starts with an empty vector and clears its result, so allocation and release are
// part of the time. A failure aborts, since a conversion that stopped early would count as a fast
// one.
double Ours(const VARIANT& archive) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    std::vector<uint8_t> bytes;
    if (FAILED(platform::ArchiveToBytes(archive, &bytes))) std::abort();
    VARIANT back;
    VariantInit(&back);
    if (FAILED(platform::BytesToArchive(bytes, &back))) std::abort();
    benchmark::DoNotOptimize(back.parray);
    VariantClear(&back);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

double Plain(const VARIANT& archive) {
  // The array's fields are read directly, which requires a one-dimensional array of VARIANT
  // elements. This stands before the clock starts.
  const ULONG count = archive.parray->rgsabound[0].cElements;
  const auto* elements = static_cast<const VARIANT*>(archive.parray->pvData);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    auto stream = platform::MemoryStream::Create();
    for (ULONG e = 0; e < count; ++e) {
      if (FAILED(platform::WriteVariantToStream(stream.get(), elements[e]))) std::abort();
    }
    // Writing leaves the position at the end, so without this the reads would find nothing.
    stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr);
    std::vector<VARIANT> back(count);
    for (VARIANT& v : back) {
      VariantInit(&v);
      if (FAILED(platform::ReadVariantFromStream(stream.get(), &v))) std::abort();
    }
    benchmark::DoNotOptimize(back.data());
    // The elements are released inside the timed part, as the other side does with its array.
    for (VARIANT& v : back)
      VariantClear(&v);
  }
  return Seconds(std::chrono::steady_clock::now() - start);
}

void BM_ArchiveBytes(benchmark::State& state) {
  VARIANT archive;
  VariantInit(&archive);
  BuildArchive(&archive);
  std::vector<uint8_t> bytes;
  platform::ArchiveToBytes(archive, &bytes);
  figures.bytes = bytes.size();
  std::vector<double> ratios, ours_times, plain_times;
  int round = 0;
  for (auto _ : state) {
    // The round is raised before the call, so the first is round 1, an odd one.
    const auto [ours, plain] = bench::RunPaired(
        ++round, [&] { return Ours(archive); }, [&] { return Plain(archive); });
    // The ratio is taken within a round, where both sides met the same machine conditions, and the
    // median is then taken over these ratios, not over the two times separately.
    ratios.push_back(ours / plain);
    ours_times.push_back(ours);
    plain_times.push_back(plain);
    state.SetIterationTime(ours);
  }
  figures.ratio = bench::Median(ratios);
  // From seconds per timing to microseconds per conversion: a median of 0.01 s is 10000 us, and
  // over 50 repeats that makes 200 us.
  figures.ours_us = bench::Median(ours_times) * 1e6 / kRepeats;
  figures.plain_us = bench::Median(plain_times) * 1e6 / kRepeats;
  figures.rounds = round;
  state.counters["ours_us"] = figures.ours_us;
  state.counters["plain_us"] = figures.plain_us;
  VariantClear(&archive);
}

// An odd number of rounds makes each median a measured value, the 21st of 41 in order. Manual time
// reports only our side, not the whole round.
BENCHMARK(BM_ArchiveBytes)->Iterations(41)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (figures.rounds > 0) {
    std::printf(
        "medians of %d rounds, %d frames (%zu bytes) there and back: ours %.1f us, plain %.1f us\n",
        figures.rounds, kFrames, figures.bytes, figures.ours_us, figures.plain_us);
    // The goal is only printed: the exit code is 0 whatever the ratio is.
    std::printf("goal archive-bytes: %.2f (at most 1.2)\n", figures.ratio);
  }
  return 0;
}
