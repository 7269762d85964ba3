// A pointer that leaves a tracked window for the bare screen: the
// WM_MOUSELEAVE that the move posts is retrieved by the same PeekMessage
// pass that turned the move into nothing.
#include <gtest/gtest.h>

#include "platform/window/TestInput.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

class MouseLeaveTest : public qvtest::WindowTest {
 protected:
  qvtest::MessageLog log;
};

TEST_F(MouseLeaveTest, LeavingForTheBareScreenIsReportedAtOnce) {
  HWND frame = qvtest::MakeWindow(&log, RECT{100, 100, 200, 200}, WS_POPUP | WS_VISIBLE);
  platform::testinput::MoveTo(POINT{110, 110});
  qvtest::Pump();
  TRACKMOUSEEVENT track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = frame;
  ASSERT_TRUE(TrackMouseEvent(&track));
  platform::testinput::MoveTo(POINT{5, 5});
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_MOUSELEAVE);
  EXPECT_EQ(msg.hwnd, frame);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
