// Painting through GDI beside plain cairo and pango in the same run:
// - an 800 x 600 window repainted from a memory DC with BitBlt (a window DC
//   acquired and released per paint, as BeginPaint does), against a plain
//   cairo paint of the same surfaces (goal: within 1.3x);
// - 100 DrawText labels against the same texts laid out and drawn with one
//   plain pango layout (goal: within 1.5x);
// - one paint cycle of a window with one child (the child invalidated, its
//   WM_PAINT retrieved and dispatched, BeginPaint, one BitBlt of its back
//   buffer, EndPaint, the present), against a plain cairo copy of the same
//   area: what the cycle costs beyond the copy (goal: at most 8 us). Rounds
//   of both sides back to back, the side that goes first alternating; the
//   goal is the median of the rounds' differences. The headless display
//   unless QV_DISPLAY_BACKEND says otherwise.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Backend.h"
#include "platform/window/Window.h"
#include "platform/window/WindowDrawing.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kLabels = 100;

const bool kPinned = [] {
  setenv("QV_PINNED_FONTS", "1", 1);
  setenv("QV_DISPLAY_BACKEND", "headless", 0);
  return true;
}();

// A back buffer with some content, as a skinned window's would be.
struct BackBuffer {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, kWidth, kHeight);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BackBuffer() {
    for (int i = 0; i < 40; ++i) {
      HBRUSH brush = CreateSolidBrush(RGB(i * 6, 255 - i * 5, (i * 37) % 256));
      RECT r{i * 20, i * 15, i * 20 + 200, i * 15 + 100};
      FillRect(dc, &r, brush);
      DeleteObject(brush);
    }
  }
  ~BackBuffer() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

struct Store {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  ~Store() { cairo_surface_destroy(surface); }
};

void BM_Repaint_GdiBitBlt(benchmark::State& state) {
  BackBuffer back;
  Store store;
  auto& drawing = platform::gdi::WindowDrawingForGdi();
  platform::window_core::WindowDcRequest request;
  request.store = store.surface;
  for (auto _ : state) {
    HDC dc = drawing.AcquireWindowDC(request);
    BitBlt(dc, 0, 0, kWidth, kHeight, back.dc, 0, 0, SRCCOPY);
    drawing.ReleaseWindowDC(dc);
  }
  cairo_surface_flush(store.surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(store.surface)[100]);
}
BENCHMARK(BM_Repaint_GdiBitBlt)->Unit(benchmark::kMicrosecond);

void BM_Repaint_PlainCairo(benchmark::State& state) {
  BackBuffer back;
  Store store;
  cairo_surface_t* source = platform::gdi::BitmapSurface(back.bitmap);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(store.surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_rectangle(cr, 0, 0, kWidth, kHeight);
    cairo_fill(cr);
    cairo_destroy(cr);
  }
  cairo_surface_flush(store.surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(store.surface)[100]);
}
BENCHMARK(BM_Repaint_PlainCairo)->Unit(benchmark::kMicrosecond);

std::vector<std::string> LabelTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < kLabels; ++i)
    texts.push_back("Loop " + std::to_string(i) + ": photos from the weekend");
  return texts;
}

void BM_Labels_GdiDrawText(benchmark::State& state) {
  const auto texts = LabelTexts();
  Store store;
  platform::window_core::WindowDcRequest request;
  request.store = store.surface;
  auto& drawing = platform::gdi::WindowDrawingForGdi();
  LOGFONT lf;
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "Tahoma");
  HFONT font = CreateFontIndirect(&lf);
  for (auto _ : state) {
    HDC dc = drawing.AcquireWindowDC(request);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < kLabels; ++i) {
      RECT r{(i % 4) * 200, (i / 4) * 20, (i % 4) * 200 + 200, (i / 4) * 20 + 20};
      DrawText(dc, texts[size_t(i)].c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    drawing.ReleaseWindowDC(dc);
  }
  DeleteObject(font);
}
BENCHMARK(BM_Labels_GdiDrawText)->Unit(benchmark::kMicrosecond);

void BM_Labels_PlainPango(benchmark::State& state) {
  const auto texts = LabelTexts();
  Store store;
  // The same font world the GDI side uses: pinned files, same options.
  LOGFONT lf;
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "Tahoma");
  HFONT font = CreateFontIndirect(&lf);
  HDC probe = CreateCompatibleDC(nullptr);
  SelectObject(probe, font);
  TEXTMETRIC tm;
  GetTextMetrics(probe, &tm);  // resolves the font and sets up fontconfig
  DeleteDC(probe);
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(context, 96);
  PangoFontDescription* desc = pango_font_description_from_string("Liberation Sans 11px");
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, desc);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(store.surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (int i = 0; i < kLabels; ++i) {
      pango_layout_set_text(layout, texts[size_t(i)].c_str(), -1);
      int w, h;
      pango_layout_get_pixel_size(layout, &w, &h);
      cairo_move_to(cr, (i % 4) * 200, (i / 4) * 20 + (20 - h) / 2);
      pango_cairo_show_layout(cr, layout);
    }
    cairo_destroy(cr);
  }
  g_object_unref(layout);
  pango_font_description_free(desc);
  g_object_unref(context);
  g_object_unref(map);
  DeleteObject(font);
}
BENCHMARK(BM_Labels_PlainPango)->Unit(benchmark::kMicrosecond);

// The paint cycle: a top-level with one child that paints its update area
// from a back buffer.
constexpr RECT kChild{40, 40, 240, 140};
HDC g_child_back = nullptr;
int g_child_paints = 0;

LRESULT ChildProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  ++g_child_paints;
  const RECT& r = paint.rcPaint;
  BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, g_child_back, r.left, r.top,
         SRCCOPY);
  EndPaint(hwnd, &paint);
  return 0;
}

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    BeginPaint(hwnd, &paint);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

void PumpAndPresent() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessage(&msg);
  if (auto* connection = platform::Backend().ForThread()) connection->PresentAll();
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct CycleFigures {
  double fixed_us = 0, ours_us = 0, plain_us = 0;
  int rounds = 0;
};
CycleFigures g_cycle;

void BM_PaintCycle_OneChild(benchmark::State& state) {
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  for (auto [name, proc] : {std::pair{"QvBenchCycleParent", &ParentProc},
                            std::pair{"QvBenchCycleChild", &ChildProc}}) {
    WNDCLASSEX wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassEx(&wc);
  }
  HWND parent = CreateWindowEx(0, "QvBenchCycleParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                               nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, "QvBenchCycleChild", "", WS_CHILD | WS_VISIBLE, kChild.left,
                              kChild.top, kChild.right - kChild.left, kChild.bottom - kChild.top,
                              parent, nullptr, nullptr, nullptr);
  BackBuffer back;
  g_child_back = back.dc;
  PumpAndPresent();
  // The plain side: the same back buffer copied to a store of the
  // top-level's size, at the child's place.
  Store store;
  cairo_surface_t* source = platform::gdi::BitmapSurface(back.bitmap);
  const int w = kChild.right - kChild.left, h = kChild.bottom - kChild.top;
  std::vector<double> differences, ours, plain;
  int round = 0;
  g_child_paints = 0;
  for (auto _ : state) {
    auto ourRound = [&] {
      auto start = std::chrono::steady_clock::now();
      InvalidateRect(child, nullptr, FALSE);
      PumpAndPresent();
      return Seconds(start);
    };
    auto plainRound = [&] {
      auto start = std::chrono::steady_clock::now();
      cairo_t* cr = cairo_create(store.surface);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, source, kChild.left, kChild.top);
      cairo_rectangle(cr, kChild.left, kChild.top, w, h);
      cairo_fill(cr);
      cairo_destroy(cr);
      cairo_surface_flush(store.surface);
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, ourRound, plainRound);
    ours.push_back(a);
    plain.push_back(b);
    differences.push_back(a - b);
    state.SetIterationTime(a);
  }
  if (g_child_paints != round) {
    state.SkipWithError("the child did not paint once per round");
    return;
  }
  g_cycle.fixed_us = bench::Median(differences) * 1e6;
  g_cycle.ours_us = bench::Median(ours) * 1e6;
  g_cycle.plain_us = bench::Median(plain) * 1e6;
  g_cycle.rounds = static_cast<int>(differences.size());
  state.counters["ours_us"] = g_cycle.ours_us;
  state.counters["plain_cairo_us"] = g_cycle.plain_us;
  state.counters["fixed_us"] = g_cycle.fixed_us;
  g_child_back = nullptr;
  DestroyWindow(parent);
}
BENCHMARK(BM_PaintCycle_OneChild)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_cycle.rounds > 0) {
    std::printf("paint cycle of a 200x100 child: ours %.2f us, plain cairo copy %.2f us (median of %d)\n",
                g_cycle.ours_us, g_cycle.plain_us, g_cycle.rounds);
    std::printf("goal paint-cycle-fixed-us: %.2f (at most 8)\n", g_cycle.fixed_us);
  }
  return 0;
}
