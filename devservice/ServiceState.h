#pragma once
// The stand-in's state and rules: clients with their signing keys, serials
// and session generations; loops with members, frames (images, thumbnails,
// view counts) and comments; tickets; invitations and abuse reports as
// records; and per-client notification queues. Every operation runs under
// one lock and in one SQLite transaction, so concurrent requests see each
// change whole. Refusals are thrown as ServiceError.
#include <json-c/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devservice/Database.h"
#include "devservice/Json.h"
#include "devservice/Reply.h"
#include "devservice/SampleLoop.h"

namespace devservice {

struct StateConfig {
  std::string databasePath;  // empty: in memory
  std::vector<std::string> serverList;
  std::optional<uint32_t> firstSerial;
};

class ServiceState {
 public:
  explicit ServiceState(const StateConfig& config);

  // Unsigned: makes a client with a new key, serial and generation.
  // secureBase is "https://127.0.0.1:<port>" for the Location header.
  Reply RegisterClient(const std::string& secureBase);

  // Checks a signed request and uses up the client's serial when the digest
  // is right. Throws 404 (unknown client), 409 (wrong digest, carrying
  // X-QV-SN) or 400 (wrong or missing generation, checked only when
  // checkGeneration is set and only after the digest was accepted).
  void VerifySignature(uint32_t client,
                       const std::string& path,
                       const std::string& digest,
                       const std::string& uri,
                       const std::string* generation,
                       bool checkGeneration);

  // The serial the client must sign with next; nullopt for an unknown client.
  std::optional<uint32_t> CurrentSerial(uint32_t client);

  Reply ServerList(uint32_t client);
  Reply SetProfile(uint32_t client, json_object* body);
  Reply Notifications(uint32_t client, const std::string& version);

  Reply CreateLoop(uint32_t client, json_object* body);
  Reply GetLoopInfo(uint32_t client, uint32_t loop);
  Reply UpdateLoopInfo(uint32_t client, uint32_t loop, json_object* body);
  Reply DeleteLoop(uint32_t client, uint32_t loop);

  Reply GetFrames(uint32_t client, uint32_t loop);
  Reply CreateFrame(uint32_t client, uint32_t loop, json_object* frame, const std::string& jpeg);
  Reply UpdateFrame(uint32_t client, uint32_t loop, uint32_t frame, json_object* body);
  Reply DeleteFrame(uint32_t client, uint32_t loop, uint32_t frame);
  Reply PutImage(uint32_t client,
                 uint32_t loop,
                 uint32_t frame,
                 bool thumbnail,
                 const std::string& jpeg);
  Reply GetImage(uint32_t client, uint32_t loop, uint32_t frame, bool thumbnail);
  // HEAD of a frame's image: counts one view.
  Reply CountView(uint32_t client, uint32_t loop, uint32_t frame);
  Reply ReportAbuse(uint32_t client, uint32_t loop, uint32_t frame, json_object* body);

  Reply GetComments(uint32_t client, uint32_t loop);
  Reply CreateComment(uint32_t client, uint32_t loop, json_object* body);
  Reply DeleteComment(uint32_t client, uint32_t loop, uint32_t comment);

  Reply MemberCount(uint32_t client, uint32_t loop);
  Reply RemoveMember(uint32_t client, uint32_t loop, uint32_t member);
  Reply Subscribe(uint32_t client, json_object* body);
  Reply Unsubscribe(uint32_t client, uint32_t loop);
  Reply LoopTicket(uint32_t client, uint32_t loop);
  Reply OwnershipTicket(uint32_t client, uint32_t loop);
  // base is the scheme, host and port of the listener that was asked.
  Reply WebLink(uint32_t client, uint32_t loop, const std::string& base);
  Reply Invite(uint32_t client, uint32_t loop, json_object* body);

  // Admin: the stored state as JSON (one client's view when given), a new
  // session generation, and a membership made outside the client (as a web
  // page would), which the member learns of by notification.
  std::string StateJson(std::optional<uint32_t> client);
  bool ExpireSession(uint32_t client);
  bool SubscribeFromWeb(uint32_t client, uint32_t loop);

  // The sample loop: made once per state, with an owner client of its own
  // that no one signs as. Seeding a state that holds it already keeps the
  // loop it has and answers its ticket. SampleTicket is nullopt until then
  // (and after the loop was deleted).
  std::string SeedSampleLoop(const std::vector<SamplePhoto>& photos);
  std::optional<std::string> SampleTicket();

 private:
  struct Loop;
  struct Frame;

  Loop LoadLoop(uint32_t loop);
  std::optional<uint32_t> MemberId(uint32_t loop, uint32_t client);
  void RequireReader(const Loop& loop, uint32_t client);
  void RequireMember(const Loop& loop, uint32_t client);
  void RequireOwner(const Loop& loop, uint32_t client);
  Frame LoadFrame(uint32_t loop, uint32_t frame);
  void RequireFrameEditor(const Loop& loop, const Frame& frame, uint32_t client);
  std::string MemberName(uint32_t client);
  std::vector<uint32_t> Members(uint32_t loop);

  JsonPtr LoopObject(const Loop& loop);
  JsonPtr FrameObject(const Frame& frame, uint32_t recipient);
  JsonPtr CommentObject(uint32_t comment);
  JsonPtr IdObject(uint32_t id);

  void Notify(uint32_t recipient, const char* type, const std::string& path, JsonPtr data);
  // One notification to every member of the loop except the one named.
  void NotifyMembers(uint32_t loop,
                     uint32_t except,
                     const char* type,
                     const std::function<std::string(uint32_t)>& path,
                     const std::function<JsonPtr(uint32_t)>& data);
  void AddMember(uint32_t loop, uint32_t client);
  void InsertLoop(Loop* loop);
  std::optional<std::string> SampleTicketLocked();

  std::mutex mutex_;
  Database db_;
  StateConfig config_;
};

}  // namespace devservice
