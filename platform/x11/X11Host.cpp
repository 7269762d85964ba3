/*
 * Keeps one X window in step with one program window. Update compares the wanted HostState with
 * what was last sent and issues X requests for the differences, while drawing lands in a cairo
 * store whose damaged parts Present copies to the server. Rects, sizes and damage are kept in
 * program pixels and multiplied by `scale` on their way to X; only shown_position_ holds display
 * pixels. The window manager answers later, so requested positions and asked_iconic_ remember what
 * was asked, and IsStalePosition and WmStateChanged tell those answers from changes made by
 * others.
 */
#include "platform/x11/X11Host.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "platform/Win32Errors.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"

namespace platform::x11 {

// Decides which windows bypass the window manager. Menus and tooltips do by class alone, and
// WS_EX_APPWINDOW keeps any other window managed. The rest must be captionless popups without a
// system menu or sizing frame that are owned, tool or topmost windows.
bool IsOverrideRedirect(DWORD style, DWORD ex_style, HWND owner, std::string_view class_name) {
  if (class_name == "#32768" || class_name == "tooltips_class32") return true;
  if (ex_style & WS_EX_APPWINDOW) return false;
  // WS_CAPTION is two bits, so the whole mask is compared: a popup with just WS_BORDER has no
  // caption and can still qualify.
  if (!(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION) return false;
  if (style & (WS_SYSMENU | WS_THICKFRAME)) return false;
  return owner != nullptr || (ex_style & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
}

// Tells whether a reported position answers a request that newer ones have overtaken. With
// (10,10), (20,20), (30,30) pending, a report of (20,20) drops the first two and returns true, as
// (30,30) is still to come; the report of (30,30) then returns false. Coordinates are program
// pixels, as Update stores them.
bool X11Host::IsStalePosition(int x, int y) {
  auto answered = std::find_if(requested_positions_.begin(), requested_positions_.end(),
                               [&](const POINT& p) { return p.x == x && p.y == y; });
  // A position we did not ask for is somebody else's move: it counts as news, and the pending list
  // stays untouched.
  if (answered == requested_positions_.end()) return false;
  bool later_pending = std::next(answered) != requested_positions_.end();
  // Earlier requests go together with the answered one, since answers come in request order. The
  // test for a later one has to precede this erase, which invalidates the iterator.
  requested_positions_.erase(requested_positions_.begin(), std::next(answered));
  return later_pending;
}

X11Host::X11Host(std::shared_ptr<Connection> connection, HWND hwnd, int w, int h, Window foreign)
    : connection_(std::move(connection)), hwnd_(hwnd) {
  scale = DisplayScale();
  Display* display = connection_->display;
  if (foreign != None) {
    window_ = foreign;
    foreign_ = true;
    // The event mask is per client, so this leaves the owner's own selection alone. Button presses
    // are not asked for: X lets a single client select them on a window.
    XSelectInput(display, window_, StructureNotifyMask | ExposureMask);
  } else {
    RECT rect;
    DWORD style, ex_style;
    HWND owner;
    char class_name[256] = "";
    {
      // The caller holds the window table's lock.
      auto window = window_core::FindLocked(hwnd);
      // A handle without an entry in the table still gets a window, at the origin with the size
      // passed in and no styles.
      rect = window ? window->rect : RECT{0, 0, w, h};
      style = window ? window->style : 0;
      ex_style = window ? window->ex_style : 0;
      owner = window ? window->owner : nullptr;
      if (window) snprintf(class_name, sizeof class_name, "%s", window->window_class->name.c_str());
    }
    override_redirect_ = IsOverrideRedirect(style, ex_style, owner, class_name);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = override_redirect_;
    // With no background the server paints nothing on an expose or a resize, and the north-west
    // gravity keeps the old pixels at the top left, so the window does not flash before the next
    // Present.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | StructureNotifyMask | PropertyChangeMask;
    window_ =
        XCreateWindow(display, connection_->root, rect.left * scale, rect.top * scale, w * scale,
                      h * scale, 0, connection_->depth, InputOutput, connection_->visual,
                      CWOverrideRedirect | CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
    rect_ = RECT{rect.left, rect.top, rect.left + w, rect.top + h};
    // Kept in display pixels, unlike rect_, so that at scale 2 an odd position given by the window
    // manager is not lost to rounding.
    shown_position_ = POINT{rect.left * scale, rect.top * scale};
    XSetWMProtocols(display, window_, &connection_->atoms.WM_DELETE_WINDOW, 1);
    // Xlib takes format 32 property data as an array of longs, even where a long has 64 bits,
    // hence the type.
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
      // XGetICValues returns null on success. The input method may need events beyond ours, and
      // XSelectInput replaces the whole mask, so both sets are passed together.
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
  // Off the connection's map first, so nothing that walks or searches the hosts meets one whose X
  // resources are going.
  connection_->RemoveHost(this);
  Display* display = connection_->display;
  if (ic_) XDestroyIC(ic_);
  FreeStore();
  if (gc_) XFreeGC(display, gc_);
  if (foreign_) {
    // A foreign window belongs to another program: we stop listening to it but must not destroy
    // it.
    XSelectInput(display, window_, NoEventMask);
  } else {
    XDestroyWindow(display, window_);
  }
  XFlush(display);
  if (shape_) cairo_region_destroy(shape_);
}

// Makes the store and the XImage that share one block of pixels, in a shared memory segment if
// possible and otherwise in ordinary memory. Any previous store must have been released with
// FreeStore, since the members are simply overwritten.
void X11Host::MakeStore(int w, int h) {
  width = w;
  height = h;
  // The segment holds display pixels; drawing reaches them through cairo's
  // device scale.
  const int pixels_wide = w * scale, pixels_high = h * scale;
  Display* display = connection_->display;
  if (connection_->shm) {
    image_ = XShmCreateImage(display, connection_->visual, connection_->depth, ZPixmap, nullptr,
                             &shm_info_, pixels_wide, pixels_high);
    // cairo and the server read the same bytes, so the image is used only when its layout is the
    // one cairo expects: 4 bytes a pixel and an equal stride, for example 400 bytes for 100
    // pixels.
    if (image_ && image_->bits_per_pixel == 32 &&
        image_->bytes_per_line == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, pixels_wide)) {
      shm_info_.shmid = shmget(
          IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * pixels_high, IPC_CREAT | 0600);
      if (shm_info_.shmid >= 0) {
        shm_info_.shmaddr = image_->data = static_cast<char*>(shmat(shm_info_.shmid, nullptr, 0));
        // The server only reads the segment, for XShmPutImage, so it can attach without write
        // access.
        shm_info_.readOnly = True;
        if (shm_info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm_info_)) {
          // The attach is only queued until this round trip. The server has to hold the segment
          // before it is marked for removal, as a later attach could fail.
          XSync(display, False);
          // Marked for removal now: it goes away with its last user, even
          // if this process dies.
          shmctl(shm_info_.shmid, IPC_RMID, nullptr);
          shm_attached_ = true;
          store = cairo_image_surface_create_for_data(
              reinterpret_cast<unsigned char*>(image_->data), CAIRO_FORMAT_ARGB32, pixels_wide,
              pixels_high, image_->bytes_per_line);
          cairo_surface_set_device_scale(store, scale, scale);
          return;
        }
        shmctl(shm_info_.shmid, IPC_RMID, nullptr);
      }
    }
    // Shared memory did not work out: unmap what was mapped and fall through to the ordinary
    // store. XDestroyImage frees the image's data pointer, which is cleared first because malloc
    // did not supply that memory.
    if (image_) {
      if (shm_info_.shmaddr && shm_info_.shmaddr != reinterpret_cast<char*>(-1))
        shmdt(shm_info_.shmaddr);
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
    shm_info_ = {};
  }
  store = NewStore(w, h);
  image_ = XCreateImage(display, connection_->visual, connection_->depth, ZPixmap, 0,
                        reinterpret_cast<char*>(cairo_image_surface_get_data(store)), pixels_wide,
                        pixels_high, 32, cairo_image_surface_get_stride(store));
}

// Releases in order of use: the cairo surface over the pixels, then the server's attachment, then
// our mapping. The sync makes sure the server has handled earlier puts and the detach before the
// memory goes. Calling it again is harmless, as each member is reset.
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
  cairo_surface_t* old = NewStore(width, height);
  CopyPixels(store, old);
  FreeStore();
  MakeStore(w, h);
  CopyPixels(old, store);
  cairo_surface_destroy(old);
}

// Switches one _NET_WM_STATE entry. Before mapping the property is ours to edit; once the window
// is mapped the manager owns it, and a change has to be requested through a message to the root
// window.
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
    // Removing the state before adding it keeps the list free of duplicates when it is switched on
    // twice.
    states.erase(std::remove(states.begin(), states.end(), state), states.end());
    if (on) states.push_back(state);
    XChangeProperty(display, window_, atoms._NET_WM_STATE, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    return;
  }
  // The data reads: 1 to add or 0 to remove, the state, no second state, and source 1 for an
  // ordinary application.
  SendClientMessage(display, connection_->root, window_,
                    SubstructureRedirectMask | SubstructureNotifyMask, atoms._NET_WM_STATE,
                    {on ? 1 : 0, static_cast<long>(state), 0, 1, 0});
}

// Writes the properties a window manager reads when it first sees the window, so Update calls it
// while the window is unmapped.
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
  // The position is declared as the user's choice, because many managers place a window themselves
  // when only the program asks.
  size->flags = USPosition | USSize;
  size->x = state.rect.left * scale;
  size->y = state.rect.top * scale;
  size->width = (state.rect.right - state.rect.left) * scale;
  size->height = (state.rect.bottom - state.rect.top) * scale;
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
    // The owner may be a child window, while X wants a top-level here, hence the climb. Without a
    // host there is no X window to name and the hint is left out.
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
  // WS_EX_APPWINDOW wins over WS_EX_TOOLWINDOW: a window with both styles stays in the taskbar.
  bool skip = (state.ex_style & WS_EX_TOOLWINDOW) && !(state.ex_style & WS_EX_APPWINDOW);
  SetNetState(atoms._NET_WM_STATE_SKIP_TASKBAR, skip);
}

// Builds the _NET_WM_ICON value: for each image its width, its height, then its pixels row by row,
// one unsigned long each as format 32 requires. Null, empty and non-ARGB32 images are skipped, so
// the result can be empty.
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
          // Undoes the premultiplication with rounding: alpha 128 and stored 64 give (64 * 255 +
          // 64) / 128 = 128. The limit of 255 keeps a channel larger than its alpha from spilling
          // into the next one.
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
  // Both handles can lead to the same picture, which then goes into the property once.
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

// Brings the X window to the given state, sending only what differs from the last call. Hints,
// title, place, shape and topmost state come before mapping, so the manager sees them complete
// when the window appears.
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
  // One request at a time: while the manager has not done the last one, a
  // change waits for its answer (WmStateChanged asks for it then).
  if (iconify != iconified_ && mapped_ && visible && !asked_iconic_) AskIconic(iconify);
  if (!iconify && std::memcmp(&state.rect, &rect_, sizeof rect_) != 0) {
    rect_ = state.rect;
    // The serial of the move request below, so no other X request may come between this line and
    // XMoveResizeWindow.
    configure_serial_ = NextRequest(display);
    // Without a window manager nothing answers, so only the latest few count.
    requested_positions_.push_back(POINT{rect_.left, rect_.top});
    if (requested_positions_.size() > 32) requested_positions_.pop_front();
    // Where the window is, unless the program moved it off the pixel it holds.
    int x =
        rect_.left == ToProgram(shown_position_.x, scale) ? shown_position_.x : rect_.left * scale;
    int y =
        rect_.top == ToProgram(shown_position_.y, scale) ? shown_position_.y : rect_.top * scale;
    shown_position_ = POINT{x, y};
    // X refuses a window of zero width or height, so an empty rect still gets one program pixel
    // each way.
    XMoveResizeWindow(display, window_, x, y,
                      std::max(1, static_cast<int>(rect_.right - rect_.left)) * scale,
                      std::max(1, static_cast<int>(rect_.bottom - rect_.top)) * scale);
  }
  // Changed when just one side has a shape, or when both have one and they differ; the null test
  // comes first, so cairo compares two real regions.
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
        // Scaling each rectangle keeps the bands.
        rects[i] = XRectangle{static_cast<short>(r.x * scale), static_cast<short>(r.y * scale),
                              static_cast<unsigned short>(r.width * scale),
                              static_cast<unsigned short>(r.height * scale)};
      }
      // cairo keeps regions as y-x banded rectangles, as XShape wants them.
      XShapeCombineRectangles(display, window_, ShapeBounding, 0, 0, rects.data(), count, ShapeSet,
                              YXBanded);
      // The input shape follows the visible one, so clicks outside it reach the window beneath.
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
      // Spreads 0..255 over the full 32-bit range: 128 becomes 0x80808080. The product is formed
      // before the division and needs more than 32 bits.
      unsigned long opacity = static_cast<unsigned long>(alpha_) * 0xFFFFFFFFul / 255;
      XChangeProperty(display, window_, atoms._NET_WM_WINDOW_OPACITY, XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
    }
  }
  bool topmost = state.ex_style & WS_EX_TOPMOST;
  // A topmost window sets the state again at each mapping, because a manager may clear the
  // property when a window is withdrawn.
  if (topmost != topmost_ || (!mapped_ && topmost)) {
    topmost_ = topmost;
    SetNetState(atoms._NET_WM_STATE_ABOVE, topmost);
  }
  if (visible && !mapped_) {
    // A window manager focuses a window it maps unless its user time is 0.
    user_time_zero_ = state.shown_inactive;
    if (user_time_zero_) {
      long zero = 0;
      XChangeProperty(display, window_, atoms._NET_WM_USER_TIME, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&zero), 1);
    } else {
      XDeleteProperty(display, window_, atoms._NET_WM_USER_TIME);
    }
    XMapWindow(display, window_);
    mapped_ = true;
    // Present drops damage while the window is unmapped, so the whole window has to be sent once
    // it shows.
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
      asked_iconic_.reset();
    } else {
      XUnmapWindow(display, window_);
    }
    mapped_ = false;
  }
  XFlush(display);
}

// Copies the damaged parts of the store to the window. Damage of an unmapped window is discarded,
// as Update damages everything when it maps the window.
void X11Host::Present() {
  if (!HasDamage() || (!mapped_ && !foreign_)) {
    ClearDamage();
    return;
  }
  cairo_surface_flush(store);
  Display* display = connection_->display;
  int count = cairo_region_num_rectangles(damage_);
  std::vector<cairo_rectangle_int_t> rects;
  // Beyond 16 rectangles a single put of their bounding box replaces many small requests, at the
  // price of sending some unchanged pixels.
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
  for (auto r : rects) {
    r = cairo_rectangle_int_t{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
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

// Asks the server whether the window is minimized. Either the WM_STATE value or the
// _NET_WM_STATE_HIDDEN entry is enough, and a window with neither property counts as not iconic.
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
  // The first buffer is already freed; if the next call fails without setting the pointer, it must
  // not be freed twice.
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

// Sends a minimize or restore and records it as pending. iconified_ takes the new value at once,
// and asked_iconic_ holds further requests in Update back until WmStateChanged sees the answer.
void X11Host::AskIconic(bool iconic) {
  Display* display = connection_->display;
  if (iconic) {
    XIconifyWindow(display, window_, connection_->screen);
  } else {
    XMapWindow(display, window_);  // back from the icon
  }
  iconified_ = iconic;
  asked_iconic_ = iconic;
  XFlush(display);
}

// Sorts a state report into an answer to AskIconic or a change made by the manager. After we ask
// to minimize, a report of "not iconic" is ignored as old, and the following "iconic" settles the
// request.
void X11Host::WmStateChanged() {
  bool iconic = IconicOnDisplay();
  if (asked_iconic_) {
    // Our own minimize or restore is no command; a report of the state it
    // left, read before the manager got to it, is none either.
    wm_iconic_ = iconic;
    if (iconic != *asked_iconic_) return;
    asked_iconic_.reset();
    // The program may have changed its mind while the request was pending. Update held that change
    // back, so it is sent from here.
    bool minimized = IsIconic(hwnd_);
    if (mapped_ && minimized != iconic) AskIconic(minimized);
    return;
  }
  if (iconic == wm_iconic_) return;
  wm_iconic_ = iconic;
  // A withdrawn (hidden) window's state is no minimize or restore.
  if (!mapped_) return;
  // Set before the message is posted, so that the Update that follows finds the window already in
  // that state and does not ask the manager again.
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

// Directs the pointer to this window, or lets it go. An unmapped window is left out because X
// refuses a grab on a window that is not viewable.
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

// Puts our windows above other programs' without changing their order. It takes the control
// connection's mutex, so the caller must not hold it.
void X11Host::RaiseOwnStack() {
  auto& c = TheControl();
  std::lock_guard<std::mutex> lock(c.mu);
  if (std::find(c.stacked.begin(), c.stacked.end(), window_) == c.stacked.end()) {
    XRaiseWindow(c.display, window_);
  } else {
    // XRestackWindows leaves the first window where it is and places the others beneath it, so the
    // front one has to be raised beforehand. A window absent from the list is raised alone
    // instead.
    XRaiseWindow(c.display, c.stacked.front());
    XRestackWindows(c.display, c.stacked.data(), static_cast<int>(c.stacked.size()));
  }
  XFlush(c.display);
}

// Brings the window to the front and asks for the keyboard focus, through the manager if one runs
// and directly otherwise. Override-redirect windows never take the X focus.
void X11Host::Activate() {
  if (foreign_ || override_redirect_ || !mapped_) return;
  Display* display = connection_->display;
  if (WindowManagerRunning()) {
    if (focused_) return;
    // A user time of 0 would also keep the manager from granting this.
    if (user_time_zero_) {
      XDeleteProperty(display, window_, connection_->atoms._NET_WM_USER_TIME);
      user_time_zero_ = false;
    }
    // Taken after the property deletion, so that it is the serial of the activation message
    // itself.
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
      // Coming to the foreground also means coming out from under other
      // programs' windows, which only the server's stacking knows about:
      // our order (topmost band first) goes on top again as a whole.
      RaiseOwnStack();
      connection_->focus_serial = NextRequest(display);
      XSetInputFocus(display, window_, RevertToParent, CurrentTime);
    }
  }
  XFlush(display);
}

// The X window behind a handle, or 0 if there is none. It locks the window table itself, so a
// caller already holding that lock would deadlock.
unsigned long NativeWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(window_core::Windows().mu);
  auto window = window_core::FindLocked(hwnd);
  return window && window->host ? window->host->native() : 0;
}

}  // namespace platform::x11
