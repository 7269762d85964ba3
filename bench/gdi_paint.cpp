// Painting through GDI beside plain cairo and pango in the same run:
// - an 800 x 600 window repainted from a memory DC with BitBlt (a window DC
//   acquired and released per paint, as BeginPaint does), against a plain
//   cairo paint of the same surfaces (goal: within 1.3x);
// - 100 DrawText labels against the same texts laid out and drawn with one
//   plain pango layout (goal: within 1.5x).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kLabels = 100;

const bool kPinned = [] {
  setenv("QV_PINNED_FONTS", "1", 1);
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

}  // namespace

BENCHMARK_MAIN();
