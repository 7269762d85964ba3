/*
 * Edits list-view cells in place with a temporary EDIT child. EditSubItem brings the cell into
 * view, works out its rectangle and hands a new CListLabelEdit to Open, which tells the list's
 * parent that editing began. Tab, Return and Escape merely move the focus to the list; OnKillFocus
 * then reports the text, or null after Escape, and destroys the window. The list remembers the
 * current cell between keys, so a Tab that the editor posts back to it opens the neighbouring one.
 * Storing the new text takes a separate call of ApplyLabelEdit.
 */
#include "ui/edit/EditableListView.h"

#include <algorithm>

#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"
#include "ui/edit/InplaceEditor.h"

namespace ui {
namespace {

// The rename key (Win32's VK_F2).
constexpr UINT kKeyF2 = 0x71;

// Cell texts are read into this many characters with the terminator.
constexpr int kCellTextBuffer = 259;
constexpr int kEditorLimit = 260;
// Narrower columns are not edited.
constexpr int kMinEditableWidth = 5;
constexpr int kEditorIndent = 4;
constexpr int kEditorWidthCut = 3;

std::string EditorText(HWND edit) {
  char buffer[kCellTextBuffer] = {};
  ::GetWindowText(edit, buffer, kCellTextBuffer);
  return buffer;
}

}  // namespace

// ---- the editor ----

HWND CListLabelEdit::Open(HWND list, const RECT& rect, DWORD style) {
  HWND edit = OpenInplaceEditor(*this, list, rect, style, text_, kEditorLimit);
  // With no window attached nothing would later free the object, so it is freed here; it must not
  // be used after a null result.
  if (!edit) {
    delete this;
    return nullptr;
  }
  SendMessage(EM_SETSEL, 0, -1);
  SendMessage(EM_SCROLLCARET);
  Notify(LVN_BEGINLABELEDIT, nullptr);
  return edit;
}

// The record and `text` are only lent for the length of the synchronous send. A null `text` at the
// end of an edit means it was cancelled; the start notification passes null as well.
void CListLabelEdit::Notify(UINT code, char* text) {
  HWND list = GetParent();
  HWND dialog = ::GetParent(list);
  if (!dialog) return;
  NMLVDISPINFO info{};
  info.hdr.hwndFrom = list;
  info.hdr.idFrom = static_cast<UINT_PTR>(::GetWindowLongPtr(list, GWLP_ID));
  info.hdr.code = code;
  info.item.mask = LVIF_TEXT;
  info.item.iItem = item_;
  info.item.iSubItem = column_;
  info.item.pszText = text;
  info.item.cchTextMax = text ? static_cast<int>(std::string(text).size()) : 0;
  ::SendMessage(dialog, WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
}

LRESULT CListLabelEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  HWND list = GetParent();
  switch (wParam) {
    // Posted, not sent, so that this editor has ended before the list handles the key and opens
    // the next cell.
    case VK_TAB:
      ::PostMessage(list, WM_KEYDOWN, VK_TAB, lParam);
      ::SetFocus(list);
      return 0;
    case VK_RETURN:
      ::SetFocus(list);
      return 0;
    case VK_ESCAPE:
      // Set before the focus moves, because OnKillFocus runs inside SetFocus and reads it.
      cancelled_ = true;
      ::SetFocus(list);
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CListLabelEdit::OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  return DefWindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
}

LRESULT CListLabelEdit::OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The edit's own handling first: the window is gone afterwards.
  DefWindowProc(message, wParam, lParam);
  // The notification or the destruction can bring another focus loss; the flag lets the end be
  // reported once.
  if (ended_) return 0;
  ended_ = true;
  std::string text = EditorText(m_hWnd);
  Notify(LVN_ENDLABELEDIT, cancelled_ ? nullptr : text.data());
  ::DestroyWindow(m_hWnd);
  return 0;
}

// ---- the list ----

int CEditableListView::ColumnCount() const {
  HWND header = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
  return header ? static_cast<int>(::SendMessage(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

HWND CEditableListView::EditSubItem(int item, int column) {
  current_item_ = item;
  current_column_ = column;
  if (item < 0 || !SendMessage(LVM_ENSUREVISIBLE, item, TRUE)) return nullptr;
  if (column < 0 || column >= ColumnCount()) return nullptr;
  int offset = 0;
  for (int i = 0; i < column; ++i) offset += static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, i));
  LVCOLUMN info;
  info.mask = LVCF_FMT | LVCF_WIDTH;
  SendMessage(LVM_GETCOLUMN, column, reinterpret_cast<LPARAM>(&info));
  if (info.cx < kMinEditableWidth) return nullptr;

  // The message reads from the left field which rectangle is wanted, so the field is set again
  // before a second call.
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  if (!SendMessage(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row))) return nullptr;
  RECT client;
  GetClientRect(&client);
  int cellLeft = row.left + offset;
  // A cell starting outside the view is scrolled towards the left edge: a start of -60 scrolls
  // back by 60.
  if (cellLeft < 0 || cellLeft > client.right) {
    SendMessage(LVM_SCROLL, cellLeft, 0);
    // The list may scroll less than asked at the end of its width: the row
    // is read again so that the editor covers the cell where it now is.
    row = RECT{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&row));
  }
  RECT rect;
  rect.left = row.left + offset + kEditorIndent;
  // A cell starting at 50 in a column 100 wide gives 54 to 151, cut off where the client area
  // ends.
  rect.right = std::min<LONG>(rect.left + info.cx - kEditorWidthCut, client.right);
  rect.top = row.top;
  rect.bottom = row.bottom;

  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
  switch (info.fmt & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT:
      style |= ES_RIGHT;
      break;
    case LVCFMT_CENTER:
      style |= ES_CENTER;
      break;
    default:
      style |= ES_LEFT;
      break;
  }
  char buffer[kCellTextBuffer] = {};
  LVITEM cell;
  cell.iSubItem = column;
  cell.pszText = buffer;
  cell.cchTextMax = kCellTextBuffer;
  SendMessage(LVM_GETITEMTEXT, item, reinterpret_cast<LPARAM>(&cell));
  auto* editor = new CListLabelEdit(item, column, buffer);
  return editor->Open(m_hWnd, rect, style);
}

bool CEditableListView::ApplyLabelEdit(const LVITEM& item) {
  if (!item.pszText) return false;
  LVITEM cell;
  cell.iSubItem = item.iSubItem;
  cell.pszText = item.pszText;
  return SendMessage(LVM_SETITEMTEXT, item.iItem, reinterpret_cast<LPARAM>(&cell)) != 0;
}

LRESULT CEditableListView::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != VK_TAB && wParam != kKeyF2) {
    handled = FALSE;
    return 0;
  }
  // Taking the focus ends an open editor before the next one opens.
  SetFocus();
  if (wParam == kKeyF2) {
    int selected = static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (selected >= 0) EditSubItem(selected, 0);
    return 0;
  }
  if (current_item_ < 0) return 0;
  int count = ColumnCount();
  if (count <= 0) return 0;
  // Both directions wrap within the row: of 3 columns, Tab goes from 2 to 0 and Shift+Tab from 0
  // to 2. A column too narrow to edit still becomes the current one, so the next Tab moves past
  // it.
  int column = ::GetKeyState(VK_SHIFT) < 0 ? (current_column_ <= 0 ? count - 1 : current_column_ - 1)
                                           : (current_column_ + 1 >= count ? 0 : current_column_ + 1);
  EditSubItem(current_item_, column);
  return 0;
}

LRESULT CEditableListView::OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  return DefWindowProc(message, wParam, lParam) | DLGC_WANTARROWS | DLGC_WANTTAB;
}

LRESULT CEditableListView::OnScroll(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Taking the focus from an open editor ends it before the cells move; the list still scrolls, as
  // the message is passed on.
  if (::GetFocus() != m_hWnd) SetFocus();
  handled = FALSE;
  return 0;
}

}  // namespace ui
