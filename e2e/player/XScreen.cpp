/*
 * Wraps one Xlib connection that the constructor opens; when that fails, the public methods answer
 * with an empty box, an empty list, 0 or false. Boxes count from the root's top left corner and
 * leave out their right and bottom edges. Windows are looked up by walking the window tree:
 * FindWindow goes down from the root, while StackedAbove climbs from each window to the root's
 * child that holds it. Windows made by Cover stay up until the destructor.
 */
#include "e2e/player/XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <thread>

namespace e2e {

namespace {

std::string TitleOf(Display* display, Window window) {
  char* name = nullptr;
  // A window without a name gives an empty title, so it matches a search for "".
  if (!XFetchName(display, window, &name) || !name) return "";
  std::string title = name;
  XFree(name);
  return title;
}

bool ClassIs(Display* display, Window window, const std::string& resClass) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return false;
  // Compared before the frees below: both strings belong to Xlib's allocation and must be released
  // even when the class differs.
  const bool same = hint.res_class && resClass == hint.res_class;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return same;
}

std::vector<Window> ChildrenOf(Display* display, Window parent) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> out;
  // The server lists children from bottom to top, the order StackedAbove depends on. A failed
  // query gives an empty list.
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return out;
  out.assign(children, children + count);
  if (children) XFree(children);
  return out;
}

}  // namespace

XScreen::XScreen() : display_(XOpenDisplay(nullptr)) {}

XScreen::~XScreen() {
  if (!display_) return;
  for (unsigned long window : mine_)
    XDestroyWindow(display_, window);
  XCloseDisplay(display_);
}

Box XScreen::Size() const {
  if (!display_) return {};
  return Box{0, 0, DisplayWidth(display_, DefaultScreen(display_)),
             DisplayHeight(display_, DefaultScreen(display_))};
}

Box XScreen::WorkArea() const {
  if (!display_) return {};
  const Window root = DefaultRootWindow(display_);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Box area = Size();
  if (XGetWindowProperty(display_, root, XInternAtom(display_, "_NET_WORKAREA", False), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && count >= 4) {
    // Xlib hands out format 32 data as an array of long, even where long has 64 bits. The values
    // are x, y, width and height: 0, 24, 1920, 1056 becomes the box 0, 24, 1920, 1080.
    const long* values = reinterpret_cast<const long*>(data);
    area = Box{static_cast<int>(values[0]), static_cast<int>(values[1]),
               static_cast<int>(values[0] + values[2]), static_cast<int>(values[1] + values[3])};
  }
  if (data) XFree(data);
  return area;
}

Box XScreen::Pointer() {
  if (!display_) return {};
  Window root = None, child = None;
  int x = 0, y = 0, childX = 0, childY = 0;
  unsigned int mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &childX, &childY,
                &mask);
  return Box{x, y, x + 1, y + 1};
}

std::vector<uint32_t> XScreen::Grab(const Box& box) {
  std::vector<uint32_t> pixels;
  if (!display_) return pixels;
  const Box screen = Size();
  // XGetImage fails for a rectangle that reaches off the screen, so the box is cut first. A box
  // from -10 to 30 across yields rows of 30 pixels, not 40.
  const int left = std::max(box.left, screen.left), top = std::max(box.top, screen.top);
  const int right = std::min(box.right, screen.right), bottom = std::min(box.bottom, screen.bottom);
  if (right <= left || bottom <= top) return pixels;
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top,
                            static_cast<unsigned>(right - left),
                            static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(right - left) * static_cast<size_t>(bottom - top));
  for (int y = 0; y < bottom - top; ++y) {
    for (int x = 0; x < right - left; ++x)
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
  }
  XDestroyImage(image);
  return pixels;
}

unsigned long XScreen::FindWindow(const std::string& resClass, const std::string& title) {
  if (!display_) return 0;
  // Two levels: a window manager puts the program's window in a frame.
  std::vector<Window> candidates = ChildrenOf(display_, DefaultRootWindow(display_));
  // Fixed before the loop appends to the list; with a growing bound the search would go down the
  // whole tree.
  const size_t tops = candidates.size();
  for (size_t i = 0; i < tops; ++i) {
    for (Window child : ChildrenOf(display_, candidates[i]))
      candidates.push_back(child);
  }
  for (Window window : candidates) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    if (ClassIs(display_, window, resClass) && TitleOf(display_, window) == title) return window;
  }
  return 0;
}

unsigned long XScreen::TopOf(unsigned long window) {
  const Window root = DefaultRootWindow(display_);
  for (;;) {
    Window top = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A failed query, as for a window already gone, gives 0, which matches no child of the root.
    if (!XQueryTree(display_, window, &top, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

bool XScreen::StackedAbove(unsigned long upper, unsigned long lower) {
  if (!display_) return false;
  // Bottom to top.
  const std::vector<Window> order = ChildrenOf(display_, DefaultRootWindow(display_));
  const auto up = std::find(order.begin(), order.end(), TopOf(upper));
  const auto down = std::find(order.begin(), order.end(), TopOf(lower));
  // Two windows inside the same frame share one position, so neither is above the other.
  return up != order.end() && down != order.end() && up > down;
}

unsigned long XScreen::Focus() {
  if (!display_) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

unsigned long XScreen::Cover(const Box& box, std::chrono::milliseconds bound, bool focus) {
  if (!display_) return 0;
  const int screen = DefaultScreen(display_);
  const Window window =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), box.left, box.top,
                          static_cast<unsigned>(std::max(1, box.right - box.left)),
                          static_cast<unsigned>(std::max(1, box.bottom - box.top)), 0,
                          BlackPixel(display_, screen), WhitePixel(display_, screen));
  // Recorded before the wait, so a cover that times out is still destroyed at the end.
  mine_.push_back(window);
  XStoreName(display_, window, "e2e cover");
  XMapRaised(display_, window);
  XSync(display_, False);
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    XWindowAttributes attributes;
    // Tested before the deadline, so even a zero bound gets one try.
    if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable) {
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XRaiseWindow(display_, window);
  // Must follow the wait: the server refuses focus to a window that is not viewable.
  if (focus) XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  XSync(display_, False);
  return window;
}

}  // namespace e2e
