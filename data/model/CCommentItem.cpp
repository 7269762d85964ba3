/*
 * Stacks seven values of its own on the CDataItem base fields and copies, compares, archives and
 * prints them. WriteFields and ReadFields both run the base version first and then visit the same
 * fields in the same order, because the archive knows a field only by its position. A new field
 * therefore has to be added to the count, both archive methods, Reset, CopyFrom and IsEqual
 * together.
 */
#include "data/model/CCommentItem.h"

#include "data/model/ArchiveFields.h"

CCommentItem::CCommentItem(const CCommentItem& other) : CDataItem() {
  // CopyFrom is virtual, but a call made inside a constructor resolves to this class's version.
  CopyFrom(other);
}

CCommentItem& CCommentItem::operator=(const CCommentItem& other) {
  CopyFrom(other);
  return *this;
}

CDataObject* CCommentItem::CreateInstance() const {
  return new CCommentItem();
}

void CCommentItem::Reset() {
  // Runs first because it allocates: if that throws, no field of the record has changed yet.
  ResetBase();
  local_id_ = 0;
  comment_id_ = 0;
  loop_id_ = 0;
  frame_id_ = 0;
  author_name_.Empty();
  comment_text_.Empty();
  creation_date_ = 0;
}

void CCommentItem::CopyFrom(const CDataObject& other) {
  CDataItem::CopyFrom(other);
  const auto* o = dynamic_cast<const CCommentItem*>(&other);
  // A record of another class has already supplied its base fields above; the fields below then
  // keep their values.
  if (!o) return;
  local_id_ = o->local_id_;
  comment_id_ = o->comment_id_;
  loop_id_ = o->loop_id_;
  frame_id_ = o->frame_id_;
  author_name_ = o->author_name_;
  comment_text_ = o->comment_text_;
  creation_date_ = o->creation_date_;
}

bool CCommentItem::IsEqual(const CDataObject& other) const {
  const auto* o = dynamic_cast<const CCommentItem*>(&other);
  // The base fields take no part, so two comments that differ only in their flags are equal.
  return o && local_id_ == o->local_id_ && comment_id_ == o->comment_id_ &&
         loop_id_ == o->loop_id_ && frame_id_ == o->frame_id_ && author_name_ == o->author_name_ &&
         comment_text_ == o->comment_text_ && creation_date_ == o->creation_date_;
}

int CCommentItem::GetFieldCount() const {
  // 5 base elements + 7 here = 12. Archives are sized by this number, so it must match what
  // WriteFields puts.
  return CDataItem::GetFieldCount() + 7;
}

void CCommentItem::WriteFields(platform::VariantArray& array, LONG& index) const {
  CDataItem::WriteFields(array, index);
  archive::WriteUI4(array, index, local_id_);
  archive::WriteUI4(array, index, comment_id_);
  archive::WriteUI4(array, index, loop_id_);
  archive::WriteUI4(array, index, frame_id_);
  archive::WriteText(array, index, author_name_);
  archive::WriteText(array, index, comment_text_);
  archive::WriteI4(array, index, creation_date_);
}

void CCommentItem::ReadFields(const platform::VariantArray& array, LONG& index) {
  // The base consumes five elements, so in a lone record local_id_ is element 5 and creation_date_
  // element 11.
  CDataItem::ReadFields(array, index);
  local_id_ = archive::ReadUI4(array, index);
  comment_id_ = archive::ReadUI4(array, index);
  loop_id_ = archive::ReadUI4(array, index);
  frame_id_ = archive::ReadUI4(array, index);
  author_name_ = archive::ReadText(array, index);
  comment_text_ = archive::ReadText(array, index);
  creation_date_ = archive::ReadI4(array, index);
}

void CCommentItem::Print(std::ostream& out) const {
  out << "************* CCommentItem *************\n"
      << "Local ID: " << local_id_ << "\n"
      << "Comment ID: " << comment_id_ << "\n"
      << "Loop ID:  " << loop_id_ << "\n"
      << "Frame ID: " << frame_id_ << "\n"
      << "Author Name : " << author_name_.str() << "\n"
      << "Comment Text : " << comment_text_.str() << "\n"
      << "Creation Date: " << creation_date_ << "\n"
      << "\n";
}
