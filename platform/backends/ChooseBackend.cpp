// The one place that knows every display backend and picks one: the window
// core below asks for "the backend" without knowing which exist.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window/Backend.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/X11Backend.h"

namespace platform {

namespace {

class HeadlessBackend : public DisplayBackend {
 public:
  const char* name() const override { return "headless"; }
  DisplayConnection* ForThread() override { return nullptr; }
  std::shared_ptr<TopLevelHost> CreateHost(HWND, int width, int height) override {
    return std::make_shared<ImageHost>(width, height, headless::DeviceScale());
  }
  int Scale() override { return headless::DeviceScale(); }
  std::vector<Screen> Monitors() override { return window_core::HeadlessScreens(); }
  POINT CursorPos() override {
    std::lock_guard<std::mutex> lock(window_core::Windows().mu);
    return window_core::Windows().cursor;
  }
  void Beep(UINT type, DWORD frequency, DWORD duration) override {
    headless::RecordBeepForTests({type, frequency, duration});
  }
  Clipboard& clipboard() override { return headless::InProcessClipboard(); }
};

}  // namespace

std::unique_ptr<DisplayBackend> ChooseBackend() {
  const char* chosen = getenv("QV_DISPLAY_BACKEND");
  const char* display = getenv("DISPLAY");
  std::string name = chosen && *chosen ? chosen : (display && *display ? "x11" : "headless");
  if (name == "headless") return std::make_unique<HeadlessBackend>();
  if (name == "x11") return x11::CreateBackend();
  fprintf(stderr, "QV_DISPLAY_BACKEND=%s is not a display backend (headless or x11)\n",
          name.c_str());
  // Not exit(): its handlers may ask for the backend whose choice is
  // still under way, and wait on that forever.
  _exit(1);
}

}  // namespace platform
