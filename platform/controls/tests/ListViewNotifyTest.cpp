/*
 * Drives a list view with simulated mouse, keyboard and message input and checks the exact order
 * of the notifications its parent receives. Most tests follow one path: build a list, throw away
 * the setup notes with parent.Take(), act, pump the queue, then compare what Rows() keeps of the
 * newly recorded notes. Handlers put in parent.on_notify and fixed replies in parent.answers let a
 * test refuse or suppress what the control is about to do. Time moves only through
 * platform::AdvanceClock, which decides when a hover ripens and whether two clicks belong
 * together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/controls/tests/ListViewFixture.h"

namespace {

using platform::testinput::Click;
using platform::testinput::DoubleClick;
using platform::testinput::Key;
using platform::testinput::MoveTo;
using qvtest::Note;

// Kept to one letter so a table row reads as a transition: S | F, F means the item was selected
// and focused and keeps only the focus.
constexpr UINT S = LVIS_SELECTED;
constexpr UINT F = LVIS_FOCUSED;

// One expected notification. The states default to zero, so a note without them is written short,
// as in {NM_CLICK, 2}, and the defaulted comparison lets whole vectors be compared at once. Item
// -1 stands for a note that names no item.
struct Expect {
  UINT code;
  int item;
  UINT old_state = 0;
  UINT new_state = 0;
  bool operator==(const Expect&) const = default;
};

// GoogleTest prints each row of a failed comparison through this. Win32 notification codes count
// down from zero in an unsigned type, so the cast to int shows NM_CLICK as -2 instead of
// 4294967294.
std::ostream& operator<<(std::ostream& out, const Expect& e) {
  return out << "{" << int(e.code) << ", item " << e.item << ", " << e.old_state << "->"
             << e.new_state << "}";
}

// The notifications other than painting, as comparable rows.
std::vector<Expect> Rows(const std::vector<Note>& notes) {
  std::vector<Expect> out;
  for (const Note& n : notes) {
    // Paint notes turn up whenever the queue is pumped and would break up the sequences under
    // test.
    if (n.code == NM_CUSTOMDRAW) continue;
    // Only the two item-change codes have their states compared. Zeroing them for other codes
    // means a recorded leftover cannot fail a row such as {NM_CLICK, 2}.
    const bool state = n.code == LVN_ITEMCHANGING || n.code == LVN_ITEMCHANGED;
    out.push_back({n.code, n.item, state ? n.old_state : 0, state ? n.new_state : 0});
  }
  return out;
}

// The release follows the press so that no key is still held when the next step or table case
// starts.
void PressKey(UINT vk) {
  Key(vk, true);
  Key(vk, false);
}

class ListViewNotifyTest : public qvtest::ListViewTest {};

// Each item that changes gets its own CHANGING and CHANGED pair, and the item losing a state is
// reported before the one gaining it. Every case starts with item 0 selected and focused, so
// clicking item 2 gives the pair for item 0 (S | F to 0), the pair for item 2 (0 to S | F), then
// NM_CLICK.
TEST_F(ListViewNotifyTest, SelectionChangesNotifyOnePairPerItemInOrder) {
  struct Case {
    const char* name;
    DWORD style;
    std::function<void(HWND)> act;
    std::vector<Expect> expected;
    std::vector<UINT> states_after;  // items 0..3
  };
  // In the LVN_KEYDOWN rows the item column holds the virtual key. Style 0 allows multiple
  // selection, which is why setting S on item 3 leaves item 0 alone there, while with
  // LVS_SINGLESEL item 0 first drops to F.
  const std::vector<Case> cases = {
      {"click another item",
       LVS_SINGLESEL,
       [](HWND list) { Click(CellOnScreen(list, 2, 20)); },
       {{LVN_ITEMCHANGING, 0, S | F, 0},
        {LVN_ITEMCHANGED, 0, S | F, 0},
        {LVN_ITEMCHANGING, 2, 0, S | F},
        {LVN_ITEMCHANGED, 2, 0, S | F},
        {NM_CLICK, 2}},
       {0, 0, S | F, 0}},
      {"click below the rows clears the selection",
       0,
       [](HWND list) { Click(qvtest::OnScreen(list, 20, 190)); },
       {{LVN_ITEMCHANGING, 0, S | F, F}, {LVN_ITEMCHANGED, 0, S | F, F}, {NM_CLICK, -1}},
       {F, 0, 0, 0}},
      {"down arrow",
       LVS_SINGLESEL,
       [](HWND) { PressKey(VK_DOWN); },
       {{LVN_KEYDOWN, int(VK_DOWN)},
        {LVN_ITEMCHANGING, 0, S | F, 0},
        {LVN_ITEMCHANGED, 0, S | F, 0},
        {LVN_ITEMCHANGING, 1, 0, S | F},
        {LVN_ITEMCHANGED, 1, 0, S | F}},
       {0, S | F, 0, 0}},
      {"end key",
       0,
       [](HWND) { PressKey(VK_END); },
       {{LVN_KEYDOWN, int(VK_END)},
        {LVN_ITEMCHANGING, 0, S | F, 0},
        {LVN_ITEMCHANGED, 0, S | F, 0},
        {LVN_ITEMCHANGING, 3, 0, S | F},
        {LVN_ITEMCHANGED, 3, 0, S | F}},
       {0, 0, 0, S | F}},
      {"LVM_SETITEMSTATE selects in a single-selection list",
       LVS_SINGLESEL,
       [](HWND list) { SetState(list, 3, S, S); },
       {{LVN_ITEMCHANGING, 0, S | F, F},
        {LVN_ITEMCHANGED, 0, S | F, F},
        {LVN_ITEMCHANGING, 3, 0, S},
        {LVN_ITEMCHANGED, 3, 0, S}},
       {F, 0, 0, S}},
      {"LVM_SETITEMSTATE adds to a multiple selection",
       0,
       [](HWND list) { SetState(list, 3, S, S); },
       {{LVN_ITEMCHANGING, 3, 0, S}, {LVN_ITEMCHANGED, 3, 0, S}},
       {S | F, 0, 0, S}},
      {"focus moves alone",
       0,
       [](HWND list) { SetState(list, 1, F, F); },
       {{LVN_ITEMCHANGING, 0, S | F, S},
        {LVN_ITEMCHANGED, 0, S | F, S},
        {LVN_ITEMCHANGING, 1, 0, F},
        {LVN_ITEMCHANGED, 1, 0, F}},
       {S, F, 0, 0}},
      {"item -1 deselects all",
       0,
       [](HWND list) { SetState(list, -1, 0, S); },
       {{LVN_ITEMCHANGING, 0, S | F, F}, {LVN_ITEMCHANGED, 0, S | F, F}},
       {F, 0, 0, 0}},
      {"no change, no notification",
       0,
       [](HWND list) { SetState(list, 0, S, S); },
       {},
       {S | F, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    HWND list = MakeList(c.style);
    // The key cases need the list to hold the focus. This and the next call produce notes of their
    // own, which the Take() below discards.
    SetFocus(list);
    SetState(list, 0, S | F, S | F);
    qvtest::Pump();
    parent.Take();
    c.act(list);
    qvtest::Pump();
    EXPECT_EQ(Rows(parent.Take()), c.expected) << c.name;
    // The notes could be right while the stored state is not, so the first four items are read
    // back as well.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(State(list, i), c.states_after[i]) << c.name << " item " << i;
    // Destroying the list sends deletion notes. They are drained here so the next case starts with
    // an empty record.
    DestroyWindow(list);
    qvtest::Pump();
    parent.Take();
    // Puts enough time between cases that clicks in neighbouring ones do not pair up as a double
    // click.
    platform::AdvanceClock(1000);
  }
}

// Item 0 has already lost its state by the time item 2 is asked, so refusing the second change
// leaves nothing selected. The refusal also removes the LVN_ITEMCHANGED for item 2, but NM_CLICK
// still arrives.
TEST_F(ListViewNotifyTest, AVetoedChangeLeavesThatItemAlone) {
  HWND list = MakeList(LVS_SINGLESEL);
  SetFocus(list);
  SetState(list, 0, S | F, S | F);
  qvtest::Pump();
  parent.Take();
  // Returning std::nullopt gives no answer of its own; only the TRUE for item 2 refuses a change.
  parent.on_notify = [](NMHDR* hdr) -> std::optional<LRESULT> {
    auto* nm = reinterpret_cast<NMLISTVIEW*>(hdr);
    if (hdr->code == LVN_ITEMCHANGING && nm->iItem == 2) return TRUE;
    return std::nullopt;
  };
  Click(CellOnScreen(list, 2, 20));
  qvtest::Pump();
  const std::vector<Expect> expected = {{LVN_ITEMCHANGING, 0, S | F, 0},
                                        {LVN_ITEMCHANGED, 0, S | F, 0},
                                        {LVN_ITEMCHANGING, 2, 0, S | F},
                                        {NM_CLICK, 2}};
  EXPECT_EQ(Rows(parent.Take()), expected);
  EXPECT_EQ(State(list, 2), 0u);
  // The search starts before the first item at -1, and a result of -1 means it found none.
  EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, -1, LVNI_SELECTED), -1);
}

// Each row is requested at index 0, but sorting decides the place: "m" lands at 0, "z" goes after
// it at 1, and "a" goes in front at 0. The note must carry that final index, not the requested
// one.
TEST_F(ListViewNotifyTest, InsertingNotifiesTheIndexTheItemGot) {
  HWND list = MakeList(LVS_SORTASCENDING, 0);
  for (const char* name : {"m", "z", "a"})
    AddRow(list, 0, name, 7);
  auto notes = parent.Take();
  std::vector<int> indexes;
  for (const Note& n : notes) {
    if (n.code == LVN_INSERTITEM) indexes.push_back(n.item);
  }
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(notes.front().lParam, 7);
}

TEST_F(ListViewNotifyTest, DeletingNotifiesWhileTheItemIsStillThere) {
  HWND list = MakeList();
  // The handler can still read the item it is told about.
  std::vector<LPARAM> read;
  // Queries the list from inside the notification, which works only if the item is removed after
  // the handler returns.
  parent.on_notify = [&](NMHDR* hdr) -> std::optional<LRESULT> {
    if (hdr->code != LVN_DELETEITEM) return std::nullopt;
    LVITEM item;
    item.mask = LVIF_PARAM;
    item.iItem = reinterpret_cast<NMLISTVIEW*>(hdr)->iItem;
    SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    read.push_back(item.lParam);
    return std::nullopt;
  };
  EXPECT_TRUE(SendMessage(list, LVM_DELETEITEM, 1, 0));
  // Index 7 is past the end of the four rows, so the call fails and must add no note; the single
  // row expected below covers both calls.
  EXPECT_FALSE(SendMessage(list, LVM_DELETEITEM, 7, 0));
  auto notes = parent.Take();
  ASSERT_EQ(Rows(notes), (std::vector<Expect>{{LVN_DELETEITEM, 1}}));
  EXPECT_EQ(notes[0].lParam, 101);
  EXPECT_EQ(read, std::vector<LPARAM>{101});
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);

  read.clear();
  // The remaining rows carry 100, 102 and 103. Reading these at indexes 0, 1 and 2 shows that no
  // index shifts while the notes are being sent.
  EXPECT_TRUE(SendMessage(list, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(Rows(parent.Take()), (std::vector<Expect>{{LVN_DELETEALLITEMS, -1},
                                                      {LVN_DELETEITEM, 0},
                                                      {LVN_DELETEITEM, 1},
                                                      {LVN_DELETEITEM, 2}}));
  EXPECT_EQ(read, (std::vector<LPARAM>{100, 102, 103}));
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Answering TRUE to LVN_DELETEALLITEMS opts out of the LVN_DELETEITEM notes, whether the items go
// by message or with the window.
TEST_F(ListViewNotifyTest, ATrueDeleteAllAnswerSuppressesThePerItemNotes) {
  for (bool destroy : {false, true}) {
    HWND list = MakeList();
    parent.answers = {{LVN_DELETEALLITEMS, TRUE}};
    if (destroy) {
      DestroyWindow(list);
    } else {
      SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    }
    EXPECT_EQ(Rows(parent.Take()), (std::vector<Expect>{{LVN_DELETEALLITEMS, -1}})) << destroy;
    parent.answers.clear();
  }
  // Destroying the control deletes its items with the usual notes.
  HWND list = MakeList(0, 2);
  DestroyWindow(list);
  EXPECT_EQ(
      Rows(parent.Take()),
      (std::vector<Expect>{{LVN_DELETEALLITEMS, -1}, {LVN_DELETEITEM, 0}, {LVN_DELETEITEM, 1}}));
}

TEST_F(ListViewNotifyTest, MouseGesturesNotifyClicksActivationAndDrags) {
  // Column 0 ends at x = 100 and column 1 at 180, so the click at x = 150 hits column 1. Full-row
  // select is what makes a click there select the row.
  HWND list = MakeList(LVS_SINGLESEL, 4, LVS_EX_FULLROWSELECT);
  qvtest::Pump();
  parent.Take();
  // Focus first, then the selection, then the click on release.
  Click(CellOnScreen(list, 1, 150));
  qvtest::Pump();
  auto notes = parent.Take();
  EXPECT_EQ(Rows(notes), (std::vector<Expect>{{NM_SETFOCUS, -1},
                                              {LVN_ITEMCHANGING, 1, 0, S | F},
                                              {LVN_ITEMCHANGED, 1, 0, S | F},
                                              {NM_CLICK, 1}}));
  // Rows() drops the sub-item, so the click is looked up in the raw notes, where paint notes may
  // surround it.
  auto click =
      std::find_if(notes.begin(), notes.end(), [](const Note& n) { return n.code == NM_CLICK; });
  ASSERT_NE(click, notes.end());
  EXPECT_EQ(click->sub_item, 1) << "the click names the column";

  platform::AdvanceClock(1000);
  // Row 1 is already selected and focused, so this gesture yields click notes without any state
  // changes.
  DoubleClick(CellOnScreen(list, 1, 20));
  qvtest::Pump();
  EXPECT_EQ(Rows(parent.Take()),
            (std::vector<Expect>{{NM_CLICK, 1}, {NM_DBLCLK, 1}, {LVN_ITEMACTIVATE, 1}}));

  platform::AdvanceClock(1000);
  Click(CellOnScreen(list, 3, 20), platform::testinput::Button::kRight);
  qvtest::Pump();
  EXPECT_EQ(Rows(parent.Take()), (std::vector<Expect>{{LVN_ITEMCHANGING, 1, S | F, 0},
                                                      {LVN_ITEMCHANGED, 1, S | F, 0},
                                                      {LVN_ITEMCHANGING, 3, 0, S | F},
                                                      {LVN_ITEMCHANGED, 3, 0, S | F},
                                                      {NM_RCLICK, 3}}));

  // Dragging an item starts a drag instead of a click.
  platform::AdvanceClock(1000);
  MoveTo(CellOnScreen(list, 3, 20));
  platform::testinput::Press();
  // A move of 20 pixels with the button down counts as a drag, and the release then sends no
  // NM_CLICK.
  MoveTo(CellOnScreen(list, 3, 40));
  platform::testinput::Release();
  qvtest::Pump();
  EXPECT_EQ(Rows(parent.Take()), (std::vector<Expect>{{LVN_BEGINDRAG, 3}}));

  // Enter activates the focused item; focus leaving is told.
  PressKey(VK_RETURN);
  qvtest::Pump();
  SetFocus(parent.window());
  qvtest::Pump();
  EXPECT_EQ(Rows(parent.Take()), (std::vector<Expect>{{LVN_KEYDOWN, int(VK_RETURN)},
                                                      {NM_RETURN, -1},
                                                      {LVN_ITEMACTIVATE, 3},
                                                      {NM_KILLFOCUS, -1}}));
}

TEST_F(ListViewNotifyTest, HoverSelectsAfterTheHoverTimeWithTrackSelect) {
  HWND list = MakeList(LVS_SINGLESEL, 4, LVS_EX_FULLROWSELECT | LVS_EX_TRACKSELECT);
  // The message returns the previous hover time, which is HOVER_DEFAULT until one is set.
  EXPECT_EQ(SendMessage(list, LVM_SETHOVERTIME, 0, 10), LRESULT(HOVER_DEFAULT));
  MoveTo(CellOnScreen(list, 2, 150));
  qvtest::Pump();
  auto rows = Rows(parent.Take());
  ASSERT_FALSE(rows.empty());
  // Only the last row is checked, because the move may cause other notes before it.
  EXPECT_EQ(rows.back(), (Expect{LVN_HOTTRACK, 2}));
  EXPECT_EQ(SendMessage(list, LVM_GETHOTITEM, 0, 0), 2);
  EXPECT_EQ(State(list, 2), 0u) << "not before the hover time";

  platform::AdvanceClock(10);
  qvtest::Pump();
  // NM_HOVER comes before the state change because its answer decides whether the change happens.
  EXPECT_EQ(Rows(parent.Take()),
            (std::vector<Expect>{
                {NM_HOVER, -1}, {LVN_ITEMCHANGING, 2, 0, S | F}, {LVN_ITEMCHANGED, 2, 0, S | F}}));
  EXPECT_EQ(State(list, 2), S | F);

  // A nonzero NM_HOVER answer keeps the selection where it is.
  parent.answers = {{NM_HOVER, 1}};
  MoveTo(CellOnScreen(list, 0, 150));
  qvtest::Pump();
  platform::AdvanceClock(10);
  qvtest::Pump();
  EXPECT_EQ(State(list, 2), S | F);
  EXPECT_EQ(State(list, 0), 0u);
}

TEST_F(ListViewNotifyTest, ColumnHeaderTrafficReachesTheParent) {
  HWND list = MakeList();
  HWND header = reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessage(header, HDM_GETITEMCOUNT, 0, 0), 3);

  Click(qvtest::OnScreen(header, 130, 5));
  qvtest::Pump();
  auto notes = parent.Take();
  // The raw notes are counted here, not Rows(), so a stray note of any kind fails the test.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, LVN_COLUMNCLICK);
  EXPECT_EQ(notes[0].sub_item, 1);
  EXPECT_EQ(notes[0].item, -1);

  // Refusing HDN_ITEMCHANGING keeps column 0 at its width; others resize.
  parent.on_notify = [](NMHDR* hdr) -> std::optional<LRESULT> {
    // The code is tested first because the header may be cast to NMHEADER only for header
    // notifications.
    if (hdr->code == HDN_ITEMCHANGING && reinterpret_cast<NMHEADER*>(hdr)->iItem == 0) return TRUE;
    return std::nullopt;
  };
  // These are the right edges of columns 0 and 1. Column 0 refuses its drag and stays 100 wide, so
  // the second divider is still at 180 when its turn comes; that drag widens column 1 from 80 to
  // 110.
  for (int divider : {100, 180}) {
    platform::AdvanceClock(1000);
    MoveTo(qvtest::OnScreen(header, divider, 5));
    platform::testinput::Press();
    MoveTo(qvtest::OnScreen(header, divider + 30, 5));
    platform::testinput::Release();
    qvtest::Pump();
  }
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 0, 0), 100);
  EXPECT_EQ(SendMessage(list, LVM_GETCOLUMNWIDTH, 1, 0), 110);
  auto codes = parent.Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), HDN_BEGINTRACK), codes.end());
  EXPECT_NE(std::find(codes.begin(), codes.end(), HDN_ITEMCHANGED), codes.end());
  // The rectangle is input as well as output: left holds the LVIR code and top the sub-item.
  // Column 2 then starts at 100 + 110 = 210.
  RECT cell{LVIR_BOUNDS, 2, 0, 0};
  SendMessage(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
  EXPECT_EQ(cell.left, 210) << "rows follow the new widths";
}

}  // namespace
