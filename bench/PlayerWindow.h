#pragma once
// The real main player window for a benchmark: headless, in a private
// world, laid out and with its display control, accelerators and playing
// loops, as the running program has them.
#include <cstdlib>
#include <memory>

#include "platform/controls/StandardControls.h"
#include "platform/dialog/Accelerators.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"
#include "platform/window/WindowDrawing.h"
#include "player/CPlayerWnd.h"

namespace bench {

inline std::unique_ptr<CPlayerWnd> OpenPlayerWindow(int loops) {
  setenv("QV_DISPLAY_BACKEND", "headless", 1);
  platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
  platform::controls::RegisterStandardControls();
  auto wnd = std::make_unique<CPlayerWnd>(false, false);
  if (!wnd->Create(nullptr)) return nullptr;
  if (!wnd->DisplayCtrl()) wnd->Initialize(wnd->m_hWnd);
  if (!wnd->Accelerators()) wnd->SetAccelerators(LoadAccelerators(nullptr, MAKEINTRESOURCE(104)));
  wnd->LayoutManager.Relayout();
  CPlayerDisplayCtrl* display = wnd->DisplayCtrl();
  for (int i = 0; i < loops; ++i) {
    DisplayLoop loop;
    loop.id = 100 + i;
    const int index = display->InsertLoop(display->GetLoopCount(), loop, false, false);
    for (int f = 0; f < 4; ++f) {
      DisplayFrame frame;
      frame.frameId = 1000 * (i + 1) + f;
      display->InsertFrame(index, f, frame, 192, false);
    }
    display->LayoutLoopFrames(index);
  }
  if (loops) display->Resume();
  SetActiveWindow(wnd->m_hWnd);
  SetFocus(wnd->m_hWnd);
  return wnd;
}

inline void ClosePlayerWindow(std::unique_ptr<CPlayerWnd>& wnd) {
  if (!wnd) return;
  wnd->UnsubscribeEvents(true);
  wnd->DestroyChildren(true);
  if (wnd->m_hWnd) DestroyWindow(wnd->m_hWnd);
  wnd.reset();
}

}  // namespace bench
