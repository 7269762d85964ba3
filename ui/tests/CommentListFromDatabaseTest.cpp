// The comment list filled the way the loop comments dialog fills it: from
// the comments of a loop in a real Main.db, grouped by photo.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/managers/CommentManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CCommentItem.h"
#include "data/sql/ResultSet.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/StandardControls.h"
#include "platform/controls/tests/SnapshotPath.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/WindowDrawing.h"
#include "testsupport/WindowTestSupport.h"
#include "ui/edit/CommentListBox.h"
#include "ui/tests/ListParent.h"

namespace {

using ui::CCommentEntry;

// Fixture that joins the database tables of TablesTest with real windows. SetUp prepares the
// clock, drawing and control classes before a test creates a window, and TearDown undoes them in
// an order that leaves nothing painting without its backend.
class CommentListFromDatabaseTest : public qvtest::TablesTest {
 protected:
  void SetUp() override {
    qvtest::TablesTest::SetUp();
    // The last argument 0 means no overwrite, so a backend already chosen in the environment stays
    // in force.
    setenv("QV_DISPLAY_BACKEND", "headless", 0);
    testClock.emplace();
    // This setting is global to the process, not to the fixture, which is why TearDown puts
    // nullptr back.
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
  }
  void TearDown() override {
    // The child goes before its parent, and both go before the drawing is taken away, so that
    // messages still handled by Pump find the drawing and the test clock in place.
    if (list.m_hWnd) ::DestroyWindow(list.m_hWnd);
    if (parent.m_hWnd) ::DestroyWindow(parent.m_hWnd);
    qvtest::Pump();
    platform::window_core::SetWindowDrawing(nullptr);
    qvtest::TablesTest::TearDown();
    testClock.reset();
  }

  // Optional so that the clock starts in SetUp and ends as the last step of TearDown, rather than
  // living exactly as long as the fixture object.
  std::optional<platform::ScopedTestClock> testClock;

  uitest::ListParent parent;
  ui::CCommentListBox list;
  // Owns the entries, while the list is handed raw pointers. Each entry has its own allocation, so
  // its address holds when the vector grows.
  std::vector<std::unique_ptr<CCommentEntry>> entries;
};

TEST_F(CommentListFromDatabaseTest, StoredCommentsShowGroupedByPhotoNewestFirst) {
  // Photo 3 gets its older comment (100) first, so showing 300 before 100 can't be plain insertion
  // order. The last row has the highest date and also photo 3, but belongs to loop 13; without the
  // loop filter it would show up in the first group.
  AddComment(1, 901, 12, 3, 100, "Old one on the pier");
  AddComment(2, 902, 12, 3, 300, "Newest on the pier");
  AddComment(3, 903, 12, 5, 200, "The lighthouse at dusk");
  AddComment(4, 904, 13, 3, 999, "another loop");

  HWND parentWindow = parent.Open(520, 400);
  HWND hwnd = ::CreateWindowEx(0, "ListBox", "", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT,
                               10, 10, 500, 380, parentWindow, reinterpret_cast<HMENU>(42), nullptr, nullptr);
  ASSERT_TRUE(list.SubclassWindow(hwnd));
  list.Init(12);
  {
    ScopedConnection connection;
    auto rows = CCommentManagerBase::QueryCommentsForLoopByFrame(connection.Get(), 12);
    // No photo has the number -1, so the first row opens a group. A header is added whenever the
    // photo number changes, which gives one header per photo only while the query returns the rows
    // of a photo together.
    int frame = -1;
    while (rows->next()) {
      CCommentItem item;
      CCommentManagerBase::ReadCommentRow(*rows, item);
      if (static_cast<int>(item.GetFrameId()) != frame) {
        frame = static_cast<int>(item.GetFrameId());
        auto header = std::make_unique<CCommentEntry>();
        header->kind = ui::kPhotoHeaderRow;
        header->body = "Comment on this photo";
        header->frame_id = frame;
        header->picture = std::make_shared<platform::Image>();
        header->picture->Create(80, 120, 32);  // taller than wide: centred across
        header->picture->Fill(platform::ImageColor::Rgb(200, 90, 40));
        entries.push_back(std::move(header));
        // The pointer is read back from entries because header is empty after the move. Index -1
        // appends, so the rows stand in the order of this loop.
        list.InsertEntry(-1, entries.back().get(), true);
      }
      auto comment = std::make_unique<CCommentEntry>();
      comment->author = item.GetAuthorName().GetString();
      comment->body = item.GetCommentText().GetString();
      comment->date = std::to_string(item.GetCreationDate());
      comment->comment_id = static_cast<int>(item.GetCommentId());
      comment->frame_id = frame;
      entries.push_back(std::move(comment));
      list.InsertEntry(-1, entries.back().get(), true);
    }
  }
  qvtest::Pump();

  const std::vector<std::pair<int, std::string>> want = {{ui::kPhotoHeaderRow, "Comment on this photo"},
                                                         {ui::kCommentRow, "Newest on the pier"},
                                                         {ui::kCommentRow, "Old one on the pier"},
                                                         {ui::kPhotoHeaderRow, "Comment on this photo"},
                                                         {ui::kCommentRow, "The lighthouse at dusk"}};
  // Three comments of loop 12 and one header for each of the photos 3 and 5 make five rows.
  ASSERT_EQ(static_cast<LRESULT>(want.size()), list.SendMessage(LB_GETCOUNT));
  for (size_t row = 0; row < want.size(); ++row) {
    EXPECT_EQ(want[row].first, list.EntryAt(static_cast<int>(row))->kind) << row;
    EXPECT_EQ(want[row].second, list.EntryAt(static_cast<int>(row))->body) << row;
  }
  RECT first, second;
  // Row 0 is the photo header, so row 1 is the first comment below it and row 2 the second, which
  // needs no room for a picture.
  list.SendMessage(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&first));
  list.SendMessage(LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&second));
  EXPECT_EQ(164, first.bottom - first.top) << "room for the thumbnail beside the first comment";
  EXPECT_LT(second.bottom - second.top, 100);
  // The 80 x 120 picture fits the 120 x 124 area unscaled, centred.
  auto pixel = platform::Snapshot(list).GetPixelColor(65, first.top + 62);
  EXPECT_EQ(RGB(200, 90, 40), RGB(pixel.red, pixel.green, pixel.blue));
  // An 80 px picture centred in 120 px leaves 20 px free on either side. x = 65 hits the picture
  // and x = 15 lies in the left margin, which would have the picture's colour if it were stretched
  // to the full width.
  pixel = platform::Snapshot(list).GetPixelColor(15, first.top + 62);
  EXPECT_EQ(RGB(255, 255, 255), RGB(pixel.red, pixel.green, pixel.blue)) << "not enlarged";
  ASSERT_TRUE(platform::SavePng(list, qvtest::SnapshotPath("ui-comment-list-from-db")));
}

}  // namespace
