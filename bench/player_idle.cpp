// The main window's idle handler as the message loop calls it when its
// queue runs dry, 50 times a second (a sleep of 20 ms between calls, not
// timed), against an idle handler that only reads the clock. The display
// plays and the viewer was there lately, the usual state: every rule is
// weighed on every call and none is due. The goals: ours at most 1.1x the plain handler and at most
// 5 us a call (medians).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "bench/PlayerWindow.h"
#include "testsupport/PrivateWorld.h"

namespace {

using Clock = std::chrono::steady_clock;

class ClockOnlyIdle : public platform::CIdleHandler {
 public:
  BOOL OnIdle() override {
    last = std::time(nullptr);
    return FALSE;
  }
  time_t last = 0;
};

CPlayerWnd* g_wnd = nullptr;
platform::CIdleHandler* g_ours = nullptr;
ClockOnlyIdle g_plainHandler;
std::vector<double> g_oursTimes, g_plainTimes;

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
    auto [ours, plain] = bench::RunPaired(
        ++round, [&] { return TimeOne(g_ours); }, [&] { return TimeOne(&g_plainHandler); });
    g_oursTimes.push_back(ours);
    g_plainTimes.push_back(plain);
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
  g_wnd = wnd.get();
  g_ours = wnd.get();
  benchmark::RunSpecifiedBenchmarks();
  bench::ClosePlayerWindow(wnd);
  benchmark::Shutdown();
  if (g_oursTimes.empty()) return 0;
  const double ours = bench::Median(g_oursTimes), plain = bench::Median(g_plainTimes);
  std::printf("an idle call: ours %.3f us, clock only %.3f us (medians)\n", ours * 1e6,
              plain * 1e6);
  std::printf("goal player_idle: %.2f (at most 1.10)\n", ours / plain);
  std::printf("goal player_idle_us: %.2f (at most 5.00)\n", ours * 1e6);
  return 0;
}
