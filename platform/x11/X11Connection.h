#pragma once
// Internal to platform/x11: the atoms, the backend-wide control connection,
// and each UI thread's connection with its event translation.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <array>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/Backend.h"

namespace platform::x11 {

// clang-format off
#define QV_X11_ATOMS(X)                                                                         \
  X(WM_PROTOCOLS) X(WM_DELETE_WINDOW) X(WM_STATE) X(UTF8_STRING) X(_NET_WM_NAME) X(_NET_WM_PID) \
  X(_MOTIF_WM_HINTS) X(_NET_WM_WINDOW_TYPE) X(_NET_WM_WINDOW_TYPE_NORMAL)                       \
  X(_NET_WM_WINDOW_TYPE_UTILITY) X(_NET_WM_WINDOW_TYPE_POPUP_MENU)                              \
  X(_NET_WM_WINDOW_TYPE_TOOLTIP) X(_NET_WM_STATE) X(_NET_WM_STATE_ABOVE)                        \
  X(_NET_WM_STATE_SKIP_TASKBAR) X(_NET_WM_ICON) X(_NET_WM_STATE_HIDDEN) X(_NET_WM_WINDOW_OPACITY) X(_NET_WORKAREA)                      \
  X(_NET_CURRENT_DESKTOP) X(_NET_SUPPORTING_WM_CHECK) X(_NET_ACTIVE_WINDOW) X(_NET_WM_USER_TIME)                     \
  X(CLIPBOARD) X(TARGETS) X(INCR) X(STRING) X(TEXT) X(MULTIPLE) X(TIMESTAMP) X(SAVE_TARGETS)    \
  X(CLIPBOARD_MANAGER) X(QV_SELECTION) X(XdndAware) X(XdndEnter) X(XdndPosition) X(XdndStatus) \
  X(XdndLeave) X(XdndDrop) X(XdndFinished) X(XdndSelection) X(XdndTypeList) X(XdndActionCopy)
// clang-format on

struct Atoms {
#define QV_DECLARE_ATOM(name) Atom name = None;
  QV_X11_ATOMS(QV_DECLARE_ATOM)
#undef QV_DECLARE_ATOM
  Atom text_plain_utf8 = None;  // "text/plain;charset=utf-8"
  Atom uri_list = None;         // "text/uri-list"
  Atom gnome_files = None;      // "x-special/gnome-copied-files"
  Atom cm_selection = None;     // "_NET_WM_CM_S<screen>"
  void Intern(Display* display, int screen);
};

// A 32-bit client message to `to`, about `window`; then flushed.
void SendClientMessage(Display* display,
                       Window to,
                       Window window,
                       long mask,
                       Atom type,
                       std::array<long, 5> data);
// The answer to a selection request: `property` None refuses.
void AnswerSelectionRequest(Display* display, const XSelectionRequestEvent& request, Atom property);
// A hidden 1x1 window of our own, outside the screen.
Window MakeHelperWindow(Display* display, Window root, unsigned int window_class);

// Whether an X window is one of our top-levels' (any thread).
bool NativeWindowOwned(unsigned long window);

// Opens a display; ends the program with a message when that fails.
Display* OpenDisplayOrDie();

class X11Host;
struct DropState;

// One UI thread's connection; every host of the thread lives on it.
class Connection : public DisplayConnection, public std::enable_shared_from_this<Connection> {
 public:
  Connection();
  ~Connection() override;

  void Prepare(std::vector<pollfd>* fds, int* timeout_ms) override;
  void Dispatch(std::span<const pollfd> fds) override;
  void PresentAll() override;
  void Sync() override;
  void SetCursor(HCURSOR cursor) override;

  void AddHost(X11Host* host);
  void RemoveHost(X11Host* host);
  X11Host* HostOf(Window window);

  Display* display = nullptr;
  int screen = 0;
  Window root = None;
  Visual* visual = nullptr;
  int depth = 24;
  Atoms atoms;
  bool shm = false;
  int shm_completion = 0;
  XIM im = nullptr;  // null: keys go through XLookupString
  DropState* drop = nullptr;
  unsigned long focus_serial =
      0;  // of our last focus request  // the drag over our windows, if any (Xdnd.cpp)

 private:
  void DrainEvents();
  void Handle(XEvent& event);
  void HandleClientMessage(X11Host* host, const XClientMessageEvent& event);
  // Whether our front window is one the manager never sees (a drop list, a
  // menu): it never takes the X focus, which stays with a window under it,
  // so a late focus of that window (the manager's answer to an earlier
  // activation) is no change of the front.
  bool OverrideRedirectInFront();

  void NotifyTopLevels(UINT message, WPARAM wParam, LPARAM lParam);

  std::map<std::pair<HCURSOR, int>, Cursor> cursors_;  // by scale
  HCURSOR cursor_ = nullptr;
  int randr_event_base_ = -1;
  std::mutex hosts_mu_;
  std::map<Window, X11Host*> hosts_;
};

// The backend-wide connection: monitors, pointer, XTest, restacking and
// window-manager checks. Its calls are short and under its mutex.
struct Control {
  std::mutex mu;
  Display* display = nullptr;
  Atoms atoms;
  int screen = 0;
  Window root = None;
  bool xtest = false;
  // Display pixels per program pixel, chosen once (DeviceScale.h).
  int scale = 1;
  std::atomic<int> host_scale{1};  // for top-levels shown from now on
  std::vector<Window> stacked;     // the order last applied without a WM
};
// Opened at the first call (StartXlib makes that call).
Control& TheControl();
bool WindowManagerRunningLocked(Control& c);

// The calling thread's connection, made at the first call; CurrentConnection
// is null while the thread has none.
Connection& ThreadConnection();
Connection* CurrentConnection();

// Conversions at the display's boundary: display positions round down to
// the program pixel holding them, sizes round up.
inline int ToProgram(int v, int scale) {
  return v >= 0 ? v / scale : -((-v + scale - 1) / scale);
}
inline int SizeToProgram(int v, int scale) {
  return (v + scale - 1) / scale;
}

// Makes Xlib thread-safe, installs the error handlers and opens the control
// connection; ends the program when the display cannot be opened.
void StartXlib();

}  // namespace platform::x11
