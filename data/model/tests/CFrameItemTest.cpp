/*
 * Checks what a frame record adds to a plain item: a last update date that falls back on the
 * creation date, two degrees of equality, the test for new photos and the text dump.
 * ParseFrameClickAction turns a link into a command number and may fill two texts and a number,
 * leaving an output untouched when it has no value for it. IsNew measures the last update date
 * against a static interval shared by the frames, so the fixture puts that interval back after
 * each test.
 */
#include "data/model/CFrameItem.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "data/model/CFrameArray.h"
#include "data/model/tests/ArchiveTestSupport.h"
#include "testsupport/PrivateWorld.h"

namespace {

using archivetest::Archive;

class CFrameItemTest : public qvtest::PrivateWorldTest {
 protected:
  // 172800 seconds are two days (2 * 86400), the value the interval test counts on; a changed one
  // would reach tests that run later in the same process.
  ~CFrameItemTest() override { CFrameItem::SetNewTimeInterval(172800); }
};

TEST_F(CFrameItemTest, UpdatedDateIsHeldButNotArchived) {
  CFrameItem frame;
  frame.SetCreationDate(100);
  // With no updated date set, the creation date 100 stands in. Once set, 5 wins although it is
  // earlier, so the result is not simply the later of the two.
  EXPECT_EQ(frame.GetLastUpdateDate(), 100);
  frame.SetUpdatedFrameDate(5);
  EXPECT_EQ(frame.GetLastUpdateDate(), 5);

  Archive a;
  frame.SaveToVariant(a.get());
  CFrameItem back;
  back.LoadFromVariant(a.get());
  EXPECT_EQ(back.GetUpdatedFrameDate(), 0);
  EXPECT_FALSE(back.IsEqual(frame));
  back.SetUpdatedFrameDate(5);
  EXPECT_TRUE(back.IsEqual(frame));

  CFrameItem copy(frame);
  EXPECT_EQ(copy.GetUpdatedFrameDate(), 5);
}

TEST_F(CFrameItemTest, SameContentLooksAtTheDisplayedFieldsOnly) {
  CFrameItem a;
  a.SetLocalId(1);
  a.SetCaption("c");
  CFrameItem b(a);
  b.SetAuthorName("someone else");
  b.SetThumbImagePath("/elsewhere");
  EXPECT_TRUE(a.IsSameContent(b));
  EXPECT_FALSE(a.IsEqual(b));
  // A new frame is saveable, so false is a real change, and it counts as content.
  b.SetSaveable(false);
  EXPECT_FALSE(a.IsSameContent(b));
}

struct ClickCase {
  const char* link;
  int result;
  const char* first;   // expected first output ("<" = unchanged)
  const char* second;  // expected second output ("<" = unchanged)
  int number;          // expected number (-7 = unchanged)
};

TEST_F(CFrameItemTest, ClickActionLinksParseToTheirCommands) {
  // Web links and OpenZoomView split at the last #: a#b#c gives a#b and c. JoinLoop splits at the
  // first slash, 42/t/u giving 42 and t/u, and reads a leading number, so -12abc is -12 and x is
  // 0; without a slash it sets nothing, even for 42. JoinLoop also matches in lower case,
  // OpenZoomView and NoClick do not.
  const ClickCase cases[] = {
      {"", 0, "<", "<", -7},
      {"http://example.org/a", 1, "http://example.org/a", "<", -7},
      {"http://example.org/#x#Read more", 1, "http://example.org/#x", "Read more", -7},
      {"qv://OpenZoomView", 2, "<", "<", -7},
      {"qv://OpenZoomView?a#b#c", 2, "a#b", "c", -7},
      {"qv://OpenZoomView?big", 2, "big", "<", -7},
      {"qv://openzoomview?x", 0, "<", "<", -7},
      {"qv://JoinLoop?42/TICKET", 3, "TICKET", "<", 42},
      {"qv://joinloop?42/t/u", 3, "t/u", "<", 42},
      {"qv://JoinLoop? -12abc/t", 3, "t", "<", -12},
      {"qv://JoinLoop?x/t", 3, "t", "<", 0},
      {"qv://JoinLoop?42", 3, "<", "<", -7},
      {"qv://JoinLoop", 3, "<", "<", -7},
      {"qv://AddPhotos", 4, "<", "<", -7},
      {"qv://CreateLoop", 5, "<", "<", -7},
      {"qv://AddComment", 6, "<", "<", -7},
      {"qv://ShareLoop", 7, "<", "<", -7},
      {"qv://GetMoreLoops", 8, "<", "<", -7},
      {"qv://LoopsOptionsAndMembers", 9, "<", "<", -7},
      {"qv://DeleteLoop", 10, "<", "<", -7},
      {"qv://HideLoop", 11, "<", "<", -7},
      {"qv://NoClick", 12, "<", "<", -7},
      {"qv://noclick", 0, "<", "<", -7},
      {"qv://SetScreenSaver?ignored", 14, "<", "<", -7},
      {"qv://Unknown", 0, "<", "<", -7},
      {"qv://", 0, "<", "<", -7},
      // The prefix anywhere makes a command link, read from the sixth byte.
      {"see qv://NoClick", 0, "<", "<", -7},
      // A multi-byte character never matches the separators.
      {"http://x/\xE2\x82\xAC#\xC3\xA9", 1, "http://x/\xE2\x82\xAC", "\xC3\xA9", -7},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.link);
    // Start values that no case yields, so an output left alone can be told from one set to empty
    // or 0.
    CString first("<"), second("<");
    int number = -7;
    EXPECT_EQ(ParseFrameClickAction(c.link, first, second, &number), c.result);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(number, c.number);
  }
  CString first, second;
  EXPECT_EQ(ParseFrameClickAction("qv://JoinLoop?7/t", first, second), 3);
  EXPECT_EQ(first, "t");
}

TEST_F(CFrameItemTest, NewPhotosWithinTheInterval) {
  const long long now = 1700000000;
  struct Case {
    const char* name;
    bool mine;
    const char* url;
    LONG created;
    LONG updated;
    bool is_new;
  };
  // Age is now minus the last update and must be below 172800, so 172799 is new and 172800 is not.
  // A future date gives a negative age and counts as new. Own photos and NoClick links are refused
  // even at age 0.
  const Case cases[] = {
      {"just added", false, "", static_cast<LONG>(now - 10), 0, true},
      {"one second short of two days", false, "", static_cast<LONG>(now - 172799), 0, true},
      {"exactly two days", false, "", static_cast<LONG>(now - 172800), 0, false},
      {"old but updated recently", false, "", 1, static_cast<LONG>(now - 5), true},
      {"own photo", true, "", static_cast<LONG>(now), 0, false},
      {"no-click photo", false, "qv://NoClick", static_cast<LONG>(now), 0, false},
      {"other command", false, "qv://ShareLoop", static_cast<LONG>(now), 0, true},
      {"far future date", false, "", 0x7FFFFFFF, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFrameItem frame;
    frame.SetMyFrame(c.mine);
    frame.SetUrl(c.url);
    frame.SetCreationDate(c.created);
    frame.SetUpdatedFrameDate(c.updated);
    EXPECT_EQ(frame.IsNew(now), c.is_new);
  }

  CFrameItem frame;
  frame.SetCreationDate(static_cast<LONG>(now - 100));
  CFrameItem::SetNewTimeInterval(60);
  EXPECT_EQ(CFrameItem::GetNewTimeInterval(), 60u);
  EXPECT_FALSE(frame.IsNew(now));
  // Without an argument IsNew takes the current time, so the date has to be close to the real
  // clock and not to now.
  frame.SetCreationDate(static_cast<LONG>(std::time(nullptr)));
  EXPECT_TRUE(frame.IsNew());
}

TEST_F(CFrameItemTest, DumpOfAFrameAndOfAFrameArray) {
  CFrameItem frame;
  frame.SetLocalId(1);
  frame.SetFrameId(2);
  frame.SetLoopId(3);
  frame.SetCaption("cap");
  frame.SetOrderNum(4);
  frame.SetRotation(-90);
  frame.SetUrl("u");
  frame.SetMyFrame(true);
  frame.SetThumbImageWidth(144);
  frame.SetThumbImagePath("p");
  // Set to show that the dump leaves the updated date out.
  frame.SetUpdatedFrameDate(999);
  const std::string dump =
      "************* CFrameItem *************\n"
      "Local ID: 1\n"
      "Loop ID:  3\n"
      "Frame ID: 2\n"
      "Caption: cap\n"
      "Order: 4\n"
      "Rotation: -90\n"
      "URL: u\n"
      "Creation Date: 0\n"
      "Expiration Date: 0\n"
      "Saveable: 1\n"
      "MyFrame: 1\n"
      "Author Name : \n"
      "Thumb Image URL: \n"
      "Zoom Image URL: \n"
      "Zoom Ad URL: \n"
      "ThumbImage Width: 144\n"
      "ThumbImage Path: p\n"
      "\n";
  std::ostringstream out;
  frame.Print(out);
  EXPECT_EQ(out.str(), dump);

  CFrameArray frames;
  frames.Add(new CFrameItem(frame));
  std::ostringstream array_out;
  frames.Print(array_out);
  EXPECT_EQ(array_out.str(), "************* CFrameArray *************\nSize: 1\n" + dump);
}

}  // namespace
