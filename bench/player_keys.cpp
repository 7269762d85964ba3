// A key press through the main window's message filter (its accelerator
// table, the Enter and Esc rule, the dialog keys) and then the message
// loop's translate and dispatch when the filter leaves it, against plainly
// translating and dispatching the same message. The keys are ones no rule
// takes (F4, a letter), so both sides end in the same window procedure.
// Rounds alternate which side goes first; the goal compares medians: ours
// at most 1.2x the plain way.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "bench/PlayerWindow.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kKeys = 200;  // messages per round and side

CPlayerWnd* g_wnd = nullptr;
std::vector<double> g_ours, g_plain;

MSG KeyAt(int i) {
  MSG msg{};
  msg.hwnd = g_wnd->m_hWnd;
  msg.message = WM_KEYDOWN;
  msg.wParam = i % 2 ? VK_F4 : 'K';
  msg.lParam = 1;
  return msg;
}

// The characters TranslateMessage posts are the same on both sides; they
// are taken off the queue outside the timing.
void Drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, WM_KEYDOWN, WM_SYSCHAR, PM_REMOVE)) {
  }
}

double Seconds(Clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

void BM_FilterBesideDispatch(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          const auto start = Clock::now();
          for (int i = 0; i < kKeys; ++i) {
            MSG msg = KeyAt(i);
            if (!g_wnd->PreTranslateMessage(&msg)) {
              TranslateMessage(&msg);
              DispatchMessage(&msg);
            }
          }
          const double seconds = Seconds(Clock::now() - start);
          Drain();
          return seconds;
        },
        [&] {
          const auto start = Clock::now();
          for (int i = 0; i < kKeys; ++i) {
            MSG msg = KeyAt(i);
            TranslateMessage(&msg);
            DispatchMessage(&msg);
          }
          const double seconds = Seconds(Clock::now() - start);
          Drain();
          return seconds;
        });
    g_ours.push_back(ours);
    g_plain.push_back(plain);
    state.SetIterationTime(ours);
  }
  state.counters["plain_us_per_key"] = bench::Median(g_plain) * 1e6 / kKeys;
}
BENCHMARK(BM_FilterBesideDispatch)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvtest::PrivateWorld world;
  auto wnd = bench::OpenPlayerWindow(3);
  if (!wnd) return 1;
  g_wnd = wnd.get();
  qvtest::Pump();
  benchmark::RunSpecifiedBenchmarks();
  bench::ClosePlayerWindow(wnd);
  benchmark::Shutdown();
  if (g_ours.empty()) return 0;
  const double ours = bench::Median(g_ours), plain = bench::Median(g_plain);
  std::printf("a key message: through the filter %.3f us, plain %.3f us (medians)\n",
              ours * 1e6 / kKeys, plain * 1e6 / kKeys);
  std::printf("goal player_keys: %.2f (at most 1.20)\n", ours / plain);
  return 0;
}
