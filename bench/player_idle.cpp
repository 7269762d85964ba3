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
// timed and printed, without a goal. Where the pages fall against the page
// tables changes with the load address, so runs differ by about 0.3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "bench/PlayerWindow.h"
#include "bench/idle/ClockOnlyIdle.h"
#include "testsupport/PrivateWorld.h"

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
    // Each side goes first in a third of the rounds.
    double ours = 0, plain = 0, warm = 0;
    const auto timeOurs = [&] { ours = TimeOne(g_ours); };
    const auto timePlain = [&] { plain = TimeOne(g_plain); };
    const auto timeWarm = [&] { warm = TimeOne(&g_warmHandler); };
    switch (round++ % 3) {
      case 0:
        timeOurs();
        timePlain();
        timeWarm();
        break;
      case 1:
        timePlain();
        timeWarm();
        timeOurs();
        break;
      default:
        timeWarm();
        timeOurs();
        timePlain();
        break;
    }
    g_oursTimes.push_back(ours);
    g_plainTimes.push_back(plain);
    g_warmTimes.push_back(warm);
    state.SetIterationTime(ours);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  state.counters["plain_us_per_call"] = bench::Median(g_plainTimes) * 1e6;
}
BENCHMARK(BM_IdleBesideClockRead)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvtest::PrivateWorld world;
  auto wnd = bench::OpenPlayerWindow(3);
  if (!wnd) return 1;
  g_ours = wnd.get();
  g_plain = bench::MakeClockOnlyIdle();
  benchmark::RunSpecifiedBenchmarks();
  bench::ClosePlayerWindow(wnd);
  benchmark::Shutdown();
  if (g_oursTimes.empty()) return 0;
  const double ours = bench::Median(g_oursTimes), plain = bench::Median(g_plainTimes),
               warm = bench::Median(g_warmTimes);
  std::printf("an idle call: ours %.3f us, clock only %.3f us (medians)\n", ours * 1e6,
              plain * 1e6);
  std::printf("old baseline, inlined beside the timing code: %.3f us, ours %.2fx of it\n",
              warm * 1e6, ours / warm);
  std::printf("goal player_idle: %.2f (at most 1.10)\n", ours / plain);
  std::printf("goal player_idle_us: %.2f (at most 5.00)\n", ours * 1e6);
  return 0;
}
