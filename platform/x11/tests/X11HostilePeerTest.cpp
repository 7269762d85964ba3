// The clipboard and drop transports against X programs that misbehave on
// purpose: a peer on a connection and a thread of its own floods us, grabs
// the server, offers more than we take, or a name no file can have.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "platform/window/TestInput.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/tests/X11TestSupport.h"
#include "testsupport/Sanitizers.h"

namespace qvtest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The owner's SelectionNotify; `property` None refuses.
void Answer(Display* display, const XSelectionRequestEvent& request, Atom property) {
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

// The most memory the process held since Start(), in bytes: the peak
// resident set where the kernel lets us reset it, else the resident set.
class MemoryGrowth {
 public:
  void Start() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    peak_ = clear.good();
    base_ = Read(peak_ ? "VmHWM:" : "VmRSS:");
  }
  long long Grown() const { return Read(peak_ ? "VmHWM:" : "VmRSS:") - base_; }

 private:
  static long long Read(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
      if (word == key) {
        long long kib = 0;
        status >> kib;
        return kib * 1024;
      }
    }
    return 0;
  }
  bool peak_ = false;
  long long base_ = 0;
};

// Another X program. Its connection is used by its own thread once Run()
// started it, so it answers (or does not) while a clipboard call holds the
// test's thread.
class Peer {
 public:
  Peer() {
    display = XOpenDisplay(nullptr);
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSync(display, False);
  }
  ~Peer() {
    Join();
    XCloseDisplay(display);
  }
  Atom Intern(const char* name) { return XInternAtom(display, name, False); }
  void Run(std::function<void()> work) { thread_ = std::thread(std::move(work)); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  // The next event that `want` takes, waiting at most until `deadline`.
  bool Next(XEvent* event,
            const std::function<bool(const XEvent&)>& want,
            Clock::time_point deadline) {
    while (Clock::now() < deadline) {
      while (XPending(display)) {
        XNextEvent(display, event);
        if (want(*event)) return true;
      }
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return false;
  }

  // A property of `data` repeated `times` times, however large: put
  // together from pieces the server takes in one request each.
  void Put(Window to, Atom property, Atom type, std::string_view data, int times = 1) {
    // Large pieces: the server copies the whole value on each append.
    constexpr size_t kPiece = 12 << 20;
    XChangeProperty(display, to, property, type, 8, PropModeReplace, nullptr, 0);
    for (int i = 0; i < times; ++i) {
      for (size_t done = 0; done < data.size(); done += kPiece) {
        size_t n = std::min(kPiece, data.size() - done);
        XChangeProperty(display, to, property, type, 8, PropModeAppend,
                        reinterpret_cast<const unsigned char*>(data.data() + done),
                        static_cast<int>(n));
      }
    }
  }

  // Takes the CLIPBOARD and answers the first request for `target` with
  // `data` as one property, as large as it is, never in chunks.
  void Offer(const char* target, std::string data) {
    Atom clipboard = Intern("CLIPBOARD");
    Atom wanted = Intern(target);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
    Run([this, wanted, data = std::move(data)] {
      XEvent event;
      auto deadline = Clock::now() + seconds(10);
      while (Next(
          &event, [](const XEvent& e) { return e.type == SelectionRequest; }, deadline)) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        Atom answer = None;
        if (request.target == wanted) {
          Put(request.requestor, request.property, wanted, data);
          answer = request.property;
        }
        Answer(display, request, answer);
        if (answer != None) return;
      }
    });
  }

  Display* display = nullptr;
  Window window = None;

 private:
  std::thread thread_;
};

class X11HostilePeerTest : public X11Test {
 protected:
  platform::Clipboard& clipboard() { return platform::Backend().clipboard(); }
};

// A peer that keeps the clipboard thread from answering for longer than a
// caller waits must not make us drop what we own: the caller gets our
// content, a new copy is still ours, and once the thread is free again
// other programs get it.
TEST_F(X11HostilePeerTest, AClipboardThreadKeptBusyLosesNothingOfOurs) {
  struct Case {
    const char* what;
    std::function<void(Peer&, std::atomic<bool>& busy)> keep_busy;
  } cases[] = {
      {"TARGETS requests kept 1,000 deep for 3 s",
       [](Peer& peer, std::atomic<bool>& busy) {
         Atom clipboard = peer.Intern("CLIPBOARD");
         Atom targets = peer.Intern("TARGETS");
         Atom property = peer.Intern("FLOOD");
         long outstanding = 0;
         auto end = Clock::now() + seconds(3);
         XEvent event;
         while (Clock::now() < end) {
           for (; outstanding < 1000; ++outstanding)
             XConvertSelection(peer.display, clipboard, targets, property, peer.window,
                               CurrentTime);
           XFlush(peer.display);
           busy = true;
           while (outstanding > 500 &&
                  peer.Next(
                      &event, [](const XEvent& e) { return e.type == SelectionNotify; }, end)) {
             --outstanding;
           }
         }
       }},
      {"a server grab of 3 s",
       [](Peer& peer, std::atomic<bool>& busy) {
         XGrabServer(peer.display);
         XSync(peer.display, False);
         busy = true;
         std::this_thread::sleep_for(seconds(3));
         XUngrabServer(peer.display);
         XSync(peer.display, False);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(clipboard().SetText("ours"));
    {
      Peer peer;
      std::atomic<bool> busy{false};
      peer.Run([&] { c.keep_busy(peer, busy); });
      ASSERT_TRUE(WaitFor([&] { return busy.load(); }));
      EXPECT_EQ(clipboard().GetText(), "ours");
      EXPECT_TRUE(clipboard().SetText("ours, again"));
      EXPECT_EQ(clipboard().GetText(), "ours, again");
      peer.Join();
    }
    EXPECT_TRUE(WaitFor([&] {
      return Output("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null") == "ours, again";
    }));
    EXPECT_EQ(clipboard().GetText(), "ours, again");
  }
}

// 300 requests for a 10 MiB clipboard from 30 windows, none of which takes
// its chunks: the transfers share our one copy, those beyond the caps are
// refused (property None), and the process grows by far less than one
// copy per request.
TEST_F(X11HostilePeerTest, ManyRequestsForALargeClipboardShareOneCopyWithinTheCaps) {
  std::string big(10 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096)
    big[i] = '\n';
  ASSERT_TRUE(clipboard().SetText(big));

  Peer peer;
  Atom clipboard_atom = peer.Intern("CLIPBOARD");
  Atom incr = peer.Intern("INCR");
  Atom targets[] = {peer.Intern("UTF8_STRING"), XA_STRING, peer.Intern("TEXT"),
                    peer.Intern("text/plain;charset=utf-8")};
  std::vector<Window> windows;
  for (int i = 0; i < 30; ++i) {
    windows.push_back(
        XCreateSimpleWindow(peer.display, DefaultRootWindow(peer.display), 0, 0, 1, 1, 0, 0, 0));
  }
  XSync(peer.display, False);
  MemoryGrowth growth;
  growth.Start();
  // Answers that come within 2 s of the first request cannot follow a
  // transfer given up for taking no data (that takes 2 s): they show the
  // caps whatever the machine's speed.
  std::map<Window, int> served, served_early;
  int refused = 0;
  peer.Run([&] {
    auto early = Clock::now() + seconds(2);
    for (size_t w = 0; w < windows.size(); ++w) {
      for (int i = 0; i < 10; ++i) {
        std::string name = "QV_TAKE_" + std::to_string(i);
        XConvertSelection(peer.display, clipboard_atom, targets[(w + i) % 4],
                          peer.Intern(name.c_str()), windows[w], CurrentTime);
      }
    }
    XFlush(peer.display);
    XEvent event;
    auto deadline = Clock::now() + seconds(60);
    for (int answers = 0; answers < 300; ++answers) {
      if (!peer.Next(
              &event, [](const XEvent& e) { return e.type == SelectionNotify; }, deadline)) {
        return;
      }
      const XSelectionEvent& notify = event.xselection;
      if (notify.property == None) {
        ++refused;
        continue;
      }
      Atom type = None;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(peer.display, notify.requestor, notify.property, 0, 1, False,
                         AnyPropertyType, &type, &format, &count, &after, &data);
      if (data) XFree(data);
      if (type != incr) continue;
      ++served[notify.requestor];
      if (Clock::now() < early) ++served_early[notify.requestor];
    }
  });
  peer.Join();
  long long grown = growth.Grown();
  std::printf("300 requests for a 10 MiB clipboard: the process grew by %.1f MiB\n",
              grown / 1048576.0);
  // One copy and its Latin-1 form cost about 15 MiB; a transient wide copy
  // of the text (four times its size) would not fit. The sanitizer keeps
  // freed blocks in quarantine and pads every block, so the bound of 32 MiB
  // is for plain builds; a sanitized one gets twice it.
#if QV_ASAN
  constexpr long long kBound = 64ll << 20;
#else
  constexpr long long kBound = 32ll << 20;
#endif
  EXPECT_LT(grown, kBound);

  int in_all = 0, early_in_all = 0;
  for (const auto& [window, count] : served)
    in_all += count;
  for (const auto& [window, count] : served_early) {
    EXPECT_LE(count, platform::x11::kTransfersPerRequestor) << window;
    early_in_all += count;
  }
  EXPECT_LE(early_in_all, platform::x11::kTransfersInAll);
  EXPECT_GE(in_all, platform::x11::kTransfersPerRequestor);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(refused + in_all, 300) << "every request is answered";

  // Once the stalled transfers are given up, a real reader gets it all.
  for (Window w : windows)
    XDestroyWindow(peer.display, w);
  XSync(peer.display, False);
  EXPECT_TRUE(WaitFor(
      [&] { return Output("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null") == big; }));
}

// Asks for our TARGETS as the process tears itself down, after the
// clipboard's exit handler: an answer means the clipboard thread still
// runs while exit frees what it uses.
class AskerAtTeardown {
 public:
  ~AskerAtTeardown() {
    Peer peer;
    XConvertSelection(peer.display, peer.Intern("CLIPBOARD"), peer.Intern("TARGETS"),
                      peer.Intern("QV_LATE"), peer.window, CurrentTime);
    XFlush(peer.display);
    XEvent event;
    bool answered = peer.Next(
        &event, [](const XEvent& e) { return e.type == SelectionNotify; },
        Clock::now() + seconds(2));
    std::fprintf(stderr, answered ? "answered during teardown\n" : "quiet during teardown\n");
  }
};

using X11HostilePeerDeathTest = X11HostilePeerTest;

// Stalled transfers to windows that went away, given up while the process
// exits, once made the clipboard thread take X errors and log in the middle
// of the teardown and crash it. From the exit handler on the thread does
// nothing.
TEST_F(X11HostilePeerDeathTest, TheClipboardThreadIsQuietOnceTheProcessExits) {
  // A fresh process: a forked one would share our sockets.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Made before the clipboard's first use, so it goes after its exit handler.
        static AskerAtTeardown asker;
        if (!clipboard().SetText("ours")) std::_Exit(3);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "quiet during teardown");
}

// One property is read only when it fits the bound, and not at all
// otherwise: its size is asked first.
TEST_F(X11HostilePeerTest, APropertyLargerThanTheBoundIsRefusedUnread) {
  struct Case {
    const char* what;
    int mebibytes;
    int times;
    bool taken;
  } cases[] = {
      {"5 MiB, in one property", 5, 1, true},
      {"80 MiB, in one property", 10, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string piece(static_cast<size_t>(c.mebibytes) << 20, 'a');
    Peer peer;
    Atom utf8 = peer.Intern("UTF8_STRING");
    Atom clipboard_atom = peer.Intern("CLIPBOARD");
    XSetSelectionOwner(peer.display, clipboard_atom, peer.window, CurrentTime);
    XSync(peer.display, False);
    peer.Run([&] {
      XEvent event;
      if (peer.Next(
              &event, [](const XEvent& e) { return e.type == SelectionRequest; },
              Clock::now() + seconds(10))) {
        const XSelectionRequestEvent& request = event.xselectionrequest;
        peer.Put(request.requestor, request.property, utf8, piece, c.times);
        Answer(peer.display, request, request.property);
      }
    });
    MemoryGrowth growth;
    growth.Start();
    std::optional<std::string> text = clipboard().GetText();
    long long grown = growth.Grown();
    peer.Join();
    if (c.taken) {
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(text->size(), piece.size() * c.times);
      EXPECT_EQ(text->find_first_not_of('a'), std::string::npos);
    } else {
      EXPECT_FALSE(text.has_value());
      EXPECT_LT(grown, 16ll << 20) << "the property was read";
    }
  }
  // Afterwards the transport still works both ways.
  ASSERT_TRUE(clipboard().SetText("after"));
  EXPECT_EQ(Output("xclip -o -selection clipboard"), "after");
}

// A name no file can have (PATH_MAX bytes or more) is refused; the other
// entries of the list come through.
TEST_F(X11HostilePeerTest, AFileNameLongerThanPathMaxIsRefused) {
  std::string list = "file:///tmp/ok.jpg\r\nfile:///tmp/" + std::string(9 << 20, 'n') +
                     ".jpg\r\nfile:///tmp/" + std::string(PATH_MAX, 'm') + "\r\nfile:///tmp/" +
                     std::string(PATH_MAX - 1 - 5, 'k') + "\r\n";
  Peer peer;
  peer.Offer("text/uri-list", list);
  auto files = clipboard().GetFiles();
  peer.Join();
  ASSERT_TRUE(files.has_value());
  // Lengths, not names: a failure should not print megabytes.
  std::vector<size_t> lengths;
  for (const auto& file : *files)
    lengths.push_back(file.size());
  EXPECT_EQ(lengths, (std::vector<size_t>{11, PATH_MAX - 1}));
  EXPECT_EQ(files->front(), "/tmp/ok.jpg");
  EXPECT_TRUE(files->back() == "/tmp/" + std::string(PATH_MAX - 1 - 5, 'k'));
}

// A uri-list cut at the read bound would end in a shorter, different path;
// a drop that does not fit whole is refused instead, and one that does
// comes through whole.
TEST_F(X11HostilePeerTest, ADropThatDoesNotFitWholeIsRefused) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{600, 100, 900, 300}, RGB(10, 70, 10));
  RecordingDropSink sink;
  ASSERT_TRUE(platform::RegisterDropTarget(hwnd, &sink));
  // Each entry is "file://" + 1,000 bytes + "\r\n"; 4 MiB falls inside
  // entry 4,157.
  struct Case {
    const char* what;
    int entries;
    bool taken;
  } cases[] = {
      {"4,100 entries, under 4 MiB", 4100, true},
      {"4,200 entries, over 4 MiB", 4200, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> paths;
    for (int i = 0; i < c.entries; ++i) {
      std::string number = std::to_string(i);
      paths.push_back("/tmp/" + std::string(995 - number.size(), 'd') + number);
    }
    sink = RecordingDropSink{};
    platform::testinput::DropFiles(POINT{700, 200}, paths);
    EXPECT_TRUE(PumpUntil([&] { return sink.dropped_on || !sink.leaves.empty(); }));
    if (c.taken) {
      EXPECT_EQ(sink.dropped_on, hwnd);
      EXPECT_TRUE(sink.files == paths) << sink.files.size() << " paths";
    } else {
      EXPECT_EQ(sink.dropped_on, nullptr);
      EXPECT_TRUE(sink.files.empty()) << sink.files.size() << " paths";
    }
  }
}

}  // namespace
}  // namespace qvtest
