/*
 * Edits a string of code points by replacing its selection, and keeps one snapshot for undo.
 * ReplaceSelection applies the limit and saves text and selection before changing them; Undo swaps
 * the snapshot with the current state. SetText bypasses the limit and empties undo. Moving the
 * selection or undoing ends the typing run, so the next typed character starts a new step.
 */
#include "platform/controls/EditModel.h"

#include <algorithm>

namespace platform::controls {

void EditModel::EmptyUndo() {
  can_undo_ = false;
  typing_run_ = false;
  undo_text_.clear();
}

void EditModel::SetText(std::u32string text) {
  text_ = std::move(text);
  anchor_ = caret_ = 0;
  modified_ = false;
  EmptyUndo();
}

void EditModel::Select(size_t anchor, size_t caret) {
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  typing_run_ = false;
}

bool EditModel::ReplaceSelection(std::u32string_view insert, Change change) {
  size_t start = sel_start();
  size_t removed = sel_end() - start;
  // SetText or a lowered limit can leave more text than limit_, so the subtraction is guarded
  // against wrapping. Limit 10 with 8 characters and 3 selected leaves room for 5.
  size_t room = text_.size() - removed >= limit_ ? 0 : limit_ - (text_.size() - removed);
  bool whole = insert.size() <= room;
  if (!whole) insert = insert.substr(0, room);
  if (insert.empty() && removed == 0) return whole;
  // Within a typing run the snapshot from its first character stays, so typing "abc" undoes in one
  // step.
  if (change == Change::kNoUndo) {
    EmptyUndo();
  } else if (!(change == Change::kTyping && typing_run_)) {
    undo_text_ = text_;
    undo_anchor_ = anchor_;
    undo_caret_ = caret_;
    can_undo_ = true;
  }
  text_.replace(start, removed, insert);
  anchor_ = caret_ = start + insert.size();
  modified_ = true;
  typing_run_ = change == Change::kTyping;
  return whole;
}

bool EditModel::Undo() {
  if (!can_undo_) return false;
  std::swap(text_, undo_text_);
  std::swap(anchor_, undo_anchor_);
  std::swap(caret_, undo_caret_);
  anchor_ = std::min(anchor_, text_.size());
  caret_ = std::min(caret_, text_.size());
  modified_ = true;
  typing_run_ = false;
  return true;
}

namespace {

bool IsSpace(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n';
}

}  // namespace

size_t EditModel::NextWordStart(size_t pos) const {
  size_t n = text_.size();
  pos = std::min(pos, n);
  while (pos < n && !IsSpace(text_[pos]))
    ++pos;
  while (pos < n && IsSpace(text_[pos]))
    ++pos;
  return pos;
}

size_t EditModel::PreviousWordStart(size_t pos) const {
  pos = std::min(pos, text_.size());
  while (pos > 0 && IsSpace(text_[pos - 1]))
    --pos;
  while (pos > 0 && !IsSpace(text_[pos - 1]))
    --pos;
  return pos;
}

// In "ab  cd" position 2 gives 2 to 4, the run of spaces; the end position counts as the last
// character.
void EditModel::WordAround(size_t pos, size_t* start, size_t* end) const {
  size_t n = text_.size();
  pos = std::min(pos, n);
  if (pos == n && pos > 0) --pos;
  bool space = n > 0 && IsSpace(text_[pos]);
  size_t a = pos;
  size_t b = pos;
  while (a > 0 && IsSpace(text_[a - 1]) == space)
    --a;
  while (b < n && IsSpace(text_[b]) == space)
    ++b;
  *start = a;
  *end = b;
}

}  // namespace platform::controls
