#pragma once
// A report list view whose cells are edited in place, one at a time, with
// Tab and Shift+Tab moving along the row. The dialog sees only the standard
// label-edit notifications (LVN_BEGINLABELEDIT / LVN_ENDLABELEDIT with the
// sub-item filled in), so it handles them as it would the list's own.
#include <string>

#include "platform/controls/CommonControls.h"
#include "platform/winlib/WindowImpl.h"

namespace ui {

// The one-shot editor over a cell: a child EDIT of the list view that
// reports its end when it loses the focus and then destroys itself; the
// object frees itself once its window is gone.
class CListLabelEdit : public platform::WindowImpl<CListLabelEdit> {
 public:
  MSG_MAP_BEGIN(CListLabelEdit)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
  MSG_MAP_END()

  CListLabelEdit(int item, int column, std::string text)
      : item_(item), column_(column), text_(std::move(text)) {}

  // Creates the window over `rect` in `list`, takes the list's font, shows
  // the text selected and focused, then reports the start. Null on failure
  // (the object is then deleted).
  HWND Open(HWND list, const RECT& rect, DWORD style);

  void OnFinalMessage(HWND) override { delete this; }

  int Item() const { return item_; }
  int Column() const { return column_; }

 private:
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  // Sends `code` to the list's parent with this cell; `text` may be null.
  void Notify(UINT code, char* text);

  int item_;
  int column_;
  std::string text_;
  bool cancelled_ = false;
  bool ended_ = false;
};

class CEditableListView : public platform::WindowImpl<CEditableListView> {
 public:
  MSG_MAP_BEGIN(CEditableListView)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_HSCROLL, OnScroll)
    ON_MESSAGE(WM_VSCROLL, OnScroll)
  MSG_MAP_END()

  // Opens the editor over (item, column): the editor's window, or null when
  // the row does not exist, the column is beyond the last or is 4 px or
  // narrower. Remembers the cell as the current one in every case.
  HWND EditSubItem(int item, int column);
  // Writes the text of an end-of-edit record into its cell; false (nothing
  // changes) when the edit was cancelled.
  bool ApplyLabelEdit(const LVITEM& item);

  int CurrentItem() const { return current_item_; }
  int CurrentColumn() const { return current_column_; }

 private:
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnScroll(UINT, WPARAM, LPARAM, BOOL& handled);
  int ColumnCount() const;

  int current_item_ = -1;
  int current_column_ = -1;
};

}  // namespace ui
