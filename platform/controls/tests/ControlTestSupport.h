#pragma once
// A frame for control tests: an active top-level at (100,100) whose log
// records what the controls tell their parent.
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace qvtest {

class ControlTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    frame = MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(frame);
    log.handler = [this](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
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

  // The notification codes the frame got by WM_COMMAND, in order.
  std::vector<WORD> Codes() {
    std::vector<WORD> codes;
    for (const auto& seen : log.Only(WM_COMMAND))
      codes.push_back(HIWORD(seen.wParam));
    return codes;
  }

  // The frame paints its client area white, so control pixels stand out.
  void PaintAll() {
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Pump();
  }

  MessageLog log;
  HWND frame = nullptr;
  HBRUSH parent_brush = nullptr;
};

}  // namespace qvtest
