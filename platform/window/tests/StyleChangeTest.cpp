// SetWindowLongPtr on GWL_STYLE and GWL_EXSTYLE: the two notifications, a
// rewritten new style, and which bits take effect at once.
#include <gtest/gtest.h>

#include "platform/window/HeadlessBackend.h"
#include "platform/window/Window.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using qvtest::MessageLog;

// Tests give their windows this fixture's one log and note its size as a mark before the step
// under test. Since then leaves out what creation and earlier steps logged.
class StyleChangeTest : public qvtest::WindowTest {
 protected:
  // The messages of one kind since `mark` messages were logged.
  std::vector<qvtest::Seen> Since(size_t mark, UINT message) {
    std::vector<qvtest::Seen> out;
    auto all = log.All();
    for (size_t i = mark; i < all.size(); ++i)
      if (all[i].message == message) out.push_back(all[i]);
    return out;
  }

  MessageLog log;
};

TEST_F(StyleChangeTest, ChangingMayRewriteTheStyleAndChangedReportsIt) {
  HWND hwnd = qvtest::MakeWindow(&log, {0, 0, 50, 50}, WS_POPUP);
  std::vector<STYLESTRUCT> changed;
  log.handler = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
    // Cast for each message but read only under the two style messages, whose lParam points to a
    // STYLESTRUCT.
    auto* change = reinterpret_cast<STYLESTRUCT*>(lParam);
    // The write goes into the struct the setter reads back, so the added bit ends up in the stored
    // style.
    if (message == WM_STYLECHANGING) change->styleNew |= WS_TABSTOP;
    // Copied, because the struct is only good while the message is being handled.
    if (message == WM_STYLECHANGED) changed.push_back(*change);
    return std::nullopt;
  };
  struct Case {
    int index;
    DWORD asked, kept;
  } cases[] = {
      {GWL_STYLE, WS_POPUP | WS_GROUP, WS_POPUP | WS_GROUP | WS_TABSTOP},
      {GWL_EXSTYLE, WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW | WS_TABSTOP},
  };
  for (const Case& c : cases) {
    // Taken anew for each index, together with the clear below, so that the counts of one hold for
    // this change alone.
    size_t mark = log.All().size();
    changed.clear();
    DWORD before = static_cast<DWORD>(GetWindowLongPtr(hwnd, c.index));
    EXPECT_EQ(static_cast<DWORD>(SetWindowLongPtr(hwnd, c.index, c.asked)), before);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(hwnd, c.index)), c.kept);
    auto changing = Since(mark, WM_STYLECHANGING);
    auto done = Since(mark, WM_STYLECHANGED);
    // Asserted, not expected, because element 0 is read next.
    ASSERT_EQ(changing.size(), 1u);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(changing[0].wParam, static_cast<WPARAM>(c.index));
    EXPECT_EQ(done[0].wParam, static_cast<WPARAM>(c.index));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].styleOld, before);
    EXPECT_EQ(changed[0].styleNew, c.kept);
  }
}

TEST_F(StyleChangeTest, VisibleAndDisabledBitsTakeEffectWithoutTheirMessages) {
  HWND hwnd = qvtest::MakeWindow(&log, {0, 0, 50, 50}, WS_POPUP);
  // Handles what creation left queued, so that the one paint counted below belongs to the style
  // change.
  qvtest::Pump();
  size_t mark = log.All().size();
  SetWindowLongPtr(hwnd, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_DISABLED);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  // WM_PAINT comes through the queue and is logged only once pumped.
  qvtest::Pump();
  EXPECT_TRUE(Since(mark, WM_SHOWWINDOW).empty());
  EXPECT_TRUE(Since(mark, WM_ENABLE).empty());
  // What appeared is painted.
  EXPECT_EQ(Since(mark, WM_PAINT).size(), 1u);
  EXPECT_TRUE(platform::Snapshot(hwnd).IsValid());

  SetWindowLongPtr(hwnd, GWL_STYLE, WS_POPUP);
  EXPECT_FALSE(IsWindowVisible(hwnd));
  EXPECT_TRUE(IsWindowEnabled(hwnd));
}

TEST_F(StyleChangeTest, TopmostNeedsSetWindowPosAndTheFrameNeedsFrameChanged) {
  HWND back = qvtest::MakeWindow(&log, {0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
  HWND front = qvtest::MakeWindow(&log, {0, 0, 50, 50}, WS_POPUP | WS_VISIBLE);
  // The window made last is on top; the checks below rest on this starting order.
  ASSERT_EQ(GetWindow(back, GW_HWNDFIRST), front);
  // The bit is ignored here: it reads back as clear and the order stays.
  SetWindowLongPtr(back, GWL_EXSTYLE, WS_EX_TOPMOST);
  EXPECT_EQ(GetWindowLongPtr(back, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindow(back, GW_HWNDFIRST), front);
  SetWindowPos(back, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_NE(GetWindowLongPtr(back, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  EXPECT_EQ(GetWindow(back, GW_HWNDFIRST), back);
  // Clearing the bit does not leave the band either.
  SetWindowLongPtr(back, GWL_EXSTYLE, 0);
  EXPECT_NE(GetWindowLongPtr(back, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

  // The border is stored at once, but the client area stays 50 wide until SWP_FRAMECHANGED has the
  // frame worked out again. One pixel on each side then leaves 50 - 2 = 48.
  SetWindowLongPtr(front, GWL_STYLE, WS_POPUP | WS_VISIBLE | WS_BORDER);
  RECT client;
  GetClientRect(front, &client);
  EXPECT_EQ(client.right, 50);
  SetWindowPos(front, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  GetClientRect(front, &client);
  EXPECT_EQ(client.right, 48);
}

}  // namespace
