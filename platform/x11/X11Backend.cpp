#include "platform/x11/X11Backend.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/text/Utf8.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"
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
  SetLastError(error->error_code == BadWindow ? ERROR_INVALID_WINDOW_HANDLE
                                              : ERROR_INVALID_PARAMETER);
  return 0;
}

[[noreturn]] int OnIoError(Display* display) {
  // Xlib cannot go on after this; spinning on a dead socket helps no one.
  fprintf(stderr, "x11: lost the connection to the X display %s; ending\n",
          display ? DisplayString(display) : "");
  _exit(1);
}

}  // namespace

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
  event.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i)
    event.xclient.data.l[i] = data[i];
  XSendEvent(display, to, False, mask, &event);
  XFlush(display);
}

void AnswerSelectionRequest(Display* display,
                            const XSelectionRequestEvent& request,
                            Atom property) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.time = request.time;
  reply.xselection.property = property;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

Window MakeHelperWindow(Display* display, Window root, unsigned int window_class) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  return XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, window_class,
                       CopyFromParent, CWOverrideRedirect, &attributes);
}

Display* OpenDisplayOrDie() {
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

void Atoms::Intern(Display* display, int screen) {
  std::vector<const char*> names = {
#define QV_ATOM_NAME(name) #name,
      QV_X11_ATOMS(QV_ATOM_NAME)
#undef QV_ATOM_NAME
  };
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
  names.push_back("text/plain;charset=utf-8");
  names.push_back("text/uri-list");
  names.push_back("x-special/gnome-copied-files");
  names.push_back(cm.c_str());
  std::vector<Atom> atoms(names.size());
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

bool IsOverrideRedirect(DWORD style, DWORD ex_style, HWND owner, std::string_view class_name) {
  if (class_name == "#32768" || class_name == "tooltips_class32") return true;
  if (ex_style & WS_EX_APPWINDOW) return false;
  if (!(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION) return false;
  if (style & (WS_SYSMENU | WS_THICKFRAME)) return false;
  return owner != nullptr || (ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
}

namespace {

// The backend-wide connection: monitors, pointer, XTest, restacking and
// window-manager checks. Its calls are short and under its mutex.
struct Control {
  std::mutex mu;
  Display* display = nullptr;
  Atoms atoms;
  int screen = 0;
  Window root = None;
  bool xtest = false;
  std::vector<Window> stacked;  // the order last applied without a WM
};

Control& TheControl() {
  static auto* control = [] {
    auto* c = new Control;
    c->display = OpenDisplayOrDie();
    c->screen = DefaultScreen(c->display);
    c->root = RootWindow(c->display, c->screen);
    c->atoms.Intern(c->display, c->screen);
    int event, error, major, minor;
    c->xtest = XTestQueryExtension(c->display, &event, &error, &major, &minor);
    return c;
  }();
  return *control;
}

bool WindowManagerRunningLocked(Control& c) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  bool running = false;
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_SUPPORTING_WM_CHECK, 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32) {
    running = *reinterpret_cast<unsigned long*>(data) != None;
  }
  if (data) XFree(data);
  return running;
}

thread_local std::shared_ptr<Connection> t_connection;

struct ConnectionHolder {
  ~ConnectionHolder() {
    if (t_connection) RemoveWaitSource(t_connection.get());
    t_connection.reset();
  }
};
thread_local ConnectionHolder t_holder;

Connection& ThreadConnection() {
  if (!t_connection) {
    t_connection = std::make_shared<Connection>();
    (void)&t_holder;
    AddWaitSource(t_connection.get());
  }
  return *t_connection;
}

std::mutex g_adopt_mu;
std::map<HWND, Window> g_adopted;  // windows about to be shown in a foreign window

}  // namespace

bool WindowManagerRunning() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  return WindowManagerRunningLocked(c);
}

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
    randr_event_base_ = -1;
  }
}

Connection::~Connection() {
  EndDropState(drop);
  if (im) XCloseIM(im);
  for (auto& [handle, cursor] : cursors_)
    XFreeCursor(display, cursor);
  XCloseDisplay(display);
}

void Connection::AddHost(X11Host* host) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  hosts_[host->native()] = host;
}

void Connection::RemoveHost(X11Host* host) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  auto it = hosts_.find(host->native());
  if (it != hosts_.end() && it->second == host) hosts_.erase(it);
}

X11Host* Connection::HostOf(Window window) {
  std::lock_guard<std::mutex> lock(hosts_mu_);
  auto it = hosts_.find(window);
  return it == hosts_.end() ? nullptr : it->second;
}

void Connection::Prepare(std::vector<pollfd>* fds, int* timeout_ms) {
  PresentAll();
  XFlush(display);
  int drop_ms = ExpireDrop(*this);
  if (drop_ms >= 0 && (*timeout_ms < 0 || drop_ms < *timeout_ms)) *timeout_ms = drop_ms;
  if (XEventsQueued(display, QueuedAlready) > 0) *timeout_ms = 0;
  fds->push_back(pollfd{ConnectionNumber(display), POLLIN, 0});
}

void Connection::Dispatch(std::span<const pollfd>) {
  DrainEvents();
}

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

namespace {

// The Xcursor theme name of an IDC_ cursor, and the core font's shape when
// no theme has it.
struct CursorName {
  uintptr_t id;
  const char* theme;
  unsigned int shape;
};
constexpr CursorName kCursors[] = {
    {32512, "left_ptr", 68},
    {32513, "xterm", 152},
    {32514, "watch", 150},
    {32515, "crosshair", 34},
    {32642, "bottom_right_corner", 14},
    {32643, "bottom_left_corner", 12},
    {32644, "sb_h_double_arrow", 108},
    {32645, "sb_v_double_arrow", 116},
    {32646, "fleur", 52},
    {32648, "crossed_circle", 0},
    {32649, "hand2", 60},
    {32650, "left_ptr_watch", 150},
    {32651, "question_arrow", 92},
};

// One of our own cursors: its premultiplied ARGB pixels are what Xcursor
// takes, the hotspot kept inside the image.
Cursor ResourceCursor(Display* display, cairo_surface_t* image, HCURSOR cursor) {
  cairo_surface_flush(image);
  int width = cairo_image_surface_get_width(image);
  int height = cairo_image_surface_get_height(image);
  if (width <= 0 || height <= 0 || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) {
    return None;
  }
  POINT hotspot{};
  ICONINFO info{};
  if (GetIconInfo(cursor, &info)) {
    hotspot = POINT{static_cast<LONG>(info.xHotspot), static_cast<LONG>(info.yHotspot)};
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
  }
  XcursorImage* pixels = XcursorImageCreate(width, height);
  if (!pixels) return None;
  pixels->xhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.x, 0, width - 1));
  pixels->yhot = static_cast<XcursorDim>(std::clamp<LONG>(hotspot.y, 0, height - 1));
  const unsigned char* data = cairo_image_surface_get_data(image);
  int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels->pixels + static_cast<size_t>(y) * width,
                data + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * 4);
  }
  Cursor made = XcursorImageLoadCursor(display, pixels);
  XcursorImageDestroy(pixels);
  return made;
}

}  // namespace

void Connection::SetCursor(HCURSOR cursor) {
  cursor_ = cursor;
  Cursor shown = None;
  if (cursor) {
    auto found = cursors_.find(cursor);
    if (found != cursors_.end()) {
      shown = found->second;
    } else if (cairo_surface_t* image = gdi::IconSurface(cursor)) {
      shown = ResourceCursor(display, image, cursor);
      cursors_[cursor] = shown;
    } else {
      // System cursors by their theme names.
      uintptr_t id = reinterpret_cast<uintptr_t>(cursor) - 0x7F000000;
      const CursorName* name = &kCursors[0];
      for (const auto& c : kCursors) {
        if (c.id == id) name = &c;
      }
      shown = XcursorLibraryLoadCursor(display, name->theme);
      if (shown == None) shown = XCreateFontCursor(display, name->shape);
      cursors_[cursor] = shown;
    }
  }
  std::lock_guard<std::mutex> lock(hosts_mu_);
  for (auto& [window, host] : hosts_) {
    if (host->foreign()) continue;
    if (shown == None) {
      XUndefineCursor(display, window);
    } else {
      XDefineCursor(display, window, shown);
    }
  }
  XFlush(display);
}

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

void Connection::Sync() {
  PresentAll();
  XSync(display, False);
  DrainEvents();
  ExpireDrop(*this);
}

namespace {

void SetAsyncKey(UINT vk, bool down) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  auto& key = window_core::Windows().async_keys[vk & 0xFF];
  key = down ? (key | 0x80) : (key & ~0x80);
}

UINT ButtonVk(int button) {
  static constexpr UINT kVks[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  return kVks[button];
}

// X button numbers: 1 left, 2 middle, 3 right, 4/5 wheel.
int ButtonIndex(unsigned int button) {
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

void Connection::Handle(XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  if (event.type == SelectionNotify) {
    HandleDropSelection(*this, event.xselection);
    return;
  }
  if (event.xany.window == root) {
    if (event.type == PropertyNotify && event.xproperty.atom == atoms._NET_WORKAREA) {
      NotifyTopLevels(WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    } else if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
      XRRUpdateConfiguration(&event);
      NotifyTopLevels(WM_DISPLAYCHANGE, static_cast<WPARAM>(depth),
                      MAKELPARAM(DisplayWidth(display, screen), DisplayHeight(display, screen)));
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
      cairo_rectangle_int_t area{event.xexpose.x, event.xexpose.y, event.xexpose.width,
                                 event.xexpose.height};
      cairo_region_t* region = cairo_region_create_rectangle(&area);
      host->AddDamage(region);
      cairo_region_destroy(region);
      return;
    }
    case MotionNotify:
      input.kind = InputEvent::kMove;
      input.pt = POINT{event.xmotion.x_root, event.xmotion.y_root};
      window_core::QueueInput(input, true);
      return;
    case EnterNotify:
    case LeaveNotify:
      if (event.xcrossing.mode != NotifyNormal) return;
      input.kind = InputEvent::kMove;
      input.pt = POINT{event.xcrossing.x_root, event.xcrossing.y_root};
      window_core::QueueInput(input, true);
      return;
    case ButtonPress:
    case ButtonRelease: {
      input.pt = POINT{event.xbutton.x_root, event.xbutton.y_root};
      unsigned int button = event.xbutton.button;
      if (button == 4 || button == 5) {
        if (event.type == ButtonRelease) return;
        input.kind = InputEvent::kWheel;
        input.wheel = button == 4 ? 120 : -120;
      } else {
        int index = ButtonIndex(button);
        if (index < 0) return;
        input.kind = event.type == ButtonPress ? InputEvent::kButtonDown : InputEvent::kButtonUp;
        input.button = index;
        SetAsyncKey(ButtonVk(index), event.type == ButtonPress);
      }
      window_core::QueueInput(input, true);
      return;
    }
    case KeyPress:
    case KeyRelease: {
      KeySym level0 = XLookupKeysym(&event.xkey, 0);
      input.vk = VirtualKeyOfKey(level0, event.xkey.keycode);
      input.scan = event.xkey.keycode;
      input.kind = event.type == KeyPress ? InputEvent::kKeyDown : InputEvent::kKeyUp;
      input.pt = POINT{event.xkey.x_root, event.xkey.y_root};
      bool plain = !(event.xkey.state & (ControlMask | Mod1Mask));
      if (event.type == KeyPress && host->ic()) {
        char buffer[256];
        KeySym keysym = NoSymbol;
        Status status = 0;
        int length =
            Xutf8LookupString(host->ic(), &event.xkey, buffer, sizeof buffer, &keysym, &status);
        if (plain && (status == XLookupChars || status == XLookupBoth) && length > 0) {
          input.text.assign(buffer, static_cast<size_t>(length));
        }
        if (plain && status == XLookupKeySym) {
          if (char32_t c = CharacterOfKeysym(keysym)) input.text = Utf8Of(c);
        }
      } else if (event.type == KeyPress) {
        char buffer[32];
        KeySym keysym = NoSymbol;
        XLookupString(&event.xkey, buffer, sizeof buffer, &keysym, nullptr);
        char32_t c = CharacterOfKeysym(keysym);
        if (c && plain) input.text = Utf8Of(c);
      }
      if (input.vk) SetAsyncKey(input.vk, event.type == KeyPress);
      window_core::QueueInput(input, false);
      return;
    }
    case FocusIn:
      if (event.xfocus.mode != NotifyNormal && event.xfocus.mode != NotifyWhileGrabbed) return;
      host->set_focused(true);
      // Only a window manager gives focus on its own; what answers a focus
      // request of ours, or came before it, changes nothing.
      if (event.xfocus.serial < focus_serial || !WindowManagerRunning()) return;
      if (!host->override_redirect() && GetForegroundWindow() != host->hwnd()) {
        SetForegroundWindow(host->hwnd());
      }
      return;
    case FocusOut: {
      if (event.xfocus.detail == NotifyInferior) return;
      host->set_focused(false);
      if (event.xfocus.mode != NotifyNormal || event.xfocus.serial < focus_serial) return;
      Window focus = None;
      int revert;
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
      if (host->foreign()) {
        SetWindowPos(host->hwnd(), nullptr, 0, 0, c.width, c.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
      }
      // Only a window manager moves our windows; what it reports after our
      // last request is a correction that becomes a move.
      if (!c.send_event || c.serial < host->configure_serial()) return;
      if (host->IsStalePosition(c.x, c.y)) return;
      RECT rect;
      GetWindowRect(host->hwnd(), &rect);
      if (rect.left != c.x || rect.top != c.y) {
        SetWindowPos(host->hwnd(), nullptr, c.x, c.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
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

bool X11Host::IsStalePosition(int x, int y) {
  auto answered = std::find_if(requested_positions_.begin(), requested_positions_.end(),
                               [&](const POINT& p) { return p.x == x && p.y == y; });
  if (answered == requested_positions_.end()) return false;
  bool later_pending = std::next(answered) != requested_positions_.end();
  requested_positions_.erase(requested_positions_.begin(), std::next(answered));
  return later_pending;
}

void Connection::HandleClientMessage(X11Host* host, const XClientMessageEvent& event) {
  if (event.message_type == atoms.WM_PROTOCOLS && event.format == 32 &&
      static_cast<Atom>(event.data.l[0]) == atoms.WM_DELETE_WINDOW) {
    PostMessage(host->hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  HandleDropMessage(*this, host, event);
}

X11Host::X11Host(std::shared_ptr<Connection> connection, HWND hwnd, int w, int h, Window foreign)
    : connection_(std::move(connection)), hwnd_(hwnd) {
  Display* display = connection_->display;
  if (foreign != None) {
    window_ = foreign;
    foreign_ = true;
    XSelectInput(display, window_, StructureNotifyMask | ExposureMask);
  } else {
    RECT rect;
    DWORD style, ex_style;
    HWND owner;
    char class_name[256] = "";
    {
      // The caller holds the window table's lock.
      auto window = window_core::FindLocked(hwnd);
      rect = window ? window->rect : RECT{0, 0, w, h};
      style = window ? window->style : 0;
      ex_style = window ? window->ex_style : 0;
      owner = window ? window->owner : nullptr;
      if (window) snprintf(class_name, sizeof class_name, "%s", window->window_class->name.c_str());
    }
    override_redirect_ = IsOverrideRedirect(style, ex_style, owner, class_name);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect_;
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    window_ =
        XCreateWindow(display, connection_->root, rect.left, rect.top, w, h, 0, connection_->depth,
                      InputOutput, connection_->visual,
                      CWOverrideRedirect | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    rect_ = RECT{rect.left, rect.top, rect.left + w, rect.top + h};
    XSetWMProtocols(display, window_, &connection_->atoms.WM_DELETE_WINDOW, 1);
    long pid = getpid();
    XChangeProperty(display, window_, connection_->atoms._NET_WM_PID, XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XClassHint hint{const_cast<char*>("quorvale"), const_cast<char*>("Quorvale")};
    XSetClassHint(display, window_, &hint);
    MakeDropAware(*connection_, window_);
    if (connection_->im) {
      ic_ = XCreateIC(connection_->im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                      XNClientWindow, window_, XNFocusWindow, window_, nullptr);
      long im_events = 0;
      if (ic_ && !XGetICValues(ic_, XNFilterEvents, &im_events, nullptr) && im_events) {
        XSelectInput(display, window_, attributes.event_mask | im_events);
      }
    }
  }
  gc_ = XCreateGC(display, window_, 0, nullptr);
  MakeStore(w, h);
  connection_->AddHost(this);
  // Other connections restack this window: it must exist for them.
  XSync(display, False);
}

X11Host::~X11Host() {
  connection_->RemoveHost(this);
  Display* display = connection_->display;
  if (ic_) XDestroyIC(ic_);
  FreeStore();
  if (gc_) XFreeGC(display, gc_);
  if (foreign_) {
    XSelectInput(display, window_, NoEventMask);
  } else {
    XDestroyWindow(display, window_);
  }
  XFlush(display);
  if (shape_) cairo_region_destroy(shape_);
}

void X11Host::MakeStore(int w, int h) {
  width = w;
  height = h;
  Display* display = connection_->display;
  if (connection_->shm) {
    image_ = XShmCreateImage(display, connection_->visual, connection_->depth, ZPixmap, nullptr,
                             &shm_info_, w, h);
    if (image_ && image_->bits_per_pixel == 32 &&
        image_->bytes_per_line == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w)) {
      shm_info_.shmid =
          shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
      if (shm_info_.shmid >= 0) {
        shm_info_.shmaddr = image_->data = static_cast<char*>(shmat(shm_info_.shmid, nullptr, 0));
        shm_info_.readOnly = True;
        if (shm_info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm_info_)) {
          XSync(display, False);
          // Marked for removal now: it goes away with its last user, even
          // if this process dies.
          shmctl(shm_info_.shmid, IPC_RMID, nullptr);
          shm_attached_ = true;
          store = cairo_image_surface_create_for_data(
              reinterpret_cast<unsigned char*>(image_->data), CAIRO_FORMAT_ARGB32, w, h,
              image_->bytes_per_line);
          return;
        }
        shmctl(shm_info_.shmid, IPC_RMID, nullptr);
      }
    }
    if (image_) {
      if (shm_info_.shmaddr && shm_info_.shmaddr != reinterpret_cast<char*>(-1))
        shmdt(shm_info_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    shm_info_ = {};
  }
  store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  image_ = XCreateImage(display, connection_->visual, connection_->depth, ZPixmap, 0,
                        reinterpret_cast<char*>(cairo_image_surface_get_data(store)), w, h, 32,
                        cairo_image_surface_get_stride(store));
}

void X11Host::FreeStore() {
  if (store) cairo_surface_destroy(store);
  store = nullptr;
  if (shm_attached_) {
    XShmDetach(connection_->display, &shm_info_);
    XSync(connection_->display, False);
    shmdt(shm_info_.shmaddr);
    shm_attached_ = false;
  }
  if (image_) {
    image_->data = nullptr;  // the store's or the segment's, freed above
    XDestroyImage(image_);
    image_ = nullptr;
  }
  shm_info_ = {};
}

void X11Host::Resize(int w, int h) {
  // The store lives in the segment that goes: its pixels wait aside.
  cairo_surface_t* old = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  CopyPixels(store, old);
  FreeStore();
  MakeStore(w, h);
  CopyPixels(old, store);
  cairo_surface_destroy(old);
}

void X11Host::SetNetState(Atom state, bool on) {
  Display* display = connection_->display;
  const auto& atoms = connection_->atoms;
  if (!mapped_) {
    // Before mapping the window manager reads the property.
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<Atom> states;
    if (XGetWindowProperty(display, window_, atoms._NET_WM_STATE, 0, 32, False, XA_ATOM, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      auto* list = reinterpret_cast<Atom*>(data);
      states.assign(list, list + count);
    }
    if (data) XFree(data);
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (on) states.push_back(state);
    XChangeProperty(display, window_, atoms._NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    return;
  }
  SendClientMessage(display, connection_->root, window_,
                    SubstructureRedirectMask | SubstructureNotifyMask, atoms._NET_WM_STATE,
                    {on ? 1 : 0, static_cast<long>(state), 0, 1, 0});
}

void X11Host::SetHints(const HostState& state) {
  Display* display = connection_->display;
  const auto& atoms = connection_->atoms;
  // Decorations only for windows with a caption; skinned windows draw their own.
  struct {
    unsigned long flags, functions, decorations;
    long input_mode;
    unsigned long status;
  } motif{2, 0, (state.style & WS_CAPTION) == WS_CAPTION ? 1ul : 0ul, 0, 0};
  XChangeProperty(display, window_, atoms._MOTIF_WM_HINTS, atoms._MOTIF_WM_HINTS, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&motif), 5);
  XSizeHints* size = XAllocSizeHints();
  size->flags = USPosition | USSize;
  size->x = state.rect.left;
  size->y = state.rect.top;
  size->width = state.rect.right - state.rect.left;
  size->height = state.rect.bottom - state.rect.top;
  XSetWMNormalHints(display, window_, size);
  XFree(size);
  XWMHints* wm = XAllocWMHints();
  wm->flags = InputHint;
  wm->input = !(state.ex_style & WS_EX_NOACTIVATE);
  XSetWMHints(display, window_, wm);
  XFree(wm);
  if (state.owner) {
    // Under the window table's lock, held by the caller.
    auto top = window_core::FindLocked(window_core::TopLevelOfLocked(state.owner));
    if (top && top->host) XSetTransientForHint(display, window_, top->host->native());
  }
  Atom type = atoms._NET_WM_WINDOW_TYPE_NORMAL;
  if (state.class_name == "#32768") {
    type = atoms._NET_WM_WINDOW_TYPE_POPUP_MENU;
  } else if (state.class_name == "tooltips_class32") {
    type = atoms._NET_WM_WINDOW_TYPE_TOOLTIP;
  } else if (state.ex_style & WS_EX_TOOLWINDOW) {
    type = atoms._NET_WM_WINDOW_TYPE_UTILITY;
  }
  XChangeProperty(display, window_, atoms._NET_WM_WINDOW_TYPE, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  bool skip = (state.ex_style & WS_EX_TOOLWINDOW) && !(state.ex_style & WS_EX_APPWINDOW);
  SetNetState(atoms._NET_WM_STATE_SKIP_TASKBAR, skip);
}

std::vector<unsigned long> NetWmIcon(std::initializer_list<cairo_surface_t*> images) {
  std::vector<unsigned long> out;
  for (cairo_surface_t* image : images) {
    if (!image || cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32) continue;
    cairo_surface_flush(image);
    int width = cairo_image_surface_get_width(image);
    int height = cairo_image_surface_get_height(image);
    if (width <= 0 || height <= 0) continue;
    out.push_back(static_cast<unsigned long>(width));
    out.push_back(static_cast<unsigned long>(height));
    const unsigned char* data = cairo_image_surface_get_data(image);
    int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        // Window managers take straight alpha.
        uint32_t pixel = row[x];
        uint32_t a = pixel >> 24;
        if (a != 0 && a != 255) {
          auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
          pixel = (a << 24) | (channel((pixel >> 16) & 0xFF) << 16) |
                  (channel((pixel >> 8) & 0xFF) << 8) | channel(pixel & 0xFF);
        }
        out.push_back(pixel);
      }
    }
  }
  return out;
}

void X11Host::SetIcons(HICON big, HICON small) {
  icon_big_ = big;
  icon_small_ = small;
  Display* display = connection_->display;
  cairo_surface_t* big_image = big ? gdi::IconSurface(big) : nullptr;
  cairo_surface_t* small_image = small ? gdi::IconSurface(small) : nullptr;
  if (small_image == big_image) small_image = nullptr;
  std::vector<unsigned long> icon = NetWmIcon({small_image, big_image});
  if (icon.empty()) {
    XDeleteProperty(display, window_, connection_->atoms._NET_WM_ICON);
  } else {
    XChangeProperty(display, window_, connection_->atoms._NET_WM_ICON, XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
  }
}

void X11Host::Update(const HostState& state) {
  if (foreign_) return;
  Display* display = connection_->display;
  const auto& atoms = connection_->atoms;
  bool visible = state.style & WS_VISIBLE;
  if (!mapped_) SetHints(state);
  if (state.icon_big != icon_big_ || state.icon_small != icon_small_) {
    SetIcons(state.icon_big, state.icon_small);
  }
  if (state.title != title_ || !mapped_) {
    title_ = state.title;
    XChangeProperty(display, window_, atoms._NET_WM_NAME, atoms.UTF8_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title_.data()),
                    static_cast<int>(title_.size()));
    XStoreName(display, window_, title_.c_str());
  }
  // Under a window manager a minimized window is iconified where it is;
  // without one it goes off the screen with its rect.
  bool iconify = (state.style & WS_MINIMIZE) && (iconified_ || WindowManagerRunning());
  if (iconify && !iconified_ && mapped_ && visible) {
    XIconifyWindow(display, window_, connection_->screen);
    iconified_ = true;
  } else if (!iconify && iconified_ && mapped_ && visible) {
    XMapWindow(display, window_);  // back from the icon
    iconified_ = false;
  }
  if (!iconify && std::memcmp(&state.rect, &rect_, sizeof rect_) != 0) {
    rect_ = state.rect;
    configure_serial_ = NextRequest(display);
    // Without a window manager nothing answers, so only the latest few count.
    requested_positions_.push_back(POINT{rect_.left, rect_.top});
    if (requested_positions_.size() > 32) requested_positions_.pop_front();
    XMoveResizeWindow(display, window_, rect_.left, rect_.top,
                      std::max(1, static_cast<int>(rect_.right - rect_.left)),
                      std::max(1, static_cast<int>(rect_.bottom - rect_.top)));
  }
  bool shape_changed = (shape_ == nullptr) != (state.shape == nullptr) ||
                       (shape_ && !cairo_region_equal(shape_, state.shape));
  if (shape_changed) {
    if (shape_) cairo_region_destroy(shape_);
    shape_ = state.shape ? cairo_region_copy(state.shape) : nullptr;
    if (shape_) {
      int count = cairo_region_num_rectangles(shape_);
      std::vector<XRectangle> rects(count);
      for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(shape_, i, &r);
        rects[i] =
            XRectangle{static_cast<short>(r.x), static_cast<short>(r.y),
                       static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)};
      }
      // cairo keeps regions as y-x banded rectangles, as XShape wants them.
      XShapeCombineRectangles(display, window_, ShapeBounding, 0, 0, rects.data(), count, ShapeSet,
                              YXBanded);
      XShapeCombineRectangles(display, window_, ShapeInput, 0, 0, rects.data(), count, ShapeSet,
                              YXBanded);
    } else {
      XShapeCombineMask(display, window_, ShapeBounding, 0, 0, None, ShapeSet);
      XShapeCombineMask(display, window_, ShapeInput, 0, 0, None, ShapeSet);
    }
  }
  if (state.alpha != alpha_) {
    alpha_ = state.alpha;
    if (alpha_ == 255) {
      XDeleteProperty(display, window_, atoms._NET_WM_WINDOW_OPACITY);
    } else {
      unsigned long opacity = static_cast<unsigned long>(alpha_) * 0xFFFFFFFFul / 255;
      XChangeProperty(display, window_, atoms._NET_WM_WINDOW_OPACITY, XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
    }
  }
  bool topmost = state.ex_style & WS_EX_TOPMOST;
  if (topmost != topmost_ || (!mapped_ && topmost)) {
    topmost_ = topmost;
    SetNetState(atoms._NET_WM_STATE_ABOVE, topmost);
  }
  if (visible && !mapped_) {
    XMapWindow(display, window_);
    mapped_ = true;
    cairo_rectangle_int_t all{0, 0, width, height};
    cairo_region_t* region = cairo_region_create_rectangle(&all);
    AddDamage(region);
    cairo_region_destroy(region);
  } else if (!visible && mapped_) {
    if (iconified_) {
      // An iconic window is already unmapped: the manager must hear that it
      // goes.
      XWithdrawWindow(display, window_, connection_->screen);
      iconified_ = false;
    } else {
      XUnmapWindow(display, window_);
    }
    mapped_ = false;
  }
  XFlush(display);
}

void X11Host::Present() {
  if (!HasDamage() || (!mapped_ && !foreign_)) {
    ClearDamage();
    return;
  }
  cairo_surface_flush(store);
  Display* display = connection_->display;
  int count = cairo_region_num_rectangles(damage_);
  std::vector<cairo_rectangle_int_t> rects;
  if (count > 16) {
    cairo_rectangle_int_t box;
    cairo_region_get_extents(damage_, &box);
    rects.push_back(box);
  } else {
    for (int i = 0; i < count; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(damage_, i, &r);
      rects.push_back(r);
    }
  }
  for (const auto& r : rects) {
    if (shm_attached_) {
      XShmPutImage(display, window_, gc_, image_, r.x, r.y, r.x, r.y, r.width, r.height, False);
    } else {
      XPutImage(display, window_, gc_, image_, r.x, r.y, r.x, r.y, r.width, r.height);
    }
  }
  ClearDamage();
  // The server reads the segment while it handles the put; once the round
  // trip is back, drawing into the store cannot tear what is shown.
  if (shm_attached_) {
    XSync(display, False);
  } else {
    XFlush(display);
  }
}

bool X11Host::IconicOnDisplay() {
  Display* display = connection_->display;
  const auto& atoms = connection_->atoms;
  bool iconic = false;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window_, atoms.WM_STATE, 0, 2, False, atoms.WM_STATE, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32 && count >= 1) {
    iconic = reinterpret_cast<long*>(data)[0] == IconicState;
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(display, window_, atoms._NET_WM_STATE, 0, 32, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* states = reinterpret_cast<Atom*>(data);
    iconic =
        iconic || std::find(states, states + count, atoms._NET_WM_STATE_HIDDEN) != states + count;
  }
  if (data) XFree(data);
  return iconic;
}

void X11Host::WmStateChanged() {
  bool iconic = IconicOnDisplay();
  if (iconic == wm_iconic_) return;
  wm_iconic_ = iconic;
  // A withdrawn (hidden) window's state is no minimize or restore.
  if (!mapped_) return;
  iconified_ = iconic;
  // The manager minimized or restored the window: the program hears it as
  // the system command, so its own handlers (hiding owned windows) run and
  // the window's state follows.
  bool minimized = IsIconic(hwnd_);
  if (iconic && !minimized) {
    PostMessage(hwnd_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (!iconic && minimized) {
    PostMessage(hwnd_, WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

void X11Host::set_focused(bool focused) {
  focused_ = focused;
  if (!ic_) return;
  if (focused) {
    XSetICFocus(ic_);
  } else {
    XUnsetICFocus(ic_);
  }
}

void X11Host::GrabPointer(bool grab) {
  if (foreign_ || !mapped_) return;
  Display* display = connection_->display;
  if (grab) {
    int result = XGrabPointer(
        display, window_, False,
        ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
        GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    // Another program's grab wins; the capture then only sees our windows.
    if (result != GrabSuccess)
      platform::LogWarning("x11", "the pointer grab was refused (%d)", result);
  } else {
    XUngrabPointer(display, CurrentTime);
  }
  XFlush(display);
}

void X11Host::Activate() {
  if (foreign_ || override_redirect_ || !mapped_) return;
  Display* display = connection_->display;
  if (WindowManagerRunning()) {
    if (focused_) return;
    connection_->focus_serial = NextRequest(display);
    // Source 1: an application asks.
    SendClientMessage(display, connection_->root, window_,
                      SubstructureRedirectMask | SubstructureNotifyMask,
                      connection_->atoms._NET_ACTIVE_WINDOW, {1, CurrentTime, 0, 0, 0});
  } else {
    // Without a window manager the window may not be viewable yet; a
    // refused focus is logged by the error handler and changes nothing.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable) {
      connection_->focus_serial = NextRequest(display);
      XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    }
  }
  XFlush(display);
}

unsigned long NativeWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  auto window = window_core::FindLocked(hwnd);
  return window && window->host ? window->host->native() : 0;
}

namespace {

class Injector;

class X11Backend : public DisplayBackend {
 public:
  const char* name() const override { return "x11"; }
  DisplayConnection* ForThread() override { return t_connection.get(); }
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
      if (!static_cast<X11Host*>(host)->foreign()) windows.push_back(host->native());
    }
    std::lock_guard<std::mutex> lock(c.mu);
    if (windows == c.stacked) return;
    if (WindowManagerRunningLocked(c)) {
      // The manager keeps the stacking; the front window asks to be raised
      // and the topmost band is its _NET_WM_STATE_ABOVE.
      if (!windows.empty() && (c.stacked.empty() || c.stacked.front() != windows.front())) {
        XRaiseWindow(c.display, windows.front());
      }
    } else if (!windows.empty()) {
      // Our order, topmost band first, is the display's.
      XRaiseWindow(c.display, windows.front());
      XRestackWindows(c.display, windows.data(), static_cast<int>(windows.size()));
    }
    c.stacked = windows;
    XFlush(c.display);
  }
  std::vector<Screen> Monitors() override;
  POINT CursorPos() override {
    auto& c = TheControl();
    std::lock_guard<std::mutex> lock(c.mu);
    Window root_return, child;
    int x = 0, y = 0, wx, wy;
    unsigned int mask;
    XQueryPointer(c.display, c.root, &root_return, &child, &x, &y, &wx, &wy, &mask);
    return POINT{x, y};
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

std::vector<Screen> X11Backend::Monitors() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  std::vector<Screen> screens;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(c.display, c.root, True, &count);
  for (int i = 0; i < count; ++i) {
    const auto& m = monitors[i];
    RECT rect{m.x, m.y, m.x + m.width, m.y + m.height};
    screens.push_back(Screen{rect, rect, m.primary != 0});
  }
  if (monitors) XRRFreeMonitors(monitors);
  if (screens.empty()) {
    RECT rect{0, 0, DisplayWidth(c.display, c.screen), DisplayHeight(c.display, c.screen)};
    screens.push_back(Screen{rect, rect, true});
  }
  if (std::none_of(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; })) {
    screens.front().primary = true;
  }
  // The work area of the current desktop, cut to each monitor.
  long desktop = 0;
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_CURRENT_DESKTOP, 0, 1, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && items == 1) {
    desktop = *reinterpret_cast<long*>(data);
  }
  if (data) XFree(data);
  data = nullptr;
  if (XGetWindowProperty(c.display, c.root, c.atoms._NET_WORKAREA, 0, 4 * 64, False, XA_CARDINAL,
                         &type, &format, &items, &after, &data) == Success &&
      data && format == 32 && items >= static_cast<unsigned long>(4 * (desktop + 1))) {
    auto* values = reinterpret_cast<long*>(data) + 4 * desktop;
    RECT work{static_cast<LONG>(values[0]), static_cast<LONG>(values[1]),
              static_cast<LONG>(values[0] + values[2]), static_cast<LONG>(values[1] + values[3])};
    for (auto& screen : screens) {
      RECT cut{std::max(screen.rect.left, work.left), std::max(screen.rect.top, work.top),
               std::min(screen.rect.right, work.right), std::min(screen.rect.bottom, work.bottom)};
      if (cut.right > cut.left && cut.bottom > cut.top) screen.work = cut;
    }
  }
  if (data) XFree(data);
  return screens;
}

// testinput through XTest: the server makes the events, so they reach
// whichever client the display routes them to, as real input would.
class Injector : public InputInjector {
 public:
  void MoveTo(POINT point) override {
    Fake([&](Display* d) { XTestFakeMotionEvent(d, -1, point.x, point.y, CurrentTime); });
  }
  void Button(int button, bool down) override {
    static constexpr unsigned int kButtons[] = {1, 3, 2};
    Fake([&](Display* d) { XTestFakeButtonEvent(d, kButtons[button], down, CurrentTime); });
  }
  void Wheel(int delta) override {
    unsigned int button = delta > 0 ? 4 : 5;
    int steps = std::max(1, std::abs(delta) / 120);
    Fake([&](Display* d) {
      for (int i = 0; i < steps; ++i) {
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
      }
    });
  }
  void Key(UINT vk, bool down, const std::string& text) override {
    Fake([&](Display* d) {
      KeySym keysym = vk ? KeysymOfVirtualKey(vk) : NoSymbol;
      if (!vk && !text.empty()) keysym = KeysymOfText(text);
      if (keysym == NoSymbol) return;
      KeyCode code = XKeysymToKeycode(d, keysym);
      if (!code) code = SpareKeyFor(d, keysym);
      if (code) XTestFakeKeyEvent(d, code, down, CurrentTime);
    });
  }
  void ActivateOtherApplication() override {
    // Another client takes the input focus.
    auto& c = TheControl();
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (other_ == None) {
        other_ = MakeHelperWindow(c.display, c.root, InputOutput);
        XMapWindow(c.display, other_);
        XSync(c.display, False);
      }
      XSetInputFocus(c.display, other_, RevertToPointerRoot, CurrentTime);
    }
    Fake([](Display*) {});
  }

  // A small XDND source: enter, position, drop, serve the uri-list, wait
  // for Finished, each step bounded.
  void DropFiles(POINT point, const std::vector<std::string>& paths) override {
    MoveTo(point);
    auto& c = TheControl();
    Window target = None;
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (source_ == None) source_ = MakeHelperWindow(c.display, c.root, InputOnly);
      XSetSelectionOwner(c.display, c.atoms.XdndSelection, source_, CurrentTime);
      // Down the tree to the XDND-aware window under the point.
      Window w = c.root;
      for (int depth = 0; depth < 16 && w != None; ++depth) {
        if (HasXdndAware(c, w)) {
          target = w;
          break;
        }
        int x, y;
        Window child = None;
        XTranslateCoordinates(c.display, c.root, w, point.x, point.y, &x, &y, &child);
        w = child;
      }
      if (target == None) return;
      SendXdnd(c, target, c.atoms.XdndEnter, 5L << 24, static_cast<long>(c.atoms.uri_list), 0);
      SendXdnd(c, target, c.atoms.XdndPosition, 0, (point.x << 16) | (point.y & 0xFFFF),
               CurrentTime, static_cast<long>(c.atoms.XdndActionCopy));
    }
    XEvent status;
    if (!AwaitSource(
            c,
            [&](const XEvent& e) {
              return e.type == ClientMessage && e.xclient.message_type == c.atoms.XdndStatus;
            },
            &status)) {
      return;
    }
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (!(status.xclient.data.l[1] & 1)) {
        SendXdnd(c, target, c.atoms.XdndLeave, 0, 0, 0);
        XFlush(c.display);
        return;
      }
      SendXdnd(c, target, c.atoms.XdndDrop, 0, CurrentTime, 0);
    }
    std::string list = EncodeUriList(paths);
    XEvent finished;
    AwaitSource(
        c,
        [&](const XEvent& e) {
          if (e.type == SelectionRequest) {
            const auto& request = e.xselectionrequest;
            XChangeProperty(c.display, request.requestor, request.property, c.atoms.uri_list, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(list.data()),
                            static_cast<int>(list.size()));
            AnswerSelectionRequest(c.display, request, request.property);
            return false;
          }
          return e.type == ClientMessage && e.xclient.message_type == c.atoms.XdndFinished;
        },
        &finished);
  }

 private:
  static bool HasXdndAware(Control& c, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool aware = XGetWindowProperty(c.display, w, c.atoms.XdndAware, 0, 1, False, XA_ATOM, &type,
                                    &format, &count, &after, &data) == Success &&
                 data && count == 1;
    if (data) XFree(data);
    return aware;
  }

  void SendXdnd(Control& c, Window target, Atom type, long l1, long l2, long l3, long l4 = 0) {
    SendClientMessage(c.display, target, target, NoEventMask, type,
                      {static_cast<long>(source_), l1, l2, l3, l4});
  }

  // Runs this thread's connection and the source's events until `want`
  // accepts one; false after 2 s.
  template <typename F>
  bool AwaitSource(Control& c, F&& want, XEvent* out) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (t_connection) t_connection->Sync();
      std::unique_lock<std::mutex> lock(c.mu);
      XSync(c.display, False);
      while (XPending(c.display)) {
        XNextEvent(c.display, out);
        if (want(*out)) return true;
      }
      int fd = ConnectionNumber(c.display);
      lock.unlock();
      pollfd poll_fd{fd, POLLIN, 0};
      poll(&poll_fd, 1, 5);
    }
    platform::LogWarning("x11", "the drop target did not answer in time");
    return false;
  }

  Window source_ = None;
  template <typename F>
  void Fake(F&& inject) {
    auto& c = TheControl();
    {
      std::lock_guard<std::mutex> lock(c.mu);
      if (!c.xtest) {
        platform::LogWarning("x11", "the display has no XTest; injected input is lost");
        return;
      }
      inject(c.display);
      XSync(c.display, False);
    }
    // What the server made of it is queued here before the call returns.
    if (t_connection) t_connection->Sync();
  }

  static KeySym KeysymOfText(const std::string& text) {
    const char32_t c = DecodeUtf8At(text, 0).code;
    if (c < 0x100) return c;
    return 0x01000000 | c;
  }

  // A keysym no key has gets the last keycode without symbols.
  KeyCode SpareKeyFor(Display* d, KeySym keysym) {
    int min, max, per;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    KeyCode spare = 0;
    for (int code = max; code >= min && map; --code) {
      bool empty = true;
      for (int i = 0; i < per; ++i)
        empty = empty && map[(code - min) * per + i] == NoSymbol;
      if (empty || code == spare_) {
        spare = static_cast<KeyCode>(code);
        break;
      }
    }
    if (map) XFree(map);
    if (!spare) return 0;
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    XSync(d, False);
    spare_ = spare;
    return spare;
  }

  Window other_ = None;
  int spare_ = -1;
};

Injector& TheInjector() {
  static auto* injector = new Injector;
  return *injector;
}

InputInjector* X11Backend::injector() {
  return &TheInjector();
}

}  // namespace

bool NativeWindowOwned(unsigned long window) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  for (const auto& [hwnd, w] : window_core::Windows().windows) {
    if (w->host && w->host->native() == window) return true;
  }
  return false;
}

std::unique_ptr<DisplayBackend> CreateBackend() {
  XInitThreads();
  XSetLocaleModifiers("");
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIoError);
  TheControl();  // fails now, clearly, rather than at the first window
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
    XSync(c.display, False);
    // A bad id is an X error, which the handler logs; the answer says so.
    if (!XGetWindowAttributes(c.display, static_cast<Window>(native), &attributes)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
  }
  HWND hwnd =
      CreateWindowEx(0, class_name, "", WS_POPUP, attributes.x, attributes.y, attributes.width,
                     attributes.height, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  {
    std::lock_guard<std::mutex> lock(g_adopt_mu);
    g_adopted[hwnd] = static_cast<Window>(native);
  }
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  {
    std::lock_guard<std::mutex> lock(g_adopt_mu);
    g_adopted.erase(hwnd);
  }
  return hwnd;
}
