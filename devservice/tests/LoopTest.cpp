// Loops, members, tickets and subscriptions.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include "devservice/tests/ServiceClient.h"

namespace devtest {
namespace {

// Three clients are registered with one local service, but no loop exists until a test creates
// one. A typical test lets the owner create a loop, fetches its ticket, subscribes the member with
// it and then compares what each client may do. The stranger stays outside so that answers to
// non-members can be told from answers to members. As tickets are passed on as plain strings, one
// client can use a ticket that another one fetched.
class LoopTest : public qvtest::PrivateWorldTest {
 protected:
  void SetUp() override {
    owner.Join();
    member.Join();
    stranger.Join();
  }

  uint32_t CreateLoop(ServiceClient& client, const std::string& body) {
    HttpResult answer = client.SignedJson("POST", client.Path("/loops/incoming"), body);
    // EXPECT is used because the ASSERT macros return without a value and so compile only in
    // functions returning void. After a failure the caller goes on with whatever id the body
    // yields.
    EXPECT_EQ(answer.status, 201) << answer.body;
    return JsonId(answer.body);
  }

  std::string LoopPath(ServiceClient& client, uint32_t loop, const std::string& rest = "") {
    return client.Path("/loops/" + std::to_string(loop) + rest);
  }

  // The last argument picks the kind of ticket: the default one joins a loop, and
  // "/ownership-ticket" fetches the one that transfers it.
  std::string Ticket(ServiceClient& client, uint32_t loop, const char* which = "/ticket") {
    HttpResult answer = client.Signed("GET", LoopPath(client, loop, which));
    EXPECT_EQ(answer.status, 200) << answer.body;
    return JsonText(answer.body, "ticket");
  }

  HttpResult Subscribe(ServiceClient& client, const std::string& ticket) {
    return client.SignedJson("POST", client.Path("/subscriptions/incoming"),
                             "{\"ticket\":\"" + ticket + "\"}");
  }

  long MemberCount(ServiceClient& client, uint32_t loop) {
    // The count travels in a header, so HEAD is enough. It includes the owner: a new loop counts
    // 1, and 2 after the first subscription. A missing header reads as an empty string, which
    // strtol turns into 0.
    HttpResult answer = client.Signed("HEAD", LoopPath(client, loop, "/subscribers"));
    EXPECT_EQ(answer.status, 200);
    return strtol(answer.Header("x-qv-subscribers").c_str(), nullptr, 10);
  }

  qvtest::LocalService service{world};
  ServiceClient owner{service};
  ServiceClient member{service};
  ServiceClient stranger{service};
};

TEST_F(LoopTest, CreatedLoopAnswersWithItsIdAndDefaults) {
  HttpResult answer = owner.SignedJson(
      "POST", owner.Path("/loops/incoming"),
      "{\"name\":\"Trip \\\"2024\\\"\",\"public\":false,\"collaborative\":true,"
      "\"shareable\":true,\"commentable\":false,\"tatooable\":true,\"owner\":\"Ann\"}");
  ASSERT_EQ(answer.status, 201) << answer.body;
  EXPECT_EQ(answer.Header("content-type"), "text/x-json");
  uint32_t loop = JsonId(answer.body);
  EXPECT_NE(loop, 0u);
  EXPECT_EQ(JsonText(answer.body, "name"), "Trip \"2024\"");
  // The request left out maxframes, so 200 is the service's default. The owner name, in contrast,
  // is taken from the request body.
  EXPECT_EQ(JsonText(answer.body, "maxframes"), "200");
  EXPECT_EQ(JsonText(answer.body, "commentable"), "false");
  EXPECT_EQ(JsonText(answer.body, "owner"), "Ann");
  EXPECT_NE(JsonText(answer.body, "creationdate"), "0");

  HttpResult info = owner.Signed("GET", LoopPath(owner, loop, "/info"));
  ASSERT_EQ(info.status, 200);
  EXPECT_EQ(JsonId(info.body), loop);
  EXPECT_EQ(MemberCount(owner, loop), 1);
}

TEST_F(LoopTest, OnlyTheOwnerChangesOrDeletesALoop) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  ASSERT_EQ(Subscribe(member, Ticket(owner, loop)).status, 201);

  // A member may see the loop but not change it and gets 403. The stranger gets 404 for the same
  // loop, so the answer does not reveal that it exists.
  EXPECT_EQ(member.SignedJson("PUT", LoopPath(member, loop, "/info"), "{\"name\":\"b\"}").status,
            403);
  EXPECT_EQ(member.Signed("DELETE", LoopPath(member, loop)).status, 403);
  EXPECT_EQ(stranger.Signed("GET", LoopPath(stranger, loop, "/info")).status, 404);

  HttpResult update =
      owner.SignedJson("PUT", LoopPath(owner, loop, "/info"),
                       "{\"id\":" + std::to_string(loop) + ",\"name\":\"b\",\"maxframes\":5}");
  ASSERT_EQ(update.status, 204) << update.body;
  HttpResult info = member.Signed("GET", LoopPath(member, loop, "/info"));
  EXPECT_EQ(JsonText(info.body, "name"), "b");
  EXPECT_EQ(JsonText(info.body, "maxframes"), "5");

  // An id in the body must match the loop named in the path. Leaving the id out, as other updates
  // here do, is accepted.
  HttpResult wrongId =
      owner.SignedJson("PUT", LoopPath(owner, loop, "/info"), "{\"id\":999999,\"name\":\"c\"}");
  EXPECT_EQ(wrongId.status, 422);

  ASSERT_EQ(owner.Signed("DELETE", LoopPath(owner, loop)).status, 204);
  // A deleted loop and one that was never created both fail, but with different reasons, so a
  // client can tell them apart. The id 4000000000 still fits in 32 unsigned bits and is far above
  // the ids handed out here.
  HttpResult gone = member.Signed("GET", LoopPath(member, loop, "/frames"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(JsonText(gone.body, "reason"), "ERR_RQ_DELETED_LOOP");
  HttpResult never = owner.Signed("GET", LoopPath(owner, 4000000000u, "/info"));
  EXPECT_EQ(JsonText(never.body, "reason"), "ERR_RQ_UNKNOWN_LOOP");
}

TEST_F(LoopTest, SubscriptionAnswersNameTheLoopOrWhyNot) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  std::string ticket = Ticket(owner, loop);
  EXPECT_EQ(ticket.size(), 32u);

  // The status alone tells the outcomes apart: 201 for a new member, 200 for one already in, 404
  // for an unknown ticket, 202 for a removed member and 203 for a deleted loop. The loop id header
  // is filled only in the first two cases. Since 202 and 203 are also success codes, a client must
  // not take every 2xx answer as having joined.
  HttpResult joined = Subscribe(member, ticket);
  EXPECT_EQ(joined.status, 201);
  EXPECT_EQ(joined.Header("x-qv-lid"), std::to_string(loop));
  EXPECT_EQ(JsonText(joined.body, "detail"), "L" + std::to_string(loop));
  HttpResult again = Subscribe(member, ticket);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.Header("x-qv-lid"), std::to_string(loop));
  // Subscribing twice must not add a second entry: owner and member make 2.
  EXPECT_EQ(MemberCount(member, loop), 2);

  // The made-up ticket has the same length as a real one, so it is refused for matching no loop
  // and not for its size.
  HttpResult unknown = Subscribe(stranger, std::string(32, 'f'));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(JsonText(unknown.body, "reason"), "ERR_RQ_INVALID_TICKET");
  EXPECT_EQ(member.SignedJson("POST", member.Path("/subscriptions/incoming"), "{}").status, 422);

  // A member the owner removed may not come back with the ticket.
  uint32_t memberId = MemberIdOf(service.State(owner.id), loop, member.id);
  // Removal goes by the member id within the loop, which is looked up in the service's state and
  // is not the client id used in paths. A 0 here would mean the lookup failed and would make the
  // DELETE below pointless.
  ASSERT_NE(memberId, 0u);
  EXPECT_EQ(
      owner.Signed("DELETE", LoopPath(owner, loop, "/subscribers/" + std::to_string(memberId)))
          .status,
      204);
  HttpResult denied = Subscribe(member, ticket);
  EXPECT_EQ(denied.status, 202);
  EXPECT_EQ(denied.Header("x-qv-lid"), "");
  EXPECT_EQ(JsonText(denied.body, "reason"), "ERR_RQ_SUBSCRIBE_DENIED");

  ASSERT_EQ(owner.Signed("DELETE", LoopPath(owner, loop)).status, 204);
  // The stranger never joined and was never removed, so this answer is due to the deleted loop and
  // not to a ban.
  HttpResult unavailable = Subscribe(stranger, ticket);
  EXPECT_EQ(unavailable.status, 203);
  EXPECT_EQ(unavailable.Header("x-qv-lid"), "");
  EXPECT_EQ(JsonText(unavailable.body, "reason"), "ERR_RQ_LOOP_UNAVAILABLE");
}

TEST_F(LoopTest, MembersLeaveButTheOwnerCannot) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  ASSERT_EQ(Subscribe(member, Ticket(owner, loop)).status, 201);
  std::string subscription = "/subscriptions/" + std::to_string(loop);
  // The owner is refused with 422 and stays in. The member can leave once, and a second attempt
  // finds no subscription and gets 404.
  EXPECT_EQ(owner.Signed("DELETE", owner.Path(subscription)).status, 422);
  EXPECT_EQ(member.Signed("DELETE", member.Path(subscription)).status, 204);
  EXPECT_EQ(member.Signed("DELETE", member.Path(subscription)).status, 404);
  EXPECT_EQ(MemberCount(owner, loop), 1);
  // Leaving is not a ban: the ticket works again.
  EXPECT_EQ(Subscribe(member, Ticket(owner, loop)).status, 201);
}

TEST_F(LoopTest, TicketsFollowTheShareableFlag) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\",\"shareable\":false}");
  // The owner can still fetch a ticket with sharing off. The member who joined with it can neither
  // fetch one nor send invitations.
  ASSERT_EQ(Subscribe(member, Ticket(owner, loop)).status, 201);
  HttpResult refused = member.Signed("GET", LoopPath(member, loop, "/ticket"));
  EXPECT_EQ(refused.status, 403);
  HttpResult invite = member.SignedJson("POST", LoopPath(member, loop, "/invitations"),
                                        "{\"to\":[\"a@example.org\"]}");
  EXPECT_EQ(invite.status, 403);
  EXPECT_EQ(member.Signed("GET", LoopPath(member, loop, "/ownership-ticket")).status, 403);
}

TEST_F(LoopTest, WebLinkCarriesWebIdAndTicket) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  std::string ticket = Ticket(owner, loop);
  HttpResult link = owner.Signed("GET", LoopPath(owner, loop, "/weblink"));
  ASSERT_EQ(link.status, 200);
  size_t id = link.body.find("id=");
  // Without this check a missing "id=" would make the length computed below meaningless. The 3
  // skips "id=" itself: in a body of 75 characters with the match at 40, 75 - 43 leaves the 32
  // expected.
  ASSERT_NE(id, std::string::npos);
  EXPECT_EQ(link.body.size() - (id + 3), 32u);
  std::string uri = link.Header("x-qv-link-uri");
  // A shorter URI would make the unsigned subtraction below wrap round and substr throw.
  ASSERT_GE(uri.size(), 32u);
  // The link ends in the very ticket fetched earlier, so asking again does not issue a new one.
  EXPECT_EQ(uri.substr(uri.size() - 32), ticket);
}

TEST_F(LoopTest, OwnershipTicketHandsTheLoopOver) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  std::string ownership = Ticket(owner, loop, "/ownership-ticket");
  ASSERT_EQ(ownership.size(), 32u);
  EXPECT_NE(ownership, Ticket(owner, loop));

  // The ownership ticket goes through the ordinary subscription request. The member had not joined
  // this loop before, so one request both adds them and makes them owner.
  HttpResult taken = Subscribe(member, ownership);
  ASSERT_EQ(taken.status, 201);
  EXPECT_EQ(taken.Header("x-qv-lid"), std::to_string(loop));
  // The new owner rules the loop; the old one is a member now.
  EXPECT_EQ(member.SignedJson("PUT", LoopPath(member, loop, "/info"), "{\"name\":\"m\"}").status,
            204);
  EXPECT_EQ(owner.SignedJson("PUT", LoopPath(owner, loop, "/info"), "{\"name\":\"o\"}").status,
            403);
  // The ticket was used up.
  EXPECT_EQ(Subscribe(stranger, ownership).status, 404);
}

TEST_F(LoopTest, InvitationsAndAbuseReportsAreRecorded) {
  uint32_t loop = CreateLoop(owner, "{\"name\":\"a\"}");
  HttpResult invite = owner.SignedJson(
      "POST", LoopPath(owner, loop, "/invitations"),
      "{\"firstname\":\"Ann\",\"lastname\":\"Lee\",\"from\":\"ann@example.org\","
      "\"message\":\"Join!\",\"to\":[\"c@example.org\",\"a@example.org\",\"b@example.org\"]}");
  ASSERT_EQ(invite.status, 200) << invite.body;
  // An empty list of recipients is valid. A missing list, a plain string or a list holding a
  // number is refused with 422.
  EXPECT_EQ(owner.SignedJson("POST", LoopPath(owner, loop, "/invitations"), "{\"to\":[]}").status,
            200);
  for (const char* bad : {"{}", "{\"to\":\"a@example.org\"}", "{\"to\":[1]}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(owner.SignedJson("POST", LoopPath(owner, loop, "/invitations"), bad).status, 422);
  }
  // Abuse reports come without a content type.
  HttpResult report = owner.Signed("POST", LoopPath(owner, loop, "/frames/0/abuse"),
                                   "{\"adult\":true,\"message\":\"no\"}");
  EXPECT_EQ(report.status, 204) << report.body;
  // All fields of a report are optional. Frame 0 is accepted although this loop has no frames,
  // while a non-zero id must name an existing one.
  EXPECT_EQ(owner.Signed("POST", LoopPath(owner, loop, "/frames/0/abuse"), "{}").status, 204);
  EXPECT_EQ(owner.Signed("POST", LoopPath(owner, loop, "/frames/77/abuse"), "{}").status, 404);

  std::string state = service.State(owner.id);
  // The addresses were sent in the order c, a, b, so this match also proves that the service keeps
  // the order and does not sort them.
  EXPECT_NE(state.find("\"to\":[\"c@example.org\",\"a@example.org\",\"b@example.org\"]"),
            std::string::npos)
      << state;
  // The report set only the adult flag, so the offensive flag must have been filled in as false.
  EXPECT_NE(state.find("\"adult\":true,\"offensive\":false"), std::string::npos) << state;
}

TEST_F(LoopTest, ProfileNamesTheMember) {
  HttpResult profile = member.Signed(
      "PUT", member.Path("/profile"),
      "{\"first\":\"Bo\",\"last\":\"Ek\",\"country\":\"SE\",\"postal\":\"11\",\"gender\":\"male\","
      "\"age\":\"30\",\"copaque\":\"\",\"mail\":\"bo@example.org\"}",
      {}, true);
  ASSERT_EQ(profile.status, 204) << profile.body;
  // An unknown gender value is refused, and the name check at the end shows that the refused
  // update left the stored name alone.
  EXPECT_EQ(member.Signed("PUT", member.Path("/profile"), "{\"gender\":\"x\"}", {}, true).status,
            422);
  uint32_t loop = CreateLoop(member, "{\"name\":\"mine\"}");
  HttpResult info = member.Signed("GET", LoopPath(member, loop, "/info"));
  // The loop was created without an owner name, so the service builds it from the profile's first
  // and last name.
  EXPECT_EQ(JsonText(info.body, "owner"), "Bo Ek");
}

}  // namespace
}  // namespace devtest
