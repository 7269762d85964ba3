// AttachThreadInput: two threads see one focus, active window and capture
// while attached, may set them to each other's windows, and go back to
// their own states when detached.
#include <gtest/gtest.h>

#include "platform/Win32Errors.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

constexpr UINT kAskFocus = WM_USER + 1;
constexpr UINT kAskCapture = WM_USER + 2;

class AttachedInputTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The other thread's window answers what its thread sees.
    other_log.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == kAskFocus) return reinterpret_cast<LRESULT>(GetFocus());
      if (message == kAskCapture) return reinterpret_cast<LRESULT>(GetCapture());
      return std::nullopt;
    };
    mine = qvtest::MakeWindow(&log, {0, 0, 100, 100}, WS_POPUP | WS_VISIBLE);
    qvtest::Pump();
    other = std::make_unique<qvtest::WindowThread>(&other_log);
    theirs = other->window();
    SetWindowPos(theirs, nullptr, 200, 0, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  void TearDown() override {
    AttachThreadInput(GetCurrentThreadId(), other->thread_id(), FALSE);
    other.reset();
    WindowTest::TearDown();
  }
  HWND TheirFocus() { return reinterpret_cast<HWND>(SendMessage(theirs, kAskFocus, 0, 0)); }
  HWND TheirCapture() { return reinterpret_cast<HWND>(SendMessage(theirs, kAskCapture, 0, 0)); }

  MessageLog log;
  MessageLog other_log;
  std::unique_ptr<qvtest::WindowThread> other;
  HWND mine = nullptr;
  HWND theirs = nullptr;
};

TEST_F(AttachedInputTest, AttachedThreadsShareFocusActivationAndCapture) {
  ASSERT_EQ(GetFocus(), mine);
  SetLastError(0);
  EXPECT_EQ(SetFocus(theirs), nullptr);  // not attached yet
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), other->thread_id(), TRUE));
  EXPECT_EQ(TheirFocus(), mine);
  EXPECT_EQ(SetFocus(theirs), mine);
  EXPECT_EQ(GetFocus(), theirs);
  EXPECT_EQ(GetActiveWindow(), theirs);
  EXPECT_EQ(TheirFocus(), theirs);
  EXPECT_EQ(log.Only(WM_KILLFOCUS).size(), 1u);
  EXPECT_EQ(other_log.Only(WM_SETFOCUS).size(), 1u);

  SetCapture(theirs);
  EXPECT_EQ(GetCapture(), theirs);
  SetCapture(mine);  // the other thread's capture ends there
  EXPECT_EQ(TheirCapture(), mine);
  EXPECT_EQ(other_log.Only(WM_CAPTURECHANGED).size(), 1u);
  SetCapture(theirs);
  ReleaseCapture();  // also releases an attached thread's capture
  EXPECT_EQ(TheirCapture(), nullptr);
  EXPECT_EQ(log.Only(WM_CAPTURECHANGED).size(), 1u);

  // Detached, each thread has its own state again.
  ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), other->thread_id(), FALSE));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(TheirFocus(), theirs);
  SetLastError(0);
  EXPECT_EQ(SetFocus(theirs), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(AttachedInputTest, BadRequestsAreRefused) {
  DWORD self = GetCurrentThreadId();
  struct Case {
    DWORD from, to;
    BOOL attach;
  } cases[] = {
      {self, self, TRUE},                     // the same thread
      {self, 0x7FFFFFF0, TRUE},               // no such thread
      {self, other->thread_id(), FALSE},      // not attached
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(AttachThreadInput(c.from, c.to, c.attach));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
