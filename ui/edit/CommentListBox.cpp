/*
 * Draws and runs a list box of photo comments, in which each row's item data points to an entry
 * whose kind makes it a photo header, a comment or the editor. Heights, drawing and hit testing
 * all start from that entry, and a photo's thumbnail is drawn by the row below its header. A click
 * on a header's link opens an editor row with real child controls laid over it, and editor_row_
 * tracks its index, -1 meaning none. A finished text goes to the parent as a notification, and the
 * parent inserts the stored comment. Init must run before rows are measured, since it makes the
 * fonts and the line height.
 */
#include "ui/edit/CommentListBox.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/ImageDraw.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "ui/skin/SkinPicture.h"
#include "ui/skin/TransparentChild.h"

namespace ui {
namespace {

constexpr int kPhotoColumn = 130;
constexpr int kPhotoLeft = 5;
constexpr int kPhotoRight = 125;
constexpr int kPhotoHeight = 124;
// Equals the smallest height of a comment row right below a header, 160 + 4.
constexpr int kPhotoHitHeight = 164;
constexpr int kCaptionGap = 5;
constexpr int kCaptionHeight = 20;
constexpr int kLinkLeft = 135;
constexpr int kCheckSize = 14;
constexpr int kDateWidth = 130;
constexpr int kEditorCaptionLeft = 142;
constexpr int kEditorCaptionHeight = 24;
// With the terminating zero this fills the 1024-byte buffer of EditorText.
constexpr int kEditLimit = 1023;

constexpr int kEmptyRowHeight = 160;
constexpr int kHeaderRowHeight = 20;
constexpr int kEditorRowHeight = 150;
constexpr int kAfterHeaderMinimum = 160;
constexpr int kBodyMargin = 135;
constexpr int kBodyMarginWithChecks = 160;

constexpr COLORREF kSeparator = 0xBAC7C9;
constexpr COLORREF kOddRow = 0xFEF3EB;
constexpr COLORREF kEvenRow = 0xFFFAF4;
constexpr COLORREF kHeaderFill = 0xF3F7F8;
constexpr COLORREF kLinkColor = 0xFF0000;
constexpr COLORREF kCaptionColor = 0x750000;
constexpr COLORREF kWhite = 0xFFFFFF;

constexpr UINT kSaveQuestion = 195;
constexpr UINT kNewCommentText = 197;
constexpr UINT kAddText = 200;
constexpr UINT kCancelText = 201;
constexpr UINT kCaptionText = 354;

void Fill(HDC dc, const RECT& rect, COLORREF color) {
  HBRUSH brush = ::CreateSolidBrush(color);
  ::FillRect(dc, &rect, brush);
  ::DeleteObject(brush);
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  ::MoveToEx(dc, x1, y1, nullptr);
  ::LineTo(dc, x2, y2);
}

// DT_NOPREFIX is added for every caller, so an ampersand in a comment or a name is drawn as it is
// and does not underline the next letter.
void DrawIn(HDC dc, HFONT font, COLORREF color, const std::string& text, RECT rect, UINT format) {
  HGDIOBJ old = ::SelectObject(dc, font);
  ::SetTextColor(dc, color);
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

}  // namespace

CCommentListBox::CCommentListBox() {
  hand_ = ::LoadCursor(nullptr, IDC_HAND);
  caption_ = platform::LoadString(kCaptionText);
}

CCommentListBox::~CCommentListBox() { FreeGdi(); }

// Each handle is cleared after deletion, so Init, OnDestroy and the destructor can all call this
// in any order without deleting an object twice.
void CCommentListBox::FreeGdi() {
  for (HFONT* font : {&heading_font_, &link_font_, &caption_font_}) {
    if (*font) ::DeleteObject(*font);
    *font = nullptr;
  }
  if (separator_) ::DeleteObject(separator_);
  separator_ = nullptr;
}

// Needs the window to exist, because the line height is measured on its DC. It may run again: the
// earlier fonts and pen are freed first. The loop number is only kept, to be handed back through
// m_openLoop when a photo is clicked.
void CCommentListBox::Init(int ownerLoop) {
  owner_loop_ = ownerLoop;
  FreeGdi();
  LOGFONT font = DefaultUiLogFont();
  font.lfWeight = 700;
  heading_font_ = ::CreateFontIndirect(&font);
  font = DefaultUiLogFont();
  font.lfUnderline = 1;
  link_font_ = ::CreateFontIndirect(&font);
  LOGFONT caption{};
  std::strncpy(caption.lfFaceName, "Arial", LF_FACESIZE - 1);
  caption.lfHeight = -12;
  caption.lfUnderline = 1;
  caption_font_ = ::CreateFontIndirect(&caption);
  separator_ = ::CreatePen(PS_SOLID, 1, kSeparator);
  // One line of the heading font and a little air.
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, heading_font_);
  // Only the height is used, and a single line's height comes from the font, so the word itself
  // does not matter. A line of 15 pixels gives a line_height_ of 17.
  RECT line{0, 0, 0, 0};
  ::DrawText(dc, "Comments", -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  line_height_ = line.bottom - line.top + 2;
}

// Answers null for any row outside the list, so callers may ask for row - 1 at row 0 or pass the
// -1 of an empty selection.
CCommentEntry* CCommentListBox::EntryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(SendMessage(LB_GETCOUNT))) return nullptr;
  LRESULT data = SendMessage(LB_GETITEMDATA, row);
  return data == LB_ERR ? nullptr : reinterpret_cast<CCommentEntry*>(data);
}

// The height of a comment depends on the list's width, on its own text and on the row above it, so
// it must be measured again when any of these changes.
int CCommentListBox::RowHeight(int row) {
  CCommentEntry* entry = EntryAt(row);
  if (!entry) return kEmptyRowHeight;
  if (entry->kind == kPhotoHeaderRow) return kHeaderRowHeight;
  if (entry->kind == kCommentEditorRow) return kEditorRowHeight;
  if (entry->kind != kCommentRow) return kEmptyRowHeight;
  RECT client;
  GetClientRect(&client);
  RECT body{0, 0, client.right - (m_showCheckBoxes ? kBodyMarginWithChecks : kBodyMargin), 0};
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
  if (!entry->body.empty())
    ::DrawText(dc, entry->body.c_str(), static_cast<int>(entry->body.size()), &body,
               DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // Heading line, wrapped body and 10 pixels of air. With a line of 17 and a body of 32 this is
  // 59, and the row becomes 63; right below a header it is raised to 160, and the row becomes 164.
  int height = line_height_ + (body.bottom - body.top) + 10;
  CCommentEntry* previous = EntryAt(row - 1);
  // Room for the photo's thumbnail and its caption beside the first comment.
  if (previous && previous->kind == kPhotoHeaderRow) height = std::max(height, kAfterHeaderMinimum);
  return height + 4;
}

// A list with variable row heights asks for a height only when a row is inserted, so later changes
// must be pushed with LB_SETITEMHEIGHT. Redrawing is off meanwhile, and the list is painted once
// at the end.
void CCommentListBox::MeasureAll() {
  SendMessage(WM_SETREDRAW, FALSE);
  const int count = static_cast<int>(SendMessage(LB_GETCOUNT));
  for (int row = 0; row < count; ++row) SendMessage(LB_SETITEMHEIGHT, row, RowHeight(row));
  SendMessage(WM_SETREDRAW, TRUE);
  Invalidate();
}

LRESULT CCommentListBox::OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  if (measure) measure->itemHeight = static_cast<UINT>(RowHeight(static_cast<int>(measure->itemID)));
  return TRUE;
}

int CCommentListBox::InsertEntry(int row, CCommentEntry* entry, bool adjustEditor) {
  // Without LBS_HASSTRINGS the inserted value is the item's data, and the
  // list measures the new row before the insert returns.
  const bool hasStrings = (::GetWindowLongPtr(m_hWnd, GWL_STYLE) & LBS_HASSTRINGS) != 0;
  LPARAM value = hasStrings ? reinterpret_cast<LPARAM>("") : reinterpret_cast<LPARAM>(entry);
  int index = static_cast<int>(SendMessage(LB_INSERTSTRING, row, value));
  if (index < 0) return index;
  SendMessage(LB_SETITEMDATA, index, reinterpret_cast<LPARAM>(entry));
  // An insertion or a deletion can change which comment stands right below a header, so the
  // neighbours need new heights too. With LBS_HASSTRINGS the new row itself was also measured
  // before its entry was attached.
  MeasureAll();
  // A row inserted at or above the editor pushes it down: with the editor at 4, an insert at 4
  // moves it to 5, and its controls must follow. BeginEdit passes false, because there the new row
  // is the editor itself.
  if (adjustEditor && editor_row_ >= 0 && editor_row_ >= index) {
    ++editor_row_;
    LayoutEditor();
  }
  return index;
}

// Takes out the row only; the entry is not deleted here, unlike in CloseEditor.
void CCommentListBox::DeleteEntry(int row) {
  if (editor_row_ > row) --editor_row_;
  SendMessage(LB_DELETESTRING, row);
  MeasureAll();
  if (IsEditing()) LayoutEditor();
}

std::string CCommentListBox::EditorText() const {
  char buffer[kEditLimit + 1] = {};
  if (edit_.m_hWnd) ::GetWindowText(edit_.m_hWnd, buffer, sizeof buffer);
  return buffer;
}

// Opens the editor at `row`, first finishing an editor that is open elsewhere. On true the list
// owns the entry and CloseEditor deletes it; on false the caller still owns it.
bool CCommentListBox::BeginEdit(int row, CCommentEntry* entry) {
  // The link of a photo whose editor is already open right below it asks for that same row, and
  // the open editor stays as it is.
  if (!entry || row == editor_row_) return false;
  if (IsEditing()) {
    const int old = editor_row_;
    bool committed = false;
    // An empty text is dropped without a question. Without an m_ask callback, a text counts as
    // answered with yes.
    if (!EditorText().empty()) {
      int answer = m_ask ? m_ask(m_hWnd, platform::LoadString(kSaveQuestion)) : IDYES;
      if (answer == IDYES) committed = CommitEdit();
    }
    // Without a stored comment the old editor row is gone and nothing took
    // its place.
    if (IsEditing()) CloseEditor();
    // With the old editor at 3 and a request for row 6, removing row 3 moves the target to 5.
    // After an accepted comment the stored row fills the gap, and 6 stays right.
    if (!committed && old < row) --row;
  }
  // Set before the insert, because the list measures the row during it and the kind selects the
  // editor's height.
  entry->kind = kCommentEditorRow;
  int index = InsertEntry(row, entry, false);
  if (index < 0) return false;
  editor_row_ = index;
  SendMessage(LB_SETCURSEL, index);

  HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  // The 10 by 10 size is temporary: LayoutEditor places all three controls once they exist.
  // ES_WANTRETURN makes Enter start a new line instead of pressing a dialog's default button.
  HWND edit = ::CreateWindowEx(WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY, "EDIT", "",
                               WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                               0, 0, 10, 10, m_hWnd, reinterpret_cast<HMENU>(kCommentEditId), nullptr, nullptr);
  if (edit) edit_.SubclassWindow(edit);
  if (edit) ::SendMessage(edit, EM_LIMITTEXT, kEditLimit, 0);
  const struct {
    HWND* button;
    int id;
    UINT text;
  } buttons[] = {{&add_, kCommentAddId, kAddText}, {&cancel_, kCommentCancelId, kCancelText}};
  for (const auto& b : buttons)
    *b.button = ::CreateWindowEx(0, "BUTTON", platform::LoadString(b.text).c_str(),
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)), nullptr, nullptr);
  for (HWND control : {edit, add_, cancel_})
    if (control) ::SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  LayoutEditor();
  if (edit) ::SetFocus(edit);
  return true;
}

// Places the controls from the row's current rectangle, so it must run after whatever scrolls,
// resizes or shifts rows. For a row from 200 to 350 in height and 0 to 600 in width, the edit
// control covers 138 to 588 by 224 to 322, and the buttons start at 324.
void CCommentListBox::LayoutEditor() {
  if (!IsEditing()) return;
  RECT row;
  if (SendMessage(LB_GETITEMRECT, editor_row_, reinterpret_cast<LPARAM>(&row)) == LB_ERR) return;
  if (edit_.m_hWnd)
    ::MoveWindow(edit_.m_hWnd, row.left + 138, row.top + 24, (row.right - 12) - (row.left + 138),
                 (row.bottom - 28) - (row.top + 24), TRUE);
  if (add_) ::MoveWindow(add_, row.left + 138, row.bottom - 26, 75, 23, TRUE);
  if (cancel_) ::MoveWindow(cancel_, row.left + 218, row.bottom - 26, 75, 23, TRUE);
}

void CCommentListBox::DestroyEditorControls() {
  for (HWND* control : {&add_, &cancel_}) {
    if (*control) ::DestroyWindow(*control);
    *control = nullptr;
  }
  if (edit_.m_hWnd) ::DestroyWindow(edit_.m_hWnd);
}

// Ends editing without storing anything; CommitEdit also uses it once the parent has answered. The
// entry is fetched while the row still holds it and deleted only after the row is gone.
void CCommentListBox::CloseEditor() {
  if (!IsEditing()) return;
  DestroyEditorControls();
  const int row = editor_row_;
  CCommentEntry* entry = EntryAt(row);
  // Cleared before the row is deleted, so messages handled during the deletion find no active
  // editor.
  editor_row_ = -1;
  SendMessage(LB_DELETESTRING, row);
  delete entry;
  MeasureAll();
}

// An empty text returns false and leaves the editor open. Otherwise the editor closes whatever the
// parent answers, and the result tells whether the parent took the comment.
bool CCommentListBox::CommitEdit() {
  if (!IsEditing()) return false;
  const std::string text = EditorText();
  if (text.empty()) return false;
  CCommentEntry* entry = EntryAt(editor_row_);
  NMCOMMENTADD record{};
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  record.hdr.code = kCommentAddNotify;
  record.frame_id = entry ? entry->frame_id : 0;
  // Points into a local string: SendMessage waits for the parent, and the pointer is good only
  // during that call.
  record.text = text.c_str();
  const bool accepted =
      ::SendMessage(GetParent(), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record)) != 0;
  // The parent put the stored comment's row where the editor row was.
  if (accepted && IsEditing()) ++editor_row_;
  CloseEditor();
  return accepted;
}

bool CCommentListBox::CommitEditIfActive() { return IsEditing() && CommitEdit(); }

void CCommentListBox::CancelEdit() { CloseEditor(); }

// The point is in client coordinates, as are the item rectangles, so scrolling needs no
// correction. The photo area is tested first and wins over the other targets.
CCommentListBox::Hit CCommentListBox::HitTest(int row, POINT point) {
  CCommentEntry* entry = EntryAt(row);
  RECT rect;
  if (!entry || SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect)) == LB_ERR) return kNothing;
  RECT photo{rect.left + kPhotoLeft, rect.top, rect.left + kPhotoRight, rect.top + kPhotoHitHeight};
  if (::PtInRect(&photo, point)) return kPhoto;
  if (entry->kind == kCommentRow && m_showCheckBoxes) {
    RECT check{rect.left + kLinkLeft, rect.top + line_height_, rect.left + kLinkLeft + kCheckSize,
               rect.top + line_height_ + kCheckSize};
    if (::PtInRect(&check, point)) return kToggle;
  }
  if (entry->kind == kPhotoHeaderRow) {
    // The link is measured in its own font, so only the text reacts and not the whole header row.
    // The rectangle starts at 0, so link.right is the text's width.
    RECT link{0, 0, 0, 0};
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = ::SelectObject(dc, link_font_);
    ::DrawText(dc, entry->body.c_str(), static_cast<int>(entry->body.size()), &link,
               DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    RECT hit{rect.left + kLinkLeft, rect.top, rect.left + kLinkLeft + link.right, rect.bottom};
    if (::PtInRect(&hit, point)) return kAdd;
  }
  return kNothing;
}

LRESULT CCommentListBox::OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
  const int row = item ? static_cast<int>(item->itemID) : -1;
  // An owner-drawn list that is empty sends -1 as the item when it gets the focus; there is no row
  // to draw then.
  if (row < 0) return TRUE;
  HDC dc = item->hDC;
  const RECT rc = item->rcItem;
  CCommentEntry* entry = EntryAt(row);
  const int count = static_cast<int>(SendMessage(LB_GETCOUNT));
  const bool last = row == count - 1;
  const int kind = entry ? entry->kind : 0;
  RECT content{rc.left + kPhotoColumn, rc.top, rc.right, rc.bottom};
  // The pen, background mode and text colour changed below are undone by RestoreDC, so the
  // separator pen does not stay selected in the list's DC.
  const int saved = ::SaveDC(dc);
  ::SetBkMode(dc, TRANSPARENT);
  Fill(dc, rc, kWhite);
  ::SelectObject(dc, separator_);
  HFONT listFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));

  if (kind == kCommentRow) {
    // By index, not by position within a photo's group.
    Fill(dc, content, row % 2 ? kOddRow : kEvenRow);
    const int indent = m_showCheckBoxes ? 30 : 5;
    const int left = content.left + indent;
    DrawIn(dc, heading_font_, 0, entry->author, RECT{left, rc.top, rc.right - kDateWidth, rc.top + line_height_},
           DT_SINGLELINE | DT_VCENTER);
    DrawIn(dc, heading_font_, 0, entry->date, RECT{rc.right - kDateWidth, rc.top, rc.right, rc.top + line_height_},
           DT_SINGLELINE | DT_VCENTER);
    DrawIn(dc, listFont, 0, entry->body, RECT{left, rc.top + line_height_ + 5, rc.right - 5, rc.bottom},
           DT_WORDBREAK | DT_EDITCONTROL);
    if (m_showCheckBoxes) {
      RECT check{rc.left + kLinkLeft, rc.top + line_height_, rc.left + kLinkLeft + kCheckSize,
                 rc.top + line_height_ + kCheckSize};
      ::DrawFrameControl(dc, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_FLAT | (entry->checked ? DFCS_CHECKED : 0));
    }
  } else if (kind == kPhotoHeaderRow) {
    Fill(dc, content, kHeaderFill);
    DrawIn(dc, link_font_, kLinkColor, entry->body, RECT{rc.left + kLinkLeft, rc.top, rc.right, rc.bottom},
           DT_SINGLELINE | DT_VCENTER);
    // Stops short of the photo column unless this is the last row, because the photo in that
    // column belongs to the row below.
    Line(dc, last ? rc.left : rc.left + kPhotoColumn, rc.bottom - 1, rc.right, rc.bottom - 1);
    if (row > 0) Line(dc, rc.left, rc.top, rc.right, rc.top);
  } else if (kind == kCommentEditorRow) {
    Fill(dc, content, kHeaderFill);
    DrawIn(dc, listFont, 0, platform::LoadString(kNewCommentText),
           RECT{rc.left + kEditorCaptionLeft, rc.top, rc.right, rc.top + kEditorCaptionHeight},
           DT_SINGLELINE | DT_VCENTER);
  }
  Line(dc, rc.left + kPhotoColumn, rc.top, rc.left + kPhotoColumn, rc.bottom);
  if (last) Line(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom - 1);

  CCommentEntry* previous = EntryAt(row - 1);
  // The header is only 20 pixels high, so the row after it draws the header's picture. An editor
  // row can be that row too: its 150 pixels hold the thumbnail, gap and caption, 124 + 5 + 20 =
  // 149.
  if (kind != kPhotoHeaderRow && previous && previous->picture && previous->picture->IsValid() &&
      previous->picture->GetHeight() > 0) {
    const platform::Image& picture = *previous->picture;
    const int areaWidth = kPhotoRight - kPhotoLeft;
    int width = static_cast<int>(picture.GetWidth());
    int height = static_cast<int>(picture.GetHeight());
    // Shrunk to fit with its aspect kept, never enlarged.
    if (width > areaWidth || height > kPhotoHeight) {
      // The tighter side decides. A 400 by 300 picture has the ratios 0.3 and 0.41, so it becomes
      // 120 by 90 and sits 17 pixels below the row's top. The minimum of 1 keeps a very long, thin
      // picture from shrinking to nothing.
      const double scale = std::min(double(areaWidth) / width, double(kPhotoHeight) / height);
      width = std::max(1, int(width * scale));
      height = std::max(1, int(height * scale));
    }
    const int x = rc.left + kPhotoLeft + (areaWidth - width) / 2;
    const int y = rc.top + (kPhotoHeight - height) / 2;
    platform::StretchImage(dc, picture, RECT{x, y, x + width, y + height});
    RECT caption{rc.left + kPhotoLeft, rc.top + kPhotoHeight + kCaptionGap, rc.left + kPhotoRight,
                 rc.top + kPhotoHeight + kCaptionGap + kCaptionHeight};
    Fill(dc, caption, kWhite);
    DrawIn(dc, caption_font_, kCaptionColor, caption_, caption, DT_CENTER | DT_WORDBREAK);
  }
  ::RestoreDC(dc, saved);
  return TRUE;
}

// By default WM_SETCURSOR puts the class cursor back before each move, so the hand is set again at
// every move over a photo.
LRESULT CCommentListBox::OnMouseMove(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = DefWindowProc(message, wParam, lParam);
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  const int count = static_cast<int>(SendMessage(LB_GETCOUNT));
  for (int row = 0; row < count; ++row)
    if (HitTest(row, point) == kPhoto) {
      ::SetCursor(hand_);
      break;
    }
  return result;
}

LRESULT CCommentListBox::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The default handling comes first because it selects the clicked row, which LB_GETCURSEL then
  // reports.
  LRESULT result = DefWindowProc(message, wParam, lParam);
  const int row = static_cast<int>(SendMessage(LB_GETCURSEL));
  CCommentEntry* entry = EntryAt(row);
  if (!entry) return result;
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (HitTest(row, point)) {
    case kAdd: {
      auto* fresh = new CCommentEntry;
      fresh->frame_id = entry->frame_id;
      // The editor opens right below the header. When BeginEdit refuses, the new entry never
      // entered the list and is freed here.
      if (!BeginEdit(row + 1, fresh)) delete fresh;
      break;
    }
    case kToggle: {
      entry->checked = !entry->checked;
      RECT rect;
      SendMessage(LB_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
      ::InvalidateRect(m_hWnd, &rect, FALSE);
      break;
    }
    case kPhoto:
      if (m_openLoop) m_openLoop(owner_loop_, entry->frame_id, 0);
      break;
    case kNothing:
      break;
  }
  return result;
}

// The add and cancel buttons are children of the list, so their commands arrive here and not at
// the dialog. Anything else, such as the edit control's own notifications, is passed on.
LRESULT CCommentListBox::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  switch (LOWORD(wParam)) {
    case kCommentAddId:
      CommitEdit();
      return 0;
    case kCommentCancelId:
      CancelEdit();
      return 0;
    default:
      handled = FALSE;
      return 0;
  }
}

LRESULT CCommentListBox::OnScroll(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (IsEditing()) {
    LayoutEditor();
    Invalidate();
  }
  LRESULT result = DefWindowProc(message, wParam, lParam);
  // The list moves its rows but not the editor controls over them.
  if (IsEditing()) LayoutEditor();
  return result;
}

LRESULT CCommentListBox::OnSize(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = DefWindowProc(message, wParam, lParam);
  // A new width wraps the bodies differently, so the heights are renewed before the editor is
  // placed on its possibly shifted row.
  if (SendMessage(LB_GETCOUNT) > 0) MeasureAll();
  LayoutEditor();
  return result;
}

// The message counts as handled, so a close request only ends editing; the default handling, which
// would destroy the list window, does not run.
LRESULT CCommentListBox::OnClose(UINT, WPARAM, LPARAM, BOOL&) {
  CloseEditor();
  return 0;
}

LRESULT CCommentListBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (IsEditing()) {
    // The row goes before its entry, so the dialog never sees it.
    const int row = editor_row_;
    CCommentEntry* entry = EntryAt(row);
    // The steps of CloseEditor without its final measuring, which is of no use to a list that is
    // going away.
    DestroyEditorControls();
    editor_row_ = -1;
    SendMessage(LB_DELETESTRING, row);
    delete entry;
  }
  FreeGdi();
  handled = FALSE;
  return 0;
}

}  // namespace ui
