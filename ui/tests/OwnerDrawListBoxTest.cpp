// The owner-drawn entry list: drawing, hot row, renaming in place.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/edit/OwnerDrawListBox.h"
#include "ui/tests/ListParent.h"

namespace {

using platform::testinput::Key;
using platform::testinput::Type;

constexpr int kListId = 41;
constexpr UINT kKeyF2 = 0x71;

// Tests call OpenList themselves, because the table test needs no window. The parent's callback
// stores the last rename in renamed_row and renamed, which later assertions read.
class OwnerDrawListBoxTest : public qvtest::WindowTest {
 protected:
  HWND OpenList() {
    parent_window = parent.Open(240, 160);
    HWND hwnd = ::CreateWindowEx(0, "ListBox", "",
                                 WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT,
                                 10, 10, 200, 130, parent_window, reinterpret_cast<HMENU>(kListId), nullptr, nullptr);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning HWND does not allow.
    EXPECT_TRUE(list.SubclassWindow(hwnd));
    list.Init();
    const struct {
      const char* name;
      LPARAM data;
    } rows[] = {{"Shared with friends", 0x10000}, {"Holidays", 4}, {"Family", 7}, {"Favourites", 2}};
    // The style has no LBS_SORT, so rows keep the order of the array: Holidays is row 1 and
    // Favourites row 3. Tests rely on these numbers.
    for (const auto& r : rows) {
      int index = static_cast<int>(list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(r.name)));
      list.SendMessage(LB_SETITEMDATA, index, r.data);
    }
    // The rename record arrives as a plain NMHDR pointer and is cast back to the full type. A null
    // text means the rename was cancelled and is stored as nullopt, so it stays distinct from an
    // empty name.
    parent.on_notify = [this](NMHDR* hdr) -> LRESULT {
      auto* record = reinterpret_cast<ui::NMLISTRENAME*>(hdr);
      EXPECT_EQ(static_cast<HWND>(list), hdr->hwndFrom);
      renamed_row = record->row;
      renamed = record->text ? std::optional<std::string>(record->text) : std::nullopt;
      return 0;
    };
    qvtest::Pump();
    return hwnd;
  }
  RECT Row(int row) {
    RECT rect;
    list.SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  // The background of a row, in the parent's snapshot.
  COLORREF RowBackground(int row) {
    // 4 pixels in from the right edge and 3 below the top is clear of the picture, which lies at x
    // 5 to 20.
    RECT rect = Row(row);
    auto pixel = platform::Snapshot(list).GetPixelColor(rect.right - 4, rect.top + 3);
    return RGB(pixel.red, pixel.green, pixel.blue);
  }
  // Pumps after the key so that whatever it posted, such as the end of a rename, is handled before
  // the caller's next check.
  void Press(UINT vk) {
    Key(vk, true);
    Key(vk, false);
    qvtest::Pump();
  }

  uitest::ListParent parent;
  HWND parent_window = nullptr;
  ui::COwnerDrawListBox list;
  // Neither a row nor the -1 used for no item, so a callback that never ran cannot pass for a
  // result.
  int renamed_row = -2;
  std::optional<std::string> renamed;
};

TEST_F(OwnerDrawListBoxTest, RowsShowTheirPictureAndTheSelectedOrHotRowIsHighlighted) {
  OpenList();
  EXPECT_EQ(22, Row(0).bottom - Row(0).top);
  // Selection and hot state go to different rows, so each must bring the highlight by itself; rows
  // 0 and 2 stay plain.
  list.SendMessage(LB_SETCURSEL, 1);
  list.SetHotItem(3);
  qvtest::Pump();
  const COLORREF highlight = ::GetSysColor(COLOR_HIGHLIGHT);
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  EXPECT_EQ(window, RowBackground(0));
  EXPECT_EQ(highlight, RowBackground(1));
  EXPECT_EQ(window, RowBackground(2));
  EXPECT_EQ(highlight, RowBackground(3));
  // The picture sits in the 16-px slot at x 5.
  platform::Image shot = platform::Snapshot(list);
  int ink = 0;
  // A 22-pixel row less 3 at both ends leaves 16 lines of 16 pixels, 256 in all. Row 0 is not
  // highlighted here, so a pixel unlike the window colour belongs to the picture.
  for (int y = Row(0).top + 3; y < Row(0).bottom - 3; ++y)
    for (int x = 5; x < 21; ++x) {
      auto c = shot.GetPixelColor(x, y);
      if (RGB(c.red, c.green, c.blue) != window) ++ink;
    }
  EXPECT_GT(ink, 20);
  ASSERT_TRUE(platform::SavePng(list, qvtest::SnapshotPath("ui-owner-draw-list")));

  // Row 0 is hot and cold like any other row.
  list.SetHotItem(0);
  qvtest::Pump();
  EXPECT_EQ(highlight, RowBackground(0));
  EXPECT_EQ(window, RowBackground(3));
  list.SetHotItem(-1);
  qvtest::Pump();
  EXPECT_EQ(window, RowBackground(0));
  EXPECT_EQ(-1, list.HotItem());
}

TEST_F(OwnerDrawListBoxTest, PictureFollowsTheItemData) {
  const struct {
    // The edge lies between 0xFFFF, which gives image 2, and 0x10000, which gives image 0.
    LPARAM data;
    int image;
  } cases[] = {{0x10000, 0}, {0x7FFFFFFF, 0}, {4, 1}, {2, 3}, {0, 2}, {1, 2}, {0xFFFF, 2}};
  for (const auto& c : cases) EXPECT_EQ(c.image, ui::COwnerDrawListBox::ImageFor(c.data)) << c.data;
}

TEST_F(OwnerDrawListBoxTest, RenameCommitsOrCancelsAndF2GoesToTheParent) {
  OpenList();
  list.SendMessage(ui::UWM_RENAME_END, 0, 0);  // no rename started yet
  EXPECT_TRUE(parent.codes.empty());

  list.BeginEditItem(-1, "none");
  EXPECT_EQ(nullptr, list.RenameBox());
  list.BeginEditItem(1, "Holidays");
  HWND box = list.RenameBox();
  ASSERT_NE(nullptr, box);
  EXPECT_EQ(box, GetFocus());
  RECT rect;
  GetWindowRect(box, &rect);
  POINT corner{rect.left, rect.top};
  // The box's corner is in screen coordinates while LB_GETITEMRECT answers in the list's client
  // coordinates, so it is converted before the two are compared.
  ScreenToClient(list, &corner);
  EXPECT_EQ(Row(1).top, corner.y);
  // End moves the caret behind the old name; without it the typed text would land in front, as in
  // the Tab case below.
  Press(VK_END);
  Type(" 2026");
  Press(VK_RETURN);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(1, renamed_row);
  EXPECT_EQ("Holidays 2026", renamed.value_or("(none)"));

  list.BeginEditItem(2, "Family");
  Type("x");
  Press(VK_ESCAPE);
  EXPECT_EQ(2, renamed_row);
  // The commit above left a name in renamed, so finding it empty proves that the cancel was
  // reported too.
  EXPECT_FALSE(renamed) << "a cancelled rename carries no text";

  list.BeginEditItem(0, "Shared");
  Type("y");
  Press(VK_TAB);
  EXPECT_EQ("yShared", renamed.value_or("(none)")) << "Tab commits";

  Press(kKeyF2);
  // Exactly one key: End, Return, Escape and Tab went to the rename box and did not reach the
  // parent's record.
  ASSERT_EQ(1u, parent.keys.size());
  EXPECT_EQ(static_cast<WPARAM>(kKeyF2), parent.keys[0]);
}

}  // namespace
