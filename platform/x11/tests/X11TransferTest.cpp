// The clipboard and drop transports against other X programs: xclip for
// the clipboard, a test XDND source and a hand-driven one for drops.
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/window/TestInput.h"
#include "platform/x11/tests/X11TestSupport.h"

namespace qvtest {
namespace {

// Runs a shell command and returns what it printed.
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

class X11TransferTest : public X11Test {
 protected:
  platform::Clipboard& clipboard() { return platform::Backend().clipboard(); }

  // xclip serving `path` once as the clipboard owner, in the background;
  // true once our read sees `expected`.
  bool XclipOffers(const std::string& path, const std::string& type, const std::string& expected) {
    std::string command = "xclip -quiet -l 1 -selection clipboard -t '" + type + "' -i '" + path +
                          "' >/dev/null 2>&1 &";
    if (system(command.c_str()) != 0) return false;
    return WaitFor([&] {
      auto text = clipboard().GetText();
      return text && *text == expected;
    });
  }
};

TEST_F(X11TransferTest, TextGoesBothWaysWithXclip) {
  ASSERT_TRUE(clipboard().SetText("grüße from us"));
  EXPECT_EQ(Output("xclip -o -selection clipboard -t UTF8_STRING"), "grüße from us");
  EXPECT_EQ(Output("xclip -o -selection clipboard -t TARGETS | sort | tr '\\n' ' '"),
            "STRING TARGETS TEXT TIMESTAMP UTF8_STRING text/plain;charset=utf-8 ");

  std::string path = (world.Root() / "clip.txt").string();
  std::ofstream(path) << "héllo from xclip";
  EXPECT_TRUE(XclipOffers(path, "UTF8_STRING", "héllo from xclip"));
}

TEST_F(X11TransferTest, LargeTextTravelsInIncrChunksBothWays) {
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
    big += "line " + std::to_string(i) + "\n";
  ASSERT_TRUE(clipboard().SetText(big));
  EXPECT_EQ(Output("xclip -o -selection clipboard -t UTF8_STRING"), big);

  std::string path = (world.Root() / "big.txt").string();
  std::string theirs = big + "theirs";
  std::ofstream(path, std::ios::binary) << theirs;
  EXPECT_TRUE(XclipOffers(path, "UTF8_STRING", theirs));
}

TEST_F(X11TransferTest, FileListsAreUriListsBothWays) {
  ASSERT_TRUE(clipboard().SetFiles({"/tmp/a b.jpg", "/tmp/c.png"}));
  EXPECT_EQ(Output("xclip -o -selection clipboard -t text/uri-list"),
            "file:///tmp/a%20b.jpg\r\nfile:///tmp/c.png\r\n");

  std::string path = (world.Root() / "list.txt").string();
  std::ofstream(path)
      << "file:///home/x/one.jpg\r\nhttp://example.com/no.jpg\r\nfile:///home/x/t%C3%BC.gif\r\n";
  ASSERT_EQ(system(("xclip -quiet -l 1 -selection clipboard -t text/uri-list -i '" + path +
                    "' >/dev/null 2>&1 &")
                       .c_str()),
            0);
  std::optional<std::vector<std::string>> files;
  std::vector<std::string> expected{"/home/x/one.jpg", "/home/x/tü.gif"};
  EXPECT_TRUE(WaitFor([&] {
    files = clipboard().GetFiles();
    return files == expected;
  }));
}

TEST_F(X11TransferTest, AnOwnerThatNeverAnswersCostsAtMostTheBoundedWait) {
  // Another client takes the clipboard and then ignores every request.
  Window silent = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), silent, CurrentTime);
  XSync(display_, False);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(clipboard().GetText().has_value());
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(waited, std::chrono::seconds(3));
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  // Afterwards the transport still works.
  ASSERT_TRUE(clipboard().SetText("still here"));
  EXPECT_EQ(Output("xclip -o -selection clipboard"), "still here");
  XDestroyWindow(display_, silent);
}

TEST_F(X11TransferTest, ClearGivesUpOurClaimAndNoOneElses) {
  Atom clipboard_atom = XInternAtom(display_, "CLIPBOARD", False);
  ASSERT_TRUE(clipboard().SetText("ours for now"));
  EXPECT_NE(XGetSelectionOwner(display_, clipboard_atom), None);
  clipboard().Clear();
  EXPECT_TRUE(WaitFor([&] { return XGetSelectionOwner(display_, clipboard_atom) == None; }));
  EXPECT_FALSE(clipboard().GetText().has_value());

  // Another program takes the clipboard after us; a Clear() that reaches
  // the server after that leaves its claim alone.
  ASSERT_TRUE(clipboard().SetText("ours again"));
  // The claim may still be on its way from the clipboard thread; the other
  // program comes after it.
  ASSERT_TRUE(WaitFor([&] { return XGetSelectionOwner(display_, clipboard_atom) != None; }));
  // Later by the server's clock too: a claim in the same millisecond as ours
  // is one a release at our claim's time may still end.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, clipboard_atom, other, CurrentTime);
  XSync(display_, False);
  clipboard().Clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(XGetSelectionOwner(display_, clipboard_atom), other);
  XDestroyWindow(display_, other);
}

TEST_F(X11TransferTest, AGarbageOrStalledDragSourceBreaksNothing) {
  MessageLog& log = NewLog();
  HWND hwnd = MakePainted(&log, RECT{600, 100, 900, 300}, RGB(70, 10, 10));
  RecordingDropSink sink;
  ASSERT_TRUE(platform::RegisterDropTarget(hwnd, &sink));
  Window ours = platform::x11::NativeWindow(hwnd);
  Window source = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4, Window from) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ours;
    event.xclient.message_type = XInternAtom(display_, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(from);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, ours, False, NoEventMask, &event);
    XSync(display_, False);
    Pump();
  };
  Atom uri_list = XInternAtom(display_, "text/uri-list", False);
  // Positions and drops without an enter, from strangers, and an enter
  // with nothing we take: ignored.
  send("XdndPosition", 0, (700 << 16) | 200, CurrentTime, 0, source);
  send("XdndDrop", 0, CurrentTime, 0, 0, source);
  send("XdndEnter", 5L << 24, static_cast<long>(XA_STRING), 0, 0, source);
  send("XdndPosition", 0, (700 << 16) | 200, CurrentTime, 0, source);
  EXPECT_TRUE(sink.overs.empty());
  // A real enter, then a stranger's drop, then a drop whose data never
  // comes (the source owns no selection): abandoned after the bound.
  send("XdndEnter", 5L << 24, static_cast<long>(uri_list), 0, 0, source);
  send("XdndPosition", 0, (731 << 16) | 217, CurrentTime, 0, source);
  EXPECT_EQ(sink.overs.size(), 1u);
  // The source holds the pointer: the position is where our side says it is.
  POINT pointer{};
  GetCursorPos(&pointer);
  EXPECT_EQ(pointer.x, 731);
  EXPECT_EQ(pointer.y, 217);
  send("XdndDrop", 0, CurrentTime, 0, 0, source + 1);
  send("XdndDrop", 0, CurrentTime, 0, 0, source);
  EXPECT_TRUE(PumpUntil([&] { return !sink.leaves.empty(); }, std::chrono::seconds(4)));
  EXPECT_EQ(sink.dropped_on, nullptr);
  // A proper drop afterwards still works.
  platform::testinput::DropFiles(POINT{700, 200}, {"/tmp/after.jpg"});
  EXPECT_TRUE(PumpUntil([&] { return sink.dropped_on == hwnd; }));
  EXPECT_EQ(sink.files, std::vector<std::string>{"/tmp/after.jpg"});
  XDestroyWindow(display_, source);
}

// Under a window manager the pointer's top-level is the manager's frame,
// and our window sits inside it below the title bar. A source sees only
// where the server has the window; the drop still lands on the child there.
TEST_F(X11TransferTest, ADropWhereTheServerHasAFramedWindowReachesTheChildThere) {
  MessageLog& log = NewLog();
  HWND frame = MakeWindow(&log, RECT{200, 150, 600, 450}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HWND child = MakeWindow(&log, RECT{100, 50, 300, 200}, WS_CHILD | WS_VISIBLE, 0, frame);
  ASSERT_TRUE(PumpUntilOnDisplay(frame));
  RecordingDropSink outer, inner;
  ASSERT_TRUE(platform::RegisterDropTarget(frame, &outer));
  ASSERT_TRUE(platform::RegisterDropTarget(child, &inner));
  RECT window;
  GetWindowRect(frame, &window);
  POINT inside{20, 30};
  ClientToScreen(child, &inside);
  int x = 0, y = 0;
  Window below;
  XTranslateCoordinates(display_, platform::x11::NativeWindow(frame), DefaultRootWindow(display_),
                        inside.x - window.left, inside.y - window.top, &x, &y, &below);
  platform::testinput::DropFiles(POINT{x, y}, {"/tmp/framed.jpg"});
  ASSERT_TRUE(PumpUntil([&] { return inner.dropped_on || outer.dropped_on; }));
  EXPECT_EQ(inner.dropped_on, child);
  POINT expected{20, 30};
  ClientToScreen(child, &expected);
  EXPECT_EQ(inner.at.x, expected.x);
  EXPECT_EQ(inner.at.y, expected.y);
  EXPECT_EQ(inner.files, std::vector<std::string>{"/tmp/framed.jpg"});
}

}  // namespace
}  // namespace qvtest
