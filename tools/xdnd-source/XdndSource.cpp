/*
 * Acts as the source of an XDND drag without a real pointer: it drops a list of files at a given
 * screen point and reports through its exit code how the target answered. The arguments are parsed
 * into a request, and a Source then owns the XdndSelection, finds the window under the point and
 * sends enter, position and drop in turn. Between these it waits in Await, which also serves the
 * target's requests for the file list. Each wait has a time limit, so a silent target ends the run
 * with an error.
 */
#include "tools/xdnd-source/XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>

namespace qvtools {
namespace {

// The newest protocol version spoken here; a target that declares less gets its own version
// instead.
constexpr long kVersion = 5;
constexpr int kMaxDepth = 32;

constexpr char kUsage[] = "usage: qv-xdnd-source [--timeout-ms N] X,Y FILE...\n";

int Usage(std::ostream& err, const std::string& problem) {
  err << "qv-xdnd-source: " << problem << "\n" << kUsage;
  return 2;
}

// Nine characters at most keep the value within an int, as 999999999 is below 2147483647. The
// whole text must be used up; a minus sign is accepted, so callers check the range themselves.
bool ParseInt(std::string_view text, int* value) {
  if (text.empty() || text.size() > 9) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return ec == std::errc() && end == text.data() + text.size();
}

using Clock = std::chrono::steady_clock;

struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, copy, uriList,
      targets, stamp;
};

class Source {
 public:
  Source(Display* display, const XdndRequest& request, std::ostream& err)
      : display_(display), request_(request), err_(err) {
    const char* names[] = {"XdndAware",           "XdndProxy",      "XdndEnter",     "XdndPosition",
                           "XdndStatus",          "XdndLeave",      "XdndDrop",      "XdndFinished",
                           "XdndSelection",       "XdndActionCopy", "text/uri-list", "TARGETS",
                           "QV_XDND_SOURCE_STAMP"};
    Atom got[std::size(names)];
    XInternAtoms(display_, const_cast<char**>(names), std::size(names), False, got);
    // The atoms are assigned by position, so the names above and the fields of Atoms have to stay
    // in the same order.
    atoms_ = Atoms{got[0], got[1], got[2], got[3],  got[4],  got[5], got[6],
                   got[7], got[8], got[9], got[10], got[11], got[12]};
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // ServerTime depends on this mask, since without it no PropertyNotify would arrive.
    attributes.event_mask = PropertyChangeMask;
    // The window is never mapped. It owns the selection, identifies the source in the messages and
    // holds the timestamp property.
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, InputOnly,
                            CopyFromParent, CWOverrideRedirect | CWEventMask, &attributes);
    list_ = FileUriList(request_.paths);
  }
  ~Source() { XDestroyWindow(display_, window_); }

  int Run() {
    if (!ServerTime(&time_)) return Fail("the X server gave no timestamp");
    // Ownership is claimed with a real server time, and the same value goes into the position and
    // drop messages, so the target can ask for the selection as of that moment.
    XSetSelectionOwner(display_, atoms_.selection, window_, time_);
    // XSetSelectionOwner returns no result that tells of a refusal, so the server is asked who the
    // owner is.
    if (XGetSelectionOwner(display_, atoms_.selection) != window_)
      return Fail("XdndSelection could not be owned");
    long version = 0;
    if (!FindTarget(&version)) {
      err_ << "qv-xdnd-source: nothing at " << request_.x << "," << request_.y << " takes drops\n";
      return 1;
    }
    version_ = std::min(version, kVersion);
    // The version sits in the top byte, so 5 gives 0x05000000. The low bit stays 0, as the single
    // type offered fits in the message itself.
    Send(atoms_.enter, version_ << 24, static_cast<long>(atoms_.uriList), 0, 0);
    // The point is packed with x in the high 16 bits and y in the low ones: 150,130 becomes
    // 0x00960082.
    Send(atoms_.position, 0, (static_cast<long>(request_.x) << 16) | (request_.y & 0xFFFF),
         static_cast<long>(time_), static_cast<long>(atoms_.copy));
    XEvent status{};
    if (!Await([&](const XEvent& e) { return FromTarget(e, atoms_.status); }, &status)) {
      // The target has already seen the enter, so a leave tells it that no drop will follow.
      Send(atoms_.leave, 0, 0, 0, 0);
      return Fail("the target did not answer the position");
    }
    // Bit 0 of the status says whether the target would accept a drop at this point.
    if (!(status.xclient.data.l[1] & 1)) {
      Send(atoms_.leave, 0, 0, 0, 0);
      XSync(display_, False);
      err_ << "qv-xdnd-source: the target refused the drag\n";
      return 1;
    }
    Send(atoms_.drop, 0, static_cast<long>(time_), 0, 0);
    XEvent finished{};
    // The target fetches the file list before it sends Finished, and those requests are answered
    // inside this wait.
    if (!Await([&](const XEvent& e) { return FromTarget(e, atoms_.finished); }, &finished))
      return Fail("the target did not finish the drop");
    // Before version 5 Finished carries no verdict.
    if (version_ >= 5 && !(finished.xclient.data.l[1] & 1)) {
      err_ << "qv-xdnd-source: the target refused the drop\n";
      return 1;
    }
    return 0;
  }

 private:
  int Fail(const std::string& why) {
    err_ << "qv-xdnd-source: " << why << "\n";
    return 1;
  }

  // A zero-length append tells the time without changing anything.
  bool ServerTime(Time* time) {
    XChangeProperty(display_, window_, atoms_.stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    if (!Await(
            [&](const XEvent& e) {
              return e.type == PropertyNotify && e.xproperty.window == window_ &&
                     e.xproperty.atom == atoms_.stamp;
            },
            &event)) {
      return false;
    }
    *time = event.xproperty.time;
    return true;
  }

  // The XDND version a window declares, 0 when it takes no drops.
  long AwareVersion(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long version = 0;
    // Asking for XA_ATOM makes a property of another type come back with no items, so the count
    // check rejects it as well as a missing one.
    if (XGetWindowProperty(display_, window, atoms_.aware, 0, 1, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1) {
      // Format 32 items are handed over as longs, so the value is read through Atom, which has
      // that size.
      version = static_cast<long>(*reinterpret_cast<Atom*>(data));
    }
    if (data) XFree(data);
    return version;
  }

  // A window that names another to take its messages; None when it does not.
  Window ProxyOf(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Window proxy = None;
    if (XGetWindowProperty(display_, window, atoms_.proxy, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1) {
      proxy = *reinterpret_cast<Window*>(data);
    }
    if (data) XFree(data);
    return proxy;
  }

  // Down from the root to the first window under the point that takes
  // drops, as the pointer would meet them.
  bool FindTarget(long* version) {
    Window window = DefaultRootWindow(display_);
    for (int depth = 0; depth < kMaxDepth && window != None; ++depth) {
      // A window that declares less than version 3 is treated like one without the property, and
      // the search goes on among its children.
      if (const long declared = AwareVersion(window); declared >= 3) {
        target_ = window;
        const Window proxy = ProxyOf(window);
        // With a proxy only the delivery changes; the messages still name the real target, and
        // replies are matched against it.
        messages_ = proxy != None ? proxy : window;
        *version = declared;
        return true;
      }
      int x = 0, y = 0;
      Window child = None;
      // Besides translating the point, this returns the mapped child that contains it. No child
      // gives None, which ends the loop with nothing found.
      if (!XTranslateCoordinates(display_, DefaultRootWindow(display_), window, request_.x,
                                 request_.y, &x, &y, &child)) {
        return false;
      }
      window = child;
    }
    return false;
  }

  bool FromTarget(const XEvent& event, Atom type) const {
    // Checking the sender as well as the type keeps an answer from some other window from being
    // taken for the target's.
    return event.type == ClientMessage && event.xclient.message_type == type &&
           static_cast<Window>(event.xclient.data.l[0]) == target_;
  }

  void Send(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target_;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(window_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // The event names target_ as its window but is delivered to messages_, which differs from it
    // when a proxy is in use.
    XSendEvent(display_, messages_, False, NoEventMask, &event);
    XFlush(display_);
  }

  // The file list for the target; anything else asked of the selection is
  // refused.
  void Answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor that the conversion was refused, so it stays that way unless one of
    // the branches below stores data.
    reply.xselection.property = None;
    // Requestors following the older convention leave the property out, and the target atom then
    // serves as its name.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == atoms_.selection && request.target == atoms_.uriList) {
      XChangeProperty(display_, request.requestor, property, atoms_.uriList, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(list_.data()),
                      static_cast<int>(list_.size()));
      reply.xselection.property = property;
    } else if (request.selection == atoms_.selection && request.target == atoms_.targets) {
      Atom offered[] = {atoms_.targets, atoms_.uriList};
      XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(offered), 2);
      reply.xselection.property = property;
    }
    // The data must be stored before this notice, because the requestor reads the property as soon
    // as it arrives.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
  }

  // Reads events, serving the selection meanwhile, until `want` takes one;
  // false when the bound runs out first.
  bool Await(const std::function<bool(const XEvent&)>& want, XEvent* out) {
    // The deadline is fixed once per call, so unrelated events do not extend it. Run waits up to
    // three times, so a limit of 250 ms can add up to about 750 ms.
    const auto deadline = Clock::now() + std::chrono::milliseconds(request_.timeoutMs);
    XFlush(display_);
    for (;;) {
      while (XPending(display_)) {
        // Each event overwrites the output, which therefore holds the wanted one only when true is
        // returned; events that do not match are dropped.
        XNextEvent(display_, out);
        if (out->type == SelectionRequest) {
          Answer(out->xselectionrequest);
          continue;
        }
        if (want(*out)) return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      // Xlib's queue has been emptied by now, so it is right to sleep on the socket. The sleep
      // ends after at most 100 ms, and the queue and the deadline are checked again.
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
  }

  Display* display_;
  // The request and the stream are held by reference and have to outlive this object.
  const XdndRequest& request_;
  std::ostream& err_;
  Atoms atoms_{};
  Window window_ = None;
  Window target_ = None;
  Window messages_ = None;
  long version_ = kVersion;
  Time time_ = CurrentTime;
  std::string list_;
};

}  // namespace

bool ParseXdndArgs(const std::vector<std::string>& args,
                   XdndRequest* request,
                   std::string* problem) {
  size_t i = 0;
  // The option is recognised only in first place; after the point it would be refused as a file
  // name. When parsing fails the request may be partly filled, so it is usable only after true.
  if (i < args.size() && args[i] == "--timeout-ms") {
    if (i + 1 >= args.size() || !ParseInt(args[i + 1], &request->timeoutMs) ||
        request->timeoutMs <= 0) {
      *problem = "--timeout-ms needs a number of milliseconds above 0";
      return false;
    }
    i += 2;
  }
  if (i >= args.size()) {
    *problem = "no point given";
    return false;
  }
  const std::string& point = args[i++];
  const size_t comma = point.find(',');
  // Splitting at the first comma leaves "20,30" as y for "10,20,30", which ParseInt refuses. The
  // upper limit of 32767 keeps each coordinate within its half of the position message.
  if (comma == std::string::npos ||
      !ParseInt(std::string_view(point).substr(0, comma), &request->x) ||
      !ParseInt(std::string_view(point).substr(comma + 1), &request->y) || request->x < 0 ||
      request->y < 0 || request->x > 0x7FFF || request->y > 0x7FFF) {
    *problem = "the point must be X,Y on the screen: " + point;
    return false;
  }
  if (i >= args.size()) {
    *problem = "no file given";
    return false;
  }
  request->paths.clear();
  for (; i < args.size(); ++i) {
    // A file whose name starts with a dash can still be given with a folder in front, as in
    // ./-a.jpg.
    if (args[i].empty() || args[i].starts_with("-")) {
      *problem = "not a file: \"" + args[i] + "\"";
      return false;
    }
    std::error_code error;
    // The path is normalised as text only, so the file need not exist: b/../c.jpg in the folder /w
    // becomes /w/c.jpg.
    request->paths.push_back(std::filesystem::absolute(args[i], error).lexically_normal().string());
    if (error) {
      *problem = "no absolute path for " + args[i] + ": " + error.message();
      return false;
    }
  }
  return true;
}

std::string FileUriList(const std::vector<std::string>& paths) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string list;
  for (const std::string& path : paths) {
    list += "file://";
    // The bytes are taken as unsigned because a negative char would give a negative index into
    // kHex below.
    for (const unsigned char c : path) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                         c == '/';
      if (plain) {
        list.push_back(static_cast<char>(c));
      } else {
        // Other bytes become a percent sign and two hex digits: a space, 0x20, gives %20, and a
        // two-byte UTF-8 letter such as 0xC3 0xA9 gives %C3%A9.
        list.push_back('%');
        list.push_back(kHex[c >> 4]);
        list.push_back(kHex[c & 15]);
      }
    }
    list += "\r\n";
  }
  return list;
}

int RunXdndSource(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  XdndRequest request;
  std::string problem;
  if (!ParseXdndArgs(args, &request, &problem)) return Usage(err, problem);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    err << "qv-xdnd-source: cannot open the display\n";
    return 1;
  }
  int code;
  {
    // The inner block ends the Source before the display is closed, as its destructor still
    // destroys a window on that connection.
    Source source(display, request, err);
    code = source.Run();
  }
  XCloseDisplay(display);
  if (code == 0) out << "dropped " << request.paths.size() << " files\n";
  return code;
}

}  // namespace qvtools
