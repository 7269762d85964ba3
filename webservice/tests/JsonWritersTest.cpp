/*
 * Checks the exact JSON text that the body writers produce, mostly by comparing whole strings, so
 * member order, number format and left-out members all count. The tests fill model and service
 * objects through their setters and hand them to the matching writer. The escaping test also
 * parses a body back, to show that the text survives the round trip. Expected strings carry C++
 * escaping on top of JSON escaping.
 */
#include "webservice/json/JsonWriters.h"

#include <gtest/gtest.h>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"
#include "webservice/json/JsonReaders.h"

namespace {

TEST(JsonWritersTest, LoopBodiesLeaveOutWhatIsUnset) {
  CLoopItem bare;
  bare.SetCaption("Holiday");
  // A frame limit of -1 counts as unset, so no "maxframes" member appears. The five flags differ:
  // they are written even when false.
  bare.SetMaxFrames(-1);
  bare.SetCollaborative(true);
  EXPECT_EQ(WriteLoopBody(bare),
            "{\"name\":\"Holiday\",\"public\":false,\"collaborative\":true,\"shareable\":false,"
            "\"commentable\":false,\"tatooable\":false}");

  CLoopItem full;
  // An id above 2147483647 would come out negative if the writer passed it through a signed 32-bit
  // type.
  full.SetLoopId(4000000000u);
  full.SetCaption("A");
  full.SetDescription("B");
  full.SetKeywords("c d");
  full.SetPublic(true);
  full.SetTatooable(true);
  full.SetMaxFrames(50);
  full.SetOwnerName("Ann");
  EXPECT_EQ(WriteLoopBody(full),
            "{\"id\":4000000000,\"name\":\"A\",\"description\":\"B\",\"tags\":\"c d\","
            "\"public\":true,\"collaborative\":false,\"shareable\":false,\"commentable\":false,"
            "\"tatooable\":true,\"maxframes\":50,\"owner\":\"Ann\"}");
}

TEST(JsonWritersTest, FrameBodiesWriteEveryMember) {
  CFrameItem frame;
  frame.SetFrameId(12);
  frame.SetOrderNum(3);
  frame.SetCaption("Beach");
  frame.SetUrl("http://example.com/#Look");
  frame.SetSaveable(false);
  frame.SetAuthorName("Bo");
  // Rotation is a signed 16-bit value but is written as an unsigned 32-bit number, so -90 becomes
  // 4294967296 - 90 = 4294967206. A rotation of 0 is still written.
  for (auto [rotation, text] :
       {std::pair<SHORT, const char*>{90, "90"}, {0, "0"}, {-90, "4294967206"}}) {
    frame.SetRotation(rotation);
    EXPECT_EQ(WriteFrameBody(frame),
              std::string("{\"id\":12,\"order\":3,\"caption\":\"Beach\",\"click\":"
                          "\"http://example.com/#Look\",\"saveflag\":false,\"author\":\"Bo\","
                          "\"rotation\":") +
                  text + "}");
  }
}

TEST(JsonWritersTest, TextsAreEscapedIntoValidJson) {
  CCommentItem comment;
  comment.SetCommentText("line\nbreak \"quoted\" back\\slash\ttab\x01\x1f caf\xc3\xa9");
  comment.SetFrameId(5);
  comment.SetCreationDate(-1);
  const std::string body = WriteCommentBody(comment);
  EXPECT_EQ(body,
            "{\"frame\":5,\"text\":\"line\\nbreak \\\"quoted\\\" back\\\\slash\\ttab\\u0001"
            "\\u001f caf\xc3\xa9\",\"date\":4294967295}");
  // json-c reads the text back unchanged.
  JsonPtr parsed;
  ASSERT_TRUE(ParseJsonText(body, &parsed));
  EXPECT_EQ(JsonGetString("text", parsed.get(), ""), comment.GetCommentText().str());
  EXPECT_EQ(JsonQuote("\b\f\r"), "\"\\b\\f\\r\"");

  // With nothing set, no member is written, yet the body is still a valid empty object.
  EXPECT_EQ(WriteCommentBody(CCommentItem()), "{}");
}

TEST(JsonWritersTest, ProfileTicketAbuseAndInvitationBodies) {
  CUserProfile profile;
  profile.SetFirstName("Ann");
  profile.SetLastName("Lee");
  profile.SetCountry("NZ");
  profile.SetZipCode("6011");
  profile.SetAge("25-34");
  profile.SetOpaqueInfo("&px=QV");
  profile.SetEmail("ann@example.com");
  // A gender other than 1 or 2 gives an empty text; the member itself stays in the body.
  for (auto [gender, text] :
       {std::pair<SHORT, const char*>{1, "male"}, {2, "female"}, {0, ""}, {3, ""}}) {
    profile.SetGender(gender);
    EXPECT_EQ(WriteProfileBody(profile),
              std::string("{\"first\":\"Ann\",\"last\":\"Lee\",\"country\":\"NZ\",\"postal\":"
                          "\"6011\",\"gender\":\"") +
                  text +
                  "\",\"age\":\"25-34\",\"copaque\":\"&px=QV\",\"mail\":\"ann@example.com\"}");
  }

  EXPECT_EQ(WriteTicketBody("ab\"c"), "{\"ticket\":\"ab\\\"c\"}");

  CAbuseReport report;
  // Unlike the loop flags, reasons that are false are left out altogether, and so is an empty
  // message.
  report.SetReasons(false, false, false, false);
  EXPECT_EQ(WriteAbuseBody(report), "{}");
  report.SetReasons(true, false, true, true);
  report.SetMessage("why");
  EXPECT_EQ(WriteAbuseBody(report),
            "{\"adult\":true,\"copyright\":true,\"other\":true,\"message\":\"why\"}");

  CInvitation invitation;
  invitation.SetSender("Ann", "Lee", "ann@example.com");
  invitation.SetMessage("Join");
  EXPECT_EQ(WriteInvitationBody(invitation),
            "{\"firstname\":\"Ann\",\"lastname\":\"Lee\",\"from\":\"ann@example.com\","
            "\"message\":\"Join\",\"to\":[]}");
  // The addresses are out of alphabetical order on purpose: the array must keep the order of
  // adding.
  for (const char* to : {"c@x", "a@x", "b@x"})
    invitation.AddRecipient(to);
  EXPECT_NE(WriteInvitationBody(invitation).find("\"to\":[\"c@x\",\"a@x\",\"b@x\"]}"),
            std::string::npos);
}

}  // namespace
