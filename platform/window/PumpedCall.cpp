#include "platform/window/PumpedCall.h"

#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/window/Window.h"

namespace platform {

void PumpedCall(const std::function<void()>& fn) {
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  if (!done) throw std::runtime_error("PumpedCall: no event for the call");
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
    SetEvent(done);
  });
  // After a WM_QUIT nothing posted runs any more, but `fn` may still send to
  // our windows (a message box raised for it), so sent messages are served
  // until it returns; the quit is posted again for the loop it was meant for.
  std::optional<WPARAM> quit;
  for (;;) {
    MSG msg;
    while (!quit && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        quit = msg.wParam;
        break;
      }
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
    const DWORD woke =
        MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, quit ? QS_SENDMESSAGE : QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_FAILED) {
      LogWarning("window", "a pumped call's wait failed (error %u); waiting without serving",
                 static_cast<unsigned>(GetLastError()));
      break;
    }
  }
  worker.join();
  CloseHandle(done);
  if (quit) PostQuitMessage(static_cast<int>(*quit));
  if (failure) std::rethrow_exception(failure);
}

}  // namespace platform
