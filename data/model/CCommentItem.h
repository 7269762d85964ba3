/*
 * Declares a record of four ids, two texts and a date that joins the CDataItem archive by
 * overriding its virtual methods. The inherited save and load calls reach these overrides, so no
 * stream or VARIANT code is needed here. The setters store what they are given without checking
 * it.
 */
#pragma once
// A comment on a loop or on one of its photos: a row of QV_TAB_COMMENTS.
// FRAME_ID 0 marks a comment on the whole loop.
#include <ostream>

#include "data/model/CDataItem.h"

class CCommentItem : public CDataItem {
 public:
  CCommentItem() = default;
  // Copying and assignment both go through CopyFrom, which is the one place that lists the copied
  // fields.
  CCommentItem(const CCommentItem& other);
  CCommentItem& operator=(const CCommentItem& other);

  CDataObject* CreateInstance() const override;
  void Reset() override;
  void CopyFrom(const CDataObject& other) override;
  bool IsEqual(const CDataObject& other) const override;
  int GetFieldCount() const override;
  void WriteFields(platform::VariantArray& array, LONG& index) const override;
  void ReadFields(const platform::VariantArray& array, LONG& index) override;

  void Print(std::ostream& out) const;

  DWORD GetLocalId() const { return local_id_; }
  void SetLocalId(DWORD id) { local_id_ = id; }
  DWORD GetCommentId() const { return comment_id_; }
  void SetCommentId(DWORD id) { comment_id_ = id; }
  DWORD GetLoopId() const { return loop_id_; }
  void SetLoopId(DWORD id) { loop_id_ = id; }
  DWORD GetFrameId() const { return frame_id_; }
  void SetFrameId(DWORD id) { frame_id_ = id; }
  // Text getters return by value, so changing the result does not change the record.
  CString GetAuthorName() const { return author_name_; }
  void SetAuthorName(const CString& name) { author_name_ = name; }
  CString GetCommentText() const { return comment_text_; }
  void SetCommentText(const CString& text) { comment_text_ = text; }
  LONG GetCreationDate() const { return creation_date_; }
  void SetCreationDate(LONG time) { creation_date_ = time; }

 private:
  // These defaults match what Reset assigns, so a new record and a reset one compare equal.
  DWORD local_id_ = 0;
  DWORD comment_id_ = 0;
  DWORD loop_id_ = 0;
  DWORD frame_id_ = 0;
  CString author_name_;
  CString comment_text_;
  LONG creation_date_ = 0;
};
