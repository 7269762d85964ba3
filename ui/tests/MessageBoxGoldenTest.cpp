// The skinned message box compared with its golden picture: a yes/no
// question with its icon, two picture buttons and the rule between them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestInput.h"
#include "testsupport/Golden.h"
#include "testsupport/ShownPicture.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/dialog/SkinnedMessageBox.h"
#include "ui/tests/MessageBoxDriver.h"

namespace {

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";

class MessageBoxGoldenTest : public qvtest::WindowTest {};

// Labels draw their text into an image of their own, so their runs are
// traced in label coordinates; the golden masks text where the box shows it.
void PlaceRunsOfLabel(std::vector<platform::gdi::TextRun>& runs,
                      COLORREF color,
                      HWND box,
                      HWND label) {
  RECT place = ui::RectInParent(box, label);
  for (auto& run : runs) {
    if (run.color != color) continue;
    OffsetRect(&run.rect, place.left, place.top);
  }
}

TEST_F(MessageBoxGoldenTest, QuestionBoxMatchesItsGolden) {
  // The skin's art is the same in both palettes; the box's default-button
  // mark is the accent. At scale 2 the box has its 2x art and text.
  const platform::SystemPalette start = platform::CurrentSystemPalette();
  struct Case {
    platform::SystemPalette palette;
    int scale;
    const char* golden;
  } cases[] = {{platform::SystemPalette::kLight, 1, "message-box"},
               {platform::SystemPalette::kSkin, 1, "message-box-skin"},
               {platform::SystemPalette::kSkin, 2, "message-box-skin-2x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    platform::UseSystemPalette(c.palette);
    if (!qvtest::ShowAtScale(c.scale)) continue;  // a display of another scale
    // Away from where the box shows: a box mapped under the pointer (left
    // on No by the case before) draws that button hovered.
    platform::testinput::MoveTo(POINT{1270, 4});
    uitest::MessageBoxDriver driver;
    platform::Image snapshot;
    std::vector<platform::gdi::TextRun> runs;
    // Labels keep their composed text, and on a display the box may have
    // painted while it waited to be mapped, so the trace runs from the start.
    platform::gdi::StartTextTrace();
    driver.OnShown([&](HWND box) {
      RedrawWindow(box, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      runs = platform::gdi::StopTextTrace();
      PlaceRunsOfLabel(runs, 0xA6A6A6, box, GetDlgItem(box, ui::CSkinnedMessageBox::kItemText));
      PlaceRunsOfLabel(runs, 0xC4C4C4, box, GetDlgItem(box, ui::kCaptionLabelId));
      RECT shown;
      GetWindowRect(box, &shown);
      snapshot = qvtest::ShownPicture(shown);
      uitest::MessageBoxDriver::ClickItem(box, ui::CSkinnedMessageBox::kItemRight);
    });
    EXPECT_EQ(ui::CSkinnedMessageBox::AskYesNo("Do you want to leave the loop \"Summer at the "
                                               "lake\"?\nIts photos stay on the service.",
                                               "Leave Loop", nullptr),
              IDNO);
    EXPECT_TRUE(
        qvtest::MatchesGolden(kGoldens, c.golden, snapshot, runs, {.scale = c.scale}));
  }
  platform::UseSystemPalette(start);
}

}  // namespace
