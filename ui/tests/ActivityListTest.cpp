// The activity list: its relative times and filters, the rows it makes from
// messages whose frames are read from a real Main.db (thumbnails in a real
// image cache), the messages it sets aside and removes, the selection that
// follows the pointer, and its picture.
#include "ui/controls/ActivityList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "data/ReplicationLink.h"
#include "data/managers/FrameManagerBase.h"
#include "data/managers/LoopManagerBase.h"
#include "data/managers/tests/TablesFixture.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "platform/controls/CommonControls.h"
#include "platform/controls/StandardControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/TextTrace.h"
#include "platform/window/HeadlessBackend.h"
#include "platform/window/TestClock.h"
#include "platform/window/TestInput.h"
#include "platform/winlib/WindowImpl.h"
#include "testsupport/Golden.h"
#include "testsupport/WindowTestSupport.h"

namespace {

using ui::ActivityMessage;
using ui::CActivityList;

const std::filesystem::path kGoldens =
    std::filesystem::path(QV_SOURCE_DIR) / "ui" / "tests" / "goldens";
// Fits in 32 bits, since Message and the time test narrow time stamps to int32_t. Each age in
// these tests is subtracted from this value, so the expected texts don't depend on the day the
// tests run.
constexpr int64_t kNow = 1700000000;

// Has the plain function form that SetClock is given, so that the list's "when" column counts from
// kNow instead of the system time.
int64_t FixedNow() {
  return kNow;
}

// Pins the unit borders. Minutes last through 3600 s, hours through 86400 s, and a part of a unit
// counts as a whole one: 59 * 60 + 1 s gives 60 minutes. The first step into a larger unit is the
// exception, since 61 minutes read "1 hour" and 25 hours "1 day", while 7201 s already read "3
// hours". The future stamp wraps to 2^32 - 10 s, which is 49710.3 days and so rounds up to 49711.
TEST(ActivityTimeTest, RelativeTimesRoundUpWithinTheirUnit) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "1 min."},
      {59 * 60, "59 min."},
      {59 * 60 + 1, "60 min."},
      {3600, "60 min."},
      {61 * 60, "1 hour"},
      {7200, "2 hours"},
      {7201, "3 hours"},
      {86400, "24 hours"},
      {25 * 3600, "1 day"},
      {48 * 3600, "2 days"},
      {48 * 3600 + 1, "3 days"},
      // A time stamp in the future is an unsigned age: very old.
      {-10, "49711 days"},
  };
  // The table holds ages, so each is turned into the time stamp that lies that far before kNow.
  // Streaming the age names the failing row.
  for (const auto& [age, text] : cases)
    EXPECT_EQ(ui::RelativeTimeText(kNow, static_cast<int32_t>(kNow - age)), text) << age;
}

// Both limits are inclusive: filter 0 takes an age of 900 s and refuses 901, filter 8 takes 604800
// s (seven days) and refuses one second more. Filter 9 takes even time stamp 0, and values outside
// the known range, here 10 and -1, refuse a message that is brand new.
TEST(ActivityFilterTest, AgeAndKindFilters) {
  EXPECT_TRUE(ui::PassesAgeFilter(kNow, kNow - 900, 0));
  EXPECT_FALSE(ui::PassesAgeFilter(kNow, kNow - 901, 0));
  EXPECT_TRUE(ui::PassesAgeFilter(kNow, kNow - 604800, 8));
  EXPECT_FALSE(ui::PassesAgeFilter(kNow, kNow - 604801, 8));
  EXPECT_TRUE(ui::PassesAgeFilter(kNow, 0, 9));
  EXPECT_FALSE(ui::PassesAgeFilter(kNow, kNow, 10));
  EXPECT_FALSE(ui::PassesAgeFilter(kNow, kNow, -1));
  EXPECT_FALSE(ui::PassesAgeFilter(kNow, kNow + 5, 8));  // the future is very old

  // In these rows filter 0 lets both samples through, filters 1 and 2 follow loopType, and filters
  // 3 to 6 follow kind: 3 takes kind 2, 4 takes kind 3, 5 takes kind 1 and 6 takes kind 6. The
  // unknown filter 7 refuses.
  struct Case {
    int kind, loopType, filter;
    bool passes;
  } cases[] = {
      {1, 1, 0, true},  {5, 2, 0, true},  {1, 1, 1, true},  {1, 2, 1, false}, {3, 2, 1, false},
      {6, 2, 2, true},  {6, 1, 2, false}, {2, 1, 3, true},  {1, 1, 3, false}, {3, 2, 4, true},
      {1, 2, 5, true},  {2, 2, 5, false}, {6, 1, 6, true},  {4, 1, 6, false}, {1, 1, 7, false},
  };
  for (const Case& c : cases) {
    ActivityMessage m;
    m.kind = c.kind;
    m.loopType = c.loopType;
    EXPECT_EQ(ui::PassesKindFilter(m, c.filter), c.passes) << c.kind << " " << c.loopType << " " << c.filter;
  }
}

// What the application's data service and message list give the list, here
// read from the database through the frame and loop managers, offline.
class StoreSource : public ui::IActivitySource {
 public:
  // False means that the frame could not be read, which makes the list set the message aside. A
  // frame that exists without a thumbnail still gives true, with an empty path, and its row is
  // shown without a picture.
  bool GetFrameThumbnailPath(int loopId, int frameId, std::string& path) override {
    try {
      auto frame = std::make_shared<CFrameItem>();
      frames_.GetFrameById(loopId, frameId, frame);
      path = frame->GetThumbImagePath().str();
      return true;
    } catch (const CServiceException&) {
      return false;
    }
  }
  // Has three outcomes: false for a loop that can't be read, true with found = false for a loop
  // without frames, and true with the first frame's id and path. The list sets the message aside
  // in the first case and merely hides it in the second.
  bool GetFirstFrame(int loopId, bool& found, int& frameId, std::string& path) override {
    try {
      // The loaded item is dropped; the call is made for its exception, so that a missing loop is
      // reported as a failure and not mistaken for a loop that has no frames.
      CLoopManagerBase().GetLoopById(loopId, std::make_shared<CLoopItem>());
      auto list = std::make_shared<CFrameArray>();
      frames_.GetFramesForLoop(loopId, 1, list);
      found = list->GetCount() > 0;
      // On an empty list frameId and path keep whatever the caller put there, so they may be read
      // only when found is true.
      if (found) {
        frameId = static_cast<int>((*list)[0]->GetLocalId());
        path = (*list)[0]->GetThumbImagePath().str();
      }
      return true;
    } catch (const CServiceException&) {
      return false;
    }
  }
  // Counts the request before trying it, so failed ones count too. An empty path is reported as a
  // failure even when nothing was thrown.
  bool GetThumbnailImage(int loopId, int frameId, std::string& path) override {
    ++thumbnailAsks;
    try {
      CString found;
      frames_.GetThumbnailImage(loopId, frameId, found);
      path = found.str();
      return !path.empty();
    } catch (const CServiceException&) {
      return false;
    }
  }
  // Records the call instead of deleting anything, in the order of arrival, so a test can compare
  // the exact (loopId, kind) pairs.
  void RemoveMessage(int loopId, int kind) override { removed.emplace_back(loopId, kind); }

  std::vector<std::pair<int, int>> removed;
  int thumbnailAsks = 0;

 private:
  CFrameManagerBase frames_;
};

// The messages dialog's part: it reflects its controls' notifications.
class ListParent : public platform::WindowImpl<ListParent> {
 public:
  // A list view sends its notifications to its parent window. Without the reflection they would
  // end here and the subclassed CActivityList would not get to handle them.
  MSG_MAP_BEGIN(ListParent)
  REFLECT_NOTIFICATIONS()
  MSG_MAP_END()
};

// Prepares three loops that cover the cases a row can meet: loop 12 with two frames that have
// thumbnails, loop 13 with a frame that has none, and loop 14 without frames. Loops 98 and 99 are
// left out on purpose, for messages whose loop is gone.
class ActivityListTest : public qvtest::TablesTest {
 protected:
  void SetUp() override {
    // Comes before anything is set up, because TearDown returns early for a skipped test and would
    // undo nothing.
    if (qvtest::X11WantedWithoutDisplay()) GTEST_SKIP() << "no X display";
    testClock.emplace();
    platform::window_core::SetWindowDrawing(&platform::gdi::WindowDrawingForGdi());
    platform::controls::RegisterStandardControls();
    SetDataServiceOffline(true);
    AddLoop({.localId = 12, .loopId = 500, .loopType = 1});
    AddFrame(12, 1, 101, 1, "red");
    AddFrame(12, 2, 102, 2, "tall");
    AddLoop({.localId = 13, .loopId = 600, .loopType = 2});
    AddFrame(13, 3, 103, 1, "no thumbnail");
    AddLoop({.localId = 14, .loopId = 700, .loopType = 2});  // no frames at all
    thumbs->Put(12, 1, Picture("red.png", 48, 32, RGB(200, 40, 40)).c_str());
    thumbs->Put(12, 2, Picture("tall.png", 20, 40, RGB(40, 160, 60)).c_str());

    parent.Create(nullptr, RECT{50, 50, 550, 350}, "messages", WS_POPUP | WS_VISIBLE);
    // Sits at the parent's client origin. The plain list view is created first and then taken over
    // by SubclassWindow, the way a control from a dialog would be.
    HWND listView = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                                   0, 0, 480, 280, parent, reinterpret_cast<HMENU>(1020), nullptr, nullptr);
    ASSERT_TRUE(list.SubclassWindow(listView));
    list.SetClock(&FixedNow);
    list.Setup();
  }
  void TearDown() override {
    // The framework runs TearDown even after SetUp skipped, when there are no windows, clock or
    // offline setting to take back.
    if (IsSkipped()) return;
    // The rows go while the list window still exists; destroying the parent takes the list view
    // down with it. The messages left over are pumped before the drawing backend and the test
    // clock are removed.
    list.DeleteAllItems();
    if (parent.m_hWnd) DestroyWindow(parent.m_hWnd);
    qvtest::Pump();
    SetDataServiceOffline(false);
    platform::window_core::SetWindowDrawing(nullptr);
    testClock.reset();
  }

  std::optional<platform::ScopedTestClock> testClock;

  // Writes a PNG of one opaque colour into the temporary folder and returns its path. A failed
  // save is an EXPECT, since ASSERT macros can't be used in a function that returns a value.
  std::string Picture(const std::string& name, int w, int h, COLORREF color) {
    platform::Image image;
    image.Create(w, h, 32);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = image.GetRow(y);
      for (int x = 0; x < w; ++x) {
        // Pixels are stored as blue, green, red, alpha: RGB(200, 40, 40) becomes the bytes 40, 40,
        // 200, 255.
        row[x * 4 + 0] = GetBValue(color);
        row[x * 4 + 1] = GetGValue(color);
        row[x * 4 + 2] = GetRValue(color);
        row[x * 4 + 3] = 255;
      }
    }
    const auto path = (world.Temp() / name).string();
    EXPECT_TRUE(image.Save(path, platform::kImagePng));
    return path;
  }

  // A frameId of 0 stands for a message about the loop as a whole. The age is counted back from
  // kNow, so 120 gives a message two minutes old.
  static ActivityMessage Message(int kind, int loopId, int frameId, int ageSeconds,
                                 const std::string& text, int loopType = 2) {
    ActivityMessage m;
    m.text = text;
    m.kind = kind;
    m.loopId = loopId;
    m.frameId = frameId;
    m.time = static_cast<int32_t>(kNow - ageSeconds);
    m.loopType = loopType;
    return m;
  }

  // What the dialog does on every change: refill from the message list.
  void Refill(const std::vector<ActivityMessage>& messages, int kindFilter = 0, int ageFilter = 9) {
    list.DeleteAllItems();
    // Redrawing is off while the rows change, so the list paints once, in the UpdateWindow after
    // it is switched on again.
    SendMessage(list, WM_SETREDRAW, FALSE, 0);
    int row = 0;
    for (const ActivityMessage& m : messages) list.AddMessage(row, m, kindFilter, ageFilter);
    // Runs after the loop, once the messages whose loop or photo is gone have been collected; this
    // is the step that passes them to the source's RemoveMessage and empties the set-aside list.
    list.DiscardFailedMessages();
    SendMessage(list, WM_SETREDRAW, TRUE, 0);
    UpdateWindow(list);
  }

  StoreSource source;
  ListParent parent;
  CActivityList list{&source};
};

// Runs eight messages through the list: four become rows, two are just not shown and two are set
// aside and removed. Kind 4 is shown although loop 99 does not exist, because that message tells
// of the deletion itself.
TEST_F(ActivityListTest, RowsComeFromMessagesWhoseLoopOrPhotoExists) {
  const std::vector<ActivityMessage> messages = {
      Message(1, 12, 1, 120, "Ann added a photo"),           // frame with thumbnail
      Message(2, 12, 0, 4000, "Bob commented", 1),            // loop: its first frame
      Message(3, 14, 0, 60, "Cy joined"),                     // loop without frames: hidden
      Message(6, 13, 3, 90000, "Dee changed a photo"),        // frame without thumbnail: shown
      Message(4, 99, 0, 200000, "A loop was deleted"),        // shown without a picture
      Message(5, 12, 0, 10, "Never shown"),                   // kind 5
      Message(1, 12, 77, 10, "Photo gone"),                   // frame missing: set aside
      Message(2, 98, 0, 10, "Loop gone"),                     // loop missing: set aside
  };
  Refill(messages);
  ASSERT_EQ(list.RowCount(), 4);
  const CActivityList::Row* first = list.RowAt(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text, "Ann added a photo");
  CString cached;
  thumbs->GetPath(12, 1, cached);
  EXPECT_EQ(first->picturePath, cached.str());
  EXPECT_EQ(list.RowAt(1)->picturePath, cached.str());  // the loop's first frame
  EXPECT_EQ(list.RowAt(2)->text, "Dee changed a photo");
  EXPECT_EQ(list.RowAt(2)->picturePath, "");
  EXPECT_EQ(list.RowAt(3)->kind, 4);
  EXPECT_EQ(list.TimeText(0), "2 min.");
  EXPECT_EQ(list.TimeText(1), "1 hour");  // 4000 s: below two hours
  EXPECT_EQ(list.TimeText(2), "1 day");
  EXPECT_EQ(list.TimeText(3), "3 days");
  // The two whose loop or photo is gone left the message list.
  EXPECT_EQ(source.removed, (std::vector<std::pair<int, int>>{{12, 1}, {98, 2}}));
  EXPECT_TRUE(list.SetAside().empty());

  // Filters: own loops only; then the last 15 minutes only.
  source.removed.clear();
  Refill(messages, 1);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.RowAt(0)->text, "Bob commented");
  // Age filter 0 keeps 900 s. Of the messages young enough, the ones besides Ann's have no frames,
  // are of kind 5 or lack their loop or photo, so one row is left.
  Refill(messages, 0, 0);
  ASSERT_EQ(list.RowCount(), 1);
  EXPECT_EQ(list.RowAt(0)->text, "Ann added a photo");

  // Time moves on: the "when" column follows.
  list.SetClock([] { return kNow + 3600; });
  // Ann's message is now 120 + 3600 = 3720 s old, past the 60 minutes and below two hours. The
  // rows are not refilled; their texts are computed again from the stored times.
  list.RefreshTimes();
  EXPECT_EQ(list.TimeText(0), "1 hour");
}

TEST_F(ActivityListTest, SelectionFollowsThePointerButNotOntoDeletedLoops) {
  Refill({Message(1, 12, 1, 120, "Ann added a photo"), Message(4, 99, 0, 60, "A loop was deleted"),
          Message(1, 12, 2, 60, "Tall photo")});
  auto rowCentre = [&](int index) {
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part of the item from the left field before it overwrites
    // the rectangle.
    r.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r));
    POINT p{120, (r.top + r.bottom) / 2};
    // The item rectangle is in the list's client coordinates, whereas the simulated pointer moves
    // on the screen.
    ClientToScreen(list, &p);
    return p;
  };
  auto selected = [&](int index) {
    return (SendMessage(list, LVM_GETITEMSTATE, index, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  };
  platform::testinput::MoveTo(rowCentre(2));
  qvtest::Pump();
  EXPECT_TRUE(selected(2));
  EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_HAND));  // over the row's label
  platform::testinput::MoveTo(rowCentre(1));  // the deleted loop's row
  qvtest::Pump();
  EXPECT_FALSE(selected(1));
  // Passing over the deleted loop's row leaves the earlier selection where it was instead of
  // clearing it.
  EXPECT_TRUE(selected(2));
  platform::testinput::MoveTo(rowCentre(0));
  qvtest::Pump();
  EXPECT_TRUE(selected(0));
  EXPECT_FALSE(selected(2));
}

TEST_F(ActivityListTest, MatchesItsGolden) {
  // A thumbnail that does not decode shows as a photo without a picture.
  const auto broken = world.Temp() / "broken.png";
  qvtest::WriteFile(broken, "not a picture");
  thumbs->Put(13, 3, broken.c_str());
  Refill({Message(1, 12, 1, 120, "Ann added 3 photos to Summer"),
          Message(2, 12, 2, 7201, "Bob commented on a photo in Summer"),
          Message(6, 13, 3, 90000, "Dee changed a photo in Hiking"),
          Message(4, 99, 0, 200000, "The loop Old Times was deleted")});
  // LVM_SETITEMSTATE changes just the bits named in stateMask, so both fields carry LVIS_SELECTED.
  // The golden thereby shows one selected row among three plain ones.
  LVITEM select{};
  select.state = select.stateMask = LVIS_SELECTED;
  SendMessage(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  // Works off the paints still pending from the refill and the selection, so that they don't add
  // their text to the trace started next.
  qvtest::Pump();
  // One complete paint, traced alone.
  platform::gdi::StartTextTrace();
  RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  auto runs = platform::gdi::StopTextTrace();
  platform::Image snapshot = platform::Snapshot(list);
  EXPECT_TRUE(qvtest::MatchesGolden(kGoldens, "activity-list", snapshot, runs));
}

}  // namespace
