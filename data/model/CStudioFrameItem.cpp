/*
 * Copies the draft's paths and change values along with the frame fields, keeps the local id and
 * its flag in step, and reaches plug-in data by name or position.
 */
#include "data/model/CStudioFrameItem.h"

#include <iterator>

CStudioFrameItem::CStudioFrameItem(const CStudioFrameItem& other) : CFrameItem() {
  CopyFrom(other);
}

CStudioFrameItem& CStudioFrameItem::operator=(const CStudioFrameItem& other) {
  CopyFrom(other);
  return *this;
}

CStudioFrameItem::~CStudioFrameItem() = default;

void CStudioFrameItem::CopyFrom(const CDataObject& other) {
  CFrameItem::CopyFrom(other);
  const auto* o = dynamic_cast<const CStudioFrameItem*>(&other);
  if (!o) return;
  thumbnail_path_ = o->thumbnail_path_;
  zoom_image_path_ = o->zoom_image_path_;
  local_modify_ = o->local_modify_;
  zoom_modify_ = o->zoom_modify_;
  thumb_modify_ = o->thumb_modify_;
}

void CStudioFrameItem::SetLocalId(DWORD local_id, bool not_on_service) {
  CFrameItem::SetLocalId(local_id, not_on_service);
  // IsStored reads this member, so it is set on each call; a call without the second argument
  // clears it.
  not_on_service_ = not_on_service;
}

bool CStudioFrameItem::GetPluginDataAt(int position, CString& name, CString& data) const {
  if (position < 0 || position >= GetPluginDataCount()) return false;
  // The map is walked entry by entry, so the cost grows with position. With two entries, position
  // 1 gives the later name and position 2 is refused above.
  auto it = std::next(plugin_data_.begin(), position);
  name = it->first;
  data = it->second;
  return true;
}

void CStudioFrameItem::SetPluginData(const CString& name, const CString& data) {
  plugin_data_[name] = data;
}
