// In-place editing of list-view cells: a real report list view on the
// headless backend, driven by keys and scroll messages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/controls/tests/ListViewFixture.h"
#include "platform/window/Input.h"
#include "ui/edit/EditableListView.h"
#include "ui/skin/TransparentChild.h"

namespace {

using platform::testinput::Key;
using platform::testinput::Type;

// Edits list-view cells in place through the real view class and checks the editor window, the
// notifications it sends and the text the cell ends up with. Open builds the list, subclasses it
// into view and installs a handler on the parent that records each begin and end notification in
// notes, then hands an end record back to view so that the cell takes the new text. A normal edit
// therefore leaves two notes, begin first and end second, and tests that reuse the list clear
// notes between edits. Moving the focus back to the list is how the tests finish an open editor.
constexpr UINT kKeyF2 = 0x71;

struct EditNote {
  UINT code;
  int item, column;
  std::optional<std::string> text;  // none: the record carried no text
};

class EditableListViewTest : public qvtest::ListViewTest {
 protected:
  // Must run before the first edit: it attaches view to the new list, and the tests reach
  // EditSubItem through that attachment.
  HWND Open(int rows = 4) {
    list_ = MakeList(LVS_SHOWSELALWAYS, rows);
    EXPECT_TRUE(view.SubclassWindow(list_));
    parent.on_notify = [this](NMHDR* hdr) -> std::optional<LRESULT> {
      // Only the two label-edit codes are recorded, so the note counts the tests assert are not
      // disturbed by other notifications of the list.
      if (hdr->code != LVN_BEGINLABELEDIT && hdr->code != LVN_ENDLABELEDIT) return std::nullopt;
      auto* info = reinterpret_cast<NMLVDISPINFO*>(hdr);
      EXPECT_EQ(list_, hdr->hwndFrom);
      EXPECT_EQ(11001u, hdr->idFrom);
      EditNote note{hdr->code, info->item.iItem, info->item.iSubItem, std::nullopt};
      if (info->item.pszText) {
        note.text = info->item.pszText;
        EXPECT_EQ(static_cast<int>(note.text->size()), info->item.cchTextMax);
      }
      notes.push_back(note);
      // The text reaches the cell here, not in the editor: the end notification is only an offer,
      // and ApplyLabelEdit does the writing.
      if (hdr->code == LVN_ENDLABELEDIT && apply) view.ApplyLabelEdit(info->item);
      return 0;
    };
    return list_;
  }
  static std::string Cell(HWND list, int item, int column) {
    char buffer[300] = {};
    LVITEM cell;
    cell.iSubItem = column;
    cell.pszText = buffer;
    cell.cchTextMax = sizeof buffer;
    SendMessage(list, LVM_GETITEMTEXT, item, reinterpret_cast<LPARAM>(&cell));
    return buffer;
  }
  // Turns the child's screen position into client coordinates of parentWindow and keeps its size.
  // With a client origin of 50, a child at screen x 154 to 231 comes out as 104 to 181.
  static RECT RectIn(HWND parentWindow, HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    POINT corner{rect.left, rect.top};
    ScreenToClient(parentWindow, &corner);
    return RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top};
  }
  // Pumps after the key is released, so whatever the key started, such as a commit or a newly
  // opened editor, is finished when the caller looks.
  void Press(UINT vk) {
    Key(vk, true);
    Key(vk, false);
    qvtest::Pump();
  }
  static void SetColumnWidth(HWND list, int column, int width) {
    SendMessage(list, LVM_SETCOLUMNWIDTH, column, width);
  }

  ui::CEditableListView view;
  HWND list_ = nullptr;
  std::vector<EditNote> notes;
  bool apply = true;
};

TEST_F(EditableListViewTest, EditorSitsOverTheCellAndEnterCommits) {
  HWND list = Open();
  HWND editor = view.EditSubItem(1, 1);
  ASSERT_NE(nullptr, editor);
  const RECT row = ItemRect(list, 1);
  const RECT at = RectIn(list, editor);
  // Column 1 starts 100 px into the row. The editor begins 4 px inside it and ends at 100 + 4 + 80
  // - 3 = 181, which makes it 77 px wide.
  EXPECT_EQ(row.left + 100 + 4, at.left);
  EXPECT_EQ(row.left + 100 + 4 + 80 - 3, at.right);
  EXPECT_EQ(row.top, at.top);
  EXPECT_EQ(row.bottom, at.bottom);
  EXPECT_EQ(editor, GetFocus());
  EXPECT_EQ("A 1", ui::WindowText(editor));
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(LVN_BEGINLABELEDIT, notes[0].code);
  EXPECT_EQ(1, notes[0].item);
  EXPECT_EQ(1, notes[0].column);
  EXPECT_FALSE(notes[0].text);

  Type("new");  // the cell text was selected: typing replaces it
  Press(VK_RETURN);
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ(LVN_ENDLABELEDIT, notes[1].code);
  EXPECT_EQ("new", notes[1].text.value_or("(none)"));
  EXPECT_FALSE(IsWindow(editor));
  EXPECT_EQ(list, GetFocus());
  EXPECT_EQ("new", Cell(list, 1, 1));
  EXPECT_EQ("Item 1", Cell(list, 1, 0));
}

TEST_F(EditableListViewTest, EscapeCancelsAndAnUnchangedEditStillEnds) {
  HWND list = Open();
  ASSERT_NE(nullptr, view.EditSubItem(2, 0));
  Type("zz");
  Press(VK_ESCAPE);
  ASSERT_EQ(2u, notes.size());
  EXPECT_FALSE(notes[1].text) << "a cancelled edit carries no text";
  EXPECT_EQ("Item 2", Cell(list, 2, 0));
  // A record without text, as a cancelled edit leaves it, is refused and the cell stays as it was.
  LVITEM cancelled;
  cancelled.iItem = 2;
  EXPECT_FALSE(view.ApplyLabelEdit(cancelled));

  notes.clear();
  ASSERT_NE(nullptr, view.EditSubItem(2, 2));
  SetFocus(list);  // a click elsewhere: a commit of the unchanged text
  qvtest::Pump();
  ASSERT_EQ(2u, notes.size());
  // The unchanged text is still sent, so a receiver cannot tell from the note alone whether the
  // user typed anything.
  EXPECT_EQ("B 2", notes[1].text.value_or("(none)"));
}

TEST_F(EditableListViewTest, TabMovesAlongTheRowAndWraps) {
  Open();
  struct Case {
    int from;
    bool shift;
    // With three columns, Tab on 2 wraps to 0 and Shift+Tab on 0 wraps to 2.
    int to;
  } cases[] = {{0, false, 1}, {1, false, 2}, {2, false, 0}, {0, true, 2}, {2, true, 1}};
  for (const Case& c : cases) {
    ASSERT_NE(nullptr, view.EditSubItem(3, c.from));
    // Cleared after opening: this drops the begin note of this edit and, from the second case on,
    // the end note of the editor the previous Tab left open.
    notes.clear();
    if (c.shift) Key(VK_SHIFT, true);
    Press(VK_TAB);
    // Shift is released only after Press has pumped, so the Tab is handled while Shift is still
    // down.
    if (c.shift) Key(VK_SHIFT, false);
    qvtest::Pump();
    ASSERT_EQ(2u, notes.size()) << c.from;
    EXPECT_EQ(LVN_ENDLABELEDIT, notes[0].code);
    EXPECT_EQ(c.from, notes[0].column);
    EXPECT_TRUE(notes[0].text) << "Tab commits";
    EXPECT_EQ(LVN_BEGINLABELEDIT, notes[1].code);
    EXPECT_EQ(3, notes[1].item) << "Tab stays in the row";
    EXPECT_EQ(c.to, notes[1].column) << c.from << (c.shift ? " shift" : "");
  }
  SetFocus(list_);
  qvtest::Pump();
}

TEST_F(EditableListViewTest, RefusesCellsThatCannotBeEdited) {
  HWND list = Open();
  SetColumnWidth(list, 2, 4);
  struct Case {
    int item, column;
  } cases[] = {{7, 0}, {-1, 0}, {0, 3}, {0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(nullptr, view.EditSubItem(c.item, c.column)) << c.item << "/" << c.column;
    // The refused cell still becomes the current one, even when its index is out of range.
    EXPECT_EQ(c.item, view.CurrentItem());
    EXPECT_EQ(c.column, view.CurrentColumn());
  }
  EXPECT_TRUE(notes.empty());
  SetColumnWidth(list, 2, 5);
  HWND editor = view.EditSubItem(0, 2);
  EXPECT_NE(nullptr, editor) << "5 px is wide enough";
  SetFocus(list);
  qvtest::Pump();
}

TEST_F(EditableListViewTest, KeysOfTheListOpenNothingWithoutACell) {
  HWND list = Open();
  SetFocus(list);
  Press(kKeyF2);  // no selected row
  Press(VK_TAB);  // no edit yet
  EXPECT_TRUE(notes.empty());
  // F2 takes its row from the selection and starts at column 0.
  SetState(list, 2, LVIS_SELECTED, LVIS_SELECTED);
  Press(kKeyF2);
  ASSERT_EQ(1u, notes.size());
  EXPECT_EQ(2, notes[0].item);
  EXPECT_EQ(0, notes[0].column);
  // Inside a dialog, a control that does not ask for Tab and the arrows loses them to the dialog's
  // own navigation.
  UINT code = static_cast<UINT>(SendMessage(list, WM_GETDLGCODE, 0, 0));
  EXPECT_EQ(DLGC_WANTTAB | DLGC_WANTARROWS, code & (DLGC_WANTTAB | DLGC_WANTARROWS));
  // The focus is in the editor now. Asking for all keys keeps Enter and Escape from going to the
  // dialog's default and cancel buttons.
  code = static_cast<UINT>(SendMessage(GetFocus(), WM_GETDLGCODE, 0, 0));
  EXPECT_TRUE(code & DLGC_WANTALLKEYS);
  SetFocus(list);
  qvtest::Pump();
}

TEST_F(EditableListViewTest, ScrollingCommitsAndFarColumnsScrollIntoView) {
  HWND list = Open();
  ASSERT_NE(nullptr, view.EditSubItem(0, 1));
  Type("kept");
  qvtest::Pump();
  SendMessage(list, WM_VSCROLL, SB_LINEDOWN, 0);
  qvtest::Pump();
  ASSERT_EQ(2u, notes.size());
  EXPECT_EQ("kept", notes[1].text.value_or("(none)"));

  // The list is 300 px wide: a column starting at 320 scrolls to the left
  // edge, one starting at 260 stays put and its editor is cut at the edge.
  SetColumnWidth(list, 0, 240);
  // Column 1 now spans 240 to 320 and column 2 starts at 240 + 80 = 320, outside the view.
  SetColumnWidth(list, 1, 80);
  SetColumnWidth(list, 2, 400);
  RECT client;
  GetClientRect(list, &client);
  HWND partly = view.EditSubItem(0, 1);
  ASSERT_NE(nullptr, partly);
  EXPECT_EQ(0, ItemRect(list, 0).left) << "a partly visible column does not scroll";
  // Uncut, the editor would end at 240 + 4 + 80 - 3 = 321.
  EXPECT_EQ(client.right, RectIn(list, partly).right);
  SetFocus(list);
  qvtest::Pump();
  HWND far = view.EditSubItem(0, 2);
  ASSERT_NE(nullptr, far);
  EXPECT_EQ(-320, ItemRect(list, 0).left);
  EXPECT_EQ(4, RectIn(list, far).left);
  SetFocus(list);
  qvtest::Pump();

  // Near the end of the list's width it scrolls only as far as it can: the
  // editor still sits over the cell, not where a full scroll would put it.
  SetColumnWidth(list, 2, 100);
  // Goes back to the left end first, so the next edit has to scroll by itself.
  SendMessage(list, LVM_SCROLL, -1000, 0);
  HWND clamped = view.EditSubItem(0, 2);
  ASSERT_NE(nullptr, clamped);
  const int rowLeft = ItemRect(list, 0).left;
  // The columns add up to 240 + 80 + 100 = 420 px. In a 300 px view the row can move only to -120,
  // which puts the editor at -120 + 320 + 4 = 204.
  EXPECT_GT(rowLeft, -320);
  EXPECT_EQ(rowLeft + 320 + 4, RectIn(list, clamped).left);
  SetFocus(list);
  qvtest::Pump();
}

TEST_F(EditableListViewTest, EditorFollowsTheColumnAlignmentAndCutsLongText) {
  HWND list = Open();
  const struct {
    int fmt;
    DWORD style;
  } cases[] = {{LVCFMT_LEFT, ES_LEFT}, {LVCFMT_RIGHT, ES_RIGHT}, {LVCFMT_CENTER, ES_CENTER}};
  for (const auto& c : cases) {
    LVCOLUMN column;
    column.mask = LVCF_FMT;
    column.fmt = c.fmt;
    SendMessage(list, LVM_SETCOLUMN, 1, reinterpret_cast<LPARAM>(&column));
    HWND editor = view.EditSubItem(0, 1);
    ASSERT_NE(nullptr, editor);
    // ES_LEFT is zero, so a left-aligned editor shows up as neither of the other two bits being
    // set.
    EXPECT_EQ(c.style, static_cast<DWORD>(GetWindowLongPtr(editor, GWL_STYLE)) & (ES_RIGHT | ES_CENTER));
    SetFocus(list);
    qvtest::Pump();
  }
  notes.clear();
  const std::string longText(280, 'x');
  LVITEM cell;
  cell.iSubItem = 2;
  cell.pszText = const_cast<char*>(longText.c_str());
  SendMessage(list, LVM_SETITEMTEXT, 1, reinterpret_cast<LPARAM>(&cell));
  HWND editor = view.EditSubItem(1, 2);
  ASSERT_NE(nullptr, editor);
  EXPECT_EQ(258u, ui::WindowText(editor).size());
  SetFocus(list);
  qvtest::Pump();
  ASSERT_EQ(2u, notes.size());
  // The end note carries the cut text of 258 characters, not the 280 the cell held.
  EXPECT_EQ(std::string(258, 'x'), notes[1].text.value_or(""));
}

}  // namespace
