#pragma once
// One photo of a loop: a row of QV_TAB_FRAME (without its view count) plus
// the path of its thumbnail in the local cache. UPDATED_FRAME_DATE is held
// but not archived: a frame read from an archive has it at 0.
//
// The click action lives in the URL field: a web address, optionally
// followed by "#" and a text to display, or a command link "qv://<name>..."
// that ParseFrameClickAction classifies.
#include <ostream>

#include "data/model/CDataItem.h"

class CFrameItem : public CDataItem {
 public:
  CFrameItem() = default;
  CFrameItem(const CFrameItem& other);
  CFrameItem& operator=(const CFrameItem& other);
  ~CFrameItem() override;

  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  // Same LOCAL_ID, FRAME_ID, LOOP_ID, CAPTION, ORDER_NUM, ROTATION, URL and
  // SAVEABLE.
  virtual bool IsSameContent(const CFrameItem& other) const;
  // The flag means something only to derived records.
  virtual void SetLocalId(DWORD local_id, bool not_on_service = false);

  // UPDATED_FRAME_DATE when set, else CREATION_DATE.
  LONG GetLastUpdateDate() const;
  // Whether the photo is marked as new at now (seconds since 1970 UTC): not
  // the user's own, not a "NoClick" photo, and changed less than the
  // new-photo interval ago.
  bool IsNew(long long now) const;
  bool IsNew() const;

  // The process-wide new-photo interval in seconds (default 172800).
  static DWORD GetNewTimeInterval();
  static void SetNewTimeInterval(DWORD seconds);

  void Print(std::ostream& out) const;

  DWORD GetLocalId() const { return local_id_; }
  DWORD GetFrameId() const { return frame_id_; }
  void SetFrameId(DWORD id) { frame_id_ = id; }
  DWORD GetLoopId() const { return loop_id_; }
  void SetLoopId(DWORD id) { loop_id_ = id; }
  CString GetCaption() const { return caption_; }
  void SetCaption(const CString& text) { caption_ = text; }
  DWORD GetOrderNum() const { return order_num_; }
  void SetOrderNum(DWORD order) { order_num_ = order; }
  SHORT GetRotation() const { return rotation_; }
  void SetRotation(SHORT rotation) { rotation_ = rotation; }
  CString GetUrl() const { return url_; }
  void SetUrl(const CString& url) { url_ = url; }
  LONG GetCreationDate() const { return creation_date_; }
  void SetCreationDate(LONG time) { creation_date_ = time; }
  LONG GetExpirationDate() const { return expiration_date_; }
  void SetExpirationDate(LONG time) { expiration_date_ = time; }
  LONG GetUpdatedFrameDate() const { return updated_frame_date_; }
  void SetUpdatedFrameDate(LONG time) { updated_frame_date_ = time; }
  bool IsSaveable() const { return saveable_; }
  void SetSaveable(bool saveable) { saveable_ = saveable; }
  bool IsMyFrame() const { return my_frame_; }
  void SetMyFrame(bool mine) { my_frame_ = mine; }
  CString GetAuthorName() const { return author_name_; }
  void SetAuthorName(const CString& name) { author_name_ = name; }
  CString GetThumbImageUrl() const { return thumb_image_url_; }
  void SetThumbImageUrl(const CString& url) { thumb_image_url_ = url; }
  CString GetZoomImageUrl() const { return zoom_image_url_; }
  void SetZoomImageUrl(const CString& url) { zoom_image_url_ = url; }
  CString GetZoomAdUrl() const { return zoom_ad_url_; }
  void SetZoomAdUrl(const CString& url) { zoom_ad_url_ = url; }
  DWORD GetThumbImageWidth() const { return thumb_image_width_; }
  void SetThumbImageWidth(DWORD width) { thumb_image_width_ = width; }
  CString GetThumbImagePath() const { return thumb_image_path_; }
  void SetThumbImagePath(const CString& path) { thumb_image_path_ = path; }

 private:
  void CopyFrameFields(const CFrameItem& other);

  DWORD local_id_ = 0;
  DWORD frame_id_ = 0;
  DWORD loop_id_ = 0;
  CString caption_;
  DWORD order_num_ = 0;
  SHORT rotation_ = 0;
  CString url_;
  LONG creation_date_ = 0;
  LONG expiration_date_ = 0;
  LONG updated_frame_date_ = 0;
  bool saveable_ = true;
  bool my_frame_ = false;
  CString author_name_;
  CString thumb_image_url_;
  CString zoom_image_url_;
  CString zoom_ad_url_;
  DWORD thumb_image_width_ = 0;
  CString thumb_image_path_;
};

// Kinds of click action that ParseFrameClickAction answers.
enum EFrameClickAction {
  kClickNone = 0,
  kClickWebLink = 1,
  kClickOpenZoomView = 2,
  kClickJoinLoop = 3,
  kClickAddPhotos = 4,
  kClickCreateLoop = 5,
  kClickAddComment = 6,
  kClickShareLoop = 7,
  kClickGetMoreLoops = 8,
  kClickLoopsOptionsAndMembers = 9,
  kClickDeleteLoop = 10,
  kClickHideLoop = 11,
  kClickNoClick = 12,
  kClickSetScreenSaver = 14,
};

// Classifies a click-action link and fills the outputs its kind uses:
// - web link: first = the address (the part before the last "#" when there
//   is one), second = the text after that "#";
// - "OpenZoomView?param": first = param, or the part before its last "#"
//   with second the part after it;
// - "JoinLoop?<id>/<ticket>" (name in any case): *number = id (as atoi
//   reads it; number may be null), first = ticket.
// Outputs a case does not mention keep what the caller passed. A command
// link whose name is unknown, and the empty link, give kClickNone.
int ParseFrameClickAction(const CString& link,
                          CString& first,
                          CString& second,
                          int* number = nullptr);
