/*
 * Keeps a counted reference to a notification's JSON and decodes it on demand through the shared
 * readers. Each getter parses into the caller's item, and the readers throw when the data is null
 * or not an object. Nothing is cached, so each call decodes again.
 */
#include "webservice/json/CNotificationItem.h"

#include "data/model/CCommentItem.h"
#include "data/model/CFrameItem.h"
#include "data/model/CLoopItem.h"
#include "data/model/CSubscriber.h"
#include "webservice/ResourcePath.h"
#include "webservice/json/JsonReaders.h"

CNotificationItem::CNotificationItem(int resource_type,
                                     DWORD loop_id,
                                     DWORD item_id,
                                     bool visible,
                                     json_object* data)
    : resource_type_(resource_type),
      loop_id_(loop_id),
      item_id_(item_id),
      visible_(visible),
      data_(data ? json_object_get(data) : nullptr) {}

CNotificationItem::CNotificationItem(const CNotificationItem& other)
    : resource_type_(other.resource_type_),
      loop_id_(other.loop_id_),
      item_id_(other.item_id_),
      visible_(other.visible_),
      data_(other.data_ ? json_object_get(other.data_) : nullptr) {}

CNotificationItem& CNotificationItem::operator=(const CNotificationItem& other) {
  if (this == &other) return *this;
  // The new reference is taken before the old one is dropped. When both items share one value held
  // only by them, its count goes from 2 to 3 and back to 2.
  json_object* data = other.data_ ? json_object_get(other.data_) : nullptr;
  if (data_) json_object_put(data_);
  resource_type_ = other.resource_type_;
  loop_id_ = other.loop_id_;
  item_id_ = other.item_id_;
  visible_ = other.visible_;
  data_ = data;
  return *this;
}

CNotificationItem::~CNotificationItem() {
  if (data_) json_object_put(data_);
}

void CNotificationItem::GetLoop(CLoopItem& loop) const {
  json_object* value = data_;
  // An empty array becomes null here, which ReadLoopObject refuses just like missing data.
  if (value && json_object_is_type(value, json_type_array)) {
    value = json_object_array_length(value) > 0 ? json_object_array_get_idx(value, 0) : nullptr;
  }
  ReadLoopObject(value, loop);
}

void CNotificationItem::GetFrame(CFrameItem& frame) const {
  CFrameItem work;
  // Reading happens in a work copy, so a throw leaves the caller's frame untouched. For an update,
  // a field missing from the data keeps the frame's present value.
  if (resource_type_ == kResourceFramesUpdated) {
    work = frame;
  } else {
    ResetFrameForRead(work);
  }
  ReadFrameObject(data_, work);
  frame.Reset();
  frame.CopyFrom(work);
}

void CNotificationItem::GetComment(CCommentItem& comment) const {
  ReadCommentObject(data_, comment);
}

void CNotificationItem::GetSubscriber(CSubscriber& subscriber) const {
  ReadSubscriberObject(data_, subscriber);
}
