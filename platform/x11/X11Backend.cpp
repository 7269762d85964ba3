/*
 * Connects the window layer to X11: it creates hosts for top-levels, keeps their stacking order,
 * and answers for screens, pointer, bell, clipboard and injected input. Stacking, pointer queries
 * and the bell use one shared control connection under its mutex, while each host is given the
 * calling thread's connection. A window of another program is adopted by creating a hidden HWND,
 * noting the foreign id in a map, and showing the HWND, so that CreateHost finds the id there.
 */
#include "platform/x11/X11Backend.h"

#include <map>
#include <mutex>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Injector.h"
#include "platform/x11/X11Internal.h"
#include "platform/x11/X11Screens.h"

namespace platform::x11 {

namespace {

// Guards g_adopted. It is not recursive and CreateHost locks it, so it must not be held across
// ShowWindow.
std::mutex g_adopt_mu;
std::map<HWND, Window> g_adopted;  // windows about to be shown in a foreign window

class X11Backend : public DisplayBackend {
 public:
  const char* name() const override { return "x11"; }
  DisplayConnection* ForThread() override { return CurrentConnection(); }
  std::shared_ptr<TopLevelHost> CreateHost(HWND hwnd, int width, int height) override {
    Window foreign = None;
    {
      std::lock_guard<std::mutex> lock(g_adopt_mu);
      auto it = g_adopted.find(hwnd);
      if (it != g_adopted.end()) foreign = it->second;
    }
    return std::make_shared<X11Host>(ThreadConnection().shared_from_this(), hwnd, width, height,
                                     foreign);
  }
  void Restack(const std::vector<TopLevelHost*>& order) override {
    auto& c = TheControl();
    std::vector<Window> windows;
    for (auto* host : order) {
      // Foreign windows are left out, so neither the raise nor the restack below touches them.
      if (!static_cast<X11Host*>(host)->foreign()) windows.push_back(host->native());
    }
    std::lock_guard<std::mutex> lock(c.mu);
    // An unchanged order costs no X request.
    if (windows == c.stacked) return;
    if (WindowManagerRunningLocked(c)) {
      // The manager keeps the stacking; the front window asks to be raised
      // and the topmost band is its _NET_WM_STATE_ABOVE.
      if (!windows.empty() && (c.stacked.empty() || c.stacked.front() != windows.front())) {
        // Only a new front window matters here: going from A, B, C to A, C, B sends nothing, while
        // B, A, C raises B.
        XRaiseWindow(c.display, windows.front());
      }
    } else if (!windows.empty()) {
      // Our order, topmost band first, is the display's.
      XRaiseWindow(c.display, windows.front());
      // XRestackWindows leaves the first window where it is and puts the others beneath it, which
      // is why the front one is raised first.
      XRestackWindows(c.display, windows.data(), static_cast<int>(windows.size()));
    }
    c.stacked = windows;
    XFlush(c.display);
  }
  std::vector<Screen> Monitors() override { return DisplayScreens(); }
  int Scale() override { return DisplayScale(); }
  POINT CursorPos() override {
    auto& c = TheControl();
    std::lock_guard<std::mutex> lock(c.mu);
    Window root_return, child;
    int x = 0, y = 0, wx, wy;
    unsigned int mask;
    // The position is relative to the root window and in display pixels, hence the conversion
    // below. The other outputs are required by the call but unused.
    XQueryPointer(c.display, c.root, &root_return, &child, &x, &y, &wx, &wy, &mask);
    return POINT{ToProgram(x, c.scale), ToProgram(y, c.scale)};
  }
  void Beep(UINT type, DWORD frequency, DWORD duration) override {
    headless::RecordBeepForTests({type, frequency, duration});
    auto& c = TheControl();
    std::lock_guard<std::mutex> lock(c.mu);
    XBell(c.display, 0);
    XFlush(c.display);
  }
  Clipboard& clipboard() override { return SelectionClipboard(); }
  InputInjector* injector() override;
};

InputInjector* X11Backend::injector() {
  return &TheInjector();
}

}  // namespace

bool NativeWindowOwned(unsigned long window) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  // A window without a host has no X window to compare and is skipped.
  for (const auto& [hwnd, w] : window_core::Windows().windows) {
    if (w->host && w->host->native() == window) return true;
  }
  return false;
}

std::unique_ptr<DisplayBackend> CreateBackend() {
  StartXlib();
  return std::make_unique<X11Backend>();
}

}  // namespace platform::x11

HWND platform::AdoptForeignWindow(uintptr_t native, const char* class_name) {
  if (std::string(Backend().name()) != "x11") {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  using namespace x11;
  auto& c = TheControl();
  XWindowAttributes attributes{};
  {
    std::lock_guard<std::mutex> lock(c.mu);
    // Waits until the server has handled the earlier requests on this connection, so their errors
    // arrive before the query below.
    XSync(c.display, False);
    // A bad id is an X error, which the handler logs; the answer says so.
    if (!XGetWindowAttributes(c.display, static_cast<Window>(native), &attributes)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  const int s = c.scale;
  // Created without WS_VISIBLE, so the HWND can be entered in g_adopted before it is first shown.
  HWND hwnd =
      CreateWindowEx(0, class_name, "", WS_POPUP, ToProgram(attributes.x, s),
                     ToProgram(attributes.y, s), SizeToProgram(attributes.width, s),
                     SizeToProgram(attributes.height, s), nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_adopt_mu);
    g_adopted[hwnd] = static_cast<Window>(native);
  }
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  {
    std::lock_guard<std::mutex> lock(g_adopt_mu);
    // The entry serves this one showing; left behind, it would hand the old id to a later
    // CreateHost for the same HWND value.
    g_adopted.erase(hwnd);
  }
  return hwnd;
}
