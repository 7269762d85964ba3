// A dialog from a resource template with one of each standard control,
// made by CreateDialogParam and compared with its golden picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/dialog/Dialog.h"
#include "platform/gdi/TextTrace.h"
#include "platform/resources/DialogTemplate.h"
#include "platform/resources/Resources.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/ScrollBars.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"

namespace {

// Must be an id the embedded resources do not use, since adding a taken one fails.
constexpr uint32_t kEveryControlDialog = 60001;
const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "platform" / "dialog" / "tests" / "goldens";

const std::filesystem::path kData =
    std::filesystem::path(QV_SOURCE_DIR) / "platform" / "dialog" / "tests" / "data";

// Adds the test template to the resources once per process; a template
// that does not parse says where.
::testing::AssertionResult AddEveryControlTemplate() {
  // The outcome is kept in a static because a second AddResource with this id would fail; later
  // calls report the first result again.
  static const std::string failure = [] {
    std::ifstream file(kData / "every-control.dlg", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(file), {}};
    // An unopened file also reads as empty text, so a missing and an empty file end up here alike.
    if (text.empty()) return std::string("cannot read every-control.dlg");
    platform::ResourceParseError error;
    // Parsed here only for its error position; what gets stored is the raw text.
    if (!platform::ParseDialogTemplate(text, "every-control.dlg", &error)) return error.ToString();
    if (!platform::AddResource("DIALOG", kEveryControlDialog, {text.begin(), text.end()}))
      return std::string("dialog id taken");
    return std::string();
  }();
  if (failure.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << failure;
}

// Gives the controls fixed content so that the picture is the same on each run. The ids 303 to 310
// must agree with those in every-control.dlg.
INT_PTR FillingProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  for (const char* item : {"Beach", "Forest", "Harbour", "Mountains"})
    SendDlgItemMessage(dialog, 306, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  // Selections are zero-based: 1 picks "Forest" here and "Weekly" in the combo box below.
  SendDlgItemMessage(dialog, 306, LB_SETCURSEL, 1, 0);
  for (const char* item : {"Daily", "Weekly", "Monthly"})
    SendDlgItemMessage(dialog, 307, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  SendDlgItemMessage(dialog, 307, CB_SETCURSEL, 1, 0);

  HWND list = GetDlgItem(dialog, 308);
  const std::pair<const char*, int> columns[] = {{"Photo", 150}, {"Taken", 110}, {"Size", 80}};
  for (int i = 0; i < 3; ++i) {
    LVCOLUMN column;
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<char*>(columns[i].first);
    column.cx = columns[i].second;
    // Ties the column to the subitem of the same number, which is where the row loop puts its
    // text.
    column.iSubItem = i;
    SendMessage(list, LVM_INSERTCOLUMN, i, reinterpret_cast<LPARAM>(&column));
  }
  const char* rows[][3] = {{"dunes.jpg", "2024-07-01", "812 KB"},
                           {"pier.jpg", "2024-07-02", "1.2 MB"},
                           {"sunset.jpg", "2024-07-03", "640 KB"}};
  // Inserting an item sets the text of column 0 only, so columns 1 and 2 are filled by separate
  // messages that name the row in wParam.
  for (int row = 0; row < 3; ++row) {
    LVITEM item;
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<char*>(rows[row][0]);
    SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    for (int sub = 1; sub < 3; ++sub) {
      LVITEM text;
      text.iSubItem = sub;
      text.pszText = const_cast<char*>(rows[row][sub]);
      SendMessage(list, LVM_SETITEMTEXT, row, reinterpret_cast<LPARAM>(&text));
    }
  }
  LVITEM selected;
  // The mask limits the change to the selected bit; the message's wParam 1 picks the second row,
  // "pier.jpg".
  selected.state = selected.stateMask = LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));

  // The range comes first because a position is held within the range in force when it is set.
  SendDlgItemMessage(dialog, 309, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
  SendDlgItemMessage(dialog, 309, TBM_SETPOS, TRUE, 4);
  SCROLLINFO bar;
  bar.cbSize = sizeof bar;
  // Range 0 to 99 with a page of 20 makes the thumb a fifth of the track. The last position is 99
  // - 20 + 1 = 80, so 30 is valid and lies 3/8 of the way along.
  bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  bar.nMin = 0;
  bar.nMax = 99;
  bar.nPage = 20;
  bar.nPos = 30;
  SetScrollInfo(GetDlgItem(dialog, 310), SB_CTL, &bar, TRUE);
  CheckDlgButton(dialog, 303, BST_CHECKED);
  // Checks 304 and clears the rest of the range 304 to 305.
  CheckRadioButton(dialog, 304, 305, 304);
  return TRUE;  // the focus goes to the first tab stop, the edit
}

class DialogGoldenTest : public qvtest::WindowTest {};

TEST_F(DialogGoldenTest, EveryControlDialogMatchesItsGolden) {
  ASSERT_TRUE(AddEveryControlTemplate());
  // The id was added just above, so a further add under it has to be refused, as has one under an
  // embedded id.
  EXPECT_FALSE(platform::AddResource("DIALOG", kEveryControlDialog, {'x'})) << "id taken";
  EXPECT_FALSE(platform::AddResource("DIALOG", 1004, {'x'})) << "embedded id";

  // In the light palette and in the skin's, which the program shows, and
  // the skin's at scale 2.
  const platform::SystemPalette start = platform::CurrentSystemPalette();
  struct Case {
    platform::SystemPalette palette;
    int scale;
    const char* golden;
  } cases[] = {{platform::SystemPalette::kLight, 1, "every-control-dialog"},
               {platform::SystemPalette::kSkin, 1, "every-control-dialog-skin"},
               {platform::SystemPalette::kSkin, 2, "every-control-dialog-skin-2x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    // Set before the dialog is made, so that its creation and its first paint both happen in the
    // palette of this case.
    platform::UseSystemPalette(c.palette);
    if (!qvtest::ShowAtScale(c.scale)) continue;  // a display of another scale
    HWND dialog =
        CreateDialogParam(nullptr, MAKEINTRESOURCE(kEveryControlDialog), nullptr, FillingProc, 0);
    ASSERT_NE(dialog, nullptr);
    // Lets the first paint finish before the trace starts; otherwise its text runs could be
    // recorded along with those of the forced repaint.
    qvtest::Pump();
    // A full repaint with the trace on records every run the picture holds.
    platform::gdi::StartTextTrace();
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    qvtest::Pump();
    auto runs = platform::gdi::StopTextTrace();

    // The focus is checked separately, as a wrong focus control would otherwise show up only as a
    // puzzling picture difference.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 301));
    platform::Image snapshot = platform::Snapshot(dialog);
    // Picture and text runs are compared together, under a golden name of its own for each palette
    // and scale.
    EXPECT_TRUE(
        qvtest::MatchesGolden(kGoldens, c.golden, snapshot, runs, {.scale = c.scale}));
    // Destroyed in each round, so the next case builds a new dialog instead of repainting this
    // one.
    DestroyWindow(dialog);
  }
  platform::UseSystemPalette(start);
}

}  // namespace
