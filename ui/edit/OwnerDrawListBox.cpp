/*
 * Draws the rows of an owner-drawn list box and renames them through one reusable EDIT child. Init
 * must run once the window exists and before rows are drawn, since it makes the fonts and pictures
 * that OnDrawItem uses. BeginEditItem notes the row and opens the box; on losing the focus the box
 * keeps its text and posts UWM_RENAME_END, and OnRenameEnd passes row and text to the parent as a
 * notification. The row's own text is not changed here.
 */
#include "ui/edit/OwnerDrawListBox.h"

#include <cstring>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"
#include "ui/edit/InplaceEditor.h"
#include "ui/skin/TransparentChild.h"

namespace ui {
namespace {

// The rename key (Win32's VK_F2).
constexpr UINT kKeyF2 = 0x71;

constexpr int kRowHeight = 22;
// The order fixes the picture numbers that ImageFor returns: 0 is 305, 1 is 306, 2 is 304 and 3 is
// 307.
constexpr UINT kEntryPngs[] = {305, 306, 304, 307};
constexpr int kRenameLimit = 260;
constexpr int kTextBuffer = 260;
constexpr int kImageLeft = 5;
constexpr int kImageSlot = 16;
constexpr int kTextLeft = 26;

}  // namespace

// ---- rename box ----

HWND CListBoxItemEdit::Open(HWND list, const RECT& rect, const std::string& text) {
  return OpenInplaceEditor(*this, list, rect, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, text,
                           kRenameLimit);
}

LRESULT CListBoxItemEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // The flag must be set before the focus moves, because OnKillFocus runs inside SetFocus and
  // reads it. Tab and Return both keep the text.
  if (wParam == VK_ESCAPE) cancelled_ = true;
  if (wParam == VK_ESCAPE || wParam == VK_TAB || wParam == VK_RETURN) {
    ::SetFocus(GetParent());
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CListBoxItemEdit::OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  return DefWindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
}

LRESULT CListBoxItemEdit::OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  DefWindowProc(message, wParam, lParam);
  // The text is copied while the window still exists; the list reads the copy when the posted
  // message arrives.
  char buffer[kTextBuffer] = {};
  ::GetWindowText(m_hWnd, buffer, kTextBuffer);
  text_ = buffer;
  ::PostMessage(GetParent(), UWM_RENAME_END, cancelled_ ? 1 : 0, 0);
  // The message already carries the outcome, and this object serves the next rename too, so the
  // flag starts afresh.
  cancelled_ = false;
  ::DestroyWindow(m_hWnd);
  return 0;
}

// ---- the list ----

COwnerDrawListBox::~COwnerDrawListBox() { FreeFonts(); }

void COwnerDrawListBox::FreeFonts() {
  if (normal_font_) ::DeleteObject(normal_font_);
  if (bold_font_) ::DeleteObject(bold_font_);
  // Cleared so that Init, OnDestroy and the destructor can each call this without deleting a font
  // twice.
  normal_font_ = bold_font_ = nullptr;
}

void COwnerDrawListBox::Init() {
  FreeFonts();
  LOGFONT font = DefaultUiLogFont();
  font.lfWeight = 400;
  normal_font_ = ::CreateFontIndirect(&font);
  font.lfWeight = 700;
  bold_font_ = ::CreateFontIndirect(&font);
  SendMessage(LB_SETITEMHEIGHT, 0, kRowHeight);
  images_.RemoveAll();
  for (UINT id : kEntryPngs) images_.AddPng(id);
}

int COwnerDrawListBox::ImageFor(LPARAM data) {
  // Negative data also lands here, being huge once unsigned: -1 gives picture 0, while 4 gives 1,
  // 2 gives 3 and 7 gives 2.
  if (static_cast<uintptr_t>(data) > 0xFFFF) return 0;
  if (data == 4) return 1;
  if (data == 2) return 3;
  return 2;
}

void COwnerDrawListBox::RepaintRow(int row) {
  if (row < 0) return;
  RECT rect;
  if (SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect)) != LB_ERR)
    ::InvalidateRect(m_hWnd, &rect, FALSE);
}

void COwnerDrawListBox::SetHotItem(int row) {
  if (row == hot_row_) return;
  int old = hot_row_;
  hot_row_ = row;
  RepaintRow(old);
  RepaintRow(row);
}

void COwnerDrawListBox::BeginEditItem(int row, const std::string& text) {
  if (row < 0) return;
  RECT rect;
  if (SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect)) == LB_ERR) return;
  if (editor_.m_hWnd) ::SetFocus(m_hWnd);  // ends the open rename first
  edited_row_ = row;
  editor_.Open(m_hWnd, rect, text);
}

LRESULT COwnerDrawListBox::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  if (!item || static_cast<int>(item->itemID) < 0) return TRUE;
  const int row = static_cast<int>(item->itemID);
  char text[kTextBuffer] = {};
  // LB_GETTEXT takes no buffer size, so the length is checked first: 259 characters fit with the
  // terminator, and a longer text leaves the row without text.
  if (SendMessage(LB_GETTEXTLEN, row) < kTextBuffer) SendMessage(LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
  const bool highlighted = (item->itemState & ODS_SELECTED) || row == hot_row_;
  const COLORREF back = ::GetSysColor(highlighted ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  const COLORREF ink = ::GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  const int width = item->rcItem.right - item->rcItem.left;
  const int height = item->rcItem.bottom - item->rcItem.top;

  // Composed off-screen so that the row never flickers.
  HDC memory = ::CreateCompatibleDC(item->hDC);
  // Made from the item's device context: a fresh memory context holds a monochrome bitmap and
  // would yield another one.
  HBITMAP bits = ::CreateCompatibleBitmap(item->hDC, width, height);
  HGDIOBJ oldBits = ::SelectObject(memory, bits);
  RECT all{0, 0, width, height};
  HBRUSH brush = ::CreateSolidBrush(back);
  ::FillRect(memory, &all, brush);
  ::DeleteObject(brush);
  const int image = ImageFor(static_cast<LPARAM>(item->itemData));
  SIZE size = images_.GetImageSize(image);
  // Centred in its slot: a 12 by 12 picture in a 22 px row goes to x = 5 + 2 = 7 and y = 2 + 3 =
  // 5.
  if (size.cx > 0) images_.Draw(memory, image, kImageLeft + (kImageSlot - size.cx) / 2, 2 + (height - 4 - size.cy) / 2);
  HGDIOBJ oldFont = ::SelectObject(memory, highlighted ? bold_font_ : normal_font_);
  ::SetBkMode(memory, TRANSPARENT);
  ::SetTextColor(memory, ink);
  RECT textRect{kTextLeft, 2, width - 2, height - 2};
  ::DrawText(memory, text, -1, &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(memory, oldFont);
  ::BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
  ::SelectObject(memory, oldBits);
  ::DeleteObject(bits);
  ::DeleteDC(memory);
  return TRUE;
}

LRESULT COwnerDrawListBox::OnKeyDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (wParam != kKeyF2) {
    handled = FALSE;
    return 0;
  }
  // The parent decides whether to rename.
  ::SendMessage(GetParent(), message, wParam, lParam);
  return 0;
}

LRESULT COwnerDrawListBox::OnRenameEnd(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (edited_row_ < 0) return 0;
  NMLISTRENAME record{};
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  record.hdr.code = kListRenameNotify;
  record.row = edited_row_;
  // Points into the rename box, so the parent must copy the text if it needs it after the call.
  record.text = wParam ? nullptr : editor_.Text().c_str();
  ::SendMessage(GetParent(), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
  return 0;
}

LRESULT COwnerDrawListBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  FreeFonts();
  handled = FALSE;
  return 0;
}

}  // namespace ui
