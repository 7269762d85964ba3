#pragma once
// The report list of the messages dialog: one row per user message with a
// small picture of the photo or loop concerned, an icon of the message's
// kind, the text and how long ago it happened. It subclasses a list view of
// the dialog and draws its rows through reflected custom draw, so the
// dialog must reflect notifications.
//
// The list reads frames and removes messages through IActivitySource, which
// the application fills from its data service and message list (the list
// lives below them). A message whose loop or photo is gone locally is set
// aside and removed from the message list by DiscardFailedMessages.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/winlib/WindowImpl.h"
#include "ui/skin/SkinImageSet.h"
#include "ui/skin/SkinPicture.h"

namespace ui {

// One message of the message list, as the list reads it.
struct ActivityMessage {
  std::string text;
  int kind = 0;  // 1 new photos, 2 comments, 3 members, 4 loop deleted, 6 changed photos
  int loopId = 0;
  int frameId = 0;  // 0 for a message about a whole loop
  int32_t time = 0;  // seconds since 1970
  int count = 1;
  int loopType = 2;  // 1 own loop, 2 joined loop
};

// What the list needs from the data service and the message list.
class IActivitySource {
 public:
  virtual ~IActivitySource() = default;
  // The frame's local thumbnail path (may be empty); false when the frame
  // is not found.
  virtual bool GetFrameThumbnailPath(int loopId, int frameId, std::string& path) = 0;
  // The first frame of the loop, at most one asked for: its local id and
  // thumbnail path. False when the call fails; true with `found` false for
  // a loop without frames.
  virtual bool GetFirstFrame(int loopId, bool& found, int& frameId, std::string& path) = 0;
  // The frame's thumbnail image file, fetched when missing and online.
  virtual bool GetThumbnailImage(int loopId, int frameId, std::string& path) = 0;
  // Removes the message of this loop and kind from the message list.
  virtual void RemoveMessage(int loopId, int kind) = 0;
};

// The "when" column's text for a message stamped `timeStamp` seen at `now`.
std::string RelativeTimeText(int64_t now, int32_t timeStamp);
bool PassesKindFilter(const ActivityMessage& message, int kindFilter);
bool PassesAgeFilter(int64_t now, int32_t timeStamp, int ageFilter);

class CActivityList : public platform::WindowImpl<CActivityList> {
 public:
  MSG_MAP_BEGIN(CActivityList)
  ON_MESSAGE(OCM__BASE + WM_NOTIFY, OnReflectedNotify)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_SETCURSOR, OnSetCursor)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  // One row's record, the row's item data.
  struct Row {
    std::string text;
    int kind = 0;
    std::string picturePath;
    int loopId = 0;
    int frameId = 0;
    int32_t time = 0;
    int count = 0;
    SkinPicture picture;
    bool pictureLoaded = false;
  };

  explicit CActivityList(IActivitySource* source);
  ~CActivityList() override;

  // Where the age of messages is measured from; tests fix it.
  using Clock = int64_t (*)();
  void SetClock(Clock clock) { clock_ = clock; }

  void Setup();
  // Adds a row at `row` (and moves it on) when the message passes both
  // filters and its picture is found; sets it aside when its loop or photo
  // is missing.
  void AddMessage(int& row, const ActivityMessage& message, int kindFilter, int ageFilter);
  void DiscardFailedMessages();
  void DeleteAllItems();
  void RefreshTimes();

  const std::vector<ActivityMessage>& SetAside() const { return set_aside_; }
  int RowCount() const;
  const Row* RowAt(int index) const;
  std::string TimeText(int index) const;

 private:
  LRESULT OnReflectedNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);

  void DrawNameCell(HDC dc, Row& row, const RECT& cell, bool selected);
  void DrawTimeCell(HDC dc, Row& row, const RECT& cell, int item);
  bool OverLabel(POINT client) const;

  IActivitySource* source_;
  Clock clock_ = nullptr;
  HFONT font_ = nullptr;
  HFONT underlined_font_ = nullptr;
  COLORREF text_color_ = 0;
  COLORREF dimmed_color_ = 0x797979;
  void* row_images_ = nullptr;  // HIMAGELIST
  CSkinImageSet kind_icons_;
  std::vector<ActivityMessage> set_aside_;
  HCURSOR hand_ = nullptr;
};

}  // namespace ui
