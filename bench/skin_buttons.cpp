// Skin buttons painted by their parent, beside plain cairo in the same run:
// an 800 x 600 skinned window with 20 transparent skin buttons
// - repainted whole, against composing the same image with plain cairo
//   (background, then each button's frame with its alpha);
// - after a hover moves from one button to the next (the buttons' state
//   change, their refresh and the parent's repaint of the two areas),
//   against plain cairo composing those two areas (goal: within 2x, the
//   median of rounds of both sides back to back, the side that goes first
//   alternating).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/buttons/SkinButton.h"
#include "ui/tests/SkinParent.h"
#include "ui/tests/SkinStrips.h"

namespace {

// Benchmarks one picture built two ways: SkinnedWindow sends messages to real buttons and pumps
// until the parent's OnPaint has run, while PlainScene composes the same bands and frames straight
// into cairo surfaces. Both take their geometry from ButtonAt and their pixels from Strip, so a
// change to either function reaches both sides. The paired benchmark drives the two in one loop
// and leaves its medians in g_hover, which main prints after the library has shut down. The
// unpaired benchmarks report through the library's own table.
constexpr int kWidth = 800, kHeight = 600, kButtons = 20;
constexpr int kButtonWidth = 90, kFrameHeight = 26;

// Lays the buttons out in rows of five: k = 7 is column 2, row 1, so (20 + 300, 40 + 130) = (320,
// 170). The steps of 150 and 130 exceed the 90 x 26 button, so buttons never overlap, and the last
// one, k = 19 at (620, 430), still ends inside the window.
POINT ButtonAt(int k) {
  return POINT{20 + (k % 5) * 150, 40 + (k / 5) * 130};
}

platform::Image Strip() {
  return uitest::MakeStrip(
      {RGB(90, 110, 160), RGB(140, 170, 220), RGB(50, 60, 100), RGB(110, 110, 110)}, kButtonWidth,
      kFrameHeight, 3);
}

// The window system as the tests have it: headless, on the test clock.
struct World {
  // The member world is constructed before this body runs. SkinnedWindow holds the one World in a
  // function static, so the setup happens once per process, ahead of the first window.
  World() {
    setenv("QV_DISPLAY_BACKEND", "headless", 1);
    platform::UseTestClock();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
  }
  qvtest::PrivateWorld world;
};

// A painting parent as a skinned dialog is: it keeps its background and its
// back buffer, composes only the area being painted and shows only that.
class SkinnedParent : public platform::WindowImpl<SkinnedParent> {
 public:
  MSG_MAP_BEGIN(SkinnedParent)
  ON_MESSAGE(ui::UWM_GET_PARENT_BACKGROUND, OnGetBackground)
  ON_MESSAGE(WM_ERASEBKGND, OnErase)
  ON_MESSAGE(WM_PAINT, OnPaint)
  MSG_MAP_END()

  HWND Open() {
    // OnPaint needs both bitmaps, so Open has to finish before messages are pumped.
    HWND hwnd = Create(nullptr, RECT{0, 0, kWidth, kHeight}, "skin", WS_POPUP | WS_VISIBLE);
    background_ = Layer();
    HDC dc = ::CreateCompatibleDC(nullptr);
    // The old bitmap is selected back before the DC goes, which leaves background_ free to be
    // selected into another DC in OnPaint.
    HGDIOBJ old = ::SelectObject(dc, background_);
    for (int y = 0; y < kHeight; y += uitest::kBandHeight) {
      RECT band{0, y, kWidth, y + uitest::kBandHeight};
      HBRUSH brush = ::CreateSolidBrush(uitest::SkinParent::BandAt(y));
      ::FillRect(dc, &band, brush);
      ::DeleteObject(brush);
    }
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    buffer_ = Layer();
    return hwnd;
  }
  ~SkinnedParent() override {
    ::DeleteObject(background_);
    ::DeleteObject(buffer_);
  }

  // Borrowed pointers in painting order; SkinnedWindow owns the buttons.
  std::vector<ui::ITransparentChild*> children;

 private:
  // The bitmap is made compatible with the screen DC because a fresh memory DC holds a monochrome
  // bitmap, and a bitmap compatible with that would be monochrome too. The caller owns the result.
  static HBITMAP Layer() {
    HDC screen = ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, kWidth, kHeight);
    ::ReleaseDC(nullptr, screen);
    return bitmap;
  }
  // Answers with the address of the member, not the handle itself, so the asker has to read the
  // HBITMAP through the pointer, and the pointer is good only while this object lives.
  LRESULT OnGetBackground(UINT, WPARAM, LPARAM, BOOL&) {
    return reinterpret_cast<LRESULT>(&background_);
  }
  // Reports the erase as done without drawing, since OnPaint copies the background over the whole
  // area anyway.
  LRESULT OnErase(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
    PAINTSTRUCT paint;
    HDC dc = ::BeginPaint(m_hWnd, &paint);
    // The buffer uses window coordinates, so the same left and top serve as source and target in
    // both copies. Outside this area the buffer keeps whatever earlier paints left there, and none
    // of that is copied to the window.
    const RECT& area = paint.rcPaint;
    int w = area.right - area.left, h = area.bottom - area.top;
    HDC buffer = ::CreateCompatibleDC(dc);
    HGDIOBJ oldBuffer = ::SelectObject(buffer, buffer_);
    HDC source = ::CreateCompatibleDC(dc);
    HGDIOBJ oldSource = ::SelectObject(source, background_);
    ::BitBlt(buffer, area.left, area.top, w, h, source, area.left, area.top, SRCCOPY);
    ::SelectObject(source, oldSource);
    ::DeleteDC(source);
    // Has to come between the two copies: the children are blended over the fresh background, and
    // the result reaches the window in one step.
    ui::PaintTransparentChildren(buffer, m_hWnd, area, children);
    ::BitBlt(dc, area.left, area.top, w, h, buffer, area.left, area.top, SRCCOPY);
    ::SelectObject(buffer, oldBuffer);
    ::DeleteDC(buffer);
    ::EndPaint(m_hWnd, &paint);
    return 0;
  }

  HBITMAP background_ = nullptr;
  HBITMAP buffer_ = nullptr;
};

struct SkinnedWindow {
  SkinnedWindow() {
    static World world;
    hwnd = parent.Open();
    UINT id = uitest::RegisterPng(uitest::PngBytes(Strip()));
    for (int k = 0; k < kButtons; ++k) {
      POINT at = ButtonAt(k);
      HWND button = ::CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, at.x, at.y,
                                     kButtonWidth, kFrameHeight, hwnd, nullptr, nullptr, nullptr);
      buttons.push_back(std::make_unique<ui::CSkinButton>());
      // The 4 matches the four colours, and so the four frames, that Strip passes to MakeStrip.
      buttons.back()->SubclassWithPng(button, id, 4);
      parent.children.push_back(buttons.back().get());
    }
    // Handles the messages left from creation here, so that they don't fall into a timed
    // iteration.
    qvtest::Pump();
  }
  // The window goes first, while the buttons and the parent still exist. The members then go in
  // reverse order, buttons before parent, so parent.children dangles briefly but no paint uses it.
  ~SkinnedWindow() { ::DestroyWindow(hwnd); }

  SkinnedParent parent;
  HWND hwnd = nullptr;
  std::vector<std::unique_ptr<ui::CSkinButton>> buttons;
};

void BM_FullRepaint_SkinButtons(benchmark::State& state) {
  SkinnedWindow window;
  for (auto _ : state) {
    ::InvalidateRect(window.hwnd, nullptr, TRUE);
    qvtest::Pump();
  }
}
BENCHMARK(BM_FullRepaint_SkinButtons)->Unit(benchmark::kMicrosecond);

// The hover leaves button k and enters the next; returns the next.
int MoveHover(SkinnedWindow& window, int k) {
  ::SendMessage(*window.buttons[k], WM_MOUSELEAVE, 0, 0);
  // Wraps from 19 to 0. The point (10, 10) sent next is in the button's own coordinates and lies
  // inside its 90 x 26 area.
  k = (k + 1) % kButtons;
  ::SendMessage(*window.buttons[k], WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
  // Pumped once, after both buttons have handled their messages, so the time covers the leave and
  // the enter together.
  qvtest::Pump();
  return k;
}

void BM_HoverRepaint_SkinButtons(benchmark::State& state) {
  SkinnedWindow window;
  int k = 0;
  for (auto _ : state)
    k = MoveHover(window, k);
}
BENCHMARK(BM_HoverRepaint_SkinButtons)->Unit(benchmark::kMicrosecond);

// Plain cairo: the background and the strip as surfaces, the frames painted
// with their alpha into a back buffer that is then copied to the store.
struct PlainScene {
  // The surfaces come from the member initialisers, which run before this body. The bands are the
  // ones SkinnedParent::Open fills.
  PlainScene() {
    cairo_t* cr = cairo_create(background);
    for (int y = 0; y < kHeight; y += uitest::kBandHeight) {
      COLORREF c = uitest::SkinParent::BandAt(y);
      cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
      cairo_rectangle(cr, 0, y, kWidth, uitest::kBandHeight);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
  }
  ~PlainScene() {
    cairo_surface_destroy(background);
    cairo_surface_destroy(strip);
    cairo_surface_destroy(buffer);
    cairo_surface_destroy(store);
  }
  // Composes the rectangle: background, the buttons in it, then the copy.
  void Compose(int x, int y, int width, int height, int hovered) {
    cairo_t* cr = cairo_create(buffer);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    // SOURCE replaces what the last call left in the buffer; blending the frames over old pixels
    // would make them build up. OVER is then set for the frames so their alpha counts.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, background, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Every button is visited even for a small rectangle; the outer clip discards those outside
    // it.
    for (int k = 0; k < kButtons; ++k) {
      POINT at = ButtonAt(k);
      int frame = k == hovered ? 1 : 0;
      // A cairo clip can only shrink, so without the save and restore the second button's clip
      // would be empty and nothing after the first would show.
      cairo_save(cr);
      cairo_rectangle(cr, at.x, at.y, kButtonWidth, kFrameHeight);
      cairo_clip(cr);
      // Shifts the strip up so the wanted frame falls in the clip: for a button at y = 40 with
      // frame 1 the strip starts at 14, and its rows 26 to 51 land on 40 to 65.
      cairo_set_source_surface(cr, strip, at.x, at.y - frame * kFrameHeight);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    cairo_destroy(cr);
    cr = cairo_create(store);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, buffer, 0, 0);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_destroy(cr);
  }

  cairo_surface_t* background = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_surface_t* strip = platform::SurfaceFromImage(Strip());
  cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
};

void BM_FullRepaint_PlainCairo(benchmark::State& state) {
  PlainScene scene;
  for (auto _ : state)
    scene.Compose(0, 0, kWidth, kHeight, -1);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(scene.store)[100]);
}
BENCHMARK(BM_FullRepaint_PlainCairo)->Unit(benchmark::kMicrosecond);

void BM_HoverRepaint_PlainCairo(benchmark::State& state) {
  PlainScene scene;
  int k = 0;
  for (auto _ : state) {
    POINT left = ButtonAt(k);
    k = (k + 1) % kButtons;
    POINT entered = ButtonAt(k);
    // k has already moved on, so the button being left is drawn with frame 0 and the one entered
    // with frame 1.
    scene.Compose(left.x, left.y, kButtonWidth, kFrameHeight, k);
    scene.Compose(entered.x, entered.y, kButtonWidth, kFrameHeight, k);
  }
  benchmark::DoNotOptimize(cairo_image_surface_get_data(scene.store)[100]);
}
BENCHMARK(BM_HoverRepaint_PlainCairo)->Unit(benchmark::kMicrosecond);

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double ratio = 0, ours_us = 0, plain_us = 0;
  int rounds = 0;
};
// Stays at zero rounds unless the paired benchmark runs, which is how main knows whether there is
// anything to print.
Figures g_hover;

void BM_HoverRepaint_Paired(benchmark::State& state) {
  SkinnedWindow window;
  PlainScene scene;
  std::vector<double> ratios, ours, plain;
  // Each side keeps its own position, so neither depends on which of them goes first in a round.
  int ourK = 0, plainK = 0, round = 0;
  for (auto _ : state) {
    auto ourRound = [&] {
      auto start = std::chrono::steady_clock::now();
      ourK = MoveHover(window, ourK);
      return Seconds(start);
    };
    auto plainRound = [&] {
      auto start = std::chrono::steady_clock::now();
      POINT left = ButtonAt(plainK);
      plainK = (plainK + 1) % kButtons;
      POINT entered = ButtonAt(plainK);
      scene.Compose(left.x, left.y, kButtonWidth, kFrameHeight, plainK);
      scene.Compose(entered.x, entered.y, kButtonWidth, kFrameHeight, plainK);
      return Seconds(start);
    };
    const auto [a, b] = bench::RunPaired(++round, ourRound, plainRound);
    ours.push_back(a);
    plain.push_back(b);
    // The ratio is taken per round, and its median can differ from the ratio of the medians.
    // Rounds of 10/5, 12/12 and 30/10 give ratios 2, 1 and 3, median 2, while the medians 12 and
    // 10 would give 1.2.
    ratios.push_back(a / b);
    // UseManualTime makes the library report this value, so its table shows our side only; plain
    // cairo's time appears as a counter.
    state.SetIterationTime(a);
  }
  g_hover.ratio = bench::Median(ratios);
  g_hover.ours_us = bench::Median(ours) * 1e6;
  g_hover.plain_us = bench::Median(plain) * 1e6;
  g_hover.rounds = static_cast<int>(ratios.size());
  state.counters["ours_us"] = g_hover.ours_us;
  state.counters["plain_cairo_us"] = g_hover.plain_us;
  state.counters["ratio"] = g_hover.ratio;
  benchmark::DoNotOptimize(cairo_image_surface_get_data(scene.store)[100]);
}
BENCHMARK(BM_HoverRepaint_Paired)->Iterations(4000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the library's own flags, so whatever remains is unknown and ends the
  // run with 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_hover.rounds > 0) {
    std::printf("skin buttons, after a hover: ours %.1f us, plain cairo %.1f us (median of %d)\n",
                g_hover.ours_us, g_hover.plain_us, g_hover.rounds);
    std::printf("goal hover-repaint-skin-buttons: %.2f (at most 2.0)\n", g_hover.ratio);
  }
  // The goal is only printed: a ratio above 2.0 still exits with 0.
  return 0;
}
