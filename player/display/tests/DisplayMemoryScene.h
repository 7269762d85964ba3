#pragma once
// A loop of 192 x 144 photos in a 1280-pixel display turned round twice, the
// owner answering every image request with a prepared picture (as its
// workers do) and the trimmer running: how many frame bitmaps live at most
// and how much the heap grew. bench_display_memory prints the figures; a
// test holds them within a loose bound. Needs the window core set up (the
// test clock, drawing, standard controls) on the calling thread.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/imaging/Image.h"
#include "platform/window/Window.h"
#include "player/display/CPlayerDisplayCtrl.h"
#include "testsupport/PrivateWorld.h"
#include "testsupport/WindowTestSupport.h"

namespace displaytest {

struct MemoryFigures {
  int maxBitmaps = 0;
  size_t maxBitmapBytes = 0;      // of the frames' bitmaps
  size_t maxLiveBitmapBytes = 0;  // every live bitmap but the back buffer
  long long heapGrowth = 0;       // bytes in use after the turns less before
  int steps = 0;
};

inline MemoryFigures TurnTwice(int photos, int stepPixels) {
  constexpr int kWidth = 1280, kHeight = 163;
  MemoryFigures figures;
  const long long heapBefore = static_cast<long long>(mallinfo2().uordblks);
  const size_t bitmapsBefore = platform::gdi::LiveBitmapBytes();
  std::vector<int> requested;
  qvtest::MessageLog log;
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    if (message != WM_NOTIFY) return std::nullopt;
    const auto* record = reinterpret_cast<const DisplayNotify*>(lParam);
    if (record->hdr.code == 115) requested.push_back(record->frame);
    return 0;
  };
  HWND parent = qvtest::MakeWindow(&log, RECT{0, 0, kWidth, kHeight}, WS_POPUP | WS_VISIBLE);
  {
    CPlayerDisplayCtrl ctrl;
    ctrl.SetStyle(31);
    ctrl.CreateCtrl(parent, RECT{0, 0, kWidth, kHeight});
    DisplayLoop loop;
    loop.id = 1;
    loop.caption = "Two hundred photos";
    ctrl.InsertLoop(-1, loop, true, false);
    for (int f = 0; f < photos; ++f) {
      DisplayFrame frame;
      frame.loopId = 1;
      frame.frameId = f;
      frame.imagePath = ("/photos/" + std::to_string(f) + ".jpg").c_str();
      ctrl.InsertFrame(0, -1, frame, 192, false);
    }
    auto picture = std::make_shared<platform::Image>();
    picture->Create(192, 144, 24);
    picture->Fill(platform::ImageColor::Rgb(90, 120, 150));
    ctrl.StartLoader(TrimmerPolicy{std::chrono::milliseconds(1)});
    const int travel = 2 * ctrl.GetScrollLimit();
    for (int moved = 0; moved <= travel; moved += stepPixels) {
      ctrl.SetScrollPos(moved % std::max(ctrl.GetScrollLimit(), 1));
      ctrl.PaintNow();
      for (int frame : requested) {
        ctrl.Prepared().Put("/photos/" + std::to_string(frame) + ".jpg", 144, picture);
        ctrl.LoadFrameImage(0, frame, 192);
      }
      requested.clear();
      const int passes = ctrl.TrimmerPasses();
      qvtest::WaitFor([&] { return ctrl.TrimmerPasses() >= passes + 2; });
      int bitmaps = 0;
      size_t bytes = 0;
      for (int f = 0; f < photos; ++f) {
        const DisplayFrameEntry* entry = ctrl.GetFrameEntry(0, f);
        if (!entry->hasBitmap) continue;
        ++bitmaps;
        bytes += size_t(entry->width) * size_t(entry->height) * 4;
      }
      figures.maxBitmaps = std::max(figures.maxBitmaps, bitmaps);
      figures.maxBitmapBytes = std::max(figures.maxBitmapBytes, bytes);
      const size_t live = platform::gdi::LiveBitmapBytes() - bitmapsBefore;
      figures.maxLiveBitmapBytes =
          std::max(figures.maxLiveBitmapBytes, live - size_t(kWidth) * kHeight * 4);
      ++figures.steps;
    }
    figures.heapGrowth = static_cast<long long>(mallinfo2().uordblks) - heapBefore;
    ctrl.StopLoader();
  }
  DestroyWindow(parent);
  return figures;
}

}  // namespace displaytest
