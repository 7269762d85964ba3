#pragma once
// The real main player window (dialog 105) on the headless backend, in a
// private world, on a clock the test moves. Whatever the window's creation
// does not attach yet (the display control, the accelerators) the fixture
// adds, so the tests hold once creation does it itself.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dialog/Accelerators.h"
#include "platform/gdi/GdiRegion.h"
#include "player/CPlayerWnd.h"
#include "player/shape/PlayerWndRegion.h"
#include "testsupport/WindowTestSupport.h"

namespace playerwndfixture {

inline RECT WindowRectOf(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}
inline RECT ChildRect(HWND dialog, int id) {
  RECT r{};
  HWND child = GetDlgItem(dialog, id);
  if (!child) return RECT{-1, -1, -1, -1};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
inline bool Visible(HWND dialog, int id) {
  HWND child = GetDlgItem(dialog, id);
  return child && (GetWindowLongPtr(child, GWL_STYLE) & WS_VISIBLE);
}

class PlayerWndFixture : public qvtest::WindowTest {
 protected:
  void TearDown() override {
    Close();
    qvtest::WindowTest::TearDown();
  }

  CPlayerWnd& Open(bool hidden = false) {
    Close();
    wnd = std::make_unique<CPlayerWnd>(false, hidden);
    wnd->SetClock(PlayerWndClock{[this] { return now; }});
    EXPECT_NE(wnd->Create(nullptr), nullptr);
    if (!wnd->DisplayCtrl()) wnd->Initialize(wnd->m_hWnd);
    if (!wnd->Accelerators()) wnd->SetAccelerators(LoadAccelerators(nullptr, MAKEINTRESOURCE(104)));
    wnd->LayoutManager.Relayout();
    qvtest::Pump();
    return *wnd;
  }
  void Close() {
    if (!wnd) return;
    wnd->UnsubscribeEvents(true);
    wnd->DestroyChildren(true);
    if (wnd->m_hWnd) DestroyWindow(wnd->m_hWnd);
    qvtest::Pump();
    wnd.reset();
  }
  // Into the wanted tray state, whatever the stored setting opened.
  void SetTray(bool open) {
    if (wnd->ShowTray() != open) wnd->ToggleTray();
    qvtest::Pump();
  }
  // The region the window holds, as data.
  std::vector<char> WindowRegion() {
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    GetWindowRgn(wnd->m_hWnd, region);
    std::vector<char> data = CopyRegionData(region);
    DeleteObject(region);
    return data;
  }
  static std::vector<char> RegionOf(const std::vector<RegionPiece>& pieces) {
    HRGN region = MakeRegionFromPieces(pieces);
    std::vector<char> data = CopyRegionData(region);
    DeleteObject(region);
    return data;
  }
  // Playing loops of `frames` frames each, straight into the display.
  void AddLoops(int loops, int frames) {
    CPlayerDisplayCtrl* display = wnd->DisplayCtrl();
    for (int i = 0; i < loops; ++i) {
      DisplayLoop loop;
      loop.id = 100 + i;
      const int index = display->InsertLoop(display->GetLoopCount(), loop, false, false);
      for (int f = 0; f < frames; ++f) {
        DisplayFrame frame;
        frame.frameId = 1000 * (i + 1) + f;
        display->InsertFrame(index, f, frame, 192, false);
      }
      display->LayoutLoopFrames(index);
    }
    display->Resume();
  }
  void Resize(int width) {
    RECT r = WindowRectOf(wnd->m_hWnd);
    SetWindowPos(wnd->m_hWnd, nullptr, r.left, r.top, width, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOMOVE);
    qvtest::Pump();
  }

  time_t now = 1'000'000;
  std::unique_ptr<CPlayerWnd> wnd;
};

}  // namespace playerwndfixture
