// Frames with their upload, images, thumbnails and view counts, and comments.
#include <gtest/gtest.h>

#include "devservice/AdImages.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

// A real JPEG whose comment segment holds the upload's boundary text, so a
// parser that stops at the first boundary would cut the image.
std::string JpegWithBoundaryInside() {
  // The boundary text goes into a comment segment right after the two-byte start marker, so the
  // result is still a well-formed JPEG. The inserted text contains both an ordinary boundary line
  // and a closing one.
  std::string jpeg = devservice::MakeJpeg(7, 16, 16);
  std::string text = "\n--imaboundary\nContent-type: text/x-json\n\n--imaboundary--\n";
  std::string segment = "\xFF\xFE";
  // The segment length is big-endian and counts its own two bytes. The text here is 58 bytes, so
  // the length is 60 and the bytes are 0x00 and 0x3C. They are pushed one at a time because a zero
  // byte inside a string literal would end the string when it is converted.
  segment.push_back(static_cast<char>(((text.size() + 2) >> 8) & 0xFF));
  segment.push_back(static_cast<char>((text.size() + 2) & 0xFF));
  segment += text;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Runs two clients against one local service: the owner creates a loop that holds at most three
// frames, and the member joins it with the loop's ticket. Each test then uploads through the
// multipart helper and checks the HTTP status, the JSON answer and what the other client sees.
// Paths are built per client, so the client that signs a request must also be the one passed to
// the path helper.
class FrameTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    owner.Join();
    member.Join();
    HttpResult loopAnswer =
        owner.SignedJson("POST", owner.Path("/loops/incoming"), "{\"name\":\"a\",\"maxframes\":3}");
    // A fatal failure in SetUp keeps the test body from running, so no test works with a loop id
    // of 0 or with a member who is not in the loop.
    ASSERT_EQ(loopAnswer.status, 201);
    loop = JsonId(loopAnswer.body);
    HttpResult ticket = owner.Signed("GET", Loop(owner, "/ticket"));
    HttpResult joined =
        member.SignedJson("POST", member.Path("/subscriptions/incoming"),
                          "{\"ticket\":\"" + JsonText(ticket.body, "ticket") + "\"}");
    ASSERT_EQ(joined.status, 201);
  }

  std::string Loop(ServiceClient& client, const std::string& rest) {
    return client.Path("/loops/" + std::to_string(loop) + rest);
  }

  HttpResult Upload(ServiceClient& client, const std::string& json, const std::string& jpeg) {
    return client.Signed("POST", Loop(client, "/frames/incoming"), FrameUpload(json, jpeg),
                         {{"Content-type", UploadType()}});
  }

  std::string Frame(ServiceClient& client, uint32_t frame, const std::string& rest = "") {
    return Loop(client, "/frames/" + std::to_string(frame) + rest);
  }

  // Members are built in declaration order and destroyed in reverse, so the service must stay
  // above the clients that are constructed from it.
  qvtest::LocalService service{world};
  ServiceClient owner{service};
  ServiceClient member{service};
  uint32_t loop = 0;
  const std::string jpeg = devservice::MakeJpeg(3, 32, 24);
};

TEST_F(FrameTest, UploadCreatesTheFrameAndKeepsImageBytesWhole) {
  std::string image = JpegWithBoundaryInside();
  // The request sends id 0 and the answer must carry a fresh non-zero id, so the service assigns
  // ids itself. The doubled backslash puts a JSON escape in the body, which must come back as a
  // real line feed in the caption.
  HttpResult created = Upload(member,
                              "{\"id\":0,\"order\":4,\"caption\":\"Line\\nbreak\",\"click\":"
                              "\"qv://x\",\"saveflag\":false,\"author\":\"Bo\",\"rotation\":90}",
                              image);
  ASSERT_EQ(created.status, 201) << created.body;
  uint32_t frame = JsonId(created.body);
  EXPECT_NE(frame, 0u);
  EXPECT_EQ(JsonText(created.body, "caption"), "Line\nbreak");
  EXPECT_EQ(JsonText(created.body, "rotation"), "90");
  EXPECT_EQ(JsonText(created.body, "myframe"), "true");
  EXPECT_EQ(JsonText(created.body, "saveflag"), "false");
  EXPECT_NE(JsonText(created.body, "posteddate"), "0");

  // The other client fetches the image, and the whole byte string is compared. An image cut at the
  // embedded boundary would fail here even though the upload answered 201.
  HttpResult thumb = owner.Signed("GET", Frame(owner, frame, "/thumb"));
  ASSERT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.Header("content-type"), "image/jpeg");
  EXPECT_EQ(thumb.body, image);

  HttpResult list = owner.Signed("GET", Loop(owner, "/frames"));
  ASSERT_EQ(list.status, 200);
  // The flag depends on who asks: the same frame had myframe true in the answer to its author and
  // has it false in the owner's list.
  EXPECT_NE(list.body.find("\"myframe\":false"), std::string::npos) << list.body;
  EXPECT_NE(list.body.find("\"id\":" + std::to_string(frame)), std::string::npos);
}

TEST_F(FrameTest, ImageViewsAreCountedByHead) {
  uint32_t frame = JsonId(Upload(owner, "{\"caption\":\"a\"}", jpeg).body);
  std::string full = devservice::MakeJpeg(9, 64, 48);
  HttpResult put =
      owner.Signed("PUT", Frame(owner, frame, "/image"), full, {{"Content-type", "image/jpeg"}});
  ASSERT_EQ(put.status, 204) << put.body;

  HttpResult image = member.Signed("GET", Frame(member, frame, "/image"));
  ASSERT_EQ(image.status, 200);
  EXPECT_EQ(image.body, full);
  // GET reports the count without raising it, while HEAD raises it and reports the new value. The
  // four requests therefore read 0, 1, 2 and 2, and reordering them changes the expected numbers.
  // HEAD requests from the frame's author count too.
  EXPECT_EQ(image.Header("x-qv-frame-views"), "0");
  EXPECT_EQ(member.Signed("HEAD", Frame(member, frame, "/image")).Header("x-qv-frame-views"), "1");
  EXPECT_EQ(owner.Signed("HEAD", Frame(owner, frame, "/image")).Header("x-qv-frame-views"), "2");
  EXPECT_EQ(member.Signed("GET", Frame(member, frame, "/image")).Header("x-qv-frame-views"), "2");
  // The thumbnail stays the uploaded one until it is replaced.
  EXPECT_EQ(member.Signed("GET", Frame(member, frame, "/thumb")).body, jpeg);

  std::string smaller = devservice::MakeJpeg(4, 8, 6);
  ASSERT_EQ(
      owner.Signed("PUT", Frame(owner, frame, "/thumb"), smaller, {{"Content-type", "image/jpeg"}})
          .status,
      204);
  EXPECT_EQ(member.Signed("GET", Frame(member, frame, "/thumb")).body, smaller);
  // The member belongs to the loop but did not upload this frame, so replacing its thumbnail is
  // forbidden.
  EXPECT_EQ(
      member
          .Signed("PUT", Frame(member, frame, "/thumb"), smaller, {{"Content-type", "image/jpeg"}})
          .status,
      403);

  // Two different refusals: without a content type the answer is 415, while a declared JPEG whose
  // bytes start like a GIF gets 422. The body is therefore checked and not just the header.
  HttpResult untyped = owner.Signed("PUT", Frame(owner, frame, "/thumb"), full);
  EXPECT_EQ(untyped.status, 415);
  HttpResult notJpeg = owner.Signed("PUT", Frame(owner, frame, "/thumb"), "GIF89a....",
                                    {{"Content-type", "image/jpeg"}});
  EXPECT_EQ(notJpeg.status, 422);
}

TEST_F(FrameTest, FrameLimitIsReportedWithItsReason) {
  // SetUp created the loop with maxframes 3, so these uploads fill it exactly. The fourth comes
  // from the member, who has no frame yet, which shows that the limit counts the loop's frames and
  // not those of one author.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(Upload(owner, "{}", jpeg).status, 201);
  HttpResult refused = Upload(member, "{}", jpeg);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(JsonText(refused.body, "reason"), "ERR_RQ_FRAME_LIMIT");
  EXPECT_NE(JsonText(refused.body, "code"), "0");
}

TEST_F(FrameTest, UpdateAndDeleteBelongToAuthorOrOwner) {
  uint32_t mine = JsonId(Upload(member, "{\"caption\":\"m\"}", jpeg).body);
  uint32_t theirs = JsonId(Upload(owner, "{\"caption\":\"o\"}", jpeg).body);

  EXPECT_EQ(member.SignedJson("PUT", Frame(member, theirs), "{\"caption\":\"x\"}").status, 403);
  // The rotation is sent as an unsigned 32-bit number and read back as signed: 4294967206 is
  // 4294967296 - 90, so the list must show -90.
  HttpResult update =
      member.SignedJson("PUT", Frame(member, mine),
                        "{\"id\":" + std::to_string(mine) +
                            ",\"order\":2,\"caption\":\"new\",\"click\":\"\","
                            "\"saveflag\":true,\"author\":\"Bo\",\"rotation\":4294967206}");
  ASSERT_EQ(update.status, 204) << update.body;
  HttpResult list = owner.Signed("GET", Loop(owner, "/frames"));
  EXPECT_NE(list.body.find("\"caption\":\"new\""), std::string::npos);
  EXPECT_NE(list.body.find("\"rotation\":-90"), std::string::npos) << list.body;

  EXPECT_EQ(member.Signed("DELETE", Frame(member, theirs)).status, 403);
  // The loop's owner may delete a frame uploaded by someone else, whereas the member was just
  // refused the same on the owner's frame.
  EXPECT_EQ(owner.Signed("DELETE", Frame(owner, mine)).status, 204);
  HttpResult gone = member.Signed("GET", Frame(member, mine, "/image"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(JsonText(gone.body, "reason"), "ERR_RQ_UNKNOWN_FRAME");
}

TEST_F(FrameTest, CommentsAreListedAndRemoved) {
  uint32_t frame = JsonId(Upload(owner, "{}", jpeg).body);
  // The client's own date is kept as sent, and escaped quotes and line feeds in the text survive
  // the round trip.
  HttpResult created = member.SignedJson(
      "POST", Loop(member, "/comments/incoming"),
      "{\"frame\":" + std::to_string(frame) + ",\"text\":\"Nice \\\"one\\\"\\n\",\"date\":1000}");
  ASSERT_EQ(created.status, 201) << created.body;
  uint32_t comment = JsonId(created.body);
  EXPECT_EQ(JsonText(created.body, "text"), "Nice \"one\"\n");
  EXPECT_EQ(JsonText(created.body, "date"), "1000");
  // A comment without a frame belongs to the loop as a whole and is reported with frame 0.
  HttpResult onLoop =
      owner.SignedJson("POST", Loop(owner, "/comments/incoming"), "{\"text\":\"whole loop\"}");
  ASSERT_EQ(onLoop.status, 201);
  EXPECT_EQ(JsonText(onLoop.body, "frame"), "0");

  HttpResult list = owner.Signed("GET", Loop(owner, "/comments"));
  ASSERT_EQ(list.status, 200);
  // Comments are listed oldest first, so the text posted first must have the smaller offset.
  EXPECT_LT(list.body.find("Nice"), list.body.find("whole loop"));

  // A frame id that does not exist gives 404, while a body without any text gives 422.
  EXPECT_EQ(member
                .SignedJson("POST", Loop(member, "/comments/incoming"),
                            "{\"frame\":123456,\"text\":\"x\"}")
                .status,
            404);
  EXPECT_EQ(member.SignedJson("POST", Loop(member, "/comments/incoming"), "{}").status, 422);
  // The member may not remove the owner's comment but may remove their own, and the list must no
  // longer contain it.
  EXPECT_EQ(
      member.Signed("DELETE", Loop(member, "/comments/" + std::to_string(JsonId(onLoop.body))))
          .status,
      403);
  EXPECT_EQ(member.Signed("DELETE", Loop(member, "/comments/" + std::to_string(comment))).status,
            204);
  EXPECT_EQ(owner.Signed("GET", Loop(owner, "/comments")).body.find("Nice"), std::string::npos);
}

TEST_F(FrameTest, LoopSettingsGateFramesAndComments) {
  // Both flags are switched off after the member has joined, so the refusals below come from the
  // loop's settings and not from missing membership.
  ASSERT_EQ(owner
                .SignedJson("PUT", Loop(owner, "/info"),
                            "{\"collaborative\":false,\"commentable\":false}")
                .status,
            204);
  HttpResult frame = Upload(member, "{}", jpeg);
  EXPECT_EQ(frame.status, 403);
  EXPECT_EQ(JsonText(frame.body, "reason"), "ERR_RQ_NOT_COLLABORATIVE");
  EXPECT_EQ(
      member.SignedJson("POST", Loop(member, "/comments/incoming"), "{\"text\":\"x\"}").status,
      403);
  // The collaborative flag does not bind the owner, who can still add frames.
  EXPECT_EQ(Upload(owner, "{}", jpeg).status, 201);
}

}  // namespace
}  // namespace devtest
