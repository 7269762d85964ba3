/*
 * Checks how a notification item carries a piece of JSON with its resource type and ids, and how
 * it fills a loop, frame, comment or subscriber from that JSON on request. The getters write into
 * an object the caller supplies, so much of the testing concerns which of its old values survive.
 * A last test covers the invitation and abuse report objects, which work without notifications.
 */
#include "webservice/json/CNotificationItem.h"

#include <gtest/gtest.h>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"
#include "webservice/json/JsonReaders.h"

namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value and so cannot be used in a
// function that returns one. json-c represents the JSON text "null" as a null pointer, so a
// successful parse can still return an empty pointer.
JsonPtr Parse(const std::string& text) {
  JsonPtr value;
  EXPECT_TRUE(ParseJsonText(text, &value)) << text;
  return value;
}

TEST(NotificationItemTest, HoldsItsOwnReferenceToTheData) {
  JsonPtr data = Parse(R"({"id":31,"caption":"Sea"})");
  // The item is given a borrowed pointer and must take a reference of its own, since the next line
  // drops the test's.
  CNotificationItem item(kResourceFramesAdded, 9, 31, false, data.get());
  data.reset();
  CNotificationItem copy = item;
  {
    // Assigning over an item without data and then destroying it must release just one reference.
    // If assignment failed to add its own, the data would be gone before the copy is read below.
    CNotificationItem other(kResourceLoopInfo, 1, 0, true, nullptr);
    other = item;
  }
  EXPECT_TRUE(copy.HasData());
  EXPECT_EQ(copy.GetResourceType(), kResourceFramesAdded);
  EXPECT_EQ(copy.GetLoopId(), 9u);
  EXPECT_EQ(copy.GetFrameId(), 31u);
  // One stored id answers for frames and comments alike; the resource type tells which of them is
  // meant.
  EXPECT_EQ(copy.GetCommentId(), 31u);
  EXPECT_FALSE(copy.IsVisible());
  CFrameItem frame;
  copy.GetFrame(frame);
  EXPECT_EQ(frame.GetCaption(), "Sea");
  EXPECT_FALSE(CNotificationItem(kResourceMessages, 0, 0, true, nullptr).HasData());
}

TEST(NotificationItemTest, LoopReadsOverTheItemsValues) {
  CLoopItem loop;
  loop.SetLocalId(3);
  loop.SetMaxFrames(50);
  // The temporary pointer from Parse lasts until the end of this statement, long enough for the
  // item to take its reference.
  CNotificationItem object(kResourceLoopInfo, 9, 0, true, Parse(R"({"name":"Trip"})").get());
  // Members absent from the JSON leave the loop's values alone, so the limit of 50 and the local
  // id 3 remain.
  object.GetLoop(loop);
  EXPECT_EQ(loop.GetCaption(), "Trip");
  EXPECT_EQ(loop.GetMaxFrames(), 50);
  EXPECT_EQ(loop.GetLocalId(), 3u);

  // Loop data may also arrive wrapped in an array, of which the first element is used.
  CNotificationItem array(kResourceLoopInfo, 9, 0, true,
                          Parse(R"([{"name":"First"},{"name":"Second"}])").get());
  array.GetLoop(loop);
  EXPECT_EQ(loop.GetCaption(), "First");

  // An empty array, a null and an array whose first element is no object all end in the same
  // exception, and the loop keeps what it held.
  for (const char* data : {"[]", "null", "[1]"}) {
    JsonPtr value = Parse(data);
    CNotificationItem item(kResourceLoopInfo, 9, 0, true, value.get());
    try {
      item.GetLoop(loop);
      ADD_FAILURE() << data;
    } catch (const CSessionException& e) {
      EXPECT_EQ(e.GetMessage(), "A loop was received without an object type.") << data;
    }
  }
  EXPECT_EQ(loop.GetCaption(), "First");
}

TEST(NotificationItemTest, FrameUpdateKeepsStoredValuesOtherKindsStartFresh) {
  CFrameItem stored;
  stored.SetLocalId(4);
  stored.SetCaption("stored");
  stored.SetSaveable(false);
  JsonPtr data = Parse(R"({"id":31,"order":2})");

  CFrameItem updated = stored;
  // An update may carry just some members, so it is laid over the stored frame: the order changes
  // to 2 while the caption stays.
  CNotificationItem(kResourceFramesUpdated, 9, 31, true, data.get()).GetFrame(updated);
  EXPECT_EQ(updated.GetCaption(), "stored");
  EXPECT_EQ(updated.GetLocalId(), 4u);
  EXPECT_EQ(updated.GetOrderNum(), 2u);

  CFrameItem added = stored;
  // For an added frame the object is reset before reading. The caption, saveable flag and local id
  // return to their defaults although the JSON mentions none of them.
  CNotificationItem(kResourceFramesAdded, 9, 31, true, data.get()).GetFrame(added);
  EXPECT_EQ(added.GetCaption(), "");
  EXPECT_TRUE(added.IsSaveable());
  EXPECT_EQ(added.GetLocalId(), 0u);
  EXPECT_EQ(added.GetFrameId(), 31u);
}

TEST(NotificationItemTest, CommentsAndMembers) {
  CCommentItem comment;
  // This author name must disappear, which shows that a comment is also reset before it is read.
  comment.SetAuthorName("before");
  CNotificationItem(kResourceCommentsAdded, 9, 15, true,
                    Parse(R"({"id":15,"text":"hi","frame":31})").get())
      .GetComment(comment);
  EXPECT_EQ(comment.GetCommentId(), 15u);
  EXPECT_EQ(comment.GetFrameId(), 31u);
  EXPECT_EQ(comment.GetAuthorName(), "");

  CSubscriber member;
  CNotificationItem(kResourceSubscribersAdded, 9, 44, true,
                    Parse(R"({"id":44,"name":"Cy","date":7})").get())
      .GetSubscriber(member);
  EXPECT_EQ(member.GetSubscriberId(), 44u);
  EXPECT_EQ(member.GetName(), "Cy");
  EXPECT_EQ(member.GetJoiningDate(), 7);
  // An item without data can be built, but asking it for a subscriber throws.
  EXPECT_THROW(
      CNotificationItem(kResourceSubscribersAdded, 9, 44, true, nullptr).GetSubscriber(member),
      CSessionException);
}

TEST(ServiceObjectsTest, InvitationAndAbuseReport) {
  CInvitation invitation;
  invitation.SetSender("Ann", "Lee", "ann@example.org");
  invitation.SetMessage("Join us");
  for (const char* to : {"c@x", "a@x", "b@x"})
    invitation.AddRecipient(to);
  // Recipients are kept in the order of adding, not sorted.
  EXPECT_EQ(invitation.GetRecipients(), (std::vector<std::string>{"c@x", "a@x", "b@x"}));
  EXPECT_EQ(invitation.GetFirstName(), "Ann");
  EXPECT_EQ(invitation.GetLastName(), "Lee");
  EXPECT_EQ(invitation.GetSender(), "ann@example.org");
  EXPECT_EQ(invitation.GetMessage(), "Join us");

  CAbuseReport report;
  EXPECT_EQ(report.GetMessage(), "");
  report.SetReasons(true, false, true, false);
  report.SetMessage("spam");
  EXPECT_TRUE(report.IsAdult());
  EXPECT_FALSE(report.IsOffensive());
  EXPECT_TRUE(report.IsCopyright());
  EXPECT_FALSE(report.IsOther());
  EXPECT_EQ(report.GetMessage(), "spam");
}

}  // namespace
