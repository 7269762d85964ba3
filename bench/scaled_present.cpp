// The skinned 800 x 600 dialog (twenty skin buttons) repainted whole and
// presented through the X11 backend at device scale 2 (a 1600 x 1200 store),
// against plain cairo painting the same composed image at the same size into
// a MIT-SHM image and putting it with one XShmPutImage (goal: within 1.3x),
// and against the same window at scale 1 (goal: at most 4.4x, the pixel
// ratio being 4). Both sides wait for the server each round. Needs a
// display: scripts/with-xvfb.sh build/bench/bench_scaled_present
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Median.h"
#include "bench/Paired.h"
#include "bench/SkinnedBenchWindow.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/resources/Resources.h"
#include "platform/window/Backend.h"
#include "platform/window/Painting.h"
#include "platform/x11/X11Backend.h"

namespace {

using namespace skinnedbench;

// The initializer of this constant runs before main, so the variables are in place before main
// opens anything. The last argument of 1 replaces a value the caller's environment already has.
const bool kSetUp = [] {
  setenv("QV_DISPLAY_BACKEND", "x11", 1);
  setenv("QV_PINNED_FONTS", "1", 1);
  return true;
}();

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The skinned window shown at a scale, repainted whole and presented.
struct Shown {
  // The scale is set before Create so that the window opens at it. The setter takes no window, so
  // the order in which two Shown objects are made matters. The closing Sync keeps the work of
  // opening the window out of the first timed repaint.
  explicit Shown(int scale) {
    platform::x11::SetDisplayScaleForTests(scale);
    hwnd = window.Create(nullptr);
    UpdateWindow(hwnd);
    platform::Backend().ForThread()->Sync();
  }
  // The body runs before the members are destroyed, so the handle goes while the BenchWindow
  // behind it still exists.
  ~Shown() { DestroyWindow(hwnd); }
  // A null rectangle marks the whole client area, and UpdateWindow paints it before returning
  // instead of leaving it to a message loop. PresentAll is inside the timed span, so the result
  // covers both drawing and handing over the pixels, in seconds.
  double Repaint() {
    auto start = std::chrono::steady_clock::now();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    platform::Backend().ForThread()->PresentAll();
    return Seconds(start);
  }
  BenchWindow window;
  HWND hwnd = nullptr;
};

// Plain: the composed picture painted by cairo into a shared-memory image,
// put with one XShmPutImage, then a round trip.
class PlainPresenter {
 public:
  // The picture is borrowed: it must live until the last Present, but the destructor does not
  // touch it, so the caller may release it before the presenter goes.
  PlainPresenter(cairo_surface_t* picture, int width, int height) : picture_(picture) {
    display_ = XOpenDisplay(nullptr);
    int screen = DefaultScreen(display_);
    window_ =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display_, window_);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    // This makes only the image header, with no pixel memory yet. Its bytes_per_line then sizes
    // the segment: 1600 pixels of 4 bytes give 6400 bytes a line, and 1200 lines give 7,680,000
    // bytes.
    image_ =
        XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                        ZPixmap, nullptr, &info_, width, height);
    info_.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    // The server only reads the segment; the drawing is done on this side.
    info_.readOnly = True;
    XShmAttach(display_, &info_);
    // The server must have attached before the segment is marked for removal. Once marked, it
    // lasts until the last detach, so it does not remain in the system even if the process ends
    // early.
    XSync(display_, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
    // Cairo draws straight into the shared memory, so Present needs no copy between painting and
    // putting. The stride is the image's own, which keeps the rows of both in step.
    surface_ = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(image_->data),
                                                   CAIRO_FORMAT_ARGB32, width, height,
                                                   image_->bytes_per_line);
    width_ = width;
    height_ = height;
  }
  // The order matters: the cairo surface goes before the memory it draws into, and the server has
  // detached, confirmed by XSync, before this side does. Clearing data leaves XDestroyImage no
  // pointer to the unmapped segment.
  ~PlainPresenter() {
    cairo_surface_destroy(surface_);
    XShmDetach(display_, &info_);
    XSync(display_, False);
    shmdt(info_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
    XFreeGC(display_, gc_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  double Present() {
    auto start = std::chrono::steady_clock::now();
    cairo_t* cr = cairo_create(surface_);
    // SOURCE replaces the old pixels, alpha included, where the default operator would blend the
    // picture over the previous round's.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, picture_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo must have finished its writes before the server reads the memory.
    cairo_surface_flush(surface_);
    // The final False asks for no completion event. The XSync after it does the waiting: once it
    // returns the server has handled the put, so the next round may overwrite the memory.
    XShmPutImage(display_, window_, gc_, image_, 0, 0, 0, 0, width_, height_, False);
    XSync(display_, False);
    return Seconds(start);
  }

 private:
  cairo_surface_t* picture_;
  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0, height_ = 0;
};

// The window's store as shown: the composed picture at display pixels.
cairo_surface_t* ComposedPicture(HWND hwnd) {
  // The store belongs to the window. The caller gets a copy of its own, which later repaints do
  // not change, and must destroy it.
  auto host = platform::window_core::HostOf(hwnd);
  cairo_surface_t* store = host->store;
  cairo_surface_flush(store);
  int width = cairo_image_surface_get_width(store), height = cairo_image_surface_get_height(store);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  // Rows are copied one at a time because the two surfaces may have different strides; only the
  // width times 4 bytes of pixels is taken, not the padding.
  for (int y = 0; y < height; ++y)
    std::memcpy(
        cairo_image_surface_get_data(copy) + ptrdiff_t(y) * cairo_image_surface_get_stride(copy),
        cairo_image_surface_get_data(store) + ptrdiff_t(y) * cairo_image_surface_get_stride(store),
        size_t(width) * 4);
  // Cairo has to be told that the pixels were written behind its back.
  cairo_surface_mark_dirty(copy);
  return copy;
}

// The times are medians in microseconds. rounds stays 0 when the benchmark is skipped or filtered
// out, and main then prints no goals.
struct Figures {
  double ours_us = 0, plain_us = 0, one_us = 0, plain_ratio = 0, scale_ratio = 0;
  int rounds = 0;
} g_figures;

void BM_ScaledSkinnedRepaintAndPresent(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under scripts/with-xvfb.sh)");
    return;
  }
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
  std::string text = DialogText();
  platform::AddResource("DIALOG", kDialogId, {text.begin(), text.end()});
  // Both windows stay open through all rounds, so opening and closing them is never timed.
  auto one = std::make_unique<Shown>(1);
  auto two = std::make_unique<Shown>(2);
  if (!one->hwnd || !two->hwnd) {
    state.SkipWithError("the skinned window did not open");
    return;
  }
  cairo_surface_t* picture = ComposedPicture(two->hwnd);
  PlainPresenter plain(picture, cairo_image_surface_get_width(picture),
                       cairo_image_surface_get_height(picture));
  std::vector<double> ours, plains, ones, plain_ratios, scale_ratios;
  int round = 0;
  for (auto _ : state) {
    ++round;
    const auto [a, b] = bench::RunPaired(
        round, [&] { return two->Repaint(); }, [&] { return plain.Present(); });
    // The scale 1 repaint always follows the pair and takes no part in its alternation.
    const double c = one->Repaint();
    ours.push_back(a);
    plains.push_back(b);
    ones.push_back(c);
    // Ratios are taken within a round, so a slow spell that hits both sides largely cancels out.
    // For example, 3.0 ms against 2.5 ms gives 1.2. The median of these can differ from the ratio
    // of the two printed medians.
    plain_ratios.push_back(a / b);
    scale_ratios.push_back(a / c);
    state.SetIterationTime(a);
  }
  cairo_surface_destroy(picture);
  // Repaint and Present return seconds, so 0.003 becomes 3000 us.
  g_figures.ours_us = bench::Median(ours) * 1e6;
  g_figures.plain_us = bench::Median(plains) * 1e6;
  g_figures.one_us = bench::Median(ones) * 1e6;
  g_figures.plain_ratio = bench::Median(plain_ratios);
  g_figures.scale_ratio = bench::Median(scale_ratios);
  g_figures.rounds = static_cast<int>(ours.size());
  state.counters["scale2_us"] = g_figures.ours_us;
  state.counters["plain_us"] = g_figures.plain_us;
  state.counters["scale1_us"] = g_figures.one_us;
}
BENCHMARK(BM_ScaledSkinnedRepaintAndPresent)
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.rounds == 0) return 0;
  std::printf(
      "800x600 skinned repaint and present: scale 2 %.0f us, plain cairo + XShmPutImage of "
      "1600x1200 %.0f us, scale 1 %.0f us (medians of %d rounds)\n",
      g_figures.ours_us, g_figures.plain_us, g_figures.one_us, g_figures.rounds);
  std::printf("goal scaled-repaint-present: %.2f (at most 1.3)\n", g_figures.plain_ratio);
  std::printf("goal scaled-repaint-against-scale-1: %.2f (at most 4.4)\n", g_figures.scale_ratio);
  return 0;
}
