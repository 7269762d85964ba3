// The service's JSON answers and notification data: the text parser, the
// ticket and update-type readers, the loop, frame, comment and subscriber
// readers, the accessors of a notification carrying the parsed value, and
// the click-action link of a frame (read from the whole text as well).
#include <json-c/json.h>

#include <cstdint>
#include <string>

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RecordBytes.h"
#include "webservice/SessionExceptions.h"
#include "webservice/json/CNotificationItem.h"
#include "webservice/json/JsonReaders.h"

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
  fuzz::Check(raised == !object, "the subscriber reader refuses exactly what is no object");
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
  fuzz::Check(RaisesParseError([&] { ReadLoopText(text, loop); }) == !object,
              "the loop reader refuses exactly what is no object");
  if (!parsed) fuzz::Check(fuzz::RecordBytes(loop) == before, "an unreadable loop text is kept");

  CFrameItem frame = SampleFrame();
  before = fuzz::RecordBytes(frame);
  fuzz::Check(RaisesParseError([&] { ReadFrameText(text, frame); }) == !object,
              "the frame reader refuses exactly what is no object");
  if (!parsed) fuzz::Check(fuzz::RecordBytes(frame) == before, "an unreadable frame text is kept");
  ParseClickAction(frame.GetUrl());
  ParseClickAction(CString(text));

  CCommentItem comment = SampleComment();
  before = fuzz::RecordBytes(comment);
  fuzz::Check(RaisesParseError([&] { ReadCommentText(text, comment); }) == !object,
              "the comment reader refuses exactly what is no object");
  if (!object) fuzz::Check(fuzz::RecordBytes(comment) == before, "a refused comment is kept");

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
