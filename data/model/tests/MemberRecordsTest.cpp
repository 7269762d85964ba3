// Comment, contact, profile and member records: what sets them apart from
// the common rules (resets, comparisons and their dumps).
#include <gtest/gtest.h>

#include <sstream>

#include "data/model/CCommentItemArray.h"
#include "data/model/CContactArray.h"
#include "data/model/CSubscriberArray.h"
#include "data/model/CUserProfile.h"
#include "testsupport/PrivateWorld.h"

namespace {

class MemberRecordsTest : public qvtest::PrivateWorldTest {};

template <class T>
std::string Dump(const T& printable) {
  std::ostringstream out;
  printable.Print(out);
  return out.str();
}

TEST_F(MemberRecordsTest, SubscriberResetKeepsTheBasePartOthersClearIt) {
  CSubscriber member;
  member.SetFlags(4);
  member.SetLocalId(1);
  member.SetSubscriberId(2);
  member.SetLoopId(3);
  member.SetName("n");
  member.SetJoiningDate(5);
  member.Reset();
  // Flags have their own check because IsEqual passes over them: the member still holds 4 here and
  // yet equals a fresh one.
  EXPECT_EQ(member.GetFlags(), 4);
  EXPECT_TRUE(member.IsEqual(CSubscriber()));

  CCommentItem comment;
  comment.SetFlags(4);
  comment.Reset();
  EXPECT_EQ(comment.GetFlags(), 0);
  CContactItem contact;
  contact.SetFlags(4);
  contact.Reset();
  EXPECT_EQ(contact.GetFlags(), 0);
  CUserProfile profile;
  profile.SetFlags(4);
  // Gives the reset a field of the profile's own to clear; with flags alone the IsEqual below
  // would hold even before Reset.
  profile.SetGender(1);
  profile.Reset();
  EXPECT_EQ(profile.GetFlags(), 0);
  EXPECT_TRUE(profile.IsEqual(CUserProfile()));
}

TEST_F(MemberRecordsTest, ComparisonsIgnoreTheBasePartAndSeeEveryField) {
  CCommentItem a;
  a.SetCommentText("hi");
  // A copy, so the two differ in one thing at a time: first in flags, which IsEqual ignores, then
  // in the creation date, which it must notice.
  CCommentItem b(a);
  b.SetFlags(1);
  EXPECT_TRUE(a.IsEqual(b));
  b.SetCreationDate(1);
  EXPECT_FALSE(a.IsEqual(b));

  CUserProfile p, q;
  // In each pair one side gets a single value and the other stays at its defaults, so the result
  // rests on that field alone.
  q.SetOpaqueInfo("x");
  EXPECT_FALSE(p.IsEqual(q));
  CContactItem c, d;
  d.SetEmail("E");
  EXPECT_FALSE(c.IsEqual(d));
  CSubscriber s, t;
  t.SetLoopId(9);
  EXPECT_FALSE(s.IsEqual(t));
  // Records of different classes are never equal.
  EXPECT_FALSE(c.IsEqual(s));
}

TEST_F(MemberRecordsTest, Dumps) {
  CCommentItem comment;
  comment.SetLocalId(1);
  comment.SetCommentId(2);
  comment.SetLoopId(3);
  comment.SetFrameId(4);
  comment.SetAuthorName("a");
  comment.SetCommentText("t");
  comment.SetCreationDate(5);
  // Compared character for character, uneven spacing included: two blanks follow "Loop ID:" but
  // one follows "Local ID:". The string is used again for the array dump.
  const std::string comment_dump =
      "************* CCommentItem *************\n"
      "Local ID: 1\nComment ID: 2\nLoop ID:  3\nFrame ID: 4\n"
      "Author Name : a\nComment Text : t\nCreation Date: 5\n\n";
  EXPECT_EQ(Dump(comment), comment_dump);

  // A contact ends in one line break, where the other records here end in a blank line.
  EXPECT_EQ(Dump(CContactItem()),
            "*********** CContactItem ************\nLocal ID: 0\nName: \nEMail: \n");

  CUserProfile profile;
  profile.SetFirstName("F");
  profile.SetGender(2);
  profile.SetOpaqueInfo("o");
  EXPECT_EQ(Dump(profile),
            "************* CUserProfile *************\n"
            "First Name : F\nLast Name  : \nEmail      : \nCountry    : \n"
            "Zip Code   : \nAge        : \nGender     : 2\nCopaqueInfo: o\n\n");

  CSubscriber member;
  member.SetSubscriberId(7);
  member.SetName("m");
  const std::string member_dump =
      "************* CSubscriberItem *************\n"
      "Local ID: 0\nSubscriber ID:  7\nLoop ID:  0\nSubscriber Name: m\nJoining Date: 0\n\n";
  EXPECT_EQ(Dump(member), member_dump);

  CCommentItemArray comments;
  comments.Add(new CCommentItem(comment));
  // An array prints its heading and size, then the records' own dumps unchanged; with no records,
  // nothing follows the size.
  EXPECT_EQ(Dump(comments),
            "************* CCommentItemArray *************\nSize: 1\n" + comment_dump);
  CContactArray contacts;
  EXPECT_EQ(Dump(contacts), "************* CContactArray *************\nSize: 0\n");
  CSubscriberArray members;
  members.Add(new CSubscriber(member));
  EXPECT_EQ(Dump(members), "************* CSubscriberArray *************\nSize: 1\n" + member_dump);
}

}  // namespace
