// Work that blocks for 20 ms run through PumpedCall (a one-shot thread while
// the calling thread serves its windows) beside calling it directly, the two
// taking turns round by round. Goal: ours at most 1.05x the direct call plus
// 1 ms (medians).
//
// Meanwhile a window that asks to be repainted every 20 ms, as an animated
// one does, must paint at least every 50 ms: measured over a 1 s pumped call
// (the start-up connect's share of the splash's life), the longest gap
// between two paints, from the call's start to its end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/PumpedCall.h"
#include "platform/window/Window.h"
#include "testsupport/PrivateWorld.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const bool kSetUp = [] {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  return true;
}();

constexpr UINT_PTR kAnimationTimer = 1;
constexpr UINT kAnimationMs = 20;

std::vector<Clock::time_point> g_paints;
std::vector<double> g_ours_ms, g_direct_ms;

LRESULT AnimatedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      HBRUSH brush = CreateSolidBrush(RGB(40, 90, 160));
      FillRect(dc, &ps.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(hwnd, &ps);
      g_paints.push_back(Clock::now());
      return 0;
    }
    default:
      return DefWindowProc(hwnd, message, wParam, lParam);
  }
}

HWND MakeAnimatedWindow() {
  WNDCLASSEX wc;
  wc.lpfnWndProc = AnimatedProc;
  wc.lpszClassName = "QvBenchAnimated";
  RegisterClassEx(&wc);
  HWND hwnd = CreateWindowEx(0, "QvBenchAnimated", "splash", WS_POPUP | WS_VISIBLE, 100, 100, 390,
                             220, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) throw std::runtime_error("no window");
  SetTimer(hwnd, kAnimationTimer, kAnimationMs, nullptr);
  return hwnd;
}

void BlockFor(std::chrono::milliseconds span) {
  std::this_thread::sleep_for(span);
}

double Ms(Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

void BM_PumpedCallBesideDirectCall(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    auto [ours, direct] = bench::RunPaired(
        ++round,
        [] {
          const auto start = Clock::now();
          platform::PumpedCall([] { BlockFor(20ms); });
          return Ms(Clock::now() - start);
        },
        [] {
          const auto start = Clock::now();
          BlockFor(20ms);
          return Ms(Clock::now() - start);
        });
    g_ours_ms.push_back(ours);
    g_direct_ms.push_back(direct);
    state.SetIterationTime(ours / 1e3);
  }
  state.counters["direct_ms"] = bench::Median(g_direct_ms);
}
BENCHMARK(BM_PumpedCallBesideDirectCall)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvtest::PrivateWorld world;
  HWND window = MakeAnimatedWindow();
  benchmark::RunSpecifiedBenchmarks();

  // The paint gaps over one long call.
  g_paints.clear();
  const auto start = Clock::now();
  platform::PumpedCall([] {
    for (int i = 0; i < 50; ++i)
      BlockFor(20ms);
  });
  const auto end = Clock::now();
  std::vector<Clock::time_point> marks{start};
  marks.insert(marks.end(), g_paints.begin(), g_paints.end());
  marks.push_back(end);
  double longest_gap = 0;
  for (size_t i = 1; i < marks.size(); ++i)
    longest_gap = std::max(longest_gap, Ms(marks[i] - marks[i - 1]));
  const size_t paints = g_paints.size();
  DestroyWindow(window);
  benchmark::Shutdown();

  if (g_ours_ms.empty()) return 0;
  const double ours = bench::Median(g_ours_ms), direct = bench::Median(g_direct_ms);
  const double allowed = 1.05 * direct + 1.0;
  std::printf("a 20 ms call: pumped %.3f ms, direct %.3f ms (medians), allowed %.3f ms\n", ours,
              direct, allowed);
  std::printf(
      "a 1 s pumped call: %zu paints of a window animated every %u ms, longest gap %.1f ms\n",
      paints, kAnimationMs, longest_gap);
  std::printf("goal pumped_call: %.2f (at most 1.00)\n", ours / allowed);
  std::printf("goal pumped_call_paint_gap: %.2f (at most 1.00)\n", longest_gap / 50.0);
  return 0;
}
