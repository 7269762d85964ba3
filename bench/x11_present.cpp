// Full-window repaints of a 1280 x 720 window presented through the X11
// backend (WM_PAINT fills the window, the damage goes out by XShmPutImage),
// against a plain loop that fills the same kind of surface with cairo and
// puts it with XShmPutImage, both waiting for the server each time (goal:
// within 1.3x). Needs a display: scripts/with-xvfb.sh build/bench/bench_x11_present
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

#include "platform/gdi/Gdi.h"
#include "platform/window/Backend.h"
#include "platform/window/WindowDrawing.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Written by the timed loop before each repaint and read by PaintProc, which UpdateWindow runs on
// the same thread, so a plain int is enough.
int g_color = 0;

// Answering 1 to WM_ERASEBKGND reports the background as done, so each repaint costs one fill,
// made between BeginPaint and EndPaint.
LRESULT PaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) return 1;
  if (message != WM_PAINT) return DefWindowProc(hwnd, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(hwnd, &paint);
  // The brush changes with each frame: at g_color 200 it is RGB(200, 55, 90).
  HBRUSH brush = CreateSolidBrush(RGB(g_color, 255 - g_color, 90));
  FillRect(dc, &paint.rcPaint, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &paint);
  return 0;
}

void BM_Repaint_Backend(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under scripts/with-xvfb.sh)");
    return;
  }
  setenv("QV_DISPLAY_BACKEND", "x11", 1);
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  WNDCLASSEX wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PaintProc;
  wc.lpszClassName = "BenchPresent";
  RegisterClassEx(&wc);
  HWND hwnd = CreateWindowEx(0, "BenchPresent", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                             nullptr, nullptr, nullptr, nullptr);
  auto* connection = platform::Backend().ForThread();
  for (auto _ : state) {
    g_color = (g_color + 1) & 0xFF;
    // UpdateWindow sends WM_PAINT only when part of the window is invalid, so the null rectangle
    // first marks the whole client area; without it the later passes would paint nothing.
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
    connection->PresentAll();
  }
  DestroyWindow(hwnd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_Backend)->Unit(benchmark::kMillisecond);

void BM_Repaint_PlainXShmPutImage(benchmark::State& state) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    state.SkipWithError("no X display (run under scripts/with-xvfb.sh)");
    return;
  }
  int screen = DefaultScreen(display);
  Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XShmSegmentInfo info{};
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, nullptr, &info, kWidth, kHeight);
  // XShmCreateImage allocates no pixels, only the header, whose bytes_per_line sets the segment
  // size: at 4 bytes per pixel, 5120 * 720 = 3686400 bytes.
  info.shmid =
      shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
  info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
  info.readOnly = True;
  XShmAttach(display, &info);
  // Waits until the server has attached, since marking the segment for removal first can make the
  // attach fail on some systems. Once marked, it lives until the last process detaches, even if
  // this one ends early.
  XSync(display, False);
  shmctl(info.shmid, IPC_RMID, nullptr);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(image->data), CAIRO_FORMAT_ARGB32, kWidth, kHeight,
      image->bytes_per_line);
  int color = 0;
  for (auto _ : state) {
    color = (color + 1) & 0xFF;
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, color / 255.0, (255 - color) / 255.0, 90 / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    XShmPutImage(display, window, gc, image, 0, 0, 0, 0, kWidth, kHeight, False);
    // The put is asynchronous; this round trip keeps the next cairo_paint from overwriting pixels
    // the server is still reading.
    XSync(display, False);
  }
  cairo_surface_destroy(surface);
  XShmDetach(display, &info);
  XSync(display, False);
  shmdt(info.shmaddr);
  // The pixels went with shmdt, so the header must not keep a pointer to them when it is
  // destroyed.
  image->data = nullptr;
  XDestroyImage(image);
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Repaint_PlainXShmPutImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
