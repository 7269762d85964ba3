// The members of CSessionAgent that act on the service's resources.
#include "data/model/CCommentItem.h"
#include "data/model/CCommentItemArray.h"
#include "data/model/CFrameArray.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CUserProfile.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CAbuseReport.h"
#include "webservice/json/CInvitation.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/json/JsonWriters.h"
#include "webservice/rest/CSessionAgent.h"
#include "webservice/rest/FrameUpload.h"
#include "webservice/session/RestCore.h"
#include "webservice/session/CSessionPolicy.h"

namespace {

// The error messages for one kind of list, which let ReadList serve both frames and comments:
// `parse` for text that is no JSON, `array` for JSON that is no array, `too_many` for a record the
// array refuses.
struct ListTexts {
  const char* parse;
  const char* array;
  const char* too_many;
};

constexpr ListTexts kFrameTexts = {
    "A set of frames were received with an incorrect parse structure.",
    "A set of frames were received without an array type.",
    "A set of frames were received with more frames than a list can hold."};
constexpr ListTexts kCommentTexts = {
    "A set of comments were received with an incorrect parse structure.",
    "A set of comments were received without an array type.",
    "A set of comments were received with more comments than a list can hold."};

// Reads a list answer into a new array of records with the given loop id,
// then replaces the caller's array with it; nothing changes on a failure.
template <typename Item, typename Array, typename Reader>
void ReadList(const std::string& text,
              DWORD loop_id,
              const ListTexts& texts,
              Reader read,
              Array& target) {
  JsonPtr value;
  if (!ParseJsonText(text, &value)) RaiseJsonError(texts.parse);
  if (!json_object_is_type(value.get(), json_type_array)) RaiseJsonError(texts.array);
  Array list;
  const size_t count = json_object_array_length(value.get());
  for (size_t i = 0; i < count; ++i) {
    auto item = std::make_unique<Item>();
    read(json_object_array_get_idx(value.get(), i), *item);
    // Set after the reader has run, so the loop id the caller asked for stands, whatever the
    // reader stored.
    item->SetLoopId(loop_id);
    // The unique_ptr owns the record until Add has accepted it. If the reader throws or Add
    // returns a negative value, the record is freed here; after a successful Add, release leaves
    // it to the list. Without the release, the list would hold a pointer to a freed record.
    if (list.Add(item.get()) < 0) RaiseJsonError(texts.too_many);
    item.release();
  }
  // Reached only once every element has been read: if the last of 50 fails, the caller still has
  // the old records. An answer of [] leaves the array empty.
  target.RemoveAll();
  target.CopyFrom(list);
}

}  // namespace

void CSessionAgent::CreateLoop(CLoopItem& loop) {
  // The same record is source and target, so its body is built before the answer is read over the
  // values just sent.
  const std::string body = WriteLoopBody(loop);
  const std::string answer = post_json_resource(
      Service(), client_path(Policy().GetClientId()) + "/loops/incoming", Policy(), body);
  ReadLoopText(answer, loop);
}

// The loop's id goes into both path and body, so it must already be the service's. An id of 0 is
// not stopped here: the request would go to /loops/0/info under the client, with no id in its
// body.
void CSessionAgent::UpdateLoopInfo(const CLoopItem& loop) {
  put_json_resource(Service(), loop_path(Policy().GetClientId(), loop.GetLoopId()) + "/info",
                    Policy(), WriteLoopBody(loop));
}

void CSessionAgent::GetLoopInfo(DWORD loop_id, CLoopItem& loop) {
  const std::string answer =
      get_json_resource(Service(), loop_path(Policy().GetClientId(), loop_id) + "/info", Policy());
  // The answer is read into a separate record, so a failed read never reaches the Reset below.
  // That record starts with the id of the caller's loop, not with the requested loop_id, and it is
  // set before the read so that an id stored by the reader would win.
  CLoopItem fresh;
  fresh.SetLoopId(loop.GetLoopId());
  ReadLoopText(answer, fresh);
  loop.Reset();
  loop.CopyFrom(fresh);
}

void CSessionAgent::RemoveLoop(DWORD loop_id) {
  delete_resource(Service(), loop_path(Policy().GetClientId(), loop_id), Policy());
}

void CSessionAgent::GetFrames(DWORD loop_id, CFrameArray& frames) {
  const std::string answer = get_json_resource(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/frames", Policy());
  ReadList<CFrameItem>(answer, loop_id, kFrameTexts, ReadFrameObject, frames);
}

void CSessionAgent::CreateFrame(CFrameItem& frame, const void* jpeg, DWORD length) {
  // The frame must already hold the service's loop id, which forms the path below. The image is
  // copied into the upload, so the whole request is in memory before it is sent.
  const CFrameUploadBody upload = BuildFrameUpload(WriteFrameBody(frame), jpeg, length);
  // The length is passed on as a 32-bit DWORD, and an image near that limit can exceed it once the
  // JSON and the part headers are added. The check comes before the cast, which would turn
  // 4294967296 bytes into 0, and before anything is sent.
  if (upload.body.size() > UINT32_MAX) RaiseJsonError("A request body is too large to be sent.");
  const std::string answer = post_resource(
      Service(), loop_path(Policy().GetClientId(), frame.GetLoopId()) + "/frames/incoming",
      Policy(), upload.content_type, upload.body.data(), static_cast<DWORD>(upload.body.size()));
  ReadFrameText(answer, frame);
}

// WriteFrameBody leaves nothing out, so pass a complete record: an empty caption is sent as an
// empty text, not skipped as unchanged.
void CSessionAgent::UpdateFrame(const CFrameItem& frame) {
  put_json_resource(Service(),
                    frame_path(Policy().GetClientId(), frame.GetLoopId(), frame.GetFrameId()),
                    Policy(), WriteFrameBody(frame));
}

void CSessionAgent::RemoveFrame(DWORD loop_id, DWORD frame_id) {
  delete_resource(Service(), frame_path(Policy().GetClientId(), loop_id, frame_id), Policy());
}

// The bytes are handed on as given, without the JSON part and boundary that CreateFrame wraps
// around an image.
void CSessionAgent::PutFrameImage(DWORD loop_id, DWORD frame_id, const void* bytes, DWORD length) {
  put_image_resource(Service(), frame_path(Policy().GetClientId(), loop_id, frame_id) + "/image",
                     Policy(), bytes, length);
}

void CSessionAgent::PutThumbnailImage(DWORD loop_id,
                                      DWORD frame_id,
                                      const void* bytes,
                                      DWORD length) {
  put_image_resource(Service(), frame_path(Policy().GetClientId(), loop_id, frame_id) + "/thumb",
                     Policy(), bytes, length);
}

void CSessionAgent::GetFrameImage(DWORD loop_id,
                                  DWORD frame_id,
                                  std::vector<BYTE>& image,
                                  std::string* content_type,
                                  DWORD* view_count) {
  // The request fills locals, and the caller's variables are set only after it has returned, so an
  // exception from it leaves all three as they were. A null pointer is passed on for a value the
  // caller did not ask for.
  std::string type;
  DWORD views = 0;
  std::vector<BYTE> bytes = get_binary_resource(
      Service(), frame_path(Policy().GetClientId(), loop_id, frame_id) + "/image", Policy(),
      content_type ? &type : nullptr, view_count ? &views : nullptr);
  image.swap(bytes);
  if (content_type) *content_type = type;
  if (view_count) *view_count = views;
}

void CSessionAgent::GetThumbnailImage(DWORD loop_id, DWORD frame_id, std::vector<BYTE>& image) {
  std::vector<BYTE> bytes = get_binary_resource(
      Service(), frame_path(Policy().GetClientId(), loop_id, frame_id) + "/thumb", Policy(),
      nullptr, nullptr);
  image.swap(bytes);
}

DWORD CSessionAgent::IncrementViewCount(DWORD loop_id, DWORD frame_id) {
  // A HEAD request on the path GetFrameImage reads, so the answer carries no image bytes. The
  // count starts at 0, which is returned if the request does not set it.
  DWORD views = 0;
  head_resource(Service(), frame_path(Policy().GetClientId(), loop_id, frame_id) + "/image",
                Policy(), &views);
  return views;
}

void CSessionAgent::GetComments(DWORD loop_id, CCommentItemArray& comments) {
  const std::string answer = get_json_resource(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/comments", Policy());
  ReadList<CCommentItem>(answer, loop_id, kCommentTexts, ReadCommentObject, comments);
}

void CSessionAgent::CreateComment(CCommentItem& comment) {
  // The loop id travels only in the path and the frame id only in the body, where WriteCommentBody
  // leaves out a 0. The answer is then read into the same comment.
  const std::string answer = post_json_resource(
      Service(), loop_path(Policy().GetClientId(), comment.GetLoopId()) + "/comments/incoming",
      Policy(), WriteCommentBody(comment));
  ReadCommentText(answer, comment);
}

void CSessionAgent::RemoveComment(DWORD loop_id, DWORD comment_id) {
  delete_resource(Service(), comment_path(Policy().GetClientId(), loop_id, comment_id), Policy());
}

void CSessionAgent::RemoveSubscriber(DWORD loop_id, DWORD member_id) {
  delete_resource(Service(), subscriber_path(Policy().GetClientId(), loop_id, member_id), Policy());
}

DWORD CSessionAgent::GetSubscriberCount(DWORD loop_id) {
  return get_subscribers_count(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/subscribers", Policy());
}

// The path names only the client and the ticket goes in the body, because the caller learns which
// loop was joined from the answer alone.
std::string CSessionAgent::SubscribeLoop(const std::string& ticket, int* status) {
  return post_subscription(Service(),
                           client_path(Policy().GetClientId()) + "/subscriptions/incoming",
                           Policy(), WriteTicketBody(ticket), status);
}

// Deletes an entry under the client itself, whereas RemoveSubscriber deletes a member under a
// loop. For client 7, loop 12 and member 3 the paths are /clients/7/subscriptions/12 here and
// /clients/7/loops/12/subscribers/3 there.
void CSessionAgent::RemoveLoopSubscription(DWORD loop_id) {
  delete_resource(Service(), subscription_path(Policy().GetClientId(), loop_id), Policy());
}

std::string CSessionAgent::GetLoopTicket(DWORD loop_id) {
  return ReadTicket(get_json_resource(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/ticket", Policy()));
}

// Differs from GetLoopTicket only in the last path segment; both answers go through ReadTicket, so
// a change to that reader affects both.
std::string CSessionAgent::GetOwnershipTicket(DWORD loop_id) {
  return ReadTicket(get_json_resource(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/ownership-ticket", Policy()));
}

void CSessionAgent::GetWebLink(DWORD loop_id, std::string& body, std::string* link) {
  // The header text is requested even when the caller passes no `link`, and is then dropped. Both
  // results are swapped in after the request, so an exception from it changes neither.
  std::string header;
  std::string answer = get_json_resource_link(
      Service(), loop_path(Policy().GetClientId(), loop_id) + "/weblink", Policy(), &header);
  body.swap(answer);
  if (link) link->swap(header);
}

void CSessionAgent::SetUserProfile(const CUserProfile& profile) {
  put_json_resource(Service(), client_path(Policy().GetClientId()) + "/profile", Policy(),
                    WriteProfileBody(profile));
}

// The report is sent even when nothing in it is set; its body is then {}.
void CSessionAgent::ReportAbuse(DWORD loop_id, DWORD frame_id, const CAbuseReport& report) {
  post_resource_no_reply(Service(),
                         frame_path(Policy().GetClientId(), loop_id, frame_id) + "/abuse", Policy(),
                         WriteAbuseBody(report));
}

// The text of the answer is dropped, so a caller learns of a failure only through an exception. An
// invitation without recipients is still sent, with "to" as [].
void CSessionAgent::SendInvitation(DWORD loop_id, const CInvitation& invitation) {
  post_json_resource(Service(), loop_path(Policy().GetClientId(), loop_id) + "/invitations",
                     Policy(), WriteInvitationBody(invitation));
}
