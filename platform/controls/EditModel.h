#pragma once
// The text of an edit control, apart from any window: characters (Unicode
// code points; positions count characters, never bytes), the selection, a
// limit, the modify flag and one level of undo.
//
// Undo keeps the text and selection as they were before the last change;
// consecutive typed characters are one change. Undoing swaps the two, so a
// second undo redoes, as Win32 edits do.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform::controls {

class EditModel {
 public:
  enum class Change { kTyping, kOther, kNoUndo };

  const std::u32string& text() const { return text_; }
  size_t anchor() const { return anchor_; }
  size_t caret() const { return caret_; }
  size_t sel_start() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t sel_end() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool has_selection() const { return anchor_ != caret_; }
  std::u32string selected() const { return text_.substr(sel_start(), sel_end() - sel_start()); }

  size_t limit() const { return limit_; }
  void set_limit(size_t limit) { limit_ = limit; }
  bool modified() const { return modified_; }
  void set_modified(bool modified) { modified_ = modified; }
  bool can_undo() const { return can_undo_; }
  void EmptyUndo();

  // Replaces everything (no limit, as WM_SETTEXT); empties undo, clears
  // the modify flag, puts the caret at the start.
  void SetText(std::u32string text);
  // Positions beyond the end are clamped.
  void Select(size_t anchor, size_t caret);
  // Replaces the selection with as much of `insert` as the limit allows;
  // returns false when some had to be left out. Leaves the caret after it.
  bool ReplaceSelection(std::u32string_view insert, Change change);
  bool Undo();
  // Stops merging typed characters into the current undo step.
  void EndTypingRun() { typing_run_ = false; }

  // Word moves: to the start of the next word, or the start of this or the
  // previous one.
  size_t NextWordStart(size_t pos) const;
  size_t PreviousWordStart(size_t pos) const;
  // The word (or run of spaces) around `pos`, for a double click.
  void WordAround(size_t pos, size_t* start, size_t* end) const;

 private:
  std::u32string text_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  size_t limit_ = 32767;
  bool modified_ = false;
  bool can_undo_ = false;
  bool typing_run_ = false;
  std::u32string undo_text_;
  size_t undo_anchor_ = 0;
  size_t undo_caret_ = 0;
};

}  // namespace platform::controls
