// Pacing of the slide in real time (run by hand, best under Xvfb with
// QV_DISPLAY_BACKEND=x11 scripts/with-xvfb.sh build/bench/bench_display_pacing):
// a 1280 x 163 display with a loop of 60 photos plays at the 20 ms default
// while a worker thread decodes and scales every requested photo from its
// JPEG file into the control's prepared pictures and the owner adopts them
// when the worker's message arrives, as the player's strip does.
// Goals: median tick period <= 1.1 x 20 ms, p99 <= 1.3 x, none over 50 ms;
// no picture decoded on the user-interface thread.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/Median.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Backend.h"
#include "platform/window/WindowDrawing.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "player/display/PreparedImages.h"

namespace {

// Plays the slide on the main thread while two workers feed it pictures, and times each change of
// the scroll position. A request goes from WM_NOTIFY in ParentProc into g_jobs, then to a Worker,
// which decodes the file and puts the result into the control's prepared pictures; a posted
// kPictureReady brings it back to ParentProc, which calls LoadFrameImage. g_mu guards the queue
// and the stop flag. g_files, g_ctrl and g_parent need no lock, as they are set before the workers
// start and stay unchanged until they are joined. The joins must come before DestroyWindow,
// because the workers post to that window.
constexpr int kWidth = 1280, kHeight = 163, kPhotos = 60, kTicks = 500;
constexpr UINT kPictureReady = WM_APP + 1;

CPlayerDisplayCtrl* g_ctrl = nullptr;
std::mutex g_mu;
std::condition_variable g_wake;
std::deque<int> g_jobs;
bool g_stop = false;
std::vector<std::string> g_files;
HWND g_parent = nullptr;

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    const auto* record = reinterpret_cast<const DisplayNotify*>(lParam);
    if (record->hdr.code == 115) {
      // This runs on the thread that moves the slide, so it just queues the frame's index;
      // decoding here would delay the next tick.
      std::lock_guard lock(g_mu);
      g_jobs.push_back(record->frame);
      g_wake.notify_one();
    }
    return 0;
  }
  if (message == kPictureReady) {
    const int frame = static_cast<int>(wParam);
    // The worker stored the picture before it posted, so it is there to adopt by now. Loop 0 is
    // the one loop main inserts.
    g_ctrl->LoadFrameImage(0, frame, 0);
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

void Worker() {
  for (;;) {
    int frame;
    {
      std::unique_lock lock(g_mu);
      // The condition is tested under the lock after every wake-up, so a job already taken by the
      // other worker leads back to waiting.
      g_wake.wait(lock, [] { return g_stop || !g_jobs.empty(); });
      // Stopping wins over queued jobs: what is left is dropped, and the joins wait at most for
      // pictures already being decoded.
      if (g_stop) return;
      frame = g_jobs.front();
      g_jobs.pop_front();
    }
    // The lock is released here, so both workers can decode at once while the main thread goes on
    // queueing. The path has to equal the frame's imagePath, as the picture is stored under path
    // and height. Frames and files share their index: frame 59 gives 59 % 60 = 59.
    const std::string& path = g_files[size_t(frame) % g_files.size()];
    g_ctrl->Prepared().Put(path, 144, PrepareFrameImage(path, 144, FrameImageKind::kPhoto));
    PostMessage(g_parent, kPictureReady, WPARAM(frame), 0);
  }
}

std::vector<std::string> MakeFiles(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> files;
  for (int i = 0; i < kPhotos; ++i) {
    platform::Image image;
    image.Create(640, 480, 24);
    for (uint32_t y = 0; y < 480; ++y) {
      uint8_t* row = image.GetRow(y);
      // x counts bytes, three to a pixel, and i * 13 makes the files differ. The mask wraps the
      // sum: x = 1919, y = 479, i = 59 gives 274 + 159 + 767 = 1200, stored as 176.
      for (uint32_t x = 0; x < 640 * 3; ++x)
        row[x] = static_cast<uint8_t>((x / 7 + y / 3 + i * 13) & 0xFF);
    }
    files.push_back((folder / ("p" + std::to_string(i) + ".jpg")).string());
    image.Save(files.back(), platform::kImageJpeg);
  }
  return files;
}

}  // namespace

int main() {
  // A backend chosen outside is kept. The variable is set from here on, which the printf at the
  // end relies on.
  if (!getenv("QV_DISPLAY_BACKEND")) setenv("QV_DISPLAY_BACKEND", "headless", 1);
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
  const auto folder =
      std::filesystem::temp_directory_path() / ("qv-bench-pacing-" + std::to_string(getpid()));
  g_files = MakeFiles(folder);
  WNDCLASSEX wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = "BenchPacingParent";
  RegisterClassEx(&wc);
  g_parent = CreateWindowEx(0, "BenchPacingParent", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                            kHeight, nullptr, nullptr, nullptr, nullptr);
  CPlayerDisplayCtrl ctrl;
  g_ctrl = &ctrl;
  ctrl.SetStyle(31);
  ctrl.CreateCtrl(g_parent, RECT{0, 0, kWidth, kHeight});
  DisplayLoop loop;
  loop.id = 1;
  loop.caption = "Pacing";
  ctrl.InsertLoop(-1, loop, true, false);
  for (int f = 0; f < kPhotos; ++f) {
    DisplayFrame frame;
    frame.loopId = 1;
    frame.frameId = f;
    frame.imagePath = g_files[size_t(f)].c_str();
    ctrl.InsertFrame(0, -1, frame, 192, false);
  }
  std::thread worker(Worker);
  std::thread second(Worker);
  // Taken before the slide starts, so that the difference at the end counts this run's decodes
  // alone.
  const int loadsBefore = CPlayerDisplayCtrl::SynchronousLoads();
  ctrl.Resume();
  std::vector<double> periods;
  int lastPos = ctrl.GetScrollPos();
  auto last = std::chrono::steady_clock::now();
  MSG msg;
  // Ends after kTicks periods, or earlier on a quit message.
  while (static_cast<int>(periods.size()) < kTicks && GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    if (platform::DisplayConnection* connection = platform::Backend().ForThread())
      connection->PresentAll();
    const int pos = ctrl.GetScrollPos();
    // Messages that leave the ribbon where it was, such as an arriving picture, record nothing;
    // their cost still falls into the period up to the next move, as does presenting.
    if (pos != lastPos) {
      const auto now = std::chrono::steady_clock::now();
      periods.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
      lastPos = pos;
    }
  }
  {
    // Set under the lock, so a worker between testing the condition and falling asleep cannot miss
    // the wake-up.
    std::lock_guard lock(g_mu);
    g_stop = true;
  }
  g_wake.notify_all();
  worker.join();
  second.join();
  const int loads = CPlayerDisplayCtrl::SynchronousLoads() - loadsBefore;
  DestroyWindow(g_parent);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  periods.erase(periods.begin());  // from the start, not a tick
  std::vector<double> sorted = periods;
  std::sort(sorted.begin(), sorted.end());
  const double median = bench::Median(periods);
  // With 500 periods less the first, the index is 499 * 99 / 100 = 494, which leaves four longer
  // periods above it.
  const double p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  std::printf(
      "%zu ticks at 20 ms (%s): median %.2f ms, p99 %.2f ms, longest %.2f ms; %d "
      "pictures decoded on the user-interface thread\n",
      periods.size(), getenv("QV_DISPLAY_BACKEND"), median, p99, sorted.back(), loads);
  std::printf("goal display-pacing-median: %.2f (at most 1.1)\n", median / 20);
  std::printf("goal display-pacing-p99: %.2f (at most 1.3)\n", p99 / 20);
  std::printf("goal display-pacing-longest-ms: %.1f (at most 50)\n", sorted.back());
  std::printf("goal display-pacing-synchronous-loads: %d (at most 0)\n", loads);
  return 0;
}
