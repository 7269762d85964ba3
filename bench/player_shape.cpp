// A width change of the main window with the tray open: our way stretches
// the kept region data and sets the result as the window's shape, against
// plainly combining the outline's pieces afresh for the new width and
// setting that. The width swings between 900 and 1300 pixels, as in a size
// loop. Rounds alternate which side goes first; the goal compares medians:
// ours at most 1.5x the plain way.
//
// The second pair runs the main window's own OnSized (tray open) after each
// width change, beside the plain rebuild of its outline for that width; the
// width change itself is not timed on either side.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "bench/PlayerWindow.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Window.h"
#include "player/shape/PlayerWndRegion.h"
#include "testsupport/PrivateWorld.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs while this unit's globals are initialised, before main, so the variable is set by the time
// main opens its first window. The last argument makes it replace an inherited value.
const bool kSetUp = [] {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  return true;
}();

// Height 120, margin 20 and least width 867, in that order. The least width stays below the
// narrowest step, 900, so the tray's part of the outline is the same at every width and only the
// body above it changes.
constexpr TrayOutline kTray{120, 20, 867};
constexpr int kTrayTop = 209;
constexpr int kChanges = 20;  // width changes per round and side

HWND g_window = nullptr;
std::vector<double> g_ours, g_plain;

// Even steps give about 900 and odd ones about 1300, plus 0 to 6 pixels: step 1 gives 1301, step 2
// gives 902, step 7 gives 1300. Neighbouring steps thus differ by at least 394 pixels, and a width
// comes back only after 14 steps.
int WidthAt(int step) {
  return 900 + (step % 2 == 0 ? 0 : 400) + step % 7;
}

double Seconds(Clock::duration span) {
  return std::chrono::duration<double>(span).count();
}

void BM_StretchBesideRebuild(benchmark::State& state) {
  // The data is copied before the region is set, because a successful SetWindowRgn hands the
  // handle to the window and the caller may no longer use it.
  HRGN first = MakeRegionFromPieces(OpenRegionPieces(RECT{0, 0, WidthAt(0), kTrayTop}, kTray));
  std::vector<char> kept = CopyRegionData(first);
  ::SetWindowRgn(g_window, first, FALSE);
  RECT regionRect{0, 0, WidthAt(0), kTrayTop};
  // Each side counts its own steps, so both walk through the same widths whichever goes first; the
  // counts run on from round to round.
  int ourStep = 0, plainStep = 0;
  int round = 0;
  for (auto _ : state) {
    auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          const auto start = Clock::now();
          for (int i = 0; i < kChanges; ++i) {
            const RECT client{0, 0, WidthAt(++ourStep), kTrayTop + kTray.height};
            RegionStretch stretch{};
            if (!PlanRegionStretch(regionRect, client, true, kTray, &stretch)) continue;
            HRGN region = StretchKeptRegion(&kept, stretch);
            if (!region) throw std::runtime_error("no stretched region");
            ::SetWindowRgn(g_window, region, FALSE);
            // The kept data and regionRect must describe the same outline, since the next plan
            // measures the change from regionRect. A step without a stretch leaves both as they
            // were.
            regionRect = stretch.regionRect;
          }
          return Seconds(Clock::now() - start);
        },
        [&] {
          const auto start = Clock::now();
          for (int i = 0; i < kChanges; ++i) {
            const RECT client{0, 0, WidthAt(++plainStep), kTrayTop};
            const LONG b = client.bottom, a = kTray.margin, m = kTray.minWidth;
            // This region is not deleted here, as SetWindowRgn takes it over. The parts are only
            // merged into it by CombineRgn, so each is deleted at once.
            HRGN region = ::CreateRoundRectRgn(0, 0, client.right + 1, b + 1, 4, 4);
            // The tray's piece spans 20 to 847 across and starts at 205, 4 pixels inside the body,
            // so that its rounded upper corners vanish in the union.
            HRGN part = ::CreateRoundRectRgn(a, b - 4, m - a, b + kTray.height - 1, 4, 4);
            ::CombineRgn(region, region, part, RGN_OR);
            ::DeleteObject(part);
            // Two strips one pixel high step the inner corners where tray and body meet: row 209
            // reaches from 18 to 848, row 210 from 19 to 847, against the tray's own 20 to 847.
            part = ::CreateRectRgn(a - 2, b, m - a + 1, b + 1);
            ::CombineRgn(region, region, part, RGN_OR);
            ::DeleteObject(part);
            part = ::CreateRectRgn(a - 1, b + 1, m - a, b + 2);
            ::CombineRgn(region, region, part, RGN_OR);
            ::DeleteObject(part);
            ::SetWindowRgn(g_window, region, FALSE);
          }
          return Seconds(Clock::now() - start);
        });
    g_ours.push_back(ours);
    g_plain.push_back(plain);
    state.SetIterationTime(ours);
  }
  state.counters["plain_us_per_change"] = bench::Median(g_plain) * 1e6 / kChanges;
}
BENCHMARK(BM_StretchBesideRebuild)->Iterations(400)->UseManualTime()->Unit(benchmark::kMicrosecond);

CPlayerWnd* g_player = nullptr;
std::vector<double> g_sizedOurs, g_sizedPlain;

void ResizePlayer(int width) {
  RECT r{};
  ::GetWindowRect(g_player->m_hWnd, &r);
  ::SetWindowPos(g_player->m_hWnd, nullptr, 0, 0, width, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void BM_OnSizedBesideRebuild(benchmark::State& state) {
  const TrayOutline tray{g_player->TrayHeight(), g_player->FeatureTray().Margin(),
                         g_player->MinWidth()};
  int ourStep = 0, plainStep = 0, round = 0;
  for (auto _ : state) {
    auto [ours, plain] = bench::RunPaired(
        ++round,
        [&] {
          double seconds = 0;
          for (int i = 0; i < kChanges; ++i) {
            ResizePlayer(WidthAt(++ourStep));
            const auto start = Clock::now();
            g_player->OnSized();
            seconds += Seconds(Clock::now() - start);
          }
          return seconds;
        },
        [&] {
          double seconds = 0;
          for (int i = 0; i < kChanges; ++i) {
            ResizePlayer(WidthAt(++plainStep));
            const auto start = Clock::now();
            RECT client{};
            ::GetClientRect(g_player->m_hWnd, &client);
            // The tray is passed separately, so its height comes off first and the rectangle ends
            // where the body does.
            client.bottom -= tray.height;
            HRGN region = MakeRegionFromPieces(OpenRegionPieces(client, tray));
            ::SetWindowRgn(g_player->m_hWnd, region, TRUE);
            seconds += Seconds(Clock::now() - start);
          }
          return seconds;
        });
    g_sizedOurs.push_back(ours);
    g_sizedPlain.push_back(plain);
    state.SetIterationTime(ours);
  }
}
BENCHMARK(BM_OnSizedBesideRebuild)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qvtest::PrivateWorld world;
  WNDCLASSEX wc;
  wc.lpfnWndProc = ::DefWindowProc;
  wc.lpszClassName = "QvBenchPlayerShape";
  ::RegisterClassEx(&wc);
  g_window = ::CreateWindowEx(0, "QvBenchPlayerShape", "player", WS_POPUP | WS_VISIBLE, 100, 100,
                              900, kTrayTop + kTray.height, nullptr, nullptr, nullptr, nullptr);
  if (!g_window) return 1;
  auto player = bench::OpenPlayerWindow(0);
  if (!player) return 1;
  // The tray has to be open before the run, as the second benchmark reads its height once at its
  // start and takes that much off each client area.
  if (!player->ShowTray()) player->ToggleTray();
  g_player = player.get();
  benchmark::RunSpecifiedBenchmarks();
  bench::ClosePlayerWindow(player);
  ::DestroyWindow(g_window);
  benchmark::Shutdown();
  // A benchmark filter can leave either benchmark out, so each goal is printed only when its own
  // vector holds rounds.
  if (!g_sizedOurs.empty()) {
    const double ours = bench::Median(g_sizedOurs), plain = bench::Median(g_sizedPlain);
    std::printf("OnSized: %.2f us, rebuilt and set %.2f us (medians)\n", ours * 1e6 / kChanges,
                plain * 1e6 / kChanges);
    std::printf("goal player_shape_onsized: %.2f (at most 1.50)\n", ours / plain);
  }
  if (g_ours.empty()) return 0;
  const double ours = bench::Median(g_ours), plain = bench::Median(g_plain);
  std::printf("a width change: stretched %.2f us, rebuilt %.2f us (medians)\n",
              ours * 1e6 / kChanges, plain * 1e6 / kChanges);
  std::printf("goal player_shape: %.2f (at most 1.50)\n", ours / plain);
  return 0;
}
