// The service's resources end to end against the local stand-in: loops,
// frames with their images, comments, members and subscriptions, tickets,
// links, the profile, reports, invitations and notifications.
#include <json-c/json.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "data/model/CUserProfile.h"
#include "devservice/AdImages.h"
#include "foundation/log/tests/LogCapture.h"
#include "webservice/ResourcePath.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/tests/SessionTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A real JPEG that carries upload-boundary-like text in a comment segment.
std::string JpegWithBoundaryText(unsigned seed) {
  // MakeJpeg() supplies a complete picture, and the extra segment goes in right behind its
  // two-byte start marker, so that the file stays a valid JPEG while its bytes look like the end
  // of a multipart part. A multipart reader or writer that searches the image for its boundary
  // would cut it here.
  const std::string jpeg = devservice::MakeJpeg(seed, 16, 16);
  const std::string text = "\n--imaboundary\nContent-type: text/x-json\n\n--imaboundary--\n";
  std::string segment = "\xFF\xFE";
  // FF FE opens a JPEG comment segment. Its length is big-endian and counts its own two bytes but
  // not the marker: the text has 58 bytes, so 60 is written as 00 3C. A wrong length would make a
  // decoder look for the next marker in the wrong place.
  segment.push_back(static_cast<char>(((text.size() + 2) >> 8) & 0xFF));
  segment.push_back(static_cast<char>((text.size() + 2) & 0xFF));
  // The first two bytes are the start-of-image marker, which has to stay in front. The rest of the
  // picture follows the new segment unchanged.
  return jpeg.substr(0, 2) + segment + text + jpeg.substr(2);
}

// Turns the received bytes into a string so that they can be compared with the string that was
// sent. The range constructor keeps zero bytes, which a JPEG may contain.
std::string Text(const std::vector<BYTE>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The ETag's number.
long EtagNumber(const std::string& etag) {
  // Takes the digits between the leading letter and the dash: for "C120-7" the dash is at 4, so
  // three characters from position 1 give 120. std::stol throws on text that does not start with a
  // number, so an empty or garbled ETag fails the test here.
  return std::stol(etag.substr(1, etag.find('-') - 1));
}

// Each test starts with one registered client, the owner, whose agent is open on the plain
// endpoint. Tests that need a second or third party register more clients themselves. The helpers
// let the service's exceptions through, so a test can also use them to provoke a refusal.
class SessionResourcesTest : public wstest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    owner_ = NewClient();
    agent_ = OpenAgent(owner_);
  }

  // Creates a loop with collaboration, comments and sharing switched on and returns the id that
  // CreateLoop() wrote into the item. The id is not checked here, so a test that depends on it
  // sees a bad one in its later calls.
  DWORD NewLoop(const std::string& caption) {
    CLoopItem loop;
    loop.SetCaption(caption);
    loop.SetCollaborative(true);
    loop.SetCommentable(true);
    loop.SetShareable(true);
    agent_->CreateLoop(loop);
    return loop.GetLoopId();
  }

  // Uploads a frame with its image and returns the item as CreateFrame() left it, with the
  // service's frame id filled in. The size is passed separately because the image may contain zero
  // bytes.
  CFrameItem NewFrame(DWORD loop_id, const std::string& caption, const std::string& jpeg) {
    CFrameItem frame;
    frame.SetLoopId(loop_id);
    frame.SetCaption(caption);
    agent_->CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
    return frame;
  }

  // Polls until the answer holds no more items; returns every item.
  static CNotificationList PollAll(CSessionAgent& agent, std::string& etag) {
    // The same string is handed in as the previous ETag and taken back as the new one, so each
    // round asks only for what came after the last. The round that brings nothing still updates it
    // before the loop ends. Five rounds are the limit, so that a service that keeps repeating
    // items cannot hang the test.
    CNotificationList all;
    for (int i = 0; i < 5; ++i) {
      CNotificationList items;
      agent.GetNotifications("", etag, items, etag);
      if (items.empty()) break;
      all.insert(all.end(), items.begin(), items.end());
    }
    return all;
  }

  // Kept beside the agent because tests open further agents for the same client from it, such as
  // the secure one for the profile.
  std::shared_ptr<CSessionPolicy> owner_;
  std::unique_ptr<CSessionAgent> agent_;
};

TEST_F(SessionResourcesTest, LoopsAreCreatedReadUpdatedAndDeleted) {
  CLoopItem loop;
  // The quotes here and the line break in the description have to be escaped in JSON, so reading
  // them back unchanged checks both the writing and the reading side.
  loop.SetCaption("Summer \"73\"");
  loop.SetDescription("Line one\nline two");
  loop.SetKeywords("sea sand");
  loop.SetPublic(true);
  loop.SetMaxFrames(10);
  loop.SetLocalId(99);
  agent_->CreateLoop(loop);
  ASSERT_NE(loop.GetLoopId(), 0u);
  EXPECT_EQ(loop.GetLocalId(), 99u);  // not the service's to change
  EXPECT_FALSE(loop.GetOwnerName().IsEmpty());
  EXPECT_NE(loop.GetCreationDate(), 0);

  // A separate item is filled from the service, so the values compared below cannot be leftovers
  // of the item that was sent.
  CLoopItem read;
  read.SetLoopId(loop.GetLoopId());
  agent_->GetLoopInfo(loop.GetLoopId(), read);
  EXPECT_EQ(read.GetCaption(), "Summer \"73\"");
  EXPECT_EQ(read.GetDescription(), "Line one\nline two");
  EXPECT_EQ(read.GetKeywords(), "sea sand");
  EXPECT_TRUE(read.IsPublic());
  EXPECT_EQ(read.GetMaxFrames(), 10);
  EXPECT_EQ(read.GetType(), "standard");

  // Only the caption carries a new value. The empty description and the -1 for the frame limit are
  // left out of the request, so the service keeps the old text and the 10. An update can therefore
  // not clear a description by setting it to an empty string.
  read.SetCaption("Winter");
  read.SetDescription("");
  read.SetMaxFrames(-1);
  agent_->UpdateLoopInfo(read);
  // Read into a fresh item once more, since the one just sent already holds the new caption, the
  // empty description and the -1.
  CLoopItem again;
  agent_->GetLoopInfo(loop.GetLoopId(), again);
  EXPECT_EQ(again.GetCaption(), "Winter");
  // Members left out of the body keep the service's values.
  EXPECT_EQ(again.GetDescription(), "Line one\nline two");
  EXPECT_EQ(again.GetMaxFrames(), 10);
  // The owner counts as a subscriber, so a loop that nobody has joined has one.
  EXPECT_EQ(agent_->GetSubscriberCount(loop.GetLoopId()), 1u);

  agent_->RemoveLoop(loop.GetLoopId());
  // The service tells a deleted loop apart from other 404 answers by an error object, which
  // arrives as CSessionErrorException with its own code and reason beside the HTTP status. The
  // item from the previous read is passed in again to show that the failure leaves it alone.
  try {
    agent_->GetLoopInfo(loop.GetLoopId(), again);
    ADD_FAILURE() << "a deleted loop answered";
  } catch (const CSessionErrorException& e) {
    EXPECT_EQ(e.GetStatus(), 404);
    EXPECT_EQ(e.GetReason(), "ERR_RQ_DELETED_LOOP");
    EXPECT_EQ(e.GetCode(), 11);
  }
  EXPECT_EQ(again.GetCaption(), "Winter");  // a failed read changes nothing
}

TEST_F(SessionResourcesTest, FramesAndTheirImagesTravelWhole) {
  const DWORD loop_id = NewLoop("Frames");
  // The boundary-like bytes go through the multipart upload here and are compared again after the
  // download.
  const std::string jpeg = JpegWithBoundaryText(1);
  CFrameItem frame;
  frame.SetLoopId(loop_id);
  frame.SetCaption("First");
  frame.SetUrl("qv://OpenZoomView?x#Look");
  frame.SetRotation(-90);
  frame.SetAuthorName("Ann");
  frame.SetSaveable(false);
  agent_->CreateFrame(frame, jpeg.data(), static_cast<DWORD>(jpeg.size()));
  ASSERT_NE(frame.GetFrameId(), 0u);
  EXPECT_TRUE(frame.IsMyFrame());
  // CreateFrame() writes the service's answer into the item, and the negative rotation must
  // survive that round trip.
  EXPECT_EQ(frame.GetRotation(), -90);
  EXPECT_FALSE(frame.GetZoomImageUrl().IsEmpty());

  CFrameArray frames;
  agent_->GetFrames(loop_id, frames);
  ASSERT_EQ(frames.GetCount(), 1);
  EXPECT_EQ(frames[0]->GetFrameId(), frame.GetFrameId());
  EXPECT_EQ(frames[0]->GetLoopId(), loop_id);
  EXPECT_EQ(frames[0]->GetCaption(), "First");
  EXPECT_EQ(frames[0]->GetUrl(), "qv://OpenZoomView?x#Look");
  EXPECT_FALSE(frames[0]->IsSaveable());

  frame.SetCaption("Renamed");
  frame.SetRotation(90);
  agent_->UpdateFrame(frame);
  // The array still holds the frame from the first read. A count of 1 afterwards shows that
  // GetFrames() replaces the contents and does not append to them.
  agent_->GetFrames(loop_id, frames);
  ASSERT_EQ(frames.GetCount(), 1);
  EXPECT_EQ(frames[0]->GetCaption(), "Renamed");
  EXPECT_EQ(frames[0]->GetRotation(), 90);

  // The image comes back byte for byte, boundary-like text included.
  std::vector<BYTE> image;
  std::string type;
  // Starts at a value that a new frame's view count would not have, so a call that leaves the
  // variable alone does not pass for a real answer.
  DWORD views = 99;
  agent_->GetFrameImage(loop_id, frame.GetFrameId(), image, &type, &views);
  EXPECT_EQ(Text(image), jpeg);
  EXPECT_EQ(type, "image/jpeg");
  // IncrementViewCount() returns the count after the increment. It is exactly one above the number
  // that came with the image, so fetching the image did not count as a view by itself.
  EXPECT_EQ(agent_->IncrementViewCount(loop_id, frame.GetFrameId()), views + 1);

  // The two pictures differ in seed and in size from each other and from the first upload, so
  // storing one in the place of the other would show in the comparisons below.
  const std::string zoom = devservice::MakeJpeg(2, 32, 32);
  const std::string thumb = devservice::MakeJpeg(3, 8, 8);
  agent_->PutFrameImage(loop_id, frame.GetFrameId(), zoom.data(), static_cast<DWORD>(zoom.size()));
  agent_->PutThumbnailImage(loop_id, frame.GetFrameId(), thumb.data(),
                            static_cast<DWORD>(thumb.size()));
  // The type and the view count are optional outputs and are left out here. The vector still holds
  // the first image and must end up with the new one alone.
  agent_->GetFrameImage(loop_id, frame.GetFrameId(), image);
  EXPECT_EQ(Text(image), zoom);
  agent_->GetThumbnailImage(loop_id, frame.GetFrameId(), image);
  EXPECT_EQ(Text(image), thumb);

  // A frame the service cannot take is refused with its reason.
  try {
    NewFrame(loop_id, "not a photo", "GIF89a");
    ADD_FAILURE() << "a GIF was taken";
  } catch (const CSessionErrorException& e) {
    EXPECT_EQ(e.GetReason(), "ERR_RQ_BAD_IMAGE");
  }

  agent_->RemoveFrame(loop_id, frame.GetFrameId());
  // An empty list also shows that the refused GIF left no frame behind, since only the first frame
  // was removed.
  agent_->GetFrames(loop_id, frames);
  EXPECT_EQ(frames.GetCount(), 0);
}

TEST_F(SessionResourcesTest, CommentsProfileReportsAndInvitations) {
  const DWORD loop_id = NewLoop("Talk");
  const CFrameItem frame = NewFrame(loop_id, "Photo", devservice::MakeJpeg(4, 8, 8));

  CCommentItem comment;
  comment.SetLoopId(loop_id);
  comment.SetFrameId(frame.GetFrameId());
  comment.SetCommentText("Nice \"shot\"\nreally");
  comment.SetAuthorName("Ann");
  // The local id belongs to the client. It is set before the call to show that the service's
  // answer fills in the comment id without touching it.
  comment.SetLocalId(5);
  agent_->CreateComment(comment);
  ASSERT_NE(comment.GetCommentId(), 0u);
  EXPECT_EQ(comment.GetLocalId(), 5u);

  CCommentItemArray comments;
  agent_->GetComments(loop_id, comments);
  ASSERT_EQ(comments.GetCount(), 1);
  EXPECT_EQ(comments[0]->GetCommentText(), "Nice \"shot\"\nreally");
  EXPECT_EQ(comments[0]->GetFrameId(), frame.GetFrameId());
  EXPECT_EQ(comments[0]->GetLoopId(), loop_id);
  agent_->RemoveComment(loop_id, comment.GetCommentId());
  // The array held one comment from the read before. An empty answer has to empty it.
  agent_->GetComments(loop_id, comments);
  EXPECT_EQ(comments.GetCount(), 0);

  CAbuseReport report;
  // Only the second of the four flags is set. The stored report must show it as "offensive" and
  // leave "adult" false, which would catch flags written in the wrong order.
  report.SetReasons(false, true, false, false);
  report.SetMessage("rude");
  agent_->ReportAbuse(loop_id, frame.GetFrameId(), report);
  CInvitation invitation;
  invitation.SetSender("Ann", "Lee", "ann@example.com");
  invitation.SetMessage("Come along");
  // The addresses are given out of alphabetical order on purpose of the check below, which expects
  // the first one entered to come first in the request.
  for (const char* to : {"c@example.com", "a@example.com"})
    invitation.AddRecipient(to);
  agent_->SendInvitation(loop_id, invitation);

  // The profile goes only over the secure endpoint.
  CUserProfile profile;
  profile.SetFirstName("Ann");
  profile.SetGender(2);
  profile.SetEmail("ann@example.com");
  // A second agent for the same client, opened with the secure flag. The fixture's own agent stays
  // on the plain endpoint.
  auto secure = OpenAgent(owner_, true);
  secure->SetUserProfile(profile);

  JsonPtr state;
  ASSERT_TRUE(ParseJsonText(service.State(), &state));
  json_object* reports = json_object_object_get(state.get(), "abuseReports");
  ASSERT_EQ(json_object_array_length(reports), 1u);
  json_object* recorded = json_object_array_get_idx(reports, 0);
  // The default passed to each reader is the opposite of the expected value, so a missing member
  // fails the check as a wrong one does.
  EXPECT_TRUE(JsonGetBool("offensive", recorded, false));
  EXPECT_FALSE(JsonGetBool("adult", recorded, true));
  EXPECT_EQ(JsonGetString("message", recorded, ""), "rude");
  json_object* invitations = json_object_object_get(state.get(), "invitations");
  ASSERT_EQ(json_object_array_length(invitations), 1u);
  json_object* to = json_object_object_get(json_object_array_get_idx(invitations, 0), "to");
  ASSERT_EQ(json_object_array_length(to), 2u);
  EXPECT_STREQ(json_object_get_string(json_object_array_get_idx(to, 0)), "c@example.com");
  // The fixture registered a single client, so the first entry is the owner. The gender sent as 2
  // is stored as the word "female".
  json_object* clients = json_object_object_get(state.get(), "clients");
  json_object* stored = json_object_object_get(json_object_array_get_idx(clients, 0), "profile");
  EXPECT_EQ(JsonGetString("gender", stored, ""), "female");
  EXPECT_EQ(JsonGetString("first", stored, ""), "Ann");
}

TEST_F(SessionResourcesTest, ASecondClientJoinsByTicketAndHearsOfChanges) {
  const DWORD loop_id = NewLoop("Shared");
  const std::string ticket = agent_->GetLoopTicket(loop_id);
  ASSERT_EQ(ticket.size(), 32u);

  std::shared_ptr<CSessionPolicy> member = NewClient();
  auto guest = OpenAgent(member);
  std::string member_etag;
  // The member polls before joining, which yields no items but an ETag. That is the starting point
  // from which the later polls are measured.
  EXPECT_TRUE(PollAll(*guest, member_etag).empty());
  ASSERT_FALSE(member_etag.empty());
  const long first_etag = EtagNumber(member_etag);

  EXPECT_EQ(guest->SubscribeLoop(ticket), std::to_string(loop_id));
  EXPECT_EQ(guest->SubscribeLoop(ticket), std::to_string(loop_id));  // already a member
  // Owner and guest make two, so the repeated subscription did not add the guest a second time.
  EXPECT_EQ(agent_->GetSubscriberCount(loop_id), 2u);

  // The owner hears of the new member.
  std::string owner_etag;
  CNotificationList heard = PollAll(*agent_, owner_etag);
  // Exactly one item, although the guest sent the ticket twice: joining again is not announced.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0]->GetResourceType(), kResourceSubscribersAdded);
  EXPECT_EQ(heard[0]->GetLoopId(), loop_id);
  CSubscriber joined;
  heard[0]->GetSubscriber(joined);
  EXPECT_NE(joined.GetSubscriberId(), 0u);
  // An item has one slot for the id that goes with its kind, and GetCommentId() reads it for other
  // kinds too. Here it holds the subscriber's id.
  EXPECT_EQ(joined.GetSubscriberId(), heard[0]->GetCommentId());

  // Changes by the owner reach the member, in order, with a rising ETag.
  const CFrameItem frame = NewFrame(loop_id, "Hello", devservice::MakeJpeg(5, 8, 8));
  CCommentItem comment;
  comment.SetLoopId(loop_id);
  comment.SetCommentText("first!");
  agent_->CreateComment(comment);
  CLoopItem info;
  // The loop is read first and sent back with only its caption changed, so the update carries the
  // service's own values for the rest.
  agent_->GetLoopInfo(loop_id, info);
  info.SetCaption("Shared and renamed");
  agent_->UpdateLoopInfo(info);

  CNotificationList items;
  // A single request has to bring all three changes. "LoopList" is the focus value, and the ETag
  // is passed both as the last one seen and as the place for the new one.
  guest->GetNotifications("LoopList", member_etag, items, member_etag);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_GT(EtagNumber(member_etag), first_etag);
  EXPECT_EQ(items[0]->GetResourceType(), kResourceFramesAdded);
  EXPECT_EQ(items[0]->GetFrameId(), frame.GetFrameId());
  CFrameItem heard_frame;
  items[0]->GetFrame(heard_frame);
  EXPECT_EQ(heard_frame.GetCaption(), "Hello");
  // Ownership depends on who is asking: the same frame is the owner's own but reaches the guest as
  // someone else's.
  EXPECT_FALSE(heard_frame.IsMyFrame());
  EXPECT_EQ(items[1]->GetResourceType(), kResourceCommentsAdded);
  EXPECT_EQ(items[1]->GetCommentId(), comment.GetCommentId());
  EXPECT_EQ(items[2]->GetResourceType(), kResourceLoopInfo);
  CLoopItem heard_loop;
  items[2]->GetLoop(heard_loop);
  EXPECT_EQ(heard_loop.GetCaption(), "Shared and renamed");

  // What was seen is not sent again; the ETag does not go back.
  const std::string seen = member_etag;
  EXPECT_TRUE(PollAll(*guest, member_etag).empty());
  EXPECT_GE(EtagNumber(member_etag), EtagNumber(seen));

  // The member reads the loop and its link.
  CFrameArray frames;
  guest->GetFrames(loop_id, frames);
  ASSERT_EQ(frames.GetCount(), 1);
  EXPECT_FALSE(frames[0]->IsMyFrame());
  std::string link_body;
  std::string link;
  guest->GetWebLink(loop_id, link_body, &link);
  EXPECT_EQ(link_body.rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_NE(link.find("/loops/join/" + ticket), std::string::npos);

  // The owner removes the member, who may then not join again.
  agent_->RemoveSubscriber(loop_id, joined.GetSubscriberId());
  CNotificationList removed = PollAll(*guest, member_etag);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]->GetResourceType(), kResourceSubscriptionsChanged);
  // For a changed subscription the loop is read with GetSubscribedLoopId(), not with GetLoopId()
  // as for the items inside a loop.
  EXPECT_EQ(removed[0]->GetSubscribedLoopId(), loop_id);
  EXPECT_EQ(guest->SubscribeLoop(ticket), "");  // 202: no loop id

  // A loop that was deleted is answered 203 with the service's error.
  std::shared_ptr<CSessionPolicy> third = NewClient();
  auto late = OpenAgent(third);
  agent_->RemoveLoop(loop_id);
  try {
    late->SubscribeLoop(ticket);
    ADD_FAILURE() << "joined a deleted loop";
  } catch (const CSessionErrorException& e) {
    EXPECT_EQ(e.GetStatus(), 203);
    EXPECT_EQ(e.GetCode(), 203);
  }
}

TEST_F(SessionResourcesTest, MembersLeaveAndOwnershipMoves) {
  const DWORD loop_id = NewLoop("Handover");
  std::shared_ptr<CSessionPolicy> member = NewClient();
  auto guest = OpenAgent(member);
  std::string member_etag;
  // Takes the guest's starting ETag, so that the poll after the handover returns only what the
  // handover caused.
  PollAll(*guest, member_etag);

  const std::string ownership = agent_->GetOwnershipTicket(loop_id);
  ASSERT_EQ(ownership.size(), 32u);
  // An ownership ticket is redeemed through the same call as an ordinary one. The guest did not
  // join the loop first.
  EXPECT_EQ(guest->SubscribeLoop(ownership), std::to_string(loop_id));
  CNotificationList items = PollAll(*guest, member_etag);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetResourceType(), kResourceOwnerships);
  EXPECT_EQ(items[0]->GetSubscribedLoopId(), loop_id);

  // The former owner is now a member who may leave.
  std::string owner_etag;
  PollAll(*agent_, owner_etag);
  agent_->RemoveLoopSubscription(loop_id);
  // Only the guest is left: the former owner stayed on as a member after the handover and has now
  // gone.
  EXPECT_EQ(guest->GetSubscriberCount(loop_id), 1u);
  items = PollAll(*guest, member_etag);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->GetResourceType(), kResourceSubscribersChanged);
}

TEST_F(SessionResourcesTest, NoSecretOrBodyReachesTheLogOrTheHive) {
  const fs::path log_file = world.DataHome() / "Quorvale/Logs/server.log";
  // The capture starts before the new client is registered, so the log also covers registration
  // and the start of the session, where the key first travels.
  qvtest::LogCapture log(log_file);
  std::shared_ptr<CSessionPolicy> client = NewClient();
  auto agent = OpenAgent(client);
  CLoopItem loop;
  loop.SetCaption("caption-marker");
  agent->CreateLoop(loop);
  CCommentItem comment;
  comment.SetLoopId(loop.GetLoopId());
  comment.SetCommentText("comment-marker");
  agent->CreateComment(comment);
  const std::string ticket = agent->GetLoopTicket(loop.GetLoopId());
  const std::string ownership = agent->GetOwnershipTicket(loop.GetLoopId());
  CUserProfile profile;
  profile.SetEmail("mail-marker@example.com");
  // The secure agent is a temporary that lasts until the end of this statement, long enough for
  // the one call.
  OpenAgent(client, true)->SetUserProfile(profile);
  std::string body;
  agent->GetWebLink(loop.GetLoopId(), body);
  // Copied while the client still exists, because the searches below need the key after the client
  // has been released.
  const std::string key = client->GetSecretKey();
  client.reset();
  agent.reset();

  // The raw file is searched for secrets, while the parsed entries serve the checks on single
  // lines. A secret is thus found wherever it stands in the file, whether or not it is part of an
  // entry's text.
  const std::string written = qvtest::ReadFile(log_file);
  std::vector<std::string> lines;
  for (const qvtest::LogEntry& entry : log.StopAndRead())
    lines.push_back(entry.text);
  // An empty log would pass the searches for secrets without proving anything. This check and the
  // three flags make sure that the requests really were logged.
  ASSERT_FALSE(lines.empty());
  bool saw_request = false;
  bool saw_status = false;
  bool saw_size = false;
  for (const std::string& line : lines) {
    // The flags are or-ed together over the lines, so one matching line is enough for each. They
    // show what the log may hold: the request line, the status and the size of an answer.
    saw_request |= line.rfind("HTTP Request: POST /clients/", 0) == 0;
    saw_status |= line == "HTTP Status Code: 201";
    saw_size |= line.rfind("Response Content: ", 0) == 0 && line.find("bytes") != std::string::npos;
  }
  EXPECT_TRUE(saw_request);
  EXPECT_TRUE(saw_status);
  EXPECT_TRUE(saw_size);
  // Half of the key is searched for as well, which catches a shortened one. The last entry is the
  // start of a JSON object and stands for any logged body. None of these may be empty, since
  // find() reports an empty string at position 0.
  for (const std::string& secret :
       {key, key.substr(0, 16), ticket, ownership, std::string("caption-marker"),
        std::string("comment-marker"), std::string("mail-marker"), body, std::string("{\"")}) {
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
  }

  // The key never reached the registry's files in the clear.
  std::string hive;
  // The iterator throws if the directory does not exist, so the test cannot pass just because
  // nothing was written there. It does not go into subdirectories.
  for (const auto& entry : fs::directory_iterator(world.ConfigHome() / "quorvale")) {
    hive += qvtest::ReadFile(entry.path());
  }
  EXPECT_EQ(hive.find(key), std::string::npos);
  EXPECT_EQ(hive.find(key.substr(0, 16)), std::string::npos);
}

}  // namespace
