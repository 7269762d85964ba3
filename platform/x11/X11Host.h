#pragma once
// Internal to platform/x11: the X window of one shown top-level, with its
// store in a MIT-SHM segment, EWMH hints and XShape region.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/X11Connection.h"

namespace platform::x11 {

// _NET_WM_ICON's cardinals for icon images: width, height, then straight
// ARGB pixels, per image; null images are left out.
std::vector<unsigned long> NetWmIcon(std::initializer_list<cairo_surface_t*> images);

class X11Host : public TopLevelHost {
 public:
  X11Host(std::shared_ptr<Connection> connection, HWND hwnd, int width, int height, Window foreign);
  ~X11Host() override;

  void Resize(int width, int height) override;
  void Update(const HostState& state) override;
  void Present() override;
  void Activate() override;
  void GrabPointer(bool grab) override;
  uintptr_t native() const override { return window_; }

  HWND hwnd() const { return hwnd_; }
  Connection& connection() { return *connection_; }
  bool foreign() const { return foreign_; }
  bool override_redirect() const { return override_redirect_; }
  // The last position a configure of ours asked for, and its serial.
  unsigned long configure_serial() const { return configure_serial_; }
  // Whether a window manager's report of (x, y) answers one of our earlier
  // move requests while a later one is still on its way. It answers them
  // one by one, and only its answer to the last one may be a correction.
  bool IsStalePosition(int x, int y);
  // Where the manager put the window, in display pixels.
  void SetShownPosition(int x, int y) { shown_position_ = POINT{x, y}; }
  void set_focused(bool focused);
  // WM_STATE or _NET_WM_STATE changed: a minimize or restore by the manager.
  void WmStateChanged();
  XIC ic() const { return ic_; }

 private:
  // Puts our windows, in their order, above every other program's; for a
  // display without a window manager.
  void RaiseOwnStack();
  void MakeStore(int width, int height);
  void FreeStore();
  void SetHints(const HostState& state);
  void SetNetState(Atom state, bool on);
  void SetIcons(HICON big, HICON small);
  bool IconicOnDisplay();
  void AskIconic(bool iconic);

  std::shared_ptr<Connection> connection_;
  HWND hwnd_;
  Window window_ = None;
  bool foreign_ = false;
  bool override_redirect_ = false;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_info_{};
  bool shm_attached_ = false;
  GC gc_ = nullptr;
  XIC ic_ = nullptr;

  bool mapped_ = false;
  bool user_time_zero_ = false;  // shown without activation
  bool focused_ = false;
  RECT rect_{};
  std::string title_;
  BYTE alpha_ = 255;
  bool topmost_ = false;
  cairo_region_t* shape_ = nullptr;
  unsigned long configure_serial_ = 0;
  std::deque<POINT> requested_positions_;
  // The X window's position in display pixels: a manager may put it between
  // two of the program's pixels, and asking for the rounded one would move it.
  POINT shown_position_{};
  bool wm_iconic_ = false;  // as the manager last said
  bool iconified_ = false;  // iconic on the display, by us or the manager
  // What we last asked the manager for, until it says it is so: its reports
  // before then are of the state we left.
  std::optional<bool> asked_iconic_;
  HICON icon_big_ = nullptr;
  HICON icon_small_ = nullptr;
};

}  // namespace platform::x11
