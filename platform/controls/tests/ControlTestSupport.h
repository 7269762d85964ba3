#pragma once
// A frame for control tests: an active top-level at (100,100) whose log
// records what the controls tell their parent.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace qvtest {

class ControlTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    frame = MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(frame);
    log.handler = [this](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
      if (watch) watch(message, w, l);
      if (message == WM_ERASEBKGND) return 1;
      if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
      }
      if ((message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC ||
           message == WM_CTLCOLOREDIT) &&
          parent_brush)
        return reinterpret_cast<LRESULT>(parent_brush);
      return std::nullopt;
    };
  }

  void TearDown() override {
    watch = nullptr;
    WindowTest::TearDown();
  }

  HWND Make(const char* cls, const char* text, DWORD style, RECT rect, int id = 100) {
    return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, frame,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
  }

  // A point of the control's client area in screen coordinates.
  static POINT At(HWND hwnd, int x, int y) {
    POINT point{x, y};
    ClientToScreen(hwnd, &point);
    return point;
  }

  // Starts a new count for Commands and Codes.
  void Forget() { mark_ = log.All().size(); }

  // The WM_COMMANDs the frame got since the last Forget, in order.
  std::vector<Seen> Commands() {
    auto all = log.All();
    std::vector<Seen> out;
    for (size_t i = mark_; i < all.size(); ++i)
      if (all[i].message == WM_COMMAND) out.push_back(all[i]);
    return out;
  }

  // Their notification codes, from the control with `id`.
  std::vector<WORD> Codes(int id = 100) {
    std::vector<WORD> codes;
    for (const auto& seen : Commands())
      if (LOWORD(seen.wParam) == id) codes.push_back(HIWORD(seen.wParam));
    return codes;
  }

  // The frame paints its client area white, so control pixels stand out.
  void PaintAll() {
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
  }

  // The frame as a PNG in QV_SNAPSHOT_DIR, to be looked at, else in the
  // world's temporary folder (where it only proves that saving works).
  bool SaveSnapshot(const std::string& name) {
    const char* dir = std::getenv("QV_SNAPSHOT_DIR");
    std::filesystem::path folder = dir ? std::filesystem::path(dir) : world.Temp();
    std::filesystem::create_directories(folder);
    return platform::SavePng(frame, (folder / name).string());
  }

  MessageLog log;
  HWND frame = nullptr;
  HBRUSH parent_brush = nullptr;
  // Sees every message of the frame first (test locals: cleared at the end).
  std::function<void(UINT, WPARAM, LPARAM)> watch;

 private:
  size_t mark_ = 0;
};

}  // namespace qvtest
