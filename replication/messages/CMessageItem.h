#pragma once
// One user message of the message list: what changed (new or changed photos,
// comments, members of a loop, a deleted loop), in which loop, by whom and
// when. A plain value: copies are independent and carry every field.
#include <cstdint>

#include "platform/CString.h"
#include "platform/types.h"

class CMessageItem {
 public:
  // The kinds of message; the values are stored in msg.dat.
  enum EMessageType : int {
    kNewPhotos = 1,
    kNewComments = 2,
    kNewMembers = 3,
    kLoopDeleted = 4,
    kChangedPhotos = 6,
  };

  // Stamped with the current time; count 1, loop type 2 (a joined loop).
  CMessageItem();

  CString GetMessage() const { return message_; }
  void SetMessage(const CString& text) { message_ = text; }
  CString GetAuthor() const { return author_; }
  void SetAuthor(const CString& author) { author_ = author; }
  CString GetLoopTitle() const { return loop_title_; }
  void SetLoopTitle(const CString& title) { loop_title_ = title; }
  // Seconds since 1970.
  int32_t GetTimeStamp() const { return time_stamp_; }
  void SetTimeStamp(int32_t seconds) { time_stamp_ = seconds; }
  int GetLoopId() const { return loop_id_; }
  void SetLoopId(int id) { loop_id_ = id; }
  // 0 for a message about a whole loop.
  int GetFrameId() const { return frame_id_; }
  void SetFrameId(int id) { frame_id_ = id; }
  int GetMessageType() const { return message_type_; }
  void SetMessageType(int type) { message_type_ = type; }
  int GetCount() const { return count_; }
  void SetCount(int count) { count_ = count; }
  // 1 own loop, 2 joined loop.
  int GetLoopType() const { return loop_type_; }
  void SetLoopType(int type) { loop_type_ = type; }

 private:
  CString message_;
  CString author_;
  CString loop_title_;
  int32_t time_stamp_ = 0;
  int loop_id_ = 0;
  int frame_id_ = 0;
  int message_type_ = 0;
  int count_ = 1;
  int loop_type_ = 2;
};
