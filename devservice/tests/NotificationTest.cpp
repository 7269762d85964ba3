// Notifications: what one member's change tells the others, and the ETag
// that moves the poll forward.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include "devservice/AdImages.h"
#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

// One entry of a poll's answer, copied out of the JSON tree so that it outlives it. The data stays
// empty when the entry carries none.
struct Note {
  std::string type;
  std::string path;
  std::string data;  // JSON text
};

// One client changes something and the other polls, with the ETag of each answer sent back as the
// version in that client's next poll. That version acknowledges what was received before. SetUp
// already lets the member join, so the owner starts with one waiting notification. Tests that
// count must either drain it with a first poll or include it.
class NotificationTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    owner.Join();
    member.Join();
    HttpResult created =
        owner.SignedJson("POST", owner.Path("/loops/incoming"), "{\"name\":\"a\"}");
    loop = JsonId(created.body);
    HttpResult ticket = owner.Signed("GET", owner.Path(LoopRest("/ticket")));
    ASSERT_EQ(member
                  .SignedJson("POST", member.Path("/subscriptions/incoming"),
                              "{\"ticket\":\"" + JsonText(ticket.body, "ticket") + "\"}")
                  .status,
              201);
  }

  std::string LoopRest(const std::string& rest) { return "/loops/" + std::to_string(loop) + rest; }

  // One poll with the client's last ETag; keeps the new one.
  std::vector<Note> Poll(ServiceClient& client) {
    // A reference into the map, so assigning to it below stores the new ETag. A client polling for
    // the first time gets an empty entry and thus sends an empty version.
    std::string& etag = etags[client.id];
    HttpResult answer = client.Signed("GET", client.Path("/notifications"), "",
                                      {{"X-QV-VERSION", etag}, {"X-QV-Focus", ""}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    std::string next = answer.Header("etag");
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(next.rfind("C", 0), 0u) << next;
    EXPECT_NE(next.find('-'), std::string::npos) << next;
    etag = next;
    std::vector<Note> notes;
    json_object* list = json_tokener_parse(answer.body.c_str());
    EXPECT_TRUE(list && json_object_is_type(list, json_type_array)) << answer.body;
    for (size_t i = 0; list && i < json_object_array_length(list); ++i) {
      json_object* item = json_object_array_get_idx(list, i);
      json_object *type = nullptr, *path = nullptr, *data = nullptr, *visible = nullptr;
      json_object_object_get_ex(item, "type", &type);
      json_object_object_get_ex(item, "path", &path);
      json_object_object_get_ex(item, "visible", &visible);
      EXPECT_TRUE(json_object_get_boolean(visible));
      Note note{json_object_get_string(type), json_object_get_string(path), ""};
      if (json_object_object_get_ex(item, "data", &data)) {
        // Plain output has no added spaces, so tests can compare or search for exact text such as
        // "id":5.
        note.data = json_object_to_json_string_ext(data, JSON_C_TO_STRING_PLAIN);
      }
      notes.push_back(note);
    }
    // Releases the whole tree. The items and their strings belong to it, which is why each note
    // was copied first.
    json_object_put(list);
    return notes;
  }

  qvtest::LocalService service{world};
  ServiceClient owner{service};
  ServiceClient member{service};
  uint32_t loop = 0;
  // Keyed by client id, because each client acknowledges on its own. A test can clear an entry to
  // poll as if it had no version.
  std::map<uint32_t, std::string> etags;
};

TEST_F(NotificationTest, OthersLearnOfEachChangeWithTheirOwnPaths) {
  std::vector<Note> joined = Poll(owner);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].type, "add");
  EXPECT_EQ(joined[0].path, owner.Path(LoopRest("/subscribers")));
  EXPECT_NE(joined[0].data.find("\"name\":\"Member " + std::to_string(member.id) + "\""),
            std::string::npos)
      << joined[0].data;
  // The member caused the join through their own request and so is not notified of it.
  EXPECT_TRUE(Poll(member).empty());

  std::string jpeg = devservice::MakeJpeg(1, 8, 8);
  HttpResult frame =
      member.Signed("POST", member.Path(LoopRest("/frames/incoming")),
                    FrameUpload("{\"caption\":\"c\"}", jpeg), {{"Content-type", UploadType()}});
  ASSERT_EQ(frame.status, 201);
  uint32_t frameId = JsonId(frame.body);
  std::string framePath = "/frames/" + std::to_string(frameId);
  ASSERT_EQ(member
                .Signed("PUT", member.Path(LoopRest(framePath + "/image")), jpeg,
                        {{"Content-type", "image/jpeg"}})
                .status,
            204);
  ASSERT_EQ(
      member.SignedJson("PUT", member.Path(LoopRest(framePath)), "{\"caption\":\"d\"}").status,
      204);
  HttpResult comment =
      member.SignedJson("POST", member.Path(LoopRest("/comments/incoming")),
                        "{\"frame\":" + std::to_string(frameId) + ",\"text\":\"hi\"}");
  ASSERT_EQ(comment.status, 201);
  ASSERT_EQ(owner.SignedJson("PUT", owner.Path(LoopRest("/info")), "{\"name\":\"b\"}").status, 204);
  ASSERT_EQ(member.Signed("DELETE", member.Path(LoopRest(framePath))).status, 204);

  // Six changes were made: five by the member and one, the renaming, by the owner. Each side sees
  // only the other's, in the order made, so the owner gets five and the member one. The later
  // deletion does not withdraw the earlier notes about the same frame.
  std::vector<Note> forOwner = Poll(owner);
  ASSERT_EQ(forOwner.size(), 5u);
  EXPECT_EQ(forOwner[0].type, "add");
  EXPECT_EQ(forOwner[0].path, owner.Path(LoopRest("/frames")));
  EXPECT_EQ(forOwner[0].data.front(), '[');
  EXPECT_NE(forOwner[0].data.find("\"id\":" + std::to_string(frameId)), std::string::npos);
  EXPECT_NE(forOwner[0].data.find("\"myframe\":false"), std::string::npos);
  EXPECT_EQ(forOwner[1].type, "update");
  // A new image is announced under the image's own path with a single object. Frame additions,
  // edits and deletions use the list path, and a deletion carries nothing but the id.
  EXPECT_EQ(forOwner[1].path, owner.Path(LoopRest(framePath + "/image")));
  EXPECT_EQ(forOwner[1].data.front(), '{');
  EXPECT_EQ(forOwner[2].type, "update");
  EXPECT_EQ(forOwner[2].path, owner.Path(LoopRest("/frames")));
  EXPECT_NE(forOwner[2].data.find("\"caption\":\"d\""), std::string::npos);
  EXPECT_EQ(forOwner[3].type, "add");
  EXPECT_EQ(forOwner[3].path, owner.Path(LoopRest("/comments")));
  EXPECT_NE(forOwner[3].data.find("\"text\":\"hi\""), std::string::npos);
  EXPECT_EQ(forOwner[4].type, "delete");
  EXPECT_EQ(forOwner[4].path, owner.Path(LoopRest("/frames")));
  EXPECT_EQ(forOwner[4].data, "[{\"id\":" + std::to_string(frameId) + "}]");

  std::vector<Note> forMember = Poll(member);
  ASSERT_EQ(forMember.size(), 1u);
  // The path is built for the receiver and not for the client that made the change.
  EXPECT_EQ(forMember[0].path, member.Path(LoopRest("/info")));
  EXPECT_NE(forMember[0].data.find("\"name\":\"b\""), std::string::npos);
}

TEST_F(NotificationTest, EtagMovesForwardAndAcknowledges) {
  Poll(owner);
  // A copy is needed, since the next poll overwrites the map entry.
  std::string before = etags[owner.id];
  EXPECT_TRUE(Poll(owner).empty());
  EXPECT_EQ(etags[owner.id], before);
  ASSERT_EQ(
      member.SignedJson("POST", member.Path(LoopRest("/comments/incoming")), "{\"text\":\"one\"}")
          .status,
      201);
  ASSERT_EQ(Poll(owner).size(), 1u);
  // Skips the leading C, and strtol stops at the dash, so an ETag like "C12-x" gives 12. Only this
  // number is required to grow.
  long previous = strtol(before.c_str() + 1, nullptr, 10);
  long next = strtol(etags[owner.id].c_str() + 1, nullptr, 10);
  EXPECT_GT(next, previous);
  // Polling with the newest version acknowledges everything up to it, so
  // even a poll without a version finds nothing left.
  EXPECT_TRUE(Poll(owner).empty());
  etags[owner.id] = "";
  EXPECT_TRUE(Poll(owner).empty());
}

TEST_F(NotificationTest, UnacknowledgedNotificationsAreSentAgain) {
  ASSERT_EQ(
      member.SignedJson("POST", member.Path(LoopRest("/comments/incoming")), "{\"text\":\"one\"}")
          .status,
      201);
  std::vector<Note> first = Poll(owner);
  // The join from SetUp plus the comment. Clearing the ETag means the first answer was never
  // acknowledged, so the same two must arrive again.
  ASSERT_EQ(first.size(), 2u);
  etags[owner.id] = "";
  EXPECT_EQ(Poll(owner).size(), 2u);
}

TEST_F(NotificationTest, EndedMembershipsReachTheFormerMembers) {
  // Gives the member an ETag to continue from before the loop goes away.
  Poll(member);
  ASSERT_EQ(owner.Signed("DELETE", owner.Path(LoopRest(""))).status, 204);
  std::vector<Note> notes = Poll(member);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].type, "delete");
  // The former member can no longer use the loop's paths, so the note names their subscription
  // list and gives the loop's id as data.
  EXPECT_EQ(notes[0].path, member.Path("/subscriptions"));
  EXPECT_EQ(notes[0].data, "[{\"id\":" + std::to_string(loop) + "}]");
}

TEST_F(NotificationTest, OwnershipAndWebJoinsAreAnnounced) {
  // Draining both clients first leaves only the transfer in the polls below.
  Poll(owner);
  Poll(member);
  HttpResult ownership = owner.Signed("GET", owner.Path(LoopRest("/ownership-ticket")));
  ASSERT_EQ(member
                .SignedJson("POST", member.Path("/subscriptions/incoming"),
                            "{\"ticket\":\"" + JsonText(ownership.body, "ticket") + "\"}")
                .status,
            201);
  std::vector<Note> newOwner = Poll(member);
  ASSERT_EQ(newOwner.size(), 1u);
  EXPECT_EQ(newOwner[0].type, "add");
  EXPECT_EQ(newOwner[0].path, member.Path("/ownerships"));
  EXPECT_EQ(newOwner[0].data, "[{\"id\":" + std::to_string(loop) + "}]");
  // The former owner hears of the transfer as a change to the loop's info, while the new owner
  // gets an entry in their list of ownerships.
  std::vector<Note> oldOwner = Poll(owner);
  ASSERT_EQ(oldOwner.size(), 1u);
  EXPECT_EQ(oldOwner[0].path, owner.Path(LoopRest("/info")));

  ServiceClient third(service);
  third.Join();
  // Calls the service directly and not through the client's signed request. Unlike a ticket join,
  // it is therefore announced to the joining client too, and the existing member still gets a note
  // of their own.
  ASSERT_TRUE(service.Service().SubscribeFromWeb(third.id, loop));
  std::vector<Note> joined = Poll(third);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].path, third.Path("/subscriptions"));
  EXPECT_EQ(joined[0].type, "add");
  EXPECT_EQ(Poll(member).size(), 1u);
}

}  // namespace
}  // namespace devtest
