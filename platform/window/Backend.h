#pragma once
// The display behind the window core. The core owns all window state; a
// backend shows it: one connection per UI thread (a wait source of that
// thread), one host per shown top-level holding its retained store, and the
// screens, pointer, sounds and clipboard of the desktop. Hosts report raw
// input and outside changes back through the core's input path.
//
// Choice, once per process: QV_DISPLAY_BACKEND=headless|x11; unset means
// x11 when DISPLAY is set, else headless. An X display that cannot be
// opened ends the program with a message; there is no silent fallback.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/Monitors.h"
#include "platform/window/WaitSource.h"
#include "platform/window/Window.h"

namespace platform {

// What a host shows of its window, copied under the window table's lock.
struct HostState {
  HWND hwnd = nullptr;
  RECT rect{};  // screen
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND owner = nullptr;
  std::string class_name;
  std::string title;
  BYTE alpha = 255;
  const cairo_region_t* shape = nullptr;  // window coordinates; null: the rect
  HICON icon_big = nullptr;               // the window's, else its class's
  HICON icon_small = nullptr;
  // Shown without activation: the display must not activate it by itself.
  bool shown_inactive = false;
};

// A shown top-level on the display. Resize and Update run under the window
// table's lock: they must not call window functions. The store is an ARGB32 image surface
// the drawing layer paints into; damage collects what changed since the
// last presentation. Width, height and damage are in the program's pixels;
// the store holds `scale` x that many display pixels a side, with cairo's
// device scale set, so drawing into it stays in the program's pixels. Everything but the store's
// pixels is touched on the owning thread only.
class TopLevelHost {
 public:
  virtual ~TopLevelHost();
  TopLevelHost(const TopLevelHost&) = delete;
  TopLevelHost& operator=(const TopLevelHost&) = delete;

  // A new store of this size keeping the pixels that still fit.
  virtual void Resize(int width, int height);
  // Follows the window: geometry, visibility, hints, shape, opacity, title.
  virtual void Update(const HostState&) {}
  // Shows the damaged part of the store on the display and clears it.
  virtual void Present() { ClearDamage(); }
  // The window became the active one of its thread.
  virtual void Activate() {}
  // Pointer grab for capture and the move/size loops.
  virtual void GrabPointer(bool) {}
  // The display's name for the window (an X window id), 0 headless.
  virtual uintptr_t native() const { return 0; }

  void AddDamage(const cairo_region_t* region);
  // Copies what fits of one surface's pixels to the top-left of another.
  static void CopyPixels(cairo_surface_t* from, cairo_surface_t* to);
  bool HasDamage() const { return damage_ && !cairo_region_is_empty(damage_); }
  void ClearDamage();

  // A store of the host's scale for that many of the program's pixels.
  cairo_surface_t* NewStore(int width, int height) const;

  cairo_surface_t* store = nullptr;
  int width = 0;
  int height = 0;
  int scale = 1;

 protected:
  TopLevelHost() = default;
  cairo_region_t* damage_ = nullptr;  // store coordinates
};

// The store-only host of the headless backend, also the base of others.
class ImageHost : public TopLevelHost {
 public:
  ImageHost(int width, int height, int scale = 1);
};

// A UI thread's link to the display, made with its first shown top-level.
class DisplayConnection : public WaitSource {
 public:
  // Presents every damaged host of the thread.
  virtual void PresentAll() = 0;
  // Presents, makes a round trip and turns everything the display sent
  // into queued input, so a test sees what it injected.
  virtual void Sync() = 0;
  // The thread's cursor (SetCursor) over its windows; null hides it.
  virtual void SetCursor(HCURSOR) {}
};

// The other side of a clipboard transport: what another application put
// there, read with a bounded wait.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Takes ownership with this content, replacing what was there.
  virtual bool SetText(const std::string& utf8) = 0;
  virtual bool SetFiles(const std::vector<std::string>& paths) = 0;
  // Nothing, or no answer from the owner in time: nullopt.
  virtual std::optional<std::string> GetText() = 0;
  virtual std::optional<std::vector<std::string>> GetFiles() = 0;
  // Drops our content if we own it.
  virtual void Clear() = 0;
};

// DROPEFFECT values.
constexpr DWORD kDropNone = 0;
constexpr DWORD kDropCopy = 1;
constexpr DWORD kDropMove = 2;
constexpr DWORD kDropLink = 4;

// Receives files dragged from another application over a window tree that
// registered it. Points are in screen coordinates; `target` is the window
// under the point that registered (or whose ancestor registered) the sink.
class DropTargetSink {
 public:
  virtual ~DropTargetSink() = default;
  // The effect the drop would have; kDropNone refuses.
  virtual DWORD DragOver(HWND target, POINT point, const std::vector<std::string>& paths) = 0;
  virtual void DragLeave(HWND target) = 0;
  virtual DWORD Drop(HWND target, POINT point, const std::vector<std::string>& paths) = 0;
};

// The sink stays with the window until revoked or destroyed; one per window.
bool RegisterDropTarget(HWND hwnd, DropTargetSink* sink);
bool RevokeDropTarget(HWND hwnd);
// The registered window at or above the deepest window under the point,
// and its sink; null when there is none.
DropTargetSink* DropTargetAt(POINT point, HWND* target);

// Where testinput's events go on a backend that makes them itself (XTest);
// each call returns once the display's answer is queued on the calling
// thread.
class InputInjector {
 public:
  virtual ~InputInjector() = default;
  virtual void MoveTo(POINT point) = 0;
  virtual void Button(int button, bool down) = 0;  // 0 left, 1 right, 2 middle
  virtual void Wheel(int delta) = 0;
  // `text` is what the key types, for keys without a virtual key.
  virtual void Key(UINT vk, bool down, const std::string& text) = 0;
  virtual void ActivateOtherApplication() = 0;
  virtual void DropFiles(POINT point, const std::vector<std::string>& paths) = 0;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual const char* name() const = 0;
  // The calling thread's connection, opened on first use; null headless.
  virtual DisplayConnection* ForThread() = 0;
  // A host for a top-level about to be shown, on its owning thread, under
  // the window table's lock.
  virtual std::shared_ptr<TopLevelHost> CreateHost(HWND hwnd, int width, int height) = 0;
  // The visible top-levels' hosts, front to back, after a change of order.
  virtual void Restack(const std::vector<TopLevelHost*>&) {}
  virtual std::vector<Screen> Monitors() = 0;
  // Display pixels per program pixel (DeviceScale.h).
  virtual int Scale() { return 1; }
  virtual POINT CursorPos() = 0;
  virtual void Beep(UINT type, DWORD frequency, DWORD duration) = 0;
  virtual Clipboard& clipboard() = 0;
  // Null: testinput queues its events itself.
  virtual InputInjector* injector() { return nullptr; }
};

namespace window_core {
// A drop at a screen point: asks the sink there, then drops or leaves.
void DeliverDrop(POINT point, const std::vector<std::string>& paths);
// The host of the window's top-level, if shown.
std::shared_ptr<TopLevelHost> HostOf(HWND hwnd);
}  // namespace window_core

// The process's backend, chosen on first use.
DisplayBackend& Backend();
// A new backend as the environment chooses it (what Backend() keeps).
std::unique_ptr<DisplayBackend> ChooseBackend();

// A top-level drawing into a window another program owns (an X window id):
// it follows that window's size and is never destroyed with ours. Fails
// with ERROR_INVALID_WINDOW_HANDLE for an id that does not exist and with
// ERROR_NOT_SUPPORTED headless.
HWND AdoptForeignWindow(uintptr_t native, const char* class_name);

}  // namespace platform
