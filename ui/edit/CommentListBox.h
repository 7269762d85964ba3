#pragma once
// The comments of a loop grouped by photo in an owner-drawn list with
// variable row heights: a header row per photo (its "Comment on this photo"
// link, its thumbnail drawn beside the rows below it), a row per comment and,
// while the user writes a new comment, an editor row with a multi-line box
// and "Add" and "Cancel" buttons. The dialog reflects WM_MEASUREITEM and
// WM_DRAWITEM back to it and stores what code-120 notifications carry.
#include <functional>
#include <memory>
#include <string>

#include "platform/imaging/Image.h"
#include "platform/winlib/WindowImpl.h"
#include "ui/text/ColorEdit.h"

namespace ui {

enum CommentKind { kCommentRow = 1, kPhotoHeaderRow = 2, kCommentEditorRow = 3 };
// The code of the new-comment notification.
constexpr UINT kCommentAddNotify = 120;
constexpr int kCommentEditId = 5;
constexpr int kCommentAddId = 6;
constexpr int kCommentCancelId = 7;

// One row's item data.
struct CCommentEntry {
  int kind = kCommentRow;
  std::string author;
  std::string date;
  // The comment text; for a photo header the link text.
  std::string body;
  std::shared_ptr<platform::Image> picture;
  int comment_id = 0;
  int frame_id = 0;
  bool checked = false;
};

// The record of the new-comment notification. The parent answers nonzero
// when it stored the comment and inserted its row at the editor row's index
// (InsertEntry with adjust off).
struct NMCOMMENTADD {
  NMHDR hdr;
  int frame_id;
  const char* text;
};

class CCommentListBox : public platform::WindowImpl<CCommentListBox> {
 public:
  MSG_MAP_BEGIN(CCommentListBox)
    ON_MESSAGE(OCM__BASE + WM_MEASUREITEM, OnMeasureItem)
    ON_MESSAGE(OCM__BASE + WM_DRAWITEM, OnDrawItem)
    ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
    ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
    ON_MESSAGE(WM_COMMAND, OnCommand)
    ON_MESSAGE(WM_HSCROLL, OnScroll)
    ON_MESSAGE(WM_VSCROLL, OnScroll)
    ON_MESSAGE(WM_MOUSEWHEEL, OnScroll)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_CLOSE, OnClose)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    REFLECT_NOTIFICATIONS()
    DEFAULT_REFLECTION_HANDLER()
  MSG_MAP_END()

  // What a hit test finds at a point of a row.
  enum Hit { kNothing = 0, kAdd = 1, kToggle = 2, kPhoto = 3 };

  // Opens a loop at a photo in the studio's photo view (view kind 0). The
  // studio fills it in; until then a click on a thumbnail only reaches it.
  using OpenLoopFunction = std::function<void(int loopId, int frameId, int viewKind)>;
  // Asks a yes/no question; answers IDYES or IDNO.
  using AskFunction = std::function<int(HWND owner, const std::string& text)>;

  CCommentListBox();
  ~CCommentListBox() override;

  void Init(int ownerLoop);
  // Inserts a row for `entry` at `row` and measures all rows again; with
  // `adjustEditor` an editor row at or after it moves down. The new index.
  int InsertEntry(int row, CCommentEntry* entry, bool adjustEditor);
  // Deletes the row (not its entry).
  void DeleteEntry(int row);
  // Opens the editor row at `row` with `entry` (which the list then owns);
  // false, taking nothing, when `row` is the editor row already.
  bool BeginEdit(int row, CCommentEntry* entry);
  // Hands the typed comment to the parent and closes the editor; an empty
  // box sends nothing and stays open. True when the parent took it.
  bool CommitEdit();
  bool CommitEditIfActive();
  // Closes the editor and deletes its row and entry.
  void CancelEdit();
  bool IsEditing() const { return editor_row_ >= 0; }
  int EditorRow() const { return editor_row_; }
  HWND EditBox() const { return edit_.m_hWnd; }
  CCommentEntry* EntryAt(int row) const;
  Hit HitTest(int row, POINT point);
  int LineHeight() const { return line_height_; }

  bool m_showCheckBoxes = false;
  OpenLoopFunction m_openLoop;
  AskFunction m_ask;

 private:
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnScroll(UINT message, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnClose(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  int RowHeight(int row);
  void MeasureAll();
  void LayoutEditor();
  // Destroys the editor controls and deletes the editor row and its entry.
  void CloseEditor();
  void DestroyEditorControls();
  std::string EditorText() const;
  void FreeGdi();

  int owner_loop_ = 0;
  HCURSOR hand_ = nullptr;
  HFONT heading_font_ = nullptr;
  HFONT link_font_ = nullptr;
  HFONT caption_font_ = nullptr;
  HPEN separator_ = nullptr;
  int line_height_ = 16;
  int editor_row_ = -1;
  CColorEdit edit_;
  HWND add_ = nullptr;
  HWND cancel_ = nullptr;
  std::string caption_;
};

}  // namespace ui
