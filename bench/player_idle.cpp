// The main window's idle handler as the message loop calls it when its
// queue runs dry, 50 times a second (a sleep of 20 ms between calls, not
// timed), against an idle handler that only reads the clock. The display
// plays and the viewer was there lately, the usual state: every rule is
// weighed on every call and none is due. The goals: ours at most 1.1x the
// plain handler and at most 5 us a call (medians).
//
// After each sleep the caches and TLBs are cold, so what a call costs is
// mostly the lines and pages it touches (a miss of the TLB walks the page
// tables, dear in a virtual machine), not its body. The plain handler is
// therefore called as the loop calls ours: a heap object made at start-up,
// through a CIdleHandler pointer, its code in a unit of its own and away
// from the timing code's pages (see ClockOnlyIdle.cpp), nothing of it
// touched between calls. The old baseline, a handler beside the timing code
// that the compiler inlines (warm code, no vtable, no heap object), is still
// timed, in rounds of its own, and printed, without a goal. Where the pages
// fall against the page tables changes with the load address, so one
// process's ratio swings by about 0.3 from run to run. The program therefore runs itself again in a
// few more processes, each loaded at an address of its own, and the goals
// take the middle of their figures.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "bench/PlayerWindow.h"
#include "bench/idle/ClockOnlyIdle.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/ProgramRun.h"

namespace {

using Clock = std::chrono::steady_clock;

class WarmClockOnlyIdle : public platform::CIdleHandler {
 public:
  BOOL OnIdle() override {
    last = std::time(nullptr);
    return FALSE;
  }
  time_t last = 0;
};

platform::CIdleHandler* g_ours = nullptr;
platform::CIdleHandler* g_plain = nullptr;
WarmClockOnlyIdle g_warmHandler;
std::vector<double> g_oursTimes, g_plainTimes, g_warmTimes;

double Seconds(Clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

double TimeOne(platform::CIdleHandler* handler) {
  const auto start = Clock::now();
  benchmark::DoNotOptimize(handler->OnIdle());
  return Seconds(Clock::now() - start);
}

void BM_IdleBesideClockRead(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    // Each side goes first in half of the rounds.
    double ours = 0, plain = 0;
    if (round++ % 2 == 0) {
      ours = TimeOne(g_ours);
      plain = TimeOne(g_plain);
    } else {
      plain = TimeOne(g_plain);
      ours = TimeOne(g_ours);
    }
    g_oursTimes.push_back(ours);
    g_plainTimes.push_back(plain);
    state.SetIterationTime(ours);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  state.counters["plain_us_per_call"] = bench::Median(g_plainTimes) * 1e6;
}
BENCHMARK(BM_IdleBesideClockRead)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The old baseline in rounds of its own: its vtable shares a page and a
// pair of prefetched lines with the plain handler's, so timed in the same
// rounds it warmed the plain side's slot.
void BM_OldInlinedBaseline(benchmark::State& state) {
  for (auto _ : state) {
    const double warm = TimeOne(&g_warmHandler);
    g_warmTimes.push_back(warm);
    state.SetIterationTime(warm);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
BENCHMARK(BM_OldInlinedBaseline)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Set in the processes this one starts; they print their medians only.
constexpr const char* kPlacementEnv = "QV_IDLE_BENCH_PLACEMENT";
constexpr int kPlacements = 11;

struct Figures {
  double ours = 0, plain = 0, warm = 0;
};

// Runs this program again, with the same arguments, and reads its medians.
std::optional<Figures> RunPlacement(const std::vector<std::string>& args) {
  const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                    ("qv-idle-placement-" + std::to_string(getpid()) + ".log");
  qvtest::ProgramRun run;
  const pid_t pid = run.Start("/proc/self/exe", args, log, {{kPlacementEnv, "1"}});
  const int exitCode = pid > 0 ? run.Wait(pid, std::chrono::minutes(2)) : -1;
  std::ifstream in(log);
  std::optional<Figures> figures;
  for (std::string line; exitCode == 0 && std::getline(in, line);) {
    Figures f;
    if (std::sscanf(line.c_str(), "placement %lf %lf %lf", &f.ours, &f.plain, &f.warm) == 3)
      figures = f;
  }
  std::filesystem::remove(log);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bool placement = std::getenv(kPlacementEnv) != nullptr;
  {
    qvtest::PrivateWorld world;
    auto wnd = bench::OpenPlayerWindow(3);
    if (!wnd) return 1;
    g_ours = wnd.get();
    g_plain = bench::MakeClockOnlyIdle();
    benchmark::RunSpecifiedBenchmarks();
    bench::ClosePlayerWindow(wnd);
  }
  benchmark::Shutdown();
  if (g_oursTimes.empty()) return 0;
  const Figures own{bench::Median(g_oursTimes), bench::Median(g_plainTimes),
                    bench::Median(g_warmTimes)};
  if (placement) {
    std::printf("placement %.9f %.9f %.9f\n", own.ours, own.plain, own.warm);
    return 0;
  }
  std::vector<Figures> all{own};
  for (int i = 1; i < kPlacements; ++i) {
    if (auto f = RunPlacement(arguments))
      all.push_back(*f);
    else
      std::fprintf(stderr, "placement %d gave no figures\n", i + 1);
  }
  std::vector<double> ours, plain, warm, ratios, warmRatios;
  for (size_t i = 0; i < all.size(); ++i) {
    const Figures& f = all[i];
    std::printf("process %zu: ours %.3f us, clock only %.3f us, %.2fx; old baseline %.3f us\n",
                i + 1, f.ours * 1e6, f.plain * 1e6, f.ours / f.plain, f.warm * 1e6);
    ours.push_back(f.ours);
    plain.push_back(f.plain);
    ratios.push_back(f.ours / f.plain);
    warmRatios.push_back(f.ours / f.warm);
    warm.push_back(f.warm);
  }
  std::printf("an idle call: ours %.3f us, clock only %.3f us (medians over %zu processes)\n",
              bench::Median(ours) * 1e6, bench::Median(plain) * 1e6, all.size());
  std::printf("old baseline, inlined beside the timing code: %.3f us, ours %.2fx of it\n",
              bench::Median(warm) * 1e6, bench::Median(warmRatios));
  std::printf("goal player_idle: %.2f (at most 1.10)\n", bench::Median(ratios));
  std::printf("goal player_idle_us: %.2f (at most 5.00)\n", bench::Median(ours) * 1e6);
  return 0;
}
