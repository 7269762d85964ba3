// The backend interface as both backends serve it: the choice, file drops
// through registered targets, and the in-process clipboard headless.
#include "platform/window/Backend.h"

#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using BackendChoiceDeathTest = qvtest::WindowTest;

// Each EXPECT_EXIT body runs in a child process, so its setenv calls and its exit leave this
// process and the later tests untouched.
TEST_F(BackendChoiceDeathTest, AnUnknownNameOrAnUnopenableDisplayEndsWithAMessage) {
  // The threadsafe style runs the test binary afresh for each child instead of going on from a
  // bare fork, which matters when other threads may hold locks at that moment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QV_DISPLAY_BACKEND", "wayland", 1);
        platform::ChooseBackend();
      },
      testing::ExitedWithCode(1), "QV_DISPLAY_BACKEND=wayland is not a display backend");
  // Never a silent fall back to headless.
  EXPECT_EXIT(
      {
        setenv("QV_DISPLAY_BACKEND", "x11", 1);
        setenv("DISPLAY", ":9876", 1);
        platform::ChooseBackend();
      },
      testing::ExitedWithCode(1), "cannot open the X display \":9876\"");
  // With neither variable set the choice is headless. The name goes to stderr because EXPECT_EXIT
  // matches its pattern against that stream only.
  EXPECT_EXIT(
      {
        unsetenv("QV_DISPLAY_BACKEND");
        unsetenv("DISPLAY");
        fprintf(stderr, "%s", platform::ChooseBackend()->name());
        exit(0);
      },
      testing::ExitedWithCode(0), "^headless$");
}

class DropTest : public qvtest::WindowTest {
 protected:
  qvtest::MessageLog log;
};

// The frame's client area starts at (100, 100), so the child covers (200, 100) to (400, 300) on
// screen, and the drop point (250, 150) lies on the child throughout.
TEST_F(DropTest, TwoFilesDroppedOnAChildReachTheTargetItsFrameRegistered) {
  HWND frame = qvtest::MakeWindow(&log, RECT{100, 100, 500, 400}, WS_POPUP | WS_VISIBLE);
  HWND child = qvtest::MakeWindow(&log, RECT{100, 0, 300, 200}, WS_CHILD | WS_VISIBLE, 0, frame);
  ASSERT_TRUE(qvtest::PumpUntilOnDisplay(frame));
  qvtest::RecordingDropSink sink;
  ASSERT_TRUE(platform::RegisterDropTarget(frame, &sink));
  EXPECT_FALSE(platform::RegisterDropTarget(frame, &sink)) << "one target per window";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  platform::testinput::DropFiles(POINT{250, 150}, {"/tmp/one photo.jpg", "/tmp/two.png"});
  // The drop may arrive only while messages are served, so the wait pumps until the sink has
  // recorded a window.
  ASSERT_TRUE(qvtest::WaitFor([&] {
    qvtest::Pump();
    return sink.dropped_on != nullptr;
  }));
  // The child has no target yet, so the drop goes to its parent's. The point stays in screen
  // coordinates; relative to the frame it would be (150, 50).
  EXPECT_EQ(sink.dropped_on, frame);
  EXPECT_EQ(sink.at.x, 250);
  EXPECT_EQ(sink.at.y, 150);
  EXPECT_EQ(sink.files, (std::vector<std::string>{"/tmp/one photo.jpg", "/tmp/two.png"}));

  // The child registers its own: it wins below itself.
  qvtest::RecordingDropSink inner;
  inner.accept = platform::kDropNone;
  ASSERT_TRUE(platform::RegisterDropTarget(child, &inner));
  platform::testinput::DropFiles(POINT{250, 150}, {"/tmp/three.jpg"});
  // A refusing target never sets dropped_on, so the leave call is what shows that the drag is over
  // and the check below is meaningful.
  ASSERT_TRUE(qvtest::WaitFor([&] {
    qvtest::Pump();
    return !inner.leaves.empty() && inner.leaves.back() == child;
  }));
  EXPECT_EQ(inner.dropped_on, nullptr) << "a refusing target gets no drop";

  EXPECT_TRUE(platform::RevokeDropTarget(child));
  EXPECT_FALSE(platform::RevokeDropTarget(child));
  // The frame's target was never revoked, so this shows that destroying the window ends its
  // registration.
  DestroyWindow(frame);
  // Starts as a non-null dummy so that the null check below proves DropTargetAt wrote to it.
  HWND target = reinterpret_cast<HWND>(1);
  EXPECT_EQ(platform::DropTargetAt(POINT{250, 150}, &target), nullptr) << "gone with its window";
  EXPECT_EQ(target, nullptr);
}

class HeadlessClipboardTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    // A skip in the base SetUp returns only from that function, so this one must stop by itself
    // before it asks for the backend.
    if (IsSkipped()) return;
    if (std::string(platform::Backend().name()) != "headless") GTEST_SKIP() << "headless only";
  }
};

TEST_F(HeadlessClipboardTest, TheOutsideApplicationAndWeShareOneClipboard) {
  auto& clipboard = platform::Backend().clipboard();
  platform::headless::SetOutsideClipboard({std::string("from them"), {}});
  EXPECT_EQ(clipboard.GetText(), "from them");
  EXPECT_FALSE(clipboard.GetFiles().has_value());
  clipboard.Clear();
  EXPECT_EQ(clipboard.GetText(), "from them") << "Clear drops only our own content";

  // Setting files replaces the whole content, so the text from outside is gone as well.
  ASSERT_TRUE(clipboard.SetFiles({"/tmp/a.jpg", "/tmp/b.jpg"}));
  auto seen = platform::headless::OutsideClipboardView();
  EXPECT_FALSE(seen.text.has_value());
  EXPECT_EQ(seen.files, (std::vector<std::string>{"/tmp/a.jpg", "/tmp/b.jpg"}));
  ASSERT_TRUE(clipboard.SetText("ours"));
  EXPECT_EQ(platform::headless::OutsideClipboardView().text, "ours");
  // Unlike the first Clear, the content is now our own, so this one empties the clipboard.
  clipboard.Clear();
  EXPECT_FALSE(clipboard.GetText().has_value());
}

}  // namespace
