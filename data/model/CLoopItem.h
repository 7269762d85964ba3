#pragma once
// One loop: a row of QV_TAB_LOOP, plus three values outside the table
// (NextFrameID, the tatooable flag, the frames-cached flag) and a cache of
// the loop's frames keyed by their LOCAL_ID, which the loop owns.
//
// Copy construction and CopyFrom leave the cache alone (a copy starts with an
// empty cache); assignment replaces the target's cache with copies of the
// source's frames, so two loops never share a frame. There is no lock: the
// layers that share a cached loop between threads guard it.
#include <map>
#include <memory>
#include <ostream>
#include <vector>

#include "data/model/CDataItem.h"
#include "data/model/CFrameItem.h"

class CLoopItem : public CDataItem {
 public:
  static constexpr DWORD kDefaultNextFrameID = 0x1000000;
  static constexpr LONG kDefaultMaxFrames = 200;
  static constexpr SHORT kOwnLoop = 1;
  static constexpr SHORT kJoinedLoop = 2;

  CLoopItem() = default;
  CLoopItem(const CLoopItem& other);
  CLoopItem& operator=(const CLoopItem& other);
  ~CLoopItem() override;

  CDataObject* CreateInstance() const override;
  // Also empties the frame cache.
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  // The seventeen table fields only.
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  void Print(std::ostream& out) const;

  // The cached frame, or null.
  CFrameItem* FindCachedFrame(DWORD local_frame_id) const;
  // The cache takes frame and owns it when no frame of its LOCAL_ID is
  // cached (answers true); otherwise nothing changes and frame stays the
  // caller's (answers false).
  bool AddCachedFrame(CFrameItem* frame);
  // CopyFrom of frame into the cached frame of its LOCAL_ID, if any.
  void UpdateCachedFrame(const CFrameItem& frame);
  void SetCachedFrameUpdatedDate(DWORD local_frame_id, LONG time);
  void RemoveCachedFrame(DWORD local_frame_id);
  // Leaves the frames-cached flag alone.
  void ClearCachedFrames();
  // Appends copies of up to count cached frames (-1: all) in LOCAL_ID order;
  // with sort, then orders the whole list by ORDER_NUM (not stable).
  void GetCachedFrames(std::vector<CFrameItem>& frames, bool sort, int count) const;
  size_t GetCachedFrameCount() const { return frames_.size(); }

  LONG GetFramesCached() const { return frames_cached_; }
  void SetFramesCached(LONG cached) { frames_cached_ = cached; }
  DWORD GetNextFrameID() const { return next_frame_id_; }
  void SetNextFrameID(DWORD id) { next_frame_id_ = id; }
  bool IsTatooable() const { return tatooable_; }
  void SetTatooable(bool tatooable) { tatooable_ = tatooable; }

  DWORD GetLocalId() const { return local_id_; }
  void SetLocalId(DWORD id) { local_id_ = id; }
  DWORD GetLoopId() const { return loop_id_; }
  void SetLoopId(DWORD id) { loop_id_ = id; }
  CString GetOwnerName() const { return owner_name_; }
  void SetOwnerName(const CString& name) { owner_name_ = name; }
  CString GetCaption() const { return caption_; }
  void SetCaption(const CString& text) { caption_ = text; }
  CString GetDescription() const { return description_; }
  void SetDescription(const CString& text) { description_ = text; }
  CString GetKeywords() const { return keywords_; }
  void SetKeywords(const CString& text) { keywords_ = text; }
  bool IsPublic() const { return public_; }
  void SetPublic(bool value) { public_ = value; }
  bool IsCollaborative() const { return collaborative_; }
  void SetCollaborative(bool value) { collaborative_ = value; }
  bool IsShareable() const { return shareable_; }
  void SetShareable(bool value) { shareable_ = value; }
  bool IsCommentable() const { return commentable_; }
  void SetCommentable(bool value) { commentable_ = value; }
  CString GetType() const { return type_; }
  void SetType(const CString& type) { type_ = type; }
  LONG GetMaxFrames() const { return max_frames_; }
  void SetMaxFrames(LONG count) { max_frames_ = count; }
  LONG GetCreationDate() const { return creation_date_; }
  void SetCreationDate(LONG time) { creation_date_ = time; }
  LONG GetModifiedDate() const { return modified_date_; }
  void SetModifiedDate(LONG time) { modified_date_ = time; }
  SHORT GetLoopType() const { return loop_type_; }
  void SetLoopType(SHORT type) { loop_type_ = type; }
  bool IsNowPlaying() const { return now_playing_; }
  void SetNowPlaying(bool playing) { now_playing_ = playing; }
  CString GetUserCategory() const { return user_category_; }
  void SetUserCategory(const CString& category) { user_category_ = category; }

 private:
  void CopyLoopFields(const CLoopItem& other);

  DWORD local_id_ = 0;
  DWORD loop_id_ = 0;
  CString owner_name_;
  CString caption_;
  CString description_;
  CString keywords_;
  bool public_ = false;
  bool collaborative_ = false;
  bool shareable_ = false;
  bool commentable_ = false;
  CString type_;
  LONG max_frames_ = kDefaultMaxFrames;
  LONG creation_date_ = 0;
  LONG modified_date_ = 0;
  SHORT loop_type_ = kOwnLoop;
  bool now_playing_ = false;
  CString user_category_;

  std::map<DWORD, std::unique_ptr<CFrameItem>> frames_;
  LONG frames_cached_ = 0;
  DWORD next_frame_id_ = kDefaultNextFrameID;
  bool tatooable_ = false;
};
