#pragma once
// One notification of the service: its resource type code, the loop it
// concerns, the id of the frame, comment or loop it names, whether it is
// visible, and its JSON data. The item holds its own reference to the data
// and releases it when destroyed; copies share the data. Read by one thread
// at a time.
#include <json-c/json.h>

#include "platform/types.h"

class CLoopItem;
class CFrameItem;
class CCommentItem;
class CSubscriber;

class CNotificationItem {
 public:
  // `data` may be null; the item takes a reference of its own.
  CNotificationItem(int resource_type,
                    DWORD loop_id,
                    DWORD item_id,
                    bool visible,
                    json_object* data);
  CNotificationItem(const CNotificationItem& other);
  CNotificationItem& operator=(const CNotificationItem& other);
  ~CNotificationItem();

  bool HasData() const { return data_ != nullptr; }
  json_object* GetData() const { return data_; }
  int GetResourceType() const { return resource_type_; }
  DWORD GetLoopId() const { return loop_id_; }
  bool IsVisible() const { return visible_; }
  // The item id, under the name of what it is for each kind.
  DWORD GetFrameId() const { return item_id_; }
  DWORD GetCommentId() const { return item_id_; }
  DWORD GetSubscribedLoopId() const { return item_id_; }

  // The data (its first element when it is an array) over the loop's
  // current values.
  void GetLoop(CLoopItem& loop) const;
  // A frame-update notification reads over the frame's current values;
  // every other kind reads over a new frame.
  void GetFrame(CFrameItem& frame) const;
  void GetComment(CCommentItem& comment) const;
  void GetSubscriber(CSubscriber& subscriber) const;

 private:
  int resource_type_;
  DWORD loop_id_;
  DWORD item_id_;
  bool visible_;
  json_object* data_;
};
