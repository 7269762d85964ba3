// Both alerts fully shown with a long message full of markup-like
// characters, against their golden pictures: the texts are drawn as they
// stand (no mnemonic, no markup) and cut with an ellipsis in their fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "player/alerts/CLargePopupAlertWnd.h"
#include "player/alerts/CPopupAlertWnd.h"
#include "replication/messages/CMessageList.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Anchored at the source directory, so the golden pictures are found whatever directory the tests
// run from.
const std::filesystem::path kAlertGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "player" / "alerts" / "tests" / "goldens";

// "&Summer" would lose its ampersand and get an underlined S if mnemonics were on. The closing
// "too late" is the marker that must be cut off.
constexpr char kLongText[] =
    "Ann & Bob added <b>12</b> photos to &Summer at the lake, the long weekend with "
    "everyone who came along and stayed far too late";
constexpr char kLongTitle[] = "<i>Summer</i> & &Friends at the lake, the long weekend";

// The right and bottom edges get one pixel of slack, the left and top none: in a field ending at
// 300, a run ending at 301 counts as inside and one ending at 302 does not.
bool InsideField(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right + 1 &&
         inner.bottom <= outer.bottom + 1;
}

class AlertGoldenTest : public qvtest::WindowTest {
 protected:
  void TearDown() override {
    // The alert goes first, while the message list and the window environment of the base class
    // still exist.
    alert.reset();
    CMessageList::DestroyInstance();
    qvtest::WindowTest::TearDown();
  }

  // Takes over the alert and returns only the text runs of one forced repaint, made after the
  // slide-in has ended.
  std::vector<platform::gdi::TextRun> ShowAndTrace(std::unique_ptr<CPopupAlertWnd> made) {
    alert = std::move(made);
    owner = qvtest::MakeWindow(&log, RECT{100, 100, 400, 300}, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    EXPECT_TRUE(alert->Create(owner));
    CMessageItem message;
    message.SetMessage(kLongText);
    message.SetLoopTitle(kLongTitle);
    message.SetLoopId(7);
    message.SetMessageType(CMessageItem::kLoopDeleted);  // the stock picture, no photo needed
    message.SetCount(2);
    EXPECT_TRUE(alert->ShowMessage(&message));
    for (int i = 0; i < 200 && alert->Slide().state() != AlertSlide::kShown; ++i) {
      // Advancing the clock makes timers due, and the pump then delivers them. 200 rounds give the
      // slide-in two seconds at most.
      platform::AdvanceClock(10);
      qvtest::Pump();
    }
    EXPECT_EQ(AlertSlide::kShown, alert->Slide().state());
    platform::gdi::StartTextTrace();
    RedrawWindow(alert->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    qvtest::Pump();
    return platform::gdi::StopTextTrace();
  }

  qvtest::MessageLog log;
  HWND owner = nullptr;
  std::unique_ptr<CPopupAlertWnd> alert;
};

TEST_F(AlertGoldenTest, TheMiniAlertDrawsALongMarkupTextPlainAndCut) {
  auto runs = ShowAndTrace(std::make_unique<CPopupAlertWnd>());
  std::string drawn;
  const RECT field = alert->TextRect();
  for (const auto& run : runs) {
    // Only runs inside the message field count, so text drawn elsewhere in the window can neither
    // satisfy nor break the checks.
    if (!InsideField(run.rect, field)) continue;
    drawn += run.text + "\n";
  }
  EXPECT_NE(std::string::npos, drawn.find("Ann & Bob added <b>12</b>")) << drawn;
  EXPECT_NE(std::string::npos, drawn.find("&Summer")) << drawn;
  EXPECT_EQ(std::string::npos, drawn.find("too late")) << "cut to its field: " << drawn;
  EXPECT_NE(std::string::npos, drawn.find("...")) << drawn;
  EXPECT_TRUE(
      qvtest::MatchesGolden(kAlertGoldens, "mini-alert", platform::Snapshot(alert->m_hWnd), runs));
}

TEST_F(AlertGoldenTest, TheLargeAlertDrawsItsTitlesPlainOnOneLineEach) {
  auto runs = ShowAndTrace(std::make_unique<CLargePopupAlertWnd>());
  std::string title;
  // The last run containing "Summer" wins. The message text contains that word too, so the prefix
  // check below also fails if a message run comes after the title.
  for (const auto& run : runs)
    if (run.text.find("Summer") != std::string::npos) title = run.text;
  // Searching backwards from position 0 can match only at the start, so this is a starts-with
  // test.
  EXPECT_EQ(0u, title.rfind("<i>Summer</i> & &Friends", 0)) << title;
  EXPECT_NE(std::string::npos, title.find("...")) << title;
  // The message has a count of 2, yet this type's text carries no number.
  bool count = false;
  for (const auto& run : runs)
    count = count || run.text == "Loop Deleted";
  EXPECT_TRUE(count);
  EXPECT_TRUE(
      qvtest::MatchesGolden(kAlertGoldens, "large-alert", platform::Snapshot(alert->m_hWnd), runs));
}

}  // namespace
