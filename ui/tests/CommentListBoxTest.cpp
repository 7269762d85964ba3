// The comment list: row heights, drawing, the editor row and its
// notifications, on a real owner-drawn list box in a reflecting parent.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/controls/CommonControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/Input.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/edit/CommentListBox.h"
#include "ui/skin/TransparentChild.h"
#include "ui/tests/ListParent.h"

namespace {

using platform::testinput::Type;
using ui::CCommentEntry;

constexpr int kListId = 42;
// Given to Init; it must come back as the first value when a photo is opened.
constexpr int kLoop = 9;

// The text is copied, so it can be checked after the notification and its record are gone.
struct Added {
  int frame;
  std::string text;
};

// The fixture plays the dialog around the list. It owns the entries, answers the question about
// unsaved text with answer, and accepts or refuses a finished comment with accept. Each of these
// exchanges is recorded for the test to check.
class CommentListBoxTest : public qvtest::WindowTest {
 protected:
  void SetUp() override {
    qvtest::WindowTest::SetUp();
    parent_window = parent.Open(520, 560);
    // The variable owner-drawn style lets each row have its own height, and LBS_NOINTEGRALHEIGHT
    // keeps the list at exactly 540 pixels instead of cutting it down to whole rows.
    HWND hwnd = ::CreateWindowEx(0, "ListBox", "",
                                 WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT,
                                 10, 10, 500, 540, parent_window, reinterpret_cast<HMENU>(kListId), nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(hwnd));
    list.Init(kLoop);
    list.m_openLoop = [this](int loop, int frame, int view) { opened.push_back({loop, frame, view}); };
    list.m_ask = [this](HWND, const std::string& text) {
      questions.push_back(text);
      return answer;
    };
    // The return value decides: 0 refuses the comment, 1 says that it was stored. The new row goes
    // in at the editor's index and pushes the editor down by one, so once the editor is removed
    // the comment stands in its place.
    parent.on_notify = [this](NMHDR* hdr) -> LRESULT {
      auto* record = reinterpret_cast<ui::NMCOMMENTADD*>(hdr);
      // Recorded before the refusal, so a test also sees the comments that were turned down.
      added.push_back({record->frame_id, record->text});
      if (!accept) return 0;
      // The dialog stores the comment and puts its row where the editor is.
      list.InsertEntry(list.EditorRow(), Own(Comment("Me", record->text, record->frame_id)), false);
      return 1;
    };
  }
  void TearDown() override {
    // The rows point to entries in owned, and owned is destroyed before list because it is
    // declared after it. The window and its rows therefore have to go first.
    if (list.m_hWnd) ::DestroyWindow(list.m_hWnd);
    qvtest::WindowTest::TearDown();
  }
  // The dialog owns the entries of its rows.
  CCommentEntry* Own(std::unique_ptr<CCommentEntry> entry) {
    // The vector may grow and move its pointers, but the entries themselves stay where they are,
    // so the address given to a row remains valid.
    owned.push_back(std::move(entry));
    return owned.back().get();
  }
  static std::unique_ptr<CCommentEntry> Header(int frame, bool withPicture = true) {
    auto entry = std::make_unique<CCommentEntry>();
    entry->kind = ui::kPhotoHeaderRow;
    entry->body = "Comment on this photo";
    entry->frame_id = frame;
    if (withPicture) {
      entry->picture = std::make_shared<platform::Image>();
      // Twice the thumbnail's width: shrunk to 120 wide, the picture becomes 80 high, which leaves
      // white above it in the photo column.
      entry->picture->Create(240, 160, 32);
      entry->picture->Fill(platform::ImageColor::Rgb(40, 120, 200));
    }
    return entry;
  }
  static std::unique_ptr<CCommentEntry> Comment(const std::string& author, const std::string& body, int frame) {
    auto entry = std::make_unique<CCommentEntry>();
    entry->author = author;
    entry->date = "12/18/2026 8:00 AM";
    entry->body = body;
    entry->frame_id = frame;
    // Not zero, unlike the entry of an editor row, whose comment isn't stored yet.
    entry->comment_id = 100 + frame;
    return entry;
  }
  // Two photos with a comment each.
  void Fill() {
    // An index of -1 appends. The rows become 0 header of photo 1, 1 Ann, 2 header of photo 2, 3
    // Bob; the row numbers in the tests count from here.
    list.InsertEntry(-1, Own(Header(1)), true);
    list.InsertEntry(-1, Own(Comment("Ann", "Lovely light on the water.", 1)), true);
    list.InsertEntry(-1, Own(Header(2)), true);
    list.InsertEntry(-1, Own(Comment("Bob", "Where was this taken? It looks like the old harbour.", 2)), true);
  }
  // In the list's client coordinates, so the result changes when the list scrolls.
  RECT Row(int row) {
    RECT rect;
    list.SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  int Height(int row) { return Row(row).bottom - Row(row).top; }
  int Count() { return static_cast<int>(list.SendMessage(LB_GETCOUNT)); }
  // A snapshot of the list itself, so x and y match what Row returns.
  COLORREF At(int x, int y) {
    auto c = platform::Snapshot(list).GetPixelColor(x, y);
    return RGB(c.red, c.green, c.blue);
  }
  // Only the corner is converted from screen to list coordinates; the size is then added to it, so
  // the result can be compared with Row.
  RECT ChildRect(int id) {
    RECT rect;
    GetWindowRect(::GetDlgItem(list, id), &rect);
    POINT corner{rect.left, rect.top};
    ScreenToClient(list, &corner);
    return RECT{corner.x, corner.y, corner.x + rect.right - rect.left, corner.y + rect.bottom - rect.top};
  }
  void ClickAt(int x, int y) {
    POINT point{x, y};
    ClientToScreen(list, &point);
    platform::testinput::Click(point);
    qvtest::Pump();
    // The next click must not count as the second of a double click.
    platform::AdvanceClock(1000);
  }
  // Opens an editor directly under the given row, for the photo of that row. The entry is released
  // because the list takes it over when BeginEdit succeeds.
  void OpenEditorUnder(int header) {
    auto entry = std::make_unique<CCommentEntry>();
    entry->frame_id = list.EntryAt(header)->frame_id;
    ASSERT_TRUE(list.BeginEdit(header + 1, entry.release()));
    qvtest::Pump();
  }

  uitest::ListParent parent;
  HWND parent_window = nullptr;
  ui::CCommentListBox list;
  std::vector<std::unique_ptr<CCommentEntry>> owned;
  std::vector<std::vector<int>> opened;
  std::vector<std::string> questions;
  std::vector<Added> added;
  // No is the default, so unsaved text is dropped unless a test says otherwise.
  int answer = IDNO;
  bool accept = true;
};

TEST_F(CommentListBoxTest, RowHeightsFollowTheKindOfRow) {
  Fill();
  list.InsertEntry(-1, Own(Comment("Cy", "Second comment on the harbour photo.", 2)), true);
  EXPECT_EQ(20, Height(0)) << "photo header";
  EXPECT_EQ(164, Height(1)) << "the first comment leaves room for the thumbnail and caption";
  const int line = list.LineHeight();
  EXPECT_GT(line, 10);
  EXPECT_LT(Height(4), 100) << "a later short comment is as high as its text";
  EXPECT_GE(Height(4), line + 10 + 4);
  // The editor goes in as row 3, so Bob moves to 4 and Cy to 5. The last check compares with row 5
  // for this reason.
  OpenEditorUnder(2);
  EXPECT_EQ(150, Height(3)) << "editor row";

  // A long body wraps and the row grows. (GCC 12 takes the copies that
  // build it for copies past a short string's inline buffer: a false
  // positive of -Warray-bounds and -Wstringop-overflow.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
  // Words of 60, 50, 49, 49 and 249 letters, so the text has places to wrap and is far longer than
  // one line.
  list.InsertEntry(-1, Own(Comment("Di", std::string(60, 'w') + " " + std::string(400, 'x').replace(50, 1, " ")
                                                                         .replace(100, 1, " ").replace(150, 1, " "),
                                    2)),
                   true);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  EXPECT_GT(Height(Count() - 1), Height(5));
}

// Samples single pixels at places where only one thing can be drawn: the right edge for the row
// colour, x 130 for the column line, and x 65 for the middle of the photo column.
TEST_F(CommentListBoxTest, RowsAreDrawnByKindAndAlternateByIndex) {
  Fill();
  list.InsertEntry(-1, Own(Comment("Cy", "Second comment.", 2)), true);
  qvtest::Pump();
  ASSERT_TRUE(platform::SavePng(list, qvtest::SnapshotPath("ui-comment-list")));
  // Rows 1, 3 and 4 are comments: odd indexes one colour, even the other,
  // whatever their place in a photo's group.
  EXPECT_EQ(COLORREF(0xFEF3EB), At(490, Row(1).top + 60));
  // A COLORREF holds blue in the high byte, so 0xFEF3EB means red 0xEB, green 0xF3 and blue 0xFE.
  EXPECT_EQ(COLORREF(0xFEF3EB), At(490, Row(3).top + 60));
  EXPECT_EQ(COLORREF(0xFFFAF4), At(490, Row(4).top + Height(4) - 4));
  EXPECT_EQ(COLORREF(0xF3F7F8), At(490, Row(0).top + 5)) << "photo header";
  EXPECT_EQ(COLORREF(0xBAC7C9), At(130, Row(1).top + 50)) << "the photo column's line";
  // The first comment under a photo shows its thumbnail, shrunk to 120 wide.
  EXPECT_EQ(RGB(40, 120, 200), At(65, Row(1).top + 62));
  // The picture is only 80 of the row's 164 pixels high, so ten pixels below the row's top is
  // still above it.
  EXPECT_EQ(RGB(255, 255, 255), At(65, Row(1).top + 10)) << "centred: white above the picture";
  EXPECT_NE(RGB(40, 120, 200), At(65, Row(4).top + 20)) << "a second comment shows no thumbnail";
}

TEST_F(CommentListBoxTest, TheEditorRowCommitsThroughTheParent) {
  Fill();
  ClickAt(140, Row(2).top + 10);  // the link of the second photo
  ASSERT_TRUE(list.IsEditing());
  EXPECT_EQ(3, list.EditorRow());
  // The editor takes over the photo of the header that was clicked, and its comment id stays 0
  // until the comment is stored.
  EXPECT_EQ(2, list.EntryAt(3)->frame_id);
  EXPECT_EQ(0, list.EntryAt(3)->comment_id);
  const RECT row = Row(3);
  // The controls are placed relative to the row: the box takes its 150 pixels less 24 above and 28
  // below, so it is 98 high. Add begins two pixels under the box, and Cancel 80 pixels right of
  // Add.
  const RECT edit = ChildRect(ui::kCommentEditId);
  EXPECT_EQ(row.left + 138, edit.left);
  EXPECT_EQ(row.top + 24, edit.top);
  EXPECT_EQ(row.right - 12, edit.right);
  EXPECT_EQ(row.bottom - 28, edit.bottom);
  const RECT add = ChildRect(ui::kCommentAddId);
  EXPECT_EQ(row.left + 138, add.left);
  EXPECT_EQ(row.bottom - 26, add.top);
  EXPECT_EQ(row.left + 218, ChildRect(ui::kCommentCancelId).left);
  EXPECT_EQ("Add", ui::WindowText(::GetDlgItem(list, ui::kCommentAddId)));
  EXPECT_EQ(list.EditBox(), GetFocus());
  ASSERT_TRUE(platform::SavePng(list, qvtest::SnapshotPath("ui-comment-list-editor")));

  // "Add" with an empty box sends nothing and keeps the editor.
  list.SendMessage(WM_COMMAND, MAKEWPARAM(ui::kCommentAddId, BN_CLICKED), 0);
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(list.IsEditing());

  // The text goes to whichever window has the focus, which is why the focus on the edit box is
  // checked above.
  Type("Nice one");
  qvtest::Pump();
  list.SendMessage(WM_COMMAND, MAKEWPARAM(ui::kCommentAddId, BN_CLICKED), 0);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(2, added[0].frame);
  EXPECT_EQ("Nice one", added[0].text);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(nullptr, ::GetDlgItem(list, ui::kCommentEditId));
  // Four rows, plus the editor, plus the stored comment, less the editor again. Bob, pushed down
  // by the editor, therefore stays at 4.
  ASSERT_EQ(5, Count()) << "the stored comment took the editor row's place";
  EXPECT_EQ("Nice one", list.EntryAt(3)->body);
  EXPECT_EQ(ui::kCommentRow, list.EntryAt(3)->kind);
  EXPECT_EQ("Bob", list.EntryAt(4)->author);
}

// CommitEdit returns false when the parent refuses, yet the editor and its text are gone all the
// same, and the rows are back to the four of Fill.
TEST_F(CommentListBoxTest, ARefusedCommentStillClosesTheEditor) {
  Fill();
  accept = false;
  OpenEditorUnder(0);
  Type("Dropped");
  qvtest::Pump();
  EXPECT_FALSE(list.CommitEdit());
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(4, Count());
  EXPECT_EQ("Ann", list.EntryAt(1)->author);
}

// Opening a second editor closes the first, and that shifts the rows below it. BeginEdit is given
// an index counted before the shift and has to correct it.
TEST_F(CommentListBoxTest, ASecondEditorAsksOnceAndLandsOnTheRightRow) {
  Fill();
  OpenEditorUnder(0);  // row 1, above the second photo
  Type("Half written");
  qvtest::Pump();
  // Under the second photo, whose header is now row 3.
  OpenEditorUnder(3);
  ASSERT_EQ(1u, questions.size());
  EXPECT_EQ("Do you want to save the current comment?", questions[0]);
  EXPECT_TRUE(added.empty()) << "No drops the text";
  EXPECT_EQ(5, Count());
  // The call asked for row 4. The first editor, row 1, was removed without leaving a comment, so 4
  // becomes 3.
  EXPECT_EQ(3, list.EditorRow()) << "below the second header although a row above went";
  EXPECT_EQ(ui::kPhotoHeaderRow, list.EntryAt(2)->kind);
  EXPECT_EQ(2, list.EntryAt(3)->frame_id);

  // An empty editor goes without a question; Yes commits the text.
  OpenEditorUnder(0);
  // Still one question from before: the editor under the second photo was empty. The rows are now
  // header, editor, Ann, header, Bob.
  EXPECT_EQ(1u, questions.size());
  Type("Keep me");
  qvtest::Pump();
  // With Yes the comment is stored at row 1 while the editor there goes, so nothing shifts, and
  // the editor asked for under row 4 really lands on 5.
  answer = IDYES;
  OpenEditorUnder(4);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ("Keep me", added[0].text);
  EXPECT_EQ("Keep me", list.EntryAt(1)->body);
  EXPECT_EQ(ui::kPhotoHeaderRow, list.EntryAt(3)->kind);
  EXPECT_EQ(5, list.EditorRow());
  EXPECT_EQ(ui::kCommentEditorRow, list.EntryAt(5)->kind);
  // A refused entry stays the caller's.
  auto spare = std::make_unique<CCommentEntry>();
  EXPECT_FALSE(list.BeginEdit(5, spare.get())) << "already the editor row";
}

// The editor's index and its child controls must follow each change above it. Inserting at 0 moves
// it from 3 to 4, appending leaves it there, and deleting row 0 brings it back to 3. Deleting row
// 5 then removes the appended header below it.
TEST_F(CommentListBoxTest, InsertingAndDeletingKeepTheEditorOnItsRow) {
  Fill();
  OpenEditorUnder(2);
  ASSERT_EQ(3, list.EditorRow());
  list.InsertEntry(0, Own(Header(7)), true);
  EXPECT_EQ(4, list.EditorRow());
  EXPECT_EQ(Row(4).top + 24, ChildRect(ui::kCommentEditId).top);
  list.InsertEntry(-1, Own(Header(8)), true);
  EXPECT_EQ(4, list.EditorRow()) << "a row after it changes nothing";
  list.DeleteEntry(0);
  list.DeleteEntry(5);
  EXPECT_EQ(3, list.EditorRow());
  EXPECT_EQ(Row(3).top + 24, ChildRect(ui::kCommentEditId).top);
  EXPECT_EQ(ui::kCommentEditorRow, list.EntryAt(3)->kind);
  // Scrolling moves the rows; the editor controls stay over their row.
  ::MoveWindow(list, 10, 10, 500, 200, TRUE);
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
  qvtest::Pump();
  // The list was made only 200 pixels high so that there is something to scroll; one line down
  // makes row 1 the top row.
  ASSERT_EQ(1, list.SendMessage(LB_GETTOPINDEX));
  EXPECT_EQ(Row(3).top + 24, ChildRect(ui::kCommentEditId).top);
  // Closing the list only cancels the editor: the list window lives on and still answers with its
  // four rows.
  list.SendMessage(WM_CLOSE);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(4, Count());
}

TEST_F(CommentListBoxTest, ClicksOpenTheLoopAtThePhotoAndToggleChecks) {
  Fill();
  list.m_showCheckBoxes = true;
  list.InsertEntry(-1, Own(Comment("Cy", "Checked one.", 2)), true);
  // The thumbnail belongs to the comment's row, but a click on it opens the photo of that comment.
  ClickAt(60, Row(3).top + 40);  // the thumbnail beside the second photo's comment
  ASSERT_EQ(1u, opened.size());
  // The loop from Init, the frame of the second photo, and a view of 0.
  EXPECT_EQ((std::vector<int>{kLoop, 2, 0}), opened[0]);
  // The check box is under the first line of text, at the left of the text column, so the point
  // depends on the font's line height.
  ClickAt(135 + 7, Row(4).top + list.LineHeight() + 7);
  EXPECT_TRUE(list.EntryAt(4)->checked);
  // Works as a second single click because ClickAt moves the clock on after each one.
  ClickAt(135 + 7, Row(4).top + list.LineHeight() + 7);
  EXPECT_FALSE(list.EntryAt(4)->checked);
  // Only the link opens the editor, not the rest of the header row; compare the click at x 140 in
  // the commit test.
  ClickAt(400, Row(2).top + 10);  // a header, right of its link
  EXPECT_FALSE(list.IsEditing());
  // Cancel with no editor open has nothing to close and must do no harm. The count below also
  // shows that neither the check box nor the header opened the loop.
  list.SendMessage(WM_COMMAND, MAKEWPARAM(ui::kCommentCancelId, BN_CLICKED), 0);
  EXPECT_EQ(1u, opened.size());
}

}  // namespace
