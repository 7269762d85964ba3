/*
 * Makes mouse, wheel and key input through XTest on the shared control connection, and plays the
 * source's side of an XDND file drag. The plain inputs go through Fake, which injects under the
 * control's lock, waits for the server, then syncs the calling thread's own connection so the
 * resulting events are already queued. DropFiles is a conversation: it sends a message under the
 * lock, releases it, and lets AwaitSource run both connections until the target answers. Fake and
 * AwaitSource lock c.mu themselves, so neither may be called with it held. Helper windows and the
 * borrowed keycode stay in the single Injector between calls.
 */
#include "platform/x11/X11Injector.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/Log.h"
#include "platform/text/Utf8.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/WindowCore.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/X11Backend.h"
#include "platform/x11/X11Internal.h"

namespace platform::x11 {

namespace {

// testinput through XTest: the server makes the events, so they reach
// whichever client the display routes them to, as real input would.
class Injector : public InputInjector {
 public:
  void MoveTo(POINT point) override {
    // The centre of the program pixel's display pixels.
    const int s = DisplayScale();
    Fake([&](Display* d) {
      // At scale 2, program pixel 10 covers display pixels 20 and 21, and the pointer goes to 21.
      // At scale 1 the added half is 0. Screen -1 means the one the pointer is on.
      XTestFakeMotionEvent(d, -1, point.x * s + s / 2, point.y * s + s / 2, CurrentTime);
    });
  }
  void Button(int button, bool down) override {
    // X numbers the buttons left 1, middle 2, right 3, so indexes 0, 1 and 2 here mean left, right
    // and middle. There is no range check: the caller must stay within them.
    static constexpr unsigned int kButtons[] = {1, 3, 2};
    Fake([&](Display* d) { XTestFakeButtonEvent(d, kButtons[button], down, CurrentTime); });
  }
  void Wheel(int delta) override {
    // Core X reports a wheel notch as a press and release of button 4 (up) or 5 (down).
    unsigned int button = delta > 0 ? 4 : 5;
    // A delta of -360 gives 3 notches; one of 60 divides to 0 and is raised to 1, so a small delta
    // still scrolls.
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
      // A virtual key takes precedence; the text is looked at only when vk is 0.
      KeySym keysym = vk ? KeysymOfVirtualKey(vk) : NoSymbol;
      if (!vk && !text.empty()) keysym = KeysymOfText(text);
      if (keysym == NoSymbol) return;
      KeyCode code = XKeysymToKeycode(d, keysym);
      // XTest can only press keycodes, so a character missing from the keyboard layout needs a key
      // remapped to it first.
      if (!code) code = SpareKeyFor(d, keysym);
      if (code) XTestFakeKeyEvent(d, code, down, CurrentTime);
    });
  }
  void ActivateOtherApplication() override {
    // Another client takes the input focus.
    auto& c = TheControl();
    {
      std::lock_guard<std::mutex> lock(c.mu);
      // Made and mapped once, then reused. The server refuses focus to a window that is not
      // viewable, so mapping has to come before XSetInputFocus.
      if (other_ == None) {
        other_ = MakeHelperWindow(c.display, c.root, InputOutput);
        XMapWindow(c.display, other_);
        XSync(c.display, False);
      }
      XSetInputFocus(c.display, other_, RevertToPointerRoot, CurrentTime);
    }
    // Injects nothing; it is called for its two syncs, so that the focus change has reached this
    // thread's connection on return. It stands outside the block because Fake takes the same
    // mutex.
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
      // Owning the selection makes the server send the target's request for the data to source_,
      // where the last wait answers it.
      XSetSelectionOwner(c.display, c.atoms.XdndSelection, source_, CurrentTime);
      // Down the tree to the XDND-aware window under the point.
      Window w = c.root;
      // Starts at the root and steps to the child containing the point, so the outermost aware
      // window wins. The child is None at the bottom of the tree, which ends the walk; 16 levels
      // bound it.
      for (int depth = 0; depth < 16 && w != None; ++depth) {
        if (HasXdndAware(c, w)) {
          target = w;
          break;
        }
        int x, y;
        Window child = None;
        XTranslateCoordinates(c.display, c.root, w, point.x * c.scale, point.y * c.scale, &x, &y,
                              &child);
        w = child;
      }
      if (target == None) return;
      // The top byte carries protocol version 5. Bit 0 stays clear, which says the types are in
      // the message itself and not in a property on the source.
      SendXdnd(c, target, c.atoms.XdndEnter, 5L << 24, static_cast<long>(c.atoms.uri_list), 0);
      // Root position in display pixels, x in the high 16 bits and y in the low. Point (10, 20) at
      // scale 2 becomes (21, 41), packed as 0x150029.
      const long px = point.x * c.scale + c.scale / 2, py = point.y * c.scale + c.scale / 2;
      SendXdnd(c, target, c.atoms.XdndPosition, 0, (px << 16) | (py & 0xFFFF), CurrentTime,
               static_cast<long>(c.atoms.XdndActionCopy));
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
      // Bit 0 of the status is the target's acceptance. A refused drag ends with Leave in place of
      // Drop, flushed here because no later wait would send it.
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
          // The data must be in the requestor's property before the answer goes out, since the
          // answer tells the target to read it. Returning false keeps the wait going until
          // Finished.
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
  // Asks for one item of type ATOM; a missing property or one of another type yields no items and
  // counts as not aware. The version stored there is not compared.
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
      // The target may belong to this very thread, which is busy here, so its connection has to be
      // run for an answer to come.
      if (Connection* connection = CurrentConnection()) connection->Sync();
      std::unique_lock<std::mutex> lock(c.mu);
      XSync(c.display, False);
      while (XPending(c.display)) {
        XNextEvent(c.display, out);
        // Events that `want` turns down are consumed, not put back.
        if (want(*out)) return true;
      }
      int fd = ConnectionNumber(c.display);
      // Others can use the control connection during the poll. The 5 ms limit brings the loop back
      // to this thread's connection even when the control's stays silent.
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
      // Waits until the server has processed the injection; only then can the sync below collect
      // its events.
      XSync(c.display, False);
    }
    // What the server made of it is queued here before the call returns.
    if (Connection* connection = CurrentConnection()) connection->Sync();
  }

  // Latin-1 characters are their own keysyms; others are the code point with 0x01000000 set, so
  // U+20AC becomes 0x010020AC. Only the first character of the text counts.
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
      // The key borrowed earlier is no longer empty, so it is matched by number. New symbols then
      // replace the old one on it instead of using up further free keys.
      if (empty || code == spare_) {
        spare = static_cast<KeyCode>(code);
        break;
      }
    }
    if (map) XFree(map);
    if (!spare) return 0;
    // The same symbol with and without Shift, so the modifier state does not change what is typed.
    KeySym syms[2] = {keysym, keysym};
    XChangeKeyboardMapping(d, spare, 2, syms, 1);
    XSync(d, False);
    spare_ = spare;
    return spare;
  }

  Window other_ = None;
  // -1 equals no keycode, so nothing matches before the first borrowing.
  int spare_ = -1;
};

}  // namespace

InputInjector& TheInjector() {
  static auto* injector = new Injector;
  return *injector;
}

}  // namespace platform::x11
