// Real windows with the program's own art, in the skin palette the program
// shows, compared with their goldens at scale 1 and 2 (`<name>-2x`): the
// notice, the help window without a connection, and a skin combo box with
// its drop list open.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/TextTrace.h"
#include "platform/inet/ConnectedState.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/Golden.h"
#include "testsupport/ShownPicture.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/browser/HelpWnd.h"
#include "ui/controls/DropList.h"
#include "ui/controls/SkinComboBox.h"
#include "ui/dialog/NoticeDlg.h"
#include "ui/dialog/SkinnedDialogBase.h"
#include "ui/tests/SkinControlsSupport.h"

namespace {

using platform::gdi::TextRun;

const std::filesystem::path kRealWindowGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";

// The skin's label colours: caption text and box text.
constexpr COLORREF kSkinCaptionText = 0xC4C4C4;
constexpr COLORREF kSkinBoxText = 0xA6A6A6;
// The menu buttons' down arrow, the one drop-down picture of the skin.
constexpr UINT kDropArrowPng = 816;

// The parameter is the device scale the windows are shown at.
class RealWindowGoldenTest : public qvtest::WindowTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;  // no display to ask for its scale
    start_ = platform::CurrentSystemPalette();
    platform::UseSystemPalette(platform::SystemPalette::kSkin);
    if (!qvtest::ShowAtScale(GetParam())) GTEST_SKIP() << "the display has another scale";
  }

  // Runs stay in the program's pixels; the picture has the display's.
  static ::testing::AssertionResult Matches(const std::string& name,
                                            const platform::Image& picture,
                                            const std::vector<TextRun>& runs) {
    const int scale = GetParam();
    return qvtest::MatchesGolden(kRealWindowGoldens, scale == 1 ? name : name + "-2x", picture,
                                 runs, {.scale = scale});
  }
  static std::string SnapshotName(const std::string& name) {
    return qvtest::SnapshotPath(GetParam() == 1 ? name : name + "-2x");
  }
  void TearDown() override {
    platform::UseSystemPalette(start_);
    WindowTest::TearDown();
  }

  // Labels draw their text into an image of their own, so their runs are
  // traced in label coordinates; the golden masks text where the window
  // shows it.
  static void PlaceRunsOfLabel(std::vector<TextRun>& runs, COLORREF color, HWND top, HWND label) {
    if (!label) return;
    RECT place = ui::RectInParent(top, label);
    RECT client{}, window{};
    ::GetWindowRect(top, &window);
    POINT origin{0, 0};
    ::ClientToScreen(top, &origin);
    client.left = origin.x - window.left;
    client.top = origin.y - window.top;
    for (auto& run : runs) {
      if (run.color != color) continue;
      OffsetRect(&run.rect, place.left + client.left, place.top + client.top);
    }
  }

  // The window as the screen shows it, once the display does.
  static platform::Image Shown(HWND top) {
    if (std::string(platform::Backend().name()) != "x11") return platform::Snapshot(top);
    qvtest::PumpUntilOnDisplay(top);
    RECT rect;
    ::GetWindowRect(top, &rect);
    return qvtest::ShownPicture(rect);
  }

  // A full repaint of `top` with the trace on, and its picture.
  static platform::Image Repaint(HWND top, std::vector<TextRun>* runs) {
    platform::gdi::StartTextTrace();
    RedrawWindow(top, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::Pump();
    *runs = platform::gdi::StopTextTrace();
    return platform::Snapshot(top);
  }

 private:
  platform::SystemPalette start_ = platform::SystemPalette::kLight;
};

TEST_P(RealWindowGoldenTest, TheNoticeMatchesItsGolden) {
  // Labels keep their composed text, so the trace runs from the start.
  platform::gdi::StartTextTrace();
  ui::CNoticeDlg notice;
  notice.Show("Quorvale is updating your player to the current release version.", "", nullptr);
  qvtest::Pump();
  std::vector<TextRun> runs = platform::gdi::StopTextTrace();
  ASSERT_TRUE(notice.IsWindow());
  platform::Image picture = Shown(notice);
  PlaceRunsOfLabel(runs, kSkinCaptionText, notice, notice.GetDlgItem(ui::kCaptionLabelId));
  PlaceRunsOfLabel(runs, kSkinBoxText, notice, notice.GetDlgItem(ui::CNoticeDlg::kItemText));
  platform::SavePng(notice, SnapshotName("ui-notice-skin"));
  EXPECT_TRUE(Matches("notice-skin", picture, runs));
  notice.Close();
}

TEST_P(RealWindowGoldenTest, TheHelpWindowWithoutAConnectionMatchesItsGolden) {
  platform::ForceConnectedStateForTesting(false);
  platform::gdi::StartTextTrace();
  ui::CHelpWnd& help = ui::CHelpWnd::Instance();
  help.ShowUrl("http://127.0.0.1:9/guide");
  qvtest::Pump();
  platform::AdvanceClock(ui::CHelpWnd::kNavigationDelayMs);
  qvtest::Pump();
  std::vector<TextRun> runs = platform::gdi::StopTextTrace();
  ASSERT_TRUE(::IsWindowVisible(help.MessageLabel()));
  platform::Image picture = Shown(help);
  PlaceRunsOfLabel(runs, kSkinCaptionText, help, help.CaptionLabel());
  PlaceRunsOfLabel(runs, kSkinBoxText, help, help.MessageLabel());
  platform::SavePng(help, SnapshotName("ui-help-offline-skin"));
  EXPECT_TRUE(Matches("help-offline-skin", picture, runs));
  ::DestroyWindow(help.m_hWnd);
  qvtest::Pump();
  platform::ForceConnectedStateForTesting(std::nullopt);
}

TEST_P(RealWindowGoldenTest, TheComboWithItsListOpenMatchesItsGolden) {
  // Off the list: a list mapped under the pointer shows the item there hot.
  platform::testinput::MoveTo(POINT{1270, 4});
  // The combo box on the skin's body, in the palette's well and text colours.
  uitest::RecordingSkinParent parent;
  HWND parentWindow = parent.Open(240, 170);
  parent.FillBackground(RGB(0x4E, 0x4E, 0x4E));
  ::SetActiveWindow(parentWindow);
  ui::CSkinComboBox combo;
  combo.Create(parentWindow, RECT{20, 20, 170, 42}, nullptr, WS_CHILD | WS_VISIBLE, 0, 42);
  combo.SetSkin(GetSysColor(COLOR_WINDOWTEXT), 0, GetSysColor(COLOR_WINDOW),
                GetSysColor(COLOR_WINDOWFRAME), kDropArrowPng, "Tahoma", 12);
  combo.SetDroppedHeight(100, true);
  for (const char* item : {"Sunset", "Harbour & Boats", "Mountains", "City lights"})
    combo.AddString(item);
  combo.SetCurSel(1, false);
  parent.children.push_back(&combo);
  std::vector<TextRun> parentRuns;
  platform::Image unused = Repaint(parentWindow, &parentRuns);
  (void)unused;

  // The screen under the parent while the list is open, both windows, as
  // shown (on a display, what the server holds).
  RECT area;
  ::GetWindowRect(parentWindow, &area);
  platform::Image picture;
  std::vector<TextRun> runs;
  auto previous = ui::CDropListPopup::SetOpenedHookForTesting([&](ui::CDropListPopup& popup) {
    platform::gdi::StartTextTrace();
    ::RedrawWindow(popup.m_hWnd, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::Pump();
    runs = platform::gdi::StopTextTrace();
    RECT list;
    ::GetWindowRect(popup.m_hWnd, &list);
    for (auto& run : runs)
      OffsetRect(&run.rect, list.left - area.left, list.top - area.top);
    picture = qvtest::ShownPicture(area);
    platform::testinput::Type("\x1b");
  });
  combo.ShowDropDown();
  ui::CDropListPopup::SetOpenedHookForTesting(previous);
  qvtest::Pump();
  // The parent's own runs are in its client area, which is its window here.
  runs.insert(runs.end(), parentRuns.begin(), parentRuns.end());
  picture.Save(SnapshotName("ui-combo-open-skin"), platform::kImagePng);
  EXPECT_TRUE(Matches("combo-open-skin", picture, runs));
}

INSTANTIATE_TEST_SUITE_P(Scales, RealWindowGoldenTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Scale" + std::to_string(info.param);
                         });

}  // namespace
