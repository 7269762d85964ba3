/*
 * Runs the X11 side of the program over two kinds of connection. TheControl() is one process-wide
 * connection for short queries, which the query functions here make under its mutex, while
 * ThreadConnection() gives each thread that asks a Connection of its own for events and drawing. A
 * thread's wait loop calls Prepare() before it sleeps, which draws damage and flushes requests,
 * and Dispatch() after, which drains events into Handle(). Handle() finds the X11Host of the
 * event's window and turns the event into queued input, window messages or window moves.
 * StartXlib() has to run before other Xlib use, because it switches on Xlib's thread support and
 * installs the error handlers.
 */
#include "platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <poll.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/text/Utf8.h"
#include "platform/window/DeviceScale.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Internal.h"

namespace platform::x11 {

using window_core::InputEvent;

namespace {

// An X error is the answer to one request; a window that vanished under us
// (another thread destroyed it, a foreign window closed) is normal, so
// errors are logged and become the thread's last error, and nothing stops.
int OnXError(Display* display, XErrorEvent* error) {
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  platform::LogWarning("x11", "X error %s (request %d.%d) on 0x%lx", text, error->request_code,
                       error->minor_code, error->resourceid);
  // Only BadWindow maps to the invalid handle error; other X errors, such as BadMatch or BadValue,
  // are reported as an invalid parameter.
  SetLastError(error->error_code == BadWindow ? ERROR_INVALID_WINDOW_HANDLE
                                              : ERROR_INVALID_PARAMETER);
  return 0;
}

[[noreturn]] int OnIoError(Display* display) {
  // Xlib cannot go on after this; spinning on a dead socket helps no one.
  fprintf(stderr, "x11: lost the connection to the X display %s; ending\n",
          display ? DisplayString(display) : "");
  // _exit() skips exit handlers and static destructors, which might otherwise call Xlib again on
  // the lost connection.
  _exit(1);
}

}  // namespace

// Sends a 32-bit ClientMessage about `window` to `to`. The two differ when a window manager is
// addressed, since such requests go to the root window but name the window they concern. With an
// empty mask the server delivers the event to the client that created `to`.
void SendClientMessage(Display* display,
                       Window to,
                       Window window,
                       long mask,
                       Atom type,
                       std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = type;
  // In format 32 Xlib takes each item as a long, even where long has 64 bits; only the low 32 bits
  // of each travel.
  event.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i)
    event.xclient.data.l[i] = data[i];
  XSendEvent(display, to, False, mask, &event);
  // Flushed here because the calling thread may not return to its wait loop soon, and the event
  // would sit in the output buffer until then.
  XFlush(display);
}

// Ends a selection request by telling the requestor where its data is. The data must already be
// stored in `property` on the requestor's window, because the requestor may read it as soon as
// this arrives. A property of None tells it the conversion was refused.
void AnswerSelectionRequest(Display* display,
                            const XSelectionRequestEvent& request,
                            Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  // The requestor matches the reply to its request by selection, target and time, so these are
  // copied back unchanged.
  reply.xselection.time = request.time;
  reply.xselection.property = property;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

// Makes a 1x1 window just outside the screen's top left corner and leaves it unmapped.
// Override-redirect keeps a window manager from managing it if it is ever mapped. The zero border
// and the depth copied from the parent are also what an InputOnly window_class demands. The caller
// owns the window.
Window MakeHelperWindow(Display* display, Window root, unsigned int window_class) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  return XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, window_class,
                       CopyFromParent, CWOverrideRedirect, &attributes);
}

Display* OpenDisplayOrDie() {
  // Read only for the message below; XOpenDisplay(nullptr) looks up DISPLAY itself.
  const char* name = getenv("DISPLAY");
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr,
            "x11: cannot open the X display \"%s\" (set DISPLAY, or QV_DISPLAY_BACKEND=headless)\n",
            name ? name : "");
    // Not exit(): its handlers may ask for the backend whose choice is
    // still under way, and wait on that forever.
    _exit(1);
  }
  return display;
}

// Fills the atom fields for one connection. The names are listed in the same order in which the
// fields are assigned below, so a name added in one place needs its assignment at the matching
// place in the other.
void Atoms::Intern(Display* display, int screen) {
  std::vector<const char*> names = {
#define QV_ATOM_NAME(name) #name,
      QV_X11_ATOMS(QV_ATOM_NAME)
#undef QV_ATOM_NAME
  };
  // Holds the compositor selection's name, _NET_WM_CM_S0 for screen 0. It must stay alive and
  // unchanged until XInternAtoms() returns, because the list keeps only its c_str() pointer.
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
  names.push_back("text/plain;charset=utf-8");
  names.push_back("text/uri-list");
  names.push_back("x-special/gnome-copied-files");
  names.push_back(cm.c_str());
  std::vector<Atom> atoms(names.size());
  // Asks for the whole list at once instead of waiting on the server for each name. False creates
  // atoms that do not exist yet, so a name nobody has used still gets a valid atom.
  XInternAtoms(display, const_cast<char**>(names.data()), static_cast<int>(names.size()), False,
               atoms.data());
  size_t i = 0;
#define QV_ASSIGN_ATOM(name) name = atoms[i++];
  QV_X11_ATOMS(QV_ASSIGN_ATOM)
#undef QV_ASSIGN_ATOM
  text_plain_utf8 = atoms[i++];
  uri_list = atoms[i++];
  gnome_files = atoms[i++];
  cm_selection = atoms[i++];
}

namespace {

// Empty until the thread first calls ThreadConnection().
thread_local std::shared_ptr<Connection> t_connection;

// Its destructor runs when the thread ends and takes the connection out of the thread's wait
// sources before letting go of it. The other way round, the queue could be left with a raw pointer
// to a destroyed connection.
struct ConnectionHolder {
  ~ConnectionHolder() {
    if (t_connection) RemoveWaitSource(t_connection.get());
    t_connection.reset();
  }
};

}  // namespace

// Opens the control connection on first use; threads that call meanwhile wait until it is
// complete. The object is never deleted, so it stays usable while other statics are destroyed at
// exit.
Control& TheControl() {
  static auto* control = [] {
    auto* c = new Control;
    c->display = OpenDisplayOrDie();
    c->screen = DefaultScreen(c->display);
    c->root = RootWindow(c->display, c->screen);
    c->atoms.Intern(c->display, c->screen);
    int event, error, major, minor;
    c->xtest = XTestQueryExtension(c->display, &event, &error, &major, &minor);
    std::string dpi = XftDpiOf(XResourceManagerString(c->display));
    ScaleChoice choice = ChooseDeviceScale(getenv("QV_SCALE"), getenv("GDK_SCALE"), dpi.c_str());
    if (!choice.complaint.empty()) platform::LogWarning("x11", "%s", choice.complaint.c_str());
    c->scale = choice.scale;
    // host_scale starts equal to scale but is kept apart: SetDisplayScaleForTests() changes only
    // host_scale, and the display size sent with WM_DISPLAYCHANGE is still divided by scale.
    c->host_scale.store(choice.scale);
    return c;
  }();
  return *control;
}

int DisplayScale() {
  return TheControl().host_scale.load();
}

void SetDisplayScaleForTests(int scale) {
  // Accepts only 1 and 2; a 3, for instance, becomes 1.
  TheControl().host_scale.store(scale == 2 ? 2 : 1);
}

// The caller must hold c.mu. Code that already holds it has to call this and not
// WindowManagerRunning(), which would lock the same mutex again. The answer comes from the root
// property in which a window manager names its check window.
bool WindowManagerRunningLocked(Control& c) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool running = false;
  // Reads at most one item. A property that does not exist still returns Success, but with no
  // items, so the count and format are tested too.
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_SUPPORTING_WM_CHECK, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    // Format 32 data comes back as an array of longs, not of 32-bit integers, hence the cast.
    running = *reinterpret_cast<unsigned long*>(data) != None;
  }
  if (data) XFree(data);
  return running;
}

// Returns the calling thread's connection and opens it on the first call, which also registers it
// as a wait source of the thread's queue.
Connection& ThreadConnection() {
  if (!t_connection) {
    // The thread's queue first: thread-locals die in the reverse order, so
    // the holder still finds the queue when it removes the connection (a
    // thread whose first call injects input opens the display before it
    // has a queue).
    (void)window_core::CurrentQueue();
    thread_local ConnectionHolder holder;
    t_connection = std::make_shared<Connection>();
    AddWaitSource(t_connection.get());
  }
  return *t_connection;
}

// Unlike ThreadConnection() this opens nothing: it returns null on a thread that has no
// connection.
Connection* CurrentConnection() {
  return t_connection.get();
}

void StartXlib() {
  // Must come before any other Xlib call in the process, as connections are used from several
  // threads.
  XInitThreads();
  // The empty string makes Xlib take the modifiers from XMODIFIERS, which XOpenIM() in each
  // Connection then uses to find the input method.
  XSetLocaleModifiers("");
  // Both handlers are process-wide, so they serve the control connection and those of all threads.
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIoError);
  TheControl();  // fails now, clearly, rather than at the first window
}

// True only if the window and all its ancestors are mapped, so false inside an unmapped window
// manager frame. The question goes over the control connection: a map request still buffered on
// the window's own connection is not seen yet.
bool ShownOnDisplay(HWND hwnd) {
  unsigned long window = NativeWindow(hwnd);
  if (!window) return false;
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  XWindowAttributes attributes;
  return XGetWindowAttributes(c.display, window, &attributes) && attributes.map_state == IsViewable;
}

bool WindowManagerRunning() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  return WindowManagerRunningLocked(c);
}

// By convention a compositing manager owns the _NET_WM_CM_Sn selection of its screen, so having an
// owner is the whole test.
bool CompositorRunning() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  return XGetSelectionOwner(c.display, c.atoms.cm_selection) != None;
}

Connection::Connection() {
  display = OpenDisplayOrDie();
  screen = DefaultScreen(display);
  root = RootWindow(display, screen);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  atoms.Intern(display, screen);
  int major, minor;
  Bool pixmaps;
  // SHM only works on the same machine; a remote display falls back to
  // plain puts.
  shm = XShmQueryVersion(display, &major, &minor, &pixmaps) && depth >= 24;
  // Extension events get their numbers at run time, so the completion event's number is the
  // extension's base plus its offset.
  shm_completion = XShmGetEventBase(display) + ShmCompletion;
  // The work area and the screens change under us: WM_SETTINGCHANGE and
  // WM_DISPLAYCHANGE tell the windows.
  XSelectInput(display, root, PropertyChangeMask);
  // Typed text comes through the input method the user runs (XMODIFIERS),
  // else through Xlib's own, which composes dead keys.
  im = XOpenIM(display, nullptr, nullptr, nullptr);
  int error_base;
  if (XRRQueryExtension(display, &randr_event_base_, &error_base)) {
    XRRSelectInput(display, root, RRScreenChangeNotifyMask);
  } else {
    // Handle() tests for a base of at least 0, so without RandR no event is taken for a screen
    // change.
    randr_event_base_ = -1;
  }
}

// The display closes last, because the input method and the cursors are released through it.
Connection::~Connection() {
  EndDropState(drop);
  if (im) XCloseIM(im);
  for (auto& [handle, cursor] : cursors_)
    XFreeCursor(display, cursor);
  XCloseDisplay(display);
}

// Stores the raw pointer under the native window's id, so a host has to be removed before it is
// destroyed.
void Connection::AddHost(X11Host* host) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  hosts_[host->native()] = host;
}

void Connection::RemoveHost(X11Host* host) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  auto it = hosts_.find(host->native());
  // The entry is erased only if it still points to this host; if the id has since been registered
  // for another host, that one stays.
  if (it != hosts_.end() && it->second == host) hosts_.erase(it);
}

// Returns null for windows not registered on this connection. The lock covers only the lookup, not
// the use of the returned host.
X11Host* Connection::HostOf(Window window) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  auto it = hosts_.find(window);
  return it == hosts_.end() ? nullptr : it->second;
}

// Runs before the thread sleeps. Damage is drawn first and the flush follows, so the drawing
// requests reach the server before the wait.
void Connection::Prepare(std::vector<pollfd>* fds, int* timeout_ms) {
  PresentAll();
  XFlush(display);
  int drop_ms = ExpireDrop(*this);
  // A negative value means no limit on either side, so the shorter real limit wins: a timeout of
  // -1 with 300 ms left for a drop becomes 300, while a timeout of 100 stays.
  if (drop_ms >= 0 && (*timeout_ms < 0 || drop_ms < *timeout_ms)) *timeout_ms = drop_ms;
  // Events Xlib has already read off the socket no longer make it readable, so poll() would sleep
  // on them. A timeout of 0 has them dispatched at once.
  if (XEventsQueued(display, QueuedAlready) > 0) *timeout_ms = 0;
  fds->push_back(pollfd{ConnectionNumber(display), POLLIN, 0});
}

void Connection::Dispatch(std::span<const pollfd>) {
  // The poll results are ignored on purpose: events may be waiting in Xlib's own queue while the
  // socket shows nothing, and XPending() checks both.
  DrainEvents();
}

// Events left after the limit stay in Xlib's queue, where the next Prepare() finds them and sets
// the timeout to 0.
void Connection::DrainEvents() {
  // Bounded per wake so a flood of events cannot starve the queue.
  for (int i = 0; i < 10000 && XPending(display); ++i) {
    XEvent event;
    XNextEvent(display, &event);
    // The input method takes what belongs to a composition.
    if (im && XFilterEvent(&event, None)) continue;
    Handle(event);
  }
}

// Collects the damaged hosts under the lock but draws them after releasing it, so that Present()
// may use functions that take hosts_mu_, which the same thread cannot lock twice.
void Connection::PresentAll() {
  std::vector<X11Host*> damaged;
  {
    std::lock_guard<std::mutex> lock(hosts_mu_);
    for (auto& [window, host] : hosts_) {
      if (host->HasDamage()) damaged.push_back(host);
    }
  }
  for (auto* host : damaged)
    host->Present();
}

// Collects handles, not host pointers, and sends without the lock. A window's handler may destroy
// other windows or call back into this connection; a handle gone stale can still be passed on,
// where a host pointer would dangle.
void Connection::NotifyTopLevels(UINT message, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(hosts_mu_);
    for (auto& [window, host] : hosts_)
      windows.push_back(host->hwnd());
  }
  for (HWND hwnd : windows)
    SendMessage(hwnd, message, wParam, lParam);
}

// Draws what is damaged, waits until the server has processed every request so far, then handles
// the events those requests caused. Passing False to XSync() keeps the queued events instead of
// discarding them.
void Connection::Sync() {
  PresentAll();
  XSync(display, False);
  DrainEvents();
  ExpireDrop(*this);
}

namespace {

// X button numbers: 1 left, 2 middle, 3 right, 4/5 wheel.
int ButtonIndex(unsigned int button) {
  // The result counts left, right, middle as 0, 1, 2, so X's buttons 2 and 3 trade places.
  // Handle() takes the wheel before it calls this and drops buttons that give -1, such as extra
  // side buttons.
  switch (button) {
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      return -1;
  }
}

std::string Utf8Of(char32_t c) {
  std::string out;
  AppendUtf8(&out, c);
  return out;
}

}  // namespace

// Events that need no host come first: keyboard mapping, selection answers, and whatever arrives
// on the root window. The rest need a registered host, and events still queued for a window
// already removed are dropped.
void Connection::Handle(XEvent& event) {
  if (event.type == MappingNotify) {
    // Xlib caches the key tables; without the refresh, lookups would go on using the previous
    // layout.
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  if (event.type == SelectionNotify) {
    // Selection answers on this connection belong to drag and drop, since the clipboard has its
    // own connection.
    HandleDropSelection(*this, event.xselection);
    return;
  }
  if (event.xany.window == root) {
    if (event.type == PropertyNotify && event.xproperty.atom == atoms._NET_WORKAREA) {
      NotifyTopLevels(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    } else if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
      // Must precede DisplayWidth() and DisplayHeight(), which return the old size until Xlib is
      // told of the change.
      XRRUpdateConfiguration(&event);
      // The size in the program's pixels, as the monitors report it.
      const int s = TheControl().scale;
      // A display of 3840x2160 at scale 2 is reported as 1920x1080.
      NotifyTopLevels(
          WM_DISPLAYCHANGE, static_cast<WPARAM>(depth),
          MAKELPARAM(DisplayWidth(display, screen) / s, DisplayHeight(display, screen) / s));
    }
    return;
  }
  X11Host* host = HostOf(event.xany.window);
  if (!host) return;
  InputEvent input;
  input.time = window_core::TickCount();
  switch (event.type) {
    case Expose: {
      // Stores are retained: exposure is answered from them.
      const int s = host->scale;
      // Both edges are converted and then subtracted, instead of converting the width and height,
      // so rounding the left or top edge does not shift the opposite one.
      int left = ToProgram(event.xexpose.x, s), top = ToProgram(event.xexpose.y, s);
      cairo_rectangle_int_t area{left, top,
                                 SizeToProgram(event.xexpose.x + event.xexpose.width, s) - left,
                                 SizeToProgram(event.xexpose.y + event.xexpose.height, s) - top};
      cairo_region_t* region = cairo_region_create_rectangle(&area);
      host->AddDamage(region);
      cairo_region_destroy(region);
      return;
    }
    case MotionNotify:
      input.kind = InputEvent::kMove;
      input.pt = POINT{ToProgram(event.xmotion.x_root, host->scale),
                       ToProgram(event.xmotion.y_root, host->scale)};
      window_core::QueueInput(input, true);
      return;
    case EnterNotify:
    case LeaveNotify:
      // Crossings with other modes come from a grab starting or ending, not from the pointer
      // moving, and would produce false moves.
      if (event.xcrossing.mode != NotifyNormal) return;
      input.kind = InputEvent::kMove;
      input.pt = POINT{ToProgram(event.xcrossing.x_root, host->scale),
                       ToProgram(event.xcrossing.y_root, host->scale)};
      window_core::QueueInput(input, true);
      return;
    case ButtonPress:
    case ButtonRelease: {
      input.pt = POINT{ToProgram(event.xbutton.x_root, host->scale),
                       ToProgram(event.xbutton.y_root, host->scale)};
      unsigned int button = event.xbutton.button;
      if (button == 4 || button == 5) {
        // One wheel notch arrives as a press and a release; only the press counts, or each notch
        // would scroll twice.
        if (event.type == ButtonRelease) return;
        input.kind = InputEvent::kWheel;
        input.wheel = button == 4 ? 120 : -120;
      } else {
        int index = ButtonIndex(button);
        if (index < 0) return;
        input.kind = event.type == ButtonPress ? InputEvent::kButtonDown : InputEvent::kButtonUp;
        input.button = index;
        // The key state changes as the event is read, before the queued input is processed.
        window_core::SetAsyncKey(window_core::ButtonVk(index), event.type == ButtonPress);
      }
      window_core::QueueInput(input, true);
      return;
    }
    case KeyPress:
    case KeyRelease: {
      // Level 0 is the keysym without Shift, so "a" and "A" lead to the same virtual key.
      KeySym level0 = XLookupKeysym(&event.xkey, 0);
      input.vk = VirtualKeyOfKey(level0, event.xkey.keycode);
      input.scan = event.xkey.keycode;
      input.kind = event.type == KeyPress ? InputEvent::kKeyDown : InputEvent::kKeyUp;
      input.pt = POINT{ToProgram(event.xkey.x_root, host->scale),
                       ToProgram(event.xkey.y_root, host->scale)};
      // With Control or Mod1, usually Alt, held, the key is still queued but carries no text, so
      // shortcuts do not type characters.
      bool plain = !(event.xkey.state & (ControlMask | Mod1Mask));
      // Only presses go to the input context: Xutf8LookupString() is not defined for releases.
      if (event.type == KeyPress && host->ic()) {
        char buffer[256];
        KeySym keysym = NoSymbol;
        Status status = 0;
        int length =
            Xutf8LookupString(host->ic(), &event.xkey, buffer, sizeof buffer, &keysym, &status);
        // The status decides whether the buffer is valid. On XBufferOverflow the length is the
        // size needed, not what was stored, so it must not be used for the copy.
        if (plain && (status == XLookupChars || status == XLookupBoth) && length > 0) {
          input.text.assign(buffer, static_cast<size_t>(length));
        }
        // XLookupKeySym means a keysym without text, so the character is derived from the keysym,
        // if it has one.
        if (plain && status == XLookupKeySym) {
          if (char32_t c = CharacterOfKeysym(keysym)) input.text = Utf8Of(c);
        }
      } else if (event.type == KeyPress) {
        char buffer[32];
        KeySym keysym = NoSymbol;
        // Without an input context only the keysym is used; the buffer would hold Latin-1, not the
        // UTF-8 that input.text carries.
        XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        char32_t c = CharacterOfKeysym(keysym);
        if (c && plain) input.text = Utf8Of(c);
      }
      if (input.vk) window_core::SetAsyncKey(input.vk, event.type == KeyPress);
      window_core::QueueInput(input, false);
      return;
    }
    case FocusIn:
      if (event.xfocus.mode != NotifyNormal && event.xfocus.mode != NotifyWhileGrabbed) return;
      // Recorded before the checks below, so the host knows its real X focus even when the
      // foreground window stays as it is.
      host->set_focused(true);
      // Only a window manager gives focus on its own; what answers a focus
      // request of ours, or came before it, changes nothing.
      if (event.xfocus.serial < focus_serial || !WindowManagerRunning()) return;
      // An override-redirect window in front, such as a popup, keeps its place when the window
      // manager focuses another of our windows.
      if (!host->override_redirect() && GetForegroundWindow() != host->hwnd() &&
          !OverrideRedirectInFront()) {
        SetForegroundWindow(host->hwnd());
      }
      return;
    case FocusOut: {
      // The focus moved to a child of this window, so it has not left it.
      if (event.xfocus.detail == NotifyInferior) return;
      host->set_focused(false);
      if (event.xfocus.mode != NotifyNormal || event.xfocus.serial < focus_serial) return;
      Window focus = None;
      int revert;
      // Asks for the focus as it is now, which may already differ from when the event was sent.
      XGetInputFocus(display, &focus, &revert);
      // The focus went to another program's window (not back to the root
      // after one of ours hid): that program is in front now.
      bool other = focus != None && focus != PointerRoot && focus != root && !HostOf(focus) &&
                   !NativeWindowOwned(focus);
      if (other && GetForegroundWindow() == host->hwnd()) {
        input.kind = InputEvent::kOtherApplication;
        window_core::QueueInput(input, false);
      }
      return;
    }
    case ConfigureNotify: {
      const auto& c = event.xconfigure;
      const int s = host->scale;
      if (host->foreign()) {
        // A foreign window's new size is taken over, while its position, stacking and activation
        // are left alone.
        SetWindowPos(host->hwnd(), nullptr, 0, 0, SizeToProgram(c.width, s),
                     SizeToProgram(c.height, s), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
      }
      // Only a window manager moves our windows; what it reports after our
      // last request is a correction that becomes a move.
      if (!c.send_event || c.serial < host->configure_serial()) return;
      // Only events sent by a client get here. By convention these carry root coordinates, while a
      // server event for a window inside a frame is relative to that frame. The position is stored
      // in device pixels, before conversion.
      host->SetShownPosition(c.x, c.y);
      const int x = ToProgram(c.x, s), y = ToProgram(c.y, s);
      if (host->IsStalePosition(x, y)) return;
      RECT rect;
      GetWindowRect(host->hwnd(), &rect);
      // A position that already matches ends here, so a report does not set off another move
      // request, which could bring another report.
      if (rect.left != x || rect.top != y) {
        SetWindowPos(host->hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return;
    }
    case ClientMessage:
      HandleClientMessage(host, event.xclient);
      return;
    case PropertyNotify:
      if (event.xproperty.atom == atoms.WM_STATE || event.xproperty.atom == atoms._NET_WM_STATE) {
        host->WmStateChanged();
      }
      return;
    default:
      return;
  }
}

// HostOf() knows only this connection's windows, so the answer is false when the front window
// belongs to another thread, as it is when there is none.
bool Connection::OverrideRedirectInFront() {
  HWND front = GetForegroundWindow();
  X11Host* front_host = front ? HostOf(NativeWindow(front)) : nullptr;
  return front_host && front_host->override_redirect();
}

void Connection::HandleClientMessage(X11Host* host, const XClientMessageEvent& event) {
  if (event.message_type == atoms.WM_PROTOCOLS && event.format == 32 &&
      static_cast<Atom>(event.data.l[0]) == atoms.WM_DELETE_WINDOW) {
    // Posted rather than sent, so closing runs from the message loop and not in the middle of
    // draining events, where the host is still in use.
    PostMessage(host->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  // Everything else is offered to the drop code, including WM_PROTOCOLS messages other than the
  // close request.
  HandleDropMessage(*this, host, event);
}

}  // namespace platform::x11
