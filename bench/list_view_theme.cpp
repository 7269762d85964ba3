// A report-view list view of 200 rows scrolled by a page, drawn in the skin
// palette against the same list in the light palette (the plain theme) in
// the same run: the scroll, the repaint of what it shows and the present.
// Goal: the skin's drawing costs at most 1.1x the plain one (the median of
// rounds of both sides back to back, the side that goes first alternating).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "testsupport/WindowTestSupport.h"

namespace {

constexpr int kRows = 200;
constexpr int kWidth = 420, kHeight = 400;

// The window system as the tests have it: headless, on the test clock.
struct World {
  World() {
    setenv("QV_DISPLAY_BACKEND", "headless", 1);
    platform::UseTestClock();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
  }
  qvtest::PrivateWorld world;
};

// A top level holding one framed list view with three columns and the rows,
// the second one selected.
struct ListWindow {
  explicit ListWindow(int x) {
    static World world;
    top = ::CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, x, 0, kWidth, kHeight, nullptr,
                           nullptr, nullptr, nullptr);
    list = ::CreateWindowEx(0, WC_LISTVIEW, "",
                            WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, 0,
                            0, kWidth, kHeight, top, nullptr, nullptr, nullptr);
    const std::pair<const char*, int> columns[] = {{"Photo", 200}, {"Taken", 110}, {"Size", 80}};
    for (int i = 0; i < 3; ++i) {
      LVCOLUMN column;
      column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
      column.pszText = const_cast<char*>(columns[i].first);
      column.cx = columns[i].second;
      column.iSubItem = i;
      ::SendMessage(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&column));
    }
    for (int row = 0; row < kRows; ++row) {
      std::string name = "photo-" + std::to_string(row + 1) + ".jpg";
      std::string taken = "2024-07-" + std::to_string(1 + row % 28);
      std::string size = std::to_string(200 + row * 7) + " KB";
      LVITEM item;
      item.mask = LVIF_TEXT;
      item.iItem = row;
      item.pszText = name.data();
      ::SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
      for (auto [sub, text] : {std::pair<int, std::string*>{1, &taken}, {2, &size}}) {
        LVITEM cell;
        cell.iSubItem = sub;
        cell.pszText = text->data();
        ::SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&cell));
      }
    }
    LVITEM selected;
    selected.state = selected.stateMask = LVIS_SELECTED;
    ::SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
    ::SetFocus(list);
    qvtest::Pump();
  }
  ~ListWindow() { ::DestroyWindow(top); }

  // A page down, or up once the end is reached, then the paint it asks for.
  void ScrollAPage() {
    const auto top_row = static_cast<int>(::SendMessage(list, LVM_GETTOPINDEX, 0, 0));
    const auto per_page = static_cast<int>(::SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0));
    if (top_row + per_page >= kRows) down = false;
    if (top_row == 0) down = true;
    ::SendMessage(list, WM_VSCROLL, down ? SB_PAGEDOWN : SB_PAGEUP, 0);
    qvtest::Pump();
  }

  HWND top = nullptr;
  HWND list = nullptr;
  bool down = true;
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One side's page scroll, drawn in `palette`.
double TimedScroll(ListWindow& window, platform::SystemPalette palette) {
  platform::UseSystemPalette(palette);
  auto start = std::chrono::steady_clock::now();
  window.ScrollAPage();
  return Seconds(start);
}

void BM_PageScroll(benchmark::State& state, platform::SystemPalette palette) {
  ListWindow window(0);
  for (auto _ : state) {
    platform::UseSystemPalette(palette);
    window.ScrollAPage();
  }
}
BENCHMARK_CAPTURE(BM_PageScroll, Skin, platform::SystemPalette::kSkin)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PageScroll, Light, platform::SystemPalette::kLight)
    ->Unit(benchmark::kMicrosecond);

struct Figures {
  double ratio = 0, skin_us = 0, light_us = 0;
  int rounds = 0;
};
Figures g_scroll;

void BM_PageScroll_Paired(benchmark::State& state) {
  ListWindow skin(0), light(kWidth + 10);
  skin.ScrollAPage();
  if (::SendMessage(skin.list, LVM_GETTOPINDEX, 0, 0) == 0) {
    state.SkipWithError("a page down did not scroll the list");
    return;
  }
  std::vector<double> ratios, ours, plain;
  int round = 0;
  for (auto _ : state) {
    const auto [a, b] = bench::RunPaired(
        ++round, [&] { return TimedScroll(skin, platform::SystemPalette::kSkin); },
        [&] { return TimedScroll(light, platform::SystemPalette::kLight); });
    ours.push_back(a);
    plain.push_back(b);
    ratios.push_back(a / b);
    state.SetIterationTime(a);
  }
  g_scroll.ratio = bench::Median(ratios);
  g_scroll.skin_us = bench::Median(ours) * 1e6;
  g_scroll.light_us = bench::Median(plain) * 1e6;
  g_scroll.rounds = static_cast<int>(ratios.size());
  state.counters["skin_us"] = g_scroll.skin_us;
  state.counters["light_us"] = g_scroll.light_us;
  state.counters["ratio"] = g_scroll.ratio;
}
BENCHMARK(BM_PageScroll_Paired)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_scroll.rounds > 0) {
    std::printf(
        "list view of %d rows, a page scrolled: skin %.1f us, light %.1f us (median of %d)\n",
        kRows, g_scroll.skin_us, g_scroll.light_us, g_scroll.rounds);
    std::printf("goal list-view-page-scroll-skin: %.2f (at most 1.1)\n", g_scroll.ratio);
  }
  return 0;
}
