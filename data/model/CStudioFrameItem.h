#pragma once
// The loop studio's draft frame record: a frame plus the local image files
// of a frame that is not (yet) on the service, three change values, a
// not-on-service flag and plug-in data (texts by plug-in name, kept in
// ascending name order).
//
// CopyFrom takes the frame fields, both paths and the change values of
// another studio record (only the frame fields of a plain frame); the flag
// and the plug-in data stay as they are.
#include <map>

#include "data/model/CFrameItem.h"

class CStudioFrameItem : public CFrameItem {
 public:
  CStudioFrameItem() = default;
  CStudioFrameItem(const CStudioFrameItem& other);
  CStudioFrameItem& operator=(const CStudioFrameItem& other);
  ~CStudioFrameItem() override;

  void CopyFrom(const CDataObject& other) override;
  // Sets the local id and the not-on-service flag together.
  void SetLocalId(DWORD local_id, bool not_on_service = false) override;

  // On the service: a local id and the not-on-service flag clear.
  bool IsStored() const { return GetLocalId() != 0 && !not_on_service_; }
  bool IsNotOnService() const { return not_on_service_; }

  CString GetThumbnailPath() const { return thumbnail_path_; }
  void SetThumbnailPath(const CString& path) { thumbnail_path_ = path; }
  CString GetZoomImagePath() const { return zoom_image_path_; }
  void SetZoomImagePath(const CString& path) { zoom_image_path_ = path; }
  LONG GetLocalModify() const { return local_modify_; }
  void SetLocalModify(LONG value) { local_modify_ = value; }
  LONG GetZoomModify() const { return zoom_modify_; }
  void SetZoomModify(LONG value) { zoom_modify_ = value; }
  LONG GetThumbModify() const { return thumb_modify_; }
  void SetThumbModify(LONG value) { thumb_modify_ = value; }

  int GetPluginDataCount() const { return static_cast<int>(plugin_data_.size()); }
  // The entry at a 0-based position in name order; false past the end.
  bool GetPluginDataAt(int position, CString& name, CString& data) const;
  // Adds the entry, or replaces the data of an existing name.
  void SetPluginData(const CString& name, const CString& data);

 private:
  CString thumbnail_path_;
  CString zoom_image_path_;
  LONG local_modify_ = 0;
  LONG zoom_modify_ = 0;
  LONG thumb_modify_ = 0;
  bool not_on_service_ = false;
  std::map<CString, CString> plugin_data_;
};
