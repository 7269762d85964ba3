/*
 * Plays the receiving side of a drag on a real X display while the source program runs as a
 * separate process. A scripted target records each message, answers according to its verdict, and
 * fetches the file list after a drop. The tests compare the order of messages, the pointer
 * position, the decoded paths and the source's exit code. The target has no thread of its own, so
 * it answers only while Serve or Pump is running.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/x11/UriList.h"
#include "testsupport/PrivateWorld.h"
#include "tools/tests/ToolRun.h"

namespace {

using namespace std::chrono_literals;

// The target covers x 100 to 299 and y 80 to 279 on the screen, so the point 150,130 used by the
// tests falls inside it.
constexpr int kTargetLeft = 100, kTargetTop = 80, kTargetSize = 200;

// A drop target of the test's own under a plain parent, as a window
// manager's frame holds a client: it answers the source as `verdict` says
// and keeps what it was sent.
class ScriptedTarget {
 public:
  // kNotAware: a plain window, which takes no drops at all.
  enum class Verdict { kTake, kRefuseDrag, kRefuseDrop, kSilent, kNotAware };

  // Only the inner window declares XdndAware, so the source has to descend from the root through
  // the frame to find it. Override-redirect keeps a window manager from moving or wrapping the
  // frame.
  ScriptedTarget(Display* display, Verdict verdict) : display_(display), verdict_(verdict) {
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    frame_ =
        XCreateWindow(display, root, kTargetLeft, kTargetTop, kTargetSize, kTargetSize, 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    window_ = XCreateWindow(display, frame_, 0, 0, kTargetSize, kTargetSize, 0, CopyFromParent,
                            InputOutput, CopyFromParent, 0, &attributes);
    Atom version = 5;
    if (verdict != Verdict::kNotAware) {
      // Xlib takes format 32 data as an array of longs, whatever the size of a long, which is why
      // an Atom variable can be passed directly.
      XChangeProperty(display, window_, Intern("XdndAware"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&version), 1);
    }
    // The child is mapped first so that it shows as soon as the frame does, and the sync makes
    // both exist on the server before a source is started.
    XMapWindow(display, window_);
    XMapRaised(display, frame_);
    XSync(display, False);
  }
  ~ScriptedTarget() {
    // Destroying the frame destroys the window inside it as well.
    XDestroyWindow(display_, frame_);
    XSync(display_, False);
  }

  // Serves the drag until the source process ends; its exit code.
  int Serve(pid_t source) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      // The result is the source's own exit code, -1 if a signal ended it, or -2 if it had to be
      // killed after 30 seconds.
      Pump();
      if (waitpid(source, &status, WNOHANG) == source)
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      // The end of the process does not show up on the X connection, so the wait is cut to 10 ms
      // and waitpid is asked again.
      poll(&fd, 1, 10);
    }
    kill(source, SIGKILL);
    waitpid(source, &status, 0);
    return -2;
  }

  void Pump() {
    // The sync is a round trip to the server, so messages that reached it earlier are in the queue
    // when the loop starts.
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      Handle(event);
    }
  }

  std::vector<std::string> seen;  // the messages' names, in order
  int x = -1, y = -1;             // where the source said the pointer is
  std::string list;

 private:
  Atom Intern(const char* name) { return XInternAtom(display_, name, False); }

  void Reply(Window source, const char* type, long flags, long action) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = source;
    event.xclient.message_type = Intern(type);
    event.xclient.format = 32;
    // The source accepts an answer only if this field names the window it chose as its target.
    event.xclient.data.l[0] = static_cast<long>(window_);
    event.xclient.data.l[1] = flags;
    // Status names the action last, Finished right after the flags.
    event.xclient.data.l[std::string(type) == "XdndStatus" ? 4 : 2] = action;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the source program.
    XSendEvent(display_, source, False, NoEventMask, &event);
    XFlush(display_);
  }

  void Handle(const XEvent& event) {
    if (event.type == SelectionNotify) {
      seen.push_back("SelectionNotify");
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // A property of None means the owner refused the conversion, and the list then stays empty.
      // The length is counted in 32-bit units, so up to 256 KiB is read, and True deletes the
      // property after a full read.
      if (event.xselection.property != None &&
          XGetWindowProperty(display_, window_, event.xselection.property, 0, 1 << 16, True,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          data) {
        list.assign(reinterpret_cast<char*>(data), count);
      }
      if (data) XFree(data);
      const bool take = verdict_ == Verdict::kTake;
      // Finished goes out even when the drop is refused, because the source waits for it; a flag
      // of 0 and no action carry the refusal.
      Reply(source_, "XdndFinished", take ? 1 : 0,
            take ? static_cast<long>(Intern("XdndActionCopy")) : 0);
      return;
    }
    if (event.type != ClientMessage || event.xclient.window != window_) return;
    const char* name = XGetAtomName(display_, event.xclient.message_type);
    seen.push_back(name ? name : "?");
    if (name) XFree(const_cast<char*>(name));
    // The source puts its own window first in each message, and it is kept because the later
    // SelectionNotify does not carry it in this form.
    source_ = static_cast<Window>(event.xclient.data.l[0]);
    // The name has already been recorded, so a silent target still shows what it was sent.
    if (verdict_ == Verdict::kSilent) return;
    if (event.xclient.message_type == Intern("XdndPosition")) {
      // The position packs x into the high half and y into the low 16 bits: 150,130 arrives as 150
      // * 65536 + 130 = 9830530.
      x = static_cast<int>(event.xclient.data.l[2] >> 16);
      y = static_cast<int>(event.xclient.data.l[2] & 0xFFFF);
      // kRefuseDrop accepts at this stage, otherwise the source would leave and never reach the
      // drop it is meant to have refused.
      const bool accept = verdict_ != Verdict::kRefuseDrag;
      Reply(source_, "XdndStatus", accept ? 1 : 0,
            accept ? static_cast<long>(Intern("XdndActionCopy")) : 0);
    } else if (event.xclient.message_type == Intern("XdndDrop")) {
      // The drop carries the timestamp to use for the request. The source stores the list in
      // QV_DROPPED on this window, and the SelectionNotify that follows leads to the reading
      // above.
      XConvertSelection(display_, Intern("XdndSelection"), Intern("text/uri-list"),
                        Intern("QV_DROPPED"), window_, static_cast<Time>(event.xclient.data.l[2]));
      XFlush(display_);
    }
  }

  Display* display_;
  Verdict verdict_;
  Window frame_ = None;
  Window window_ = None;
  Window source_ = None;
};

class XdndSourceX11Test : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-xvfb.sh)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // A skipped SetUp leaves the pointer null, and TearDown runs all the same.
    if (display_) XCloseDisplay(display_);
  }
  Display* display_ = nullptr;
};

TEST_F(XdndSourceX11Test, TheSourceEndsByWhatTheTargetAnswered) {
  using Verdict = ScriptedTarget::Verdict;
  const std::vector<std::string> paths = {"/photos/a.jpg", "/photos/two words.jpg"};
  const struct {
    const char* name;
    Verdict verdict;
    int exitCode;
    std::vector<std::string> messages;
  } cases[] = {
      {"taken", Verdict::kTake, 0, {"XdndEnter", "XdndPosition", "XdndDrop", "SelectionNotify"}},
      {"the drag refused", Verdict::kRefuseDrag, 1, {"XdndEnter", "XdndPosition", "XdndLeave"}},
      {"the drop refused",
       Verdict::kRefuseDrop,
       1,
       {"XdndEnter", "XdndPosition", "XdndDrop", "SelectionNotify"}},
      {"no answer", Verdict::kSilent, 1, {"XdndEnter", "XdndPosition", "XdndLeave"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh target for each case starts with an empty record, and the previous one is already
    // destroyed and cannot catch the drag.
    ScriptedTarget target(display_, c.verdict);
    // The one-second limit is what ends the silent case: the source gives up on the position,
    // sends XdndLeave and exits with 1.
    const pid_t source = qvtest::StartTool(QV_XDND_SOURCE_PROGRAM,
                                           {"--timeout-ms", "1000", "150,130", paths[0], paths[1]});
    ASSERT_GT(source, 0);
    EXPECT_EQ(target.Serve(source), c.exitCode);
    // What the source sent after it ended is still on its way.
    qvtest::WaitFor(
        [&] {
          target.Pump();
          return target.seen.size() >= c.messages.size();
        },
        2s);
    EXPECT_EQ(target.seen, c.messages);
    // Only these two verdicts get as far as a drop, so only they have a list to decode.
    if (c.verdict != Verdict::kRefuseDrag && c.verdict != Verdict::kSilent) {
      EXPECT_EQ(target.x, 150);
      EXPECT_EQ(target.y, 130);
      EXPECT_EQ(platform::x11::DecodeUriList(target.list), paths) << target.list;
    }
  }
}

TEST_F(XdndSourceX11Test, AWindowThatTakesNoDropsEndsTheSourceWithOne) {
  ScriptedTarget plain(display_, ScriptedTarget::Verdict::kNotAware);
  // RunTool can block here because the source finds no target and so waits for no answer from this
  // process.
  const qvtest::ToolResult result = qvtest::RunTool(
      QV_XDND_SOURCE_PROGRAM, {"--timeout-ms", "1000", "150,130", "/photos/a.jpg"}, world.Temp());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("nothing at 150,130 takes drops"), std::string::npos) << result.err;
  // Collecting the events first makes the empty record mean that nothing was sent, not that
  // nothing was read.
  plain.Pump();
  EXPECT_TRUE(plain.seen.empty());
}

}  // namespace
