// The service's JSON answers and notification data: the text parser, the
// ticket and update-type readers, the loop, frame, comment and subscriber
// readers, the accessors of a notification carrying the parsed value, and
// the click-action link of a frame (read from the whole text as well), and
// the whole-answer readers of the notification list, the server list and
// the service's error object.
#include <json-c/json.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RecordBytes.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/json/JsonReaders.h"
#include "webservice/rest/CSessionAgent.h"

namespace {

// Whether the call refused its input the way every reader must: a
// CSessionException with status 666 and a message. Anything else thrown
// escapes and is a finding.
template <class F>
bool RaisesParseError(F&& call) {
  try {
    call();
    return false;
  } catch (const CSessionException& e) {
    fuzz::Check(e.GetStatus() == kSessionParseError, "readers fail with status 666");
    fuzz::Check(!e.GetMessage().empty(), "readers fail with a message");
    return true;
  }
}

void ParseClickAction(const CString& link) {
  CString first, second;
  int number = 0;
  const int action = ParseFrameClickAction(link, first, second, &number);
  fuzz::Check(action >= kClickNone && action <= kClickSetScreenSaver && action != 13,
              "a click action is one of the known kinds");
}

bool IsObject(json_object* value) {
  return value && json_object_is_type(value, json_type_object);
}

// Records with a value in every field the readers may keep or reset, so
// that a change shows.
CLoopItem SampleLoop() {
  CLoopItem loop;
  loop.SetLoopId(41);
  loop.SetCaption("caption");
  loop.SetOwnerName("owner");
  loop.SetMaxFrames(7);
  loop.SetFlags(0x21);
  return loop;
}

CFrameItem SampleFrame() {
  CFrameItem frame;
  frame.SetFrameId(42);
  frame.SetCaption("caption");
  frame.SetAuthorName("author");
  frame.SetRotation(90);
  frame.SetFlags(0x21);
  return frame;
}

CCommentItem SampleComment() {
  CCommentItem comment;
  comment.SetCommentId(43);
  comment.SetCommentText("text");
  comment.SetFlags(0x21);
  return comment;
}

CSubscriber SampleSubscriber() {
  CSubscriber subscriber;
  subscriber.SetSubscriberId(44);
  subscriber.SetName("name");
  subscriber.SetFlags(0x21);
  return subscriber;
}

void ReadObject(json_object* value) {
  const bool object = IsObject(value);

  CSubscriber subscriber = SampleSubscriber();
  const auto before = fuzz::RecordBytes(subscriber);
  const bool raised = RaisesParseError([&] { ReadSubscriberObject(value, subscriber); });
  fuzz::Check(raised || object, "the subscriber reader refuses what is no object");
  if (raised) fuzz::Check(fuzz::RecordBytes(subscriber) == before, "a refused subscriber is kept");

  // The notification kinds whose readers differ: loop, frame added, frame
  // updated (which reads over the stored frame), comment, member.
  for (int type : {kResourceLoopInfo, kResourceFramesAdded, kResourceFramesUpdated,
                   kResourceCommentsAdded, kResourceSubscribersAdded}) {
    const CNotificationItem original(type, 1, 2, true, value);
    const CNotificationItem item(original);
    fuzz::Check(item.HasData() == (value != nullptr), "a notification keeps its data");
    CLoopItem loop = SampleLoop();
    RaisesParseError([&] { item.GetLoop(loop); });
    CFrameItem frame = SampleFrame();
    const auto frameBefore = fuzz::RecordBytes(frame);
    if (RaisesParseError([&] { item.GetFrame(frame); }))
      fuzz::Check(fuzz::RecordBytes(frame) == frameBefore, "a refused frame is kept");
    CCommentItem comment = SampleComment();
    RaisesParseError([&] { item.GetComment(comment); });
    CSubscriber member = SampleSubscriber();
    RaisesParseError([&] { item.GetSubscriber(member); });
  }
}

// A notification list either fills the list or refuses the whole text and
// leaves the caller's list alone; every item it makes reads like any other.
void ReadNotifications(const std::string& text, bool parsed) {
  const auto marker = std::make_shared<CNotificationItem>(kResourceLoopInfo, 1, 2, true, nullptr);
  CNotificationList items{marker};
  if (RaisesParseError([&] { ReadNotificationList(text, items); })) {
    fuzz::Check(items.size() == 1 && items[0] == marker, "a refused list keeps the caller's");
    return;
  }
  fuzz::Check(parsed, "only a text that parses gives notifications");
  for (size_t i = 0; i < items.size() && i < 8; ++i) {
    fuzz::Check(items[i] != nullptr, "every notification is an item");
    CLoopItem loop = SampleLoop();
    RaisesParseError([&] { items[i]->GetLoop(loop); });
    CFrameItem frame = SampleFrame();
    RaisesParseError([&] { items[i]->GetFrame(frame); });
    CCommentItem comment = SampleComment();
    RaisesParseError([&] { items[i]->GetComment(comment); });
    CSubscriber member = SampleSubscriber();
    RaisesParseError([&] { items[i]->GetSubscriber(member); });
  }
}

void ReadServers(const std::string& text, json_object* root, bool parsed) {
  std::vector<std::string> servers;
  const bool refused = RaisesParseError([&] { servers = ReadServerList(text); });
  const bool array = parsed && root && json_object_is_type(root, json_type_array);
  if (!array) {
    fuzz::Check(refused, "a server list that is no array is refused");
    return;
  }
  if (!refused) fuzz::Check(servers.size() == json_object_array_length(root), "one name per entry");
}

void ReadError(const std::string& text) {
  int code = 0;
  std::string reason = "kept", detail = "kept";
  if (ReadErrorObject(text, code, reason, detail)) {
    fuzz::Check(code != 0 && !reason.empty(), "an error object has a code and a reason");
  } else {
    fuzz::Check(code == 0 && reason == "kept" && detail == "kept", "no error object, no fields");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  JsonPtr value;
  const bool parsed = ParseJsonText(text, &value);
  fuzz::Check(parsed || !value, "a refused text gives no value");
  const bool object = parsed && IsObject(value.get());

  fuzz::Check(RaisesParseError([&] { (void)ReadTicket(text); }) == !parsed,
              "the ticket reader refuses exactly the texts that do not parse");

  CLoopItem loop = SampleLoop();
  auto before = fuzz::RecordBytes(loop);
  fuzz::Check(RaisesParseError([&] { ReadLoopText(text, loop); }) || object,
              "the loop reader refuses what is no object");
  if (!parsed) fuzz::Check(fuzz::RecordBytes(loop) == before, "an unreadable loop text is kept");

  CFrameItem frame = SampleFrame();
  before = fuzz::RecordBytes(frame);
  fuzz::Check(RaisesParseError([&] { ReadFrameText(text, frame); }) || object,
              "the frame reader refuses what is no object");
  if (!parsed) fuzz::Check(fuzz::RecordBytes(frame) == before, "an unreadable frame text is kept");
  ParseClickAction(frame.GetUrl());
  ParseClickAction(CString(text));

  CCommentItem comment = SampleComment();
  before = fuzz::RecordBytes(comment);
  const bool comment_raised = RaisesParseError([&] { ReadCommentText(text, comment); });
  fuzz::Check(comment_raised || object, "the comment reader refuses what is no object");
  if (comment_raised)
    fuzz::Check(fuzz::RecordBytes(comment) == before, "a refused comment is kept");

  ReadNotifications(text, parsed);
  ReadServers(text, value.get(), parsed);
  ReadError(text);

  if (!parsed) return 0;
  json_object* root = value.get();
  if (root && json_object_is_type(root, json_type_string))
    RaisesParseError([&] { (void)ParseUpdateType(json_object_get_string(root)); });
  ReadObject(root);
  // Notification lists carry one item per array element.
  if (root && json_object_is_type(root, json_type_array)) {
    const size_t count = json_object_array_length(root);
    for (size_t i = 0; i < count && i < 8; ++i)
      ReadObject(json_object_array_get_idx(root, i));
  }
  return 0;
}
