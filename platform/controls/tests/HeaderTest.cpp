/*
 * Checks the header control from outside, through its messages, simulated mouse input and the
 * notifications it sends. The fixture builds a header of three known columns under a parent window
 * that logs notifications, and clears the log, so a test sees only what its own steps cause. Tests
 * then send a message or move the mouse, pump the queue, and compare item widths with the logged
 * codes. The parent can also be told how to answer a code, which is how a refused change is
 * tested. Input has to be pumped before the log is read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/NotifyLog.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using platform::testinput::Click;
using platform::testinput::DoubleClick;
using platform::testinput::MoveTo;
using platform::testinput::Press;
using platform::testinput::Release;
using qvtest::OnScreen;

class HeaderTest : public qvtest::WindowTest {
 protected:
  // The columns are 100, 60 and 80 wide, so their right edges lie at 100, 160 and 240. The header
  // is 380 wide, which leaves an empty stretch after the last column; the mouse points in the
  // tests rely on these numbers.
  HWND MakeHeader(DWORD style = HDS_BUTTONS) {
    HWND header = CreateWindowEx(0, WC_HEADER, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 380,
                                 24, parent.window(), reinterpret_cast<HMENU>(7), nullptr, nullptr);
    for (int width : {100, 60, 80}) {
      const std::string text = "Column " + std::to_string(width);
      HDITEM item;
      item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT;
      item.pszText = const_cast<char*>(text.c_str());
      item.cxy = width;
      item.fmt = HDF_STRING;
      // Inserting at the current count appends, so the columns keep the order of the widths above.
      SendMessage(header, HDM_INSERTITEM, SendMessage(header, HDM_GETITEMCOUNT, 0, 0),
                  reinterpret_cast<LPARAM>(&item));
    }
    qvtest::Pump();
    // Drops the notifications sent while the header was set up.
    parent.Take();
    return header;
  }

  // Asks for the width alone, so cxy is the only field of item that may be read afterwards.
  static int Width(HWND header, int index) {
    HDITEM item;
    item.mask = HDI_WIDTH;
    SendMessage(header, HDM_GETITEM, index, reinterpret_cast<LPARAM>(&item));
    return item.cxy;
  }

  // Parent of the headers made here. It keeps their notifications until Take, and its answers map
  // gives the reply to a notification code.
  qvtest::NotifyParent parent;
};

TEST_F(HeaderTest, ItemsKeepWhatWasSetAndLayOutLeftToRight) {
  HWND header = MakeHeader();
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);
  char text[32] = {};
  HDITEM item;
  item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_LPARAM | HDI_ORDER;
  item.pszText = text;
  item.cchTextMax = sizeof(text);
  ASSERT_TRUE(SendMessage(header, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&item)));
  EXPECT_STREQ(text, "Column 60");
  EXPECT_EQ(item.cxy, 60);
  EXPECT_EQ(item.fmt, HDF_STRING);
  EXPECT_EQ(item.iOrder, 1);

  // A short buffer gets a terminated prefix.
  item.cchTextMax = 4;
  SendMessage(header, HDM_GETITEM, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(text, "Col");

  RECT rect{};
  ASSERT_TRUE(SendMessage(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect)));
  // The first two columns take 100 + 60 pixels, and the third adds its 80 to reach 240.
  EXPECT_EQ(rect.left, 160);
  EXPECT_EQ(rect.right, 240);
  EXPECT_EQ(rect.bottom, 24);
  // There are three items, so index 3 is the first one out of range.
  EXPECT_FALSE(SendMessage(header, HDM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&rect)));

  HDITEM change;
  change.mask = HDI_LPARAM | HDI_WIDTH;
  change.lParam = 42;
  change.cxy = 10;
  EXPECT_TRUE(SendMessage(header, HDM_SETITEM, 0, reinterpret_cast<LPARAM>(&change)));
  auto notes = parent.Take();
  // Two fields change in one message, yet the parent hears one pair, changing and then changed,
  // and not a pair per field.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].code, HDN_ITEMCHANGING);
  EXPECT_EQ(notes[1].code, HDN_ITEMCHANGED);
  EXPECT_EQ(notes[1].width, 10);
  SendMessage(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&rect));
  // Item 0 shrank from 100 to 10, which moves the third column left by 90, from 160 to 70.
  EXPECT_EQ(rect.left, 70);

  EXPECT_TRUE(SendMessage(header, HDM_DELETEITEM, 0, 0));
  EXPECT_FALSE(SendMessage(header, HDM_DELETEITEM, 5, 0));
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 2);
  // The second column has moved up to index 0 after the deletion, and the failed delete of index 5
  // changed nothing.
  EXPECT_EQ(Width(header, 0), 60);
}

TEST_F(HeaderTest, LayoutTakesTheHeaderHeightOffTheTop) {
  for (DWORD style : {DWORD(0), HDS_HIDDEN}) {
    HWND header = MakeHeader(style);
    // Starts at 10 and not at 0, so a layout that ignored the top of the area would be noticed.
    RECT area{0, 10, 300, 200};
    WINDOWPOS pos;
    // Holds pointers to both structures, so the message answers by writing into pos and area.
    HDLAYOUT layout{&area, &pos};
    ASSERT_TRUE(SendMessage(header, HDM_LAYOUT, 0, reinterpret_cast<LPARAM>(&layout)));
    EXPECT_EQ(pos.y, 10);
    EXPECT_EQ(pos.cx, 300);
    if (style & HDS_HIDDEN) {
      // A hidden header still answers the layout but takes no height, so the area keeps its top at
      // 10.
      EXPECT_EQ(pos.cy, 0);
    } else {
      EXPECT_GT(pos.cy, 12);
    }
    EXPECT_EQ(area.top, 10 + pos.cy);
    DestroyWindow(header);
  }
}

TEST_F(HeaderTest, HitTestsFindItemsAndDividers) {
  HWND header = MakeHeader();
  // Item 1 is empty-width: its divider opens it again.
  HDITEM zero;
  zero.mask = HDI_WIDTH;
  zero.cxy = 0;
  SendMessage(header, HDM_SETITEM, 1, reinterpret_cast<LPARAM>(&zero));
  // With item 1 at zero width, item 0 ends at 100 and item 2 runs from 100 to 180. A point just
  // left of 100 takes the divider of item 0, while 100 itself opens item 1. Past 180 is nowhere,
  // and 500 lies beyond the header's width of 380.
  struct Case {
    POINT pt;
    int item;
    UINT flags;
  } cases[] = {
      {{50, 5}, 0, HHT_ONHEADER},  {{97, 5}, 0, HHT_ONDIVIDER},  {{100, 5}, 1, HHT_ONDIVOPEN},
      {{140, 5}, 2, HHT_ONHEADER}, {{180, 5}, 2, HHT_ONDIVIDER}, {{300, 5}, -1, HHT_NOWHERE},
      {{50, -3}, -1, HHT_ABOVE},   {{500, 5}, -1, HHT_TORIGHT},
  };
  for (const Case& c : cases) {
    HDHITTESTINFO info;
    info.pt = c.pt;
    EXPECT_EQ(SendMessage(header, HDM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.item)
        << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(info.iItem, c.item);
    EXPECT_EQ(info.flags, c.flags) << c.pt.x << "," << c.pt.y;
  }
}

// Without HDS_FULLDRAG the width changes once, after the tracking ends. With it, each move changes
// the width at once, so a changing and changed pair follows every track.
TEST_F(HeaderTest, DividerDragNotifiesInWin32Order) {
  struct Case {
    DWORD style;
    std::vector<UINT> codes;
  } cases[] = {
      {HDS_BUTTONS,
       {HDN_BEGINTRACK, HDN_TRACK, HDN_TRACK, HDN_ENDTRACK, HDN_ITEMCHANGING, HDN_ITEMCHANGED}},
      {HDS_BUTTONS | HDS_FULLDRAG,
       {HDN_BEGINTRACK, HDN_TRACK, HDN_ITEMCHANGING, HDN_ITEMCHANGED, HDN_TRACK, HDN_ITEMCHANGING,
        HDN_ITEMCHANGED, HDN_ENDTRACK}},
  };
  for (const Case& c : cases) {
    HWND header = MakeHeader(c.style);
    // The press is one pixel left of the edge at 100, and that distance is kept during the drag:
    // release at 129 gives a width of 130.
    MoveTo(OnScreen(header, 99, 5));
    Press();
    qvtest::Pump();
    MoveTo(OnScreen(header, 110, 5));
    qvtest::Pump();
    MoveTo(OnScreen(header, 129, 5));
    qvtest::Pump();
    Release();
    qvtest::Pump();
    auto notes = parent.Take();
    std::vector<UINT> codes;
    for (const auto& n : notes) {
      codes.push_back(n.code);
      EXPECT_EQ(n.item, 0);
      EXPECT_EQ(n.from, header);
    }
    EXPECT_EQ(codes, c.codes) << c.style;
    EXPECT_EQ(notes.back().width, 130);
    EXPECT_EQ(Width(header, 0), 130);
    DestroyWindow(header);
  }
}

TEST_F(HeaderTest, RefusedTrackOrChangeKeepsTheWidth) {
  for (UINT refused : {HDN_BEGINTRACK, HDN_ITEMCHANGING}) {
    HWND header = MakeHeader(HDS_BUTTONS | HDS_FULLDRAG);
    // TRUE refuses the step the notification announces.
    parent.answers = {{refused, TRUE}};
    MoveTo(OnScreen(header, 100, 5));
    Press();
    MoveTo(OnScreen(header, 140, 5));
    Release();
    qvtest::Pump();
    EXPECT_EQ(Width(header, 0), 100) << refused;
    // A refused start ends the drag after its single notification. A refused change lets the
    // tracking go on, but no HDN_ITEMCHANGED may follow.
    auto codes = parent.Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), HDN_ITEMCHANGED), 0);
    if (refused == HDN_BEGINTRACK) {
      EXPECT_EQ(codes, std::vector<UINT>{HDN_BEGINTRACK});
    }
    parent.answers.clear();
    DestroyWindow(header);
  }
}

TEST_F(HeaderTest, ClicksAndDoubleClicks) {
  HWND header = MakeHeader();
  // Item 1 covers 100 to 160, so 130 is well away from both dividers.
  Click(OnScreen(header, 130, 5));
  qvtest::Pump();
  auto notes = parent.Take();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, HDN_ITEMCLICK);
  EXPECT_EQ(notes[0].item, 1);

  // A press that leaves the item before release is no click.
  platform::AdvanceClock(1000);
  // The clock has moved on by a second, so this press at the same spot is not taken as the second
  // half of a double-click.
  MoveTo(OnScreen(header, 130, 5));
  Press();
  MoveTo(OnScreen(header, 200, 5));
  Release();
  qvtest::Pump();
  EXPECT_TRUE(parent.Take().empty());

  platform::AdvanceClock(1000);
  // 160 is the right edge of item 1, so both clicks land on its divider.
  DoubleClick(OnScreen(header, 160, 5));
  qvtest::Pump();
  auto codes = parent.Codes();
  ASSERT_FALSE(codes.empty());
  // The presses on a divider may send tracking codes as well, so only the last code is checked.
  EXPECT_EQ(codes.back(), HDN_DIVIDERDBLCLICK);
}

}  // namespace
