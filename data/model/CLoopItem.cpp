/*
 * Holds the data of one loop together with a cache of its frames, which the loop owns and finds by
 * local id. The plain fields are reset, copied, compared and archived by hand-kept lists, much as
 * in CFrameItem. The cache stands apart from them: CopyFrom, and with it Clone and the copy
 * constructor, leaves it out, while assignment duplicates it and Reset empties it. Frames go in
 * through AddCachedFrame, which takes ownership, and come out either as borrowed pointers or as
 * copies.
 */
#include "data/model/CLoopItem.h"

#include <algorithm>

#include "data/model/ArchiveFields.h"

// Goes through CopyFrom, so the new loop starts without the cached frames of other.
CLoopItem::CLoopItem(const CLoopItem& other) : CDataItem() {
  CopyFrom(other);
}

CLoopItem& CLoopItem::operator=(const CLoopItem& other) {
  if (this == &other) return *this;
  // The copies are made before any member changes, so a failed allocation here leaves this loop as
  // it was. Each one is built as a plain CFrameItem, whatever class the cached frame has.
  std::map<DWORD, std::unique_ptr<CFrameItem>> frames;
  for (const auto& [id, frame] : other.frames_) {
    frames.emplace(id, std::make_unique<CFrameItem>(*frame));
  }
  CopyBaseFrom(other);
  CopyLoopFields(other);
  frames_cached_ = other.frames_cached_;
  frames_ = std::move(frames);
  return *this;
}

CLoopItem::~CLoopItem() = default;

CDataObject* CLoopItem::CreateInstance() const {
  return new CLoopItem();
}

// max_frames_ and next_frame_id_ return to their named defaults rather than to 0. Clearing the map
// deletes the frames, so pointers got from FindCachedFrame are dead afterwards.
void CLoopItem::Reset() {
  ResetBase();
  local_id_ = 0;
  loop_id_ = 0;
  owner_name_.Empty();
  caption_.Empty();
  description_.Empty();
  keywords_.Empty();
  public_ = false;
  collaborative_ = false;
  shareable_ = false;
  commentable_ = false;
  type_.Empty();
  max_frames_ = kDefaultMaxFrames;
  creation_date_ = 0;
  modified_date_ = 0;
  loop_type_ = kOwnLoop;
  now_playing_ = false;
  user_category_.Empty();
  next_frame_id_ = kDefaultNextFrameID;
  tatooable_ = false;
  frames_cached_ = 0;
  frames_.clear();
}

void CLoopItem::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  if (const auto* loop = dynamic_cast<const CLoopItem*>(&other)) CopyLoopFields(*loop);
}

// Leaves out frames_ and frames_cached_, which operator= handles itself; after CopyFrom the target
// still has its own cache.
void CLoopItem::CopyLoopFields(const CLoopItem& o) {
  local_id_ = o.local_id_;
  loop_id_ = o.loop_id_;
  owner_name_ = o.owner_name_;
  caption_ = o.caption_;
  description_ = o.description_;
  keywords_ = o.keywords_;
  public_ = o.public_;
  collaborative_ = o.collaborative_;
  shareable_ = o.shareable_;
  commentable_ = o.commentable_;
  type_ = o.type_;
  max_frames_ = o.max_frames_;
  creation_date_ = o.creation_date_;
  modified_date_ = o.modified_date_;
  loop_type_ = o.loop_type_;
  now_playing_ = o.now_playing_;
  user_category_ = o.user_category_;
  next_frame_id_ = o.next_frame_id_;
  tatooable_ = o.tatooable_;
}

// Compares the same 17 fields that are archived. next_frame_id_, tatooable_ and the cached frames
// are copied or kept elsewhere but make no difference here.
bool CLoopItem::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CLoopItem*>(&other);
  return o && local_id_ == o->local_id_ && loop_id_ == o->loop_id_ &&
         owner_name_ == o->owner_name_ && caption_ == o->caption_ &&
         description_ == o->description_ && keywords_ == o->keywords_ && public_ == o->public_ &&
         collaborative_ == o->collaborative_ && shareable_ == o->shareable_ &&
         commentable_ == o->commentable_ && type_ == o->type_ && max_frames_ == o->max_frames_ &&
         creation_date_ == o->creation_date_ && modified_date_ == o->modified_date_ &&
         loop_type_ == o->loop_type_ && now_playing_ == o->now_playing_ &&
         user_category_ == o->user_category_;
}

// Must equal the number of writes that WriteFields adds after the base fields.
int CLoopItem::GetFieldCount() const {
  return CDataItem::GetFieldCount() + 17;
}

void CLoopItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteUI4(array, index, local_id_);
  archive::WriteUI4(array, index, loop_id_);
  archive::WriteText(array, index, owner_name_);
  archive::WriteText(array, index, caption_);
  archive::WriteText(array, index, description_);
  archive::WriteText(array, index, keywords_);
  archive::WriteBool(array, index, public_);
  archive::WriteBool(array, index, collaborative_);
  archive::WriteBool(array, index, shareable_);
  archive::WriteBool(array, index, commentable_);
  archive::WriteText(array, index, type_);
  archive::WriteI4(array, index, max_frames_);
  archive::WriteI4(array, index, creation_date_);
  archive::WriteI4(array, index, modified_date_);
  archive::WriteI2(array, index, loop_type_);
  archive::WriteBool(array, index, now_playing_);
  archive::WriteText(array, index, user_category_);
}

// Reads in the exact order of WriteFields. next_frame_id_, tatooable_ and the cache are not in the
// archive and keep the values they had.
void CLoopItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  CDataItem::ReadFields(array, index);
  local_id_ = archive::ReadUI4(array, index);
  loop_id_ = archive::ReadUI4(array, index);
  owner_name_ = archive::ReadText(array, index);
  caption_ = archive::ReadText(array, index);
  description_ = archive::ReadText(array, index);
  keywords_ = archive::ReadText(array, index);
  public_ = archive::ReadBool(array, index);
  collaborative_ = archive::ReadBool(array, index);
  shareable_ = archive::ReadBool(array, index);
  commentable_ = archive::ReadBool(array, index);
  type_ = archive::ReadText(array, index);
  max_frames_ = archive::ReadI4(array, index);
  creation_date_ = archive::ReadI4(array, index);
  modified_date_ = archive::ReadI4(array, index);
  loop_type_ = archive::ReadI2(array, index);
  now_playing_ = archive::ReadBool(array, index);
  user_category_ = archive::ReadText(array, index);
}

void CLoopItem::Print(std::ostream& out) const {
  out << "************* CLoopItem *************\n"
      << "Local ID: " << local_id_ << "\n"
      << "Loop ID:  " << loop_id_ << "\n"
      << "Owner Name: " << owner_name_.str() << "\n"
      << "Caption: " << caption_.str() << "\n"
      << "Description: " << description_.str() << "\n"
      << "Keywords: " << keywords_.str() << "\n"
      << "Public: " << (public_ ? 1 : 0) << "\n"
      << "Collaborative: " << (collaborative_ ? 1 : 0) << "\n"
      << "Shareable: " << (shareable_ ? 1 : 0) << "\n"
      << "Commentable: " << (commentable_ ? 1 : 0) << "\n"
      << "Type: " << type_.str() << "\n"
      << "Max Frames: " << max_frames_ << "\n"
      << "Creation Date: " << creation_date_ << "\n"
      << "Modified Date: " << modified_date_ << "\n"
      << "Loop Type: " << loop_type_ << "\n"
      << "Now Playing: " << (now_playing_ ? 1 : 0) << "\n"
      << "\n";
}

// The loop still owns the frame it answers. The pointer holds until that frame is removed or the
// cache is cleared, reset or assigned over.
CFrameItem* CLoopItem::FindCachedFrame(DWORD local_frame_id) const {
  auto it = frames_.find(local_frame_id);
  return it != frames_.end() ? it->second.get() : nullptr;
}

// The loop owns the frame only when the answer is true; after false it still belongs to the
// caller. A second frame with local id 7 is refused rather than replacing the first, and two
// frames whose id is still 0 clash in the same way.
bool CLoopItem::AddCachedFrame(CFrameItem* frame) {
  if (!frame || frames_.count(frame->GetLocalId()) > 0) return false;
  frames_.emplace(frame->GetLocalId(), std::unique_ptr<CFrameItem>(frame));
  return true;
}

// Copies into the existing object, so pointers to it stay good. The map key stays right because
// the frame was found by the same local id that is copied in. An id that is not cached is ignored.
void CLoopItem::UpdateCachedFrame(const CFrameItem& frame) {
  if (CFrameItem* cached = FindCachedFrame(frame.GetLocalId()); cached && cached != &frame) {
    cached->CopyFrom(frame);
  }
}

void CLoopItem::SetCachedFrameUpdatedDate(DWORD local_frame_id, LONG time) {
  if (CFrameItem* cached = FindCachedFrame(local_frame_id)) cached->SetUpdatedFrameDate(time);
}

// Erasing the entry deletes the frame; an unknown id does nothing.
void CLoopItem::RemoveCachedFrame(DWORD local_frame_id) {
  frames_.erase(local_frame_id);
}

void CLoopItem::ClearCachedFrames() {
  frames_.clear();
}

// Appends copies, so the results outlive the cache. A count of -1 takes every frame, and 0 or
// another negative number takes none.
void CLoopItem::GetCachedFrames(std::vector<CFrameItem>& frames, bool sort, int count) const {
  int taken = 0;
  for (const auto& [id, frame] : frames_) {
    // The limit applies in order of local id, before sorting. With ids 1, 2, 3 at order numbers
    // 30, 10, 20 and a count of 2, the sorted result is 10, 30.
    if (count != -1 && taken >= count) break;
    frames.push_back(*frame);
    ++taken;
  }
  if (sort) {
    // Sorts the whole vector, including frames the caller had in it before. Frames with equal
    // order numbers may end up in either order.
    std::sort(frames.begin(), frames.end(), [](const CFrameItem& a, const CFrameItem& b) {
      return a.GetOrderNum() < b.GetOrderNum();
    });
  }
}
