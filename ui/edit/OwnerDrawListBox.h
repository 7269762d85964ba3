#pragma once
// An owner-drawn list of named entries, each with a small picture chosen by
// its item data, a hot row that follows a drag, and renaming in place. Its
// dialog reflects WM_DRAWITEM back to it.
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/skin/SkinImageSet.h"

namespace ui {

// Rename box to list: wParam nonzero when the rename was cancelled.
constexpr UINT UWM_RENAME_END = WM_USER + 5;
// The code of the rename notification.
constexpr UINT kListRenameNotify = 100;

// The record of the rename notification: `text` is null when cancelled.
struct NMLISTRENAME {
  NMHDR hdr;
  int row;
  const char* text;
};

// The rename box: reused for every rename; its window lives for one.
class CListBoxItemEdit : public platform::WindowImpl<CListBoxItemEdit> {
 public:
  MSG_MAP_BEGIN(CListBoxItemEdit)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(WM_GETDLGCODE, OnGetDlgCode)
    ON_MESSAGE(WM_KILLFOCUS, OnKillFocus)
  MSG_MAP_END()

  // Creates the window over `rect` in `list` with `text`, focused.
  HWND Open(HWND list, const RECT& rect, const std::string& text);
  const std::string& Text() const { return text_; }

 private:
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);

  std::string text_;
  bool cancelled_ = false;
};

class COwnerDrawListBox : public platform::WindowImpl<COwnerDrawListBox> {
 public:
  MSG_MAP_BEGIN(COwnerDrawListBox)
    ON_MESSAGE(OCM__BASE + WM_DRAWITEM, OnDrawItem)
    ON_MESSAGE(WM_KEYDOWN, OnKeyDown)
    ON_MESSAGE(UWM_RENAME_END, OnRenameEnd)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  COwnerDrawListBox() = default;
  ~COwnerDrawListBox() override;

  // Fonts, the row height (22) and the four entry pictures.
  void Init();
  // Makes `row` hot (-1: none) and repaints the old and the new hot row.
  void SetHotItem(int row);
  // Opens the rename box over `row`; -1 does nothing.
  void BeginEditItem(int row, const std::string& text);

  int HotItem() const { return hot_row_; }
  int EditedRow() const { return edited_row_; }
  HWND RenameBox() const { return editor_.m_hWnd; }
  // The picture a row with this item data shows.
  static int ImageFor(LPARAM data);

 private:
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRenameEnd(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void RepaintRow(int row);
  void FreeFonts();

  HFONT normal_font_ = nullptr;
  HFONT bold_font_ = nullptr;
  CSkinImageSet images_;
  int edited_row_ = -1;
  int hot_row_ = -1;
  CListBoxItemEdit editor_;
};

}  // namespace ui
