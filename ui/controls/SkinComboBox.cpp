/*
 * Keeps a combo box's items, selection and layout, and draws them into the back buffer its parent
 * supplies. AttachToDialogItem makes the window; a skin call then creates the button and runs
 * PlaceButton, which sets the text area used for both drawing and mouse hits. Changes that show
 * call Refresh, which invalidates the parent's area so that the parent can come back through
 * PaintOnParent. items_ and item_data_ share their indexes and must grow and shrink together. A
 * press on the text area opens the popup list directly, the button by a posted message.
 */
#include "ui/controls/SkinComboBox.h"

#include <algorithm>
#include <cstring>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/ImageDraw.h"
#include "ui/controls/DropList.h"
#include "ui/skin/FocusCue.h"

namespace ui {
namespace {

// Margin between the button and the right edge, per skin.
constexpr int kPlainButtonMargin = 2;
constexpr int kPictureButtonMargin = 8;
// After a resize the text area stops this far before the button, so a
// press just beside the button opens nothing.
constexpr int kTextAreaGapAfterResize = 2;
// Width of the fixed end slices when a narrow background strip is stretched.
constexpr int kStripSlice = 8;

// The negative height asks for a character height of `size` rather than a cell height. A null face
// counts as an empty name. The caller owns the font and must delete it.
HFONT MakeFont(const char* face, int size) {
  LOGFONT logfont = DefaultUiLogFont();
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  logfont.lfHeight = -size;
  return ::CreateFontIndirect(&logfont);
}

// Every "&" doubled, so DrawText shows it instead of underlining.
std::string WithoutPrefixes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

// OnDestroy clears font_ after deleting it, so the font is deleted once, whichever of the two runs
// first.
CSkinComboBox::~CSkinComboBox() {
  if (font_) ::DeleteObject(font_);
}

// Everything needed is read from the old combo box before it is destroyed at the end. If the new
// window cannot be made, the old one stays in the dialog. The old selection is not carried over.
int CSkinComboBox::AttachToDialogItem(HWND dialog, int id) {
  HWND combo = ::GetDlgItem(dialog, id);
  if (!combo) return 0;
  DWORD style = static_cast<DWORD>(::GetWindowLongPtr(combo, GWL_STYLE));
  // CBS_DROPDOWNLIST (3) contains the bits of CBS_DROPDOWN (2), so the style is masked with 3 and
  // compared; testing the bit alone would take a pure list for an editable box.
  editable_ = (style & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
  RECT dropped{};
  ::SendMessage(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  dropped_width_ = dropped.right - dropped.left;
  dropped_height_ = dropped.bottom - dropped.top;
  RECT place = RectInParent(dialog, combo);
  if (!Create(dialog, place, nullptr, WS_CHILD | WS_VISIBLE, 0, static_cast<UINT>(id))) return 0;
  ::SetWindowPos(m_hWnd, combo, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  int count = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int k = 0; k < count; ++k) {
    auto length = ::SendMessage(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(k), 0);
    // One byte more than the text for the terminating zero; an error length of -1 counts as 0. The
    // resize below drops the terminator again.
    std::string text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, '\0');
    ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(k),
                  reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::strlen(text.c_str()));
    AddString(text);
  }
  ::DestroyWindow(combo);
  return 1;
}

void CSkinComboBox::ApplySkin(COLORREF textColor,
                              COLORREF storedColor,
                              UINT buttonPng,
                              const char* face,
                              int size) {
  text_color_ = textColor;
  stored_color_ = storedColor;
  button_png_ = buttonPng;
  // The old font is replaced on each skin change, so handles do not pile up.
  if (font_) ::DeleteObject(font_);
  font_ = MakeFont(face, size);
  if (!button_.m_hWnd) {
    HWND button = ::CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 0, 0, 16, 16, m_hWnd,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(kComboButtonId)),
                                   nullptr, nullptr);
    // Without a button the control still works: PlaceButton then gives the whole client area to
    // the text.
    if (!button) return;
    // The button's area is repainted by whoever paints the combo box.
    button_.m_invalidateWindow = ::GetParent(m_hWnd);
    button_.SubclassWithPng(button, buttonPng, 1);
  } else {
    button_.SubclassWithPng(button_.m_hWnd, buttonPng, 1);
  }
}

void CSkinComboBox::SetSkin(COLORREF textColor,
                            COLORREF storedColor,
                            COLORREF fillColor,
                            COLORREF frameColor,
                            UINT buttonPng,
                            const char* face,
                            int size) {
  fill_color_ = fillColor;
  frame_color_ = frameColor;
  // Must precede PlaceButton and painting: both ask background_.IsValid() to choose between the
  // plain and the picture look.
  background_.Clear();
  composition_.Reset();
  ApplySkin(textColor, storedColor, buttonPng, face, size);
  RECT window, button{};
  GetWindowRect(&window);
  if (button_.m_hWnd) ::GetWindowRect(button_.m_hWnd, &button);
  // Grows the box to hold its button but never shrinks it: a 120x20 box with an 18x22 button
  // becomes 120x22. Without a button its rectangle is all zero and the size stays.
  int width = std::max(window.right - window.left, static_cast<int>(button.right - button.left));
  int height = std::max(window.bottom - window.top, static_cast<int>(button.bottom - button.top));
  if (width != window.right - window.left || height != window.bottom - window.top)
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A resize above has already run OnSize, which leaves a gap before the button; this call lets
  // the text area reach the button. The edit box created next takes its place from text_area_.
  PlaceButton();
  if (editable_ && !edit_.m_hWnd) {
    edit_.CreateChild(m_hWnd, text_area_, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, kComboEditId);
    edit_.SetColors(textColor, fillColor, face, size);
  }
  Refresh();
}

// A frame count below 1 is taken as 1. If the strip cannot be loaded, background_ stays empty and
// PaintOnParent draws the filled box with the colours last stored.
void CSkinComboBox::SetPictureSkin(COLORREF textColor,
                                   COLORREF storedColor,
                                   UINT backgroundPng,
                                   int frameCount,
                                   UINT buttonPng,
                                   const char* face,
                                   int size) {
  (void)background_.LoadResource(backgroundPng, std::max(frameCount, 1), "skin combo box");
  composition_.Reset();
  ApplySkin(textColor, storedColor, buttonPng, face, size);
  PlaceButton();
  Refresh();
}

void CSkinComboBox::PlaceButton(int gap) {
  RECT client;
  GetClientRect(&client);
  if (!button_.m_hWnd) {
    text_area_ = client;
    return;
  }
  RECT button;
  ::GetWindowRect(button_.m_hWnd, &button);
  int width = button.right - button.left, height = button.bottom - button.top;
  // In a client area of 200x24, an 18x18 button goes to x 180 in the plain skin and 174 in the
  // picture skin, with y 3 in both.
  int margin = background_.IsValid() ? kPictureButtonMargin : kPlainButtonMargin;
  int left = client.right - width - margin;
  int top = (client.bottom - height) / 2;
  ::SetWindowPos(button_.m_hWnd, nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The max keeps the area from turning inside out when the box is narrower than its button and
  // margin.
  text_area_ = RECT{client.left, client.top, std::max(client.left, left - gap), client.bottom};
}

// No repaint is needed, as a new item shows only once it is selected. Returns the new item's
// index.
int CSkinComboBox::AddString(const std::string& text, intptr_t data) {
  items_.push_back(text);
  item_data_.push_back(data);
  return GetCount() - 1;
}

int CSkinComboBox::InsertString(int index, const std::string& text) {
  if (index == -1) return AddString(text);
  if (index < 0 || index >= GetCount()) return -1;
  items_.insert(items_.begin() + index, text);
  item_data_.insert(item_data_.begin() + index, 0);
  // The selected item keeps its place in the list.
  if (selection_ >= index) ++selection_;
  return index;
}

int CSkinComboBox::DeleteString(int index) {
  if (index < 0 || index >= GetCount()) return -1;
  items_.erase(items_.begin() + index);
  item_data_.erase(item_data_.begin() + index);
  // Runs after the erase but compares with the old index. With item 3 selected, deleting item 1
  // moves the selection to 2; deleting item 3 itself selects 2; deleting a selected item 0 selects
  // the new first item. The parent is not notified.
  if (items_.empty()) {
    selection_ = -1;
  } else if (index == selection_) {
    selection_ = std::max(index - 1, 0);
  } else if (index < selection_) {
    --selection_;
  }
  Refresh();
  return GetCount();
}

void CSkinComboBox::ResetContent() {
  items_.clear();
  item_data_.clear();
  selection_ = -1;
  Refresh();
}

int CSkinComboBox::FindStringExact(int start, const std::string& text) const {
  // -1 passes even for an empty list, where the loop then finds nothing. The search stops at the
  // last item and does not wrap round to the start.
  if (start < -1 || start >= GetCount()) return -1;
  for (int k = start + 1; k < GetCount(); ++k)
    if (items_[static_cast<size_t>(k)] == text) return k;
  return -1;
}

void CSkinComboBox::SetCurSel(int index, bool notify) {
  // Choosing the current item again does nothing and notifies nobody. -1 is ignored too, so this
  // method cannot clear the selection; ResetContent can.
  if (index < 0 || index >= GetCount() || index == selection_) return;
  selection_ = index;
  if (editable_ && edit_.m_hWnd) edit_.SetWindowText(items_[static_cast<size_t>(index)].c_str());
  // Posted, not sent: the parent handles it later, when the new selection is already in place.
  if (notify) PostToParent(CBN_SELCHANGE);
  Refresh();
}

// Text that is not in the list leaves the selection as it was.
void CSkinComboBox::SelectString(const std::string& text, bool notify) {
  int index = FindStringExact(-1, text);
  if (index >= 0) SetCurSel(index, notify);
}

void CSkinComboBox::GetLBText(int index, std::string& text) const {
  text = index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)] : std::string();
}

std::string CSkinComboBox::GetLBText(int index) const {
  std::string text;
  GetLBText(index, text);
  return text;
}

std::string CSkinComboBox::GetText() const {
  if (editable_ && edit_.m_hWnd) return WindowText(edit_.m_hWnd);
  // With nothing selected the index is -1, which GetLBText turns into an empty string.
  return GetLBText(selection_);
}

int CSkinComboBox::SetItemData(int index, intptr_t value) {
  if (index < 0 || index >= GetCount()) return -1;
  item_data_[static_cast<size_t>(index)] = value;
  return 0;
}

// The -1 for a bad index cannot be told from a stored value of -1.
intptr_t CSkinComboBox::GetItemData(int index) const {
  if (index < 0 || index >= GetCount()) return -1;
  return item_data_[static_cast<size_t>(index)];
}

// 0 means not set yet. Without `force` a width already taken from the dialog's combo box is kept.
void CSkinComboBox::SetDroppedWidth(int width, bool force) {
  if (force || dropped_width_ == 0) dropped_width_ = width;
}

void CSkinComboBox::SetDroppedHeight(int height, bool force) {
  if (force || dropped_height_ == 0) dropped_height_ = height;
}

// The parent draws this control, so invalidating the control's own window would change nothing on
// screen. Does nothing before the window exists.
void CSkinComboBox::Refresh() {
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  if (!parent) return;
  RECT rect = RectInParent(parent, m_hWnd);
  ::InvalidateRect(parent, &rect, TRUE);
}

void CSkinComboBox::PostToParent(WORD code) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent)
    ::PostMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code),
                  reinterpret_cast<LPARAM>(m_hWnd));
}

void CSkinComboBox::DrawBackgroundStrip(HDC dc, SIZE size) {
  const int stripWidth = background_.Width();
  const int frameHeight = background_.FrameHeight();
  const int top = (size.cy - frameHeight) / 2;
  if (stripWidth < size.cx) {
    // Wider than the picture: its ends as they are, its middle stretched.
    const int slice = std::min(kStripSlice, stripWidth / 2);
    background_.DrawPart(dc, 0, RECT{0, 0, slice, frameHeight},
                         RECT{0, top, slice, top + frameHeight});
    background_.DrawPart(dc, 0, RECT{stripWidth - slice, 0, stripWidth, frameHeight},
                         RECT{size.cx - slice, top, size.cx, top + frameHeight});
    background_.DrawPart(dc, 0, RECT{slice, 0, stripWidth - slice, frameHeight},
                         RECT{slice, top, size.cx - slice, top + frameHeight});
  } else {
    // A strip wider than the box is centred, so the same amount hangs over on both sides.
    background_.Draw(dc, (size.cx - stripWidth) / 2, top, 0);
  }
}

// Draws from back to front: background, text, button, then the focus ring so that nothing covers
// it. The buffer uses the parent's coordinates, while text_area_ is in the control's own and has
// to be shifted.
void CSkinComboBox::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!m_hWnd || !IsWindowVisible()) return;
  RECT control = RectInParent(parent, m_hWnd);
  if (background_.IsValid()) {
    composition_.PaintAt(m_hWnd, backBuffer, control,
                         [this](HDC dc, SIZE size) { DrawBackgroundStrip(dc, size); });
  } else {
    HBRUSH fill = ::CreateSolidBrush(fill_color_);
    HPEN pen = ::CreatePen(PS_SOLID, 1, frame_color_);
    HGDIOBJ oldBrush = ::SelectObject(backBuffer, fill);
    HGDIOBJ oldPen = ::SelectObject(backBuffer, pen);
    ::Rectangle(backBuffer, control.left, control.top, control.right, control.bottom);
    ::SelectObject(backBuffer, oldPen);
    ::SelectObject(backBuffer, oldBrush);
    ::DeleteObject(pen);
    ::DeleteObject(fill);
  }
  // An editable box shows its text in the edit window instead.
  if (selection_ >= 0 && !editable_) {
    RECT text = text_area_;
    ::OffsetRect(&text, control.left, control.top);
    text.left += 8;
    text.top += 2;
    text.right -= 2;
    std::string shown = WithoutPrefixes(items_[static_cast<size_t>(selection_)]);
    // Before any skin is applied font_ is null and the stock font serves; stock objects need no
    // deleting.
    HGDIOBJ oldFont =
        ::SelectObject(backBuffer, font_ ? font_ : ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(backBuffer, TRANSPARENT);
    ::SetTextColor(backBuffer, text_color_);
    ::DrawText(backBuffer, shown.c_str(), -1, &text, DT_SINGLELINE | DT_END_ELLIPSIS);
    ::SelectObject(backBuffer, oldFont);
  }
  if (button_.m_hWnd) button_.PaintOnParent(backBuffer, parent);
  if (ShowsFocusRing(m_hWnd)) DrawFocusRing(backBuffer, control);
}

LRESULT CSkinComboBox::OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The focus ring appears or goes with the focus. The message is passed on for its normal
  // handling.
  Refresh();
  handled = FALSE;
  return 0;
}

void CSkinComboBox::ShowDropDown() {
  if (items_.empty() || !m_hWnd) return;
  RECT combo;
  GetWindowRect(&combo);
  // The list hangs from the lower edge and is at least as wide as the box: a box from 100 to 220
  // with a dropped width of 150 gives a list from 100 to 250.
  RECT place{combo.left, combo.bottom, std::max(combo.right, combo.left + dropped_width_),
             combo.bottom + dropped_height_};
  // The popup lives on the stack, so the modal loop has to finish before this method returns.
  CDropListPopup popup(this);
  if (!popup.Open(place)) return;
  popup.Fill(items_, GetText());
  popup.RunModalLoop();
}

LRESULT CSkinComboBox::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  // The cached composition was made for the old size.
  composition_.Reset();
  PlaceButton(kTextAreaGapAfterResize);
  if (edit_.m_hWnd)
    edit_.MoveWindow(text_area_.left, text_area_.top, text_area_.right - text_area_.left,
                     text_area_.bottom - text_area_.top);
  return 0;
}

LRESULT CSkinComboBox::OnEnable(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Disabling a window does not change the enabled state of its children, so the button is told
  // separately.
  if (button_.m_hWnd) button_.EnableWindow(wParam != 0);
  return 0;
}

LRESULT CSkinComboBox::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  if (::PtInRect(&text_area_, point)) ShowDropDown();
  return 0;
}

LRESULT CSkinComboBox::OnShowDropList(UINT, WPARAM, LPARAM, BOOL&) {
  SetFocus();
  ShowDropDown();
  return 0;
}

LRESULT CSkinComboBox::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  UINT id = LOWORD(wParam);
  if (id == kComboButtonId) {
    // Posted so that the button finishes handling its click before the list's modal loop starts.
    PostMessage(UWM_SHOW_DROP_LIST);
  } else if (id == kComboEditId && HIWORD(wParam) == EN_CHANGE) {
    PostToParent(CBN_EDITCHANGE);
  } else {
    handled = FALSE;
  }
  return 0;
}

// An edit box asks its parent for its colours; the question is reflected so that edit_ can answer
// it itself.
LRESULT CSkinComboBox::OnCtlColorEdit(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  return ReflectNotifications(message, wParam, lParam, handled);
}

// Validating is required although nothing is drawn: Windows would otherwise keep sending WM_PAINT.
LRESULT CSkinComboBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  ::ValidateRect(m_hWnd, nullptr);
  return 0;
}

LRESULT CSkinComboBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  if (font_) ::DeleteObject(font_);
  font_ = nullptr;
  composition_.Reset();
  return 0;
}

}  // namespace ui
