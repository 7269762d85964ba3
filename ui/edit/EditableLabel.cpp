/*
 * Paints wrapped text into its parent's back buffer and puts a child edit box over it while the
 * user changes the text. A click, or the end of the flash timer, leads to BeginEdit, which creates
 * the editor and asks the parent before showing it. The editor finishes in its own EndEdit, which
 * sends the final text to the label while its window still exists; OnEditEnd then takes or drops
 * that text, forgets the editor and tells the parent. Measure sets the text height, line step and
 * scroll offset that painting and the arrow buttons rely on, so it has to run again when text,
 * font or size changes.
 */
#include "ui/edit/EditableLabel.h"

#include <algorithm>

#include "platform/controls/CommonControls.h"
#include "platform/gdi/Gdi.h"
#include "platform/window/Input.h"

namespace ui {
namespace {

constexpr int kMarginX = 6;
constexpr int kMarginY = 2;
// Room for the arrow buttons at the right.
constexpr int kButtonColumn = 15;
constexpr int kButtonSize = 10;
constexpr int kButtonInset = 12;
constexpr UINT kUpPng = 377;
constexpr UINT kDownPng = 378;
constexpr int kButtonFrames = 4;
constexpr UINT kHoverPeriod = 20;
constexpr UINT kFlashPeriod = 150;
// Ticks 1 to 4 blink, tick 5 opens the editor.
constexpr int kFlashTicks = 5;
// Measure and PaintOnParent share these flags so that the plain label wraps by the same rules in
// both. DT_NOPREFIX keeps an ampersand in the text visible as typed.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL;
// The width of a measured line: only its height is used.
constexpr char kLineSample[] = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW";
// Margins of the prefixed text: left, top, right, bottom.
constexpr RECT kPrefixMargins{1, 0, 7, 0};

}  // namespace

// ---- the editor ----

void CInplaceTextEdit::Leave() {
  // Moving the focus sends WM_KILLFOCUS at once, and OnKillFocus may then end the edit. The flags
  // must therefore be set before this call, and callers touch no member after it because the
  // editor may be gone. A null target still takes the focus away.
  HWND target = owner_ ? ::GetParent(owner_) : nullptr;
  ::SetFocus(target);
}

LRESULT CInplaceTextEdit::OnKeyDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  switch (wParam) {
    case VK_RETURN:
      // Ctrl+Enter goes on to the edit box as an ordinary key; Enter alone commits.
      if (::GetKeyState(VK_CONTROL) < 0) break;
      keep_open_ = false;
      Leave();
      return 0;
    case VK_ESCAPE:
      keep_open_ = false;
      cancelled_ = true;
      Leave();
      return 0;
    case VK_TAB:
      keep_open_ = false;
      // Posted rather than sent, so the parent handles the Tab after the edit has ended. It comes
      // before Leave because owner_ may not be readable afterwards.
      if (owner_) ::PostMessage(::GetParent(owner_), WM_KEYDOWN, VK_TAB, lParam);
      Leave();
      return 0;
    default:
      break;
  }
  handled = FALSE;
  return 0;
}

LRESULT CInplaceTextEdit::OnGetDlgCode(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Without this flag a dialog would take Enter, Escape and Tab for itself and OnKeyDown would not
  // see them.
  return DefWindowProc(message, wParam, lParam) | DLGC_WANTALLKEYS;
}

LRESULT CInplaceTextEdit::OnKillFocus(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The default handling needs the window, which EndEdit may destroy, so it runs first.
  DefWindowProc(message, wParam, lParam);
  // A click elsewhere leaves the editor open; its owner ends it.
  if (!keep_open_) EndEdit(!cancelled_);
  return 0;
}

void CInplaceTextEdit::EndEdit(bool commit) {
  // Destroying a focused window sends WM_KILLFOCUS again, and the owner may call back while it is
  // being told. The flag lets the edit end, and the owner hear of it, just once.
  if (ended_ || !m_hWnd) return;
  ended_ = true;
  text_ = WindowText(m_hWnd);
  if (owner_ && ::IsWindow(owner_))
    ::SendMessage(owner_, UWM_INPLACE_EDIT_END, commit ? 1 : 0, reinterpret_cast<LPARAM>(text_.c_str()));
  ::DestroyWindow(m_hWnd);
}

// ---- the label ----

CEditableLabel::CEditableLabel(DWORD editorStyle) : editor_style_(editorStyle) {
  ibeam_ = ::LoadCursor(nullptr, IDC_IBEAM);
}

CEditableLabel::~CEditableLabel() = default;

void CEditableLabel::SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels) {
  // The base goes first because Measure reads the font, and the buttons come before Measure
  // because it enables and shows them.
  CTransparentLabel::SetStyle(textColor, backgroundColor, face, pixels);
  CreateButtons();
  Measure();
}

void CEditableLabel::CreateButtons() {
  // A later SetStyle keeps the buttons that exist; before the label has a window there is nothing
  // to attach them to.
  if (!m_hWnd || up_.m_hWnd) return;
  const struct {
    CSkinButton* button;
    int id;
    UINT png;
  } buttons[] = {{&up_, kLabelScrollUpId, kUpPng}, {&down_, kLabelScrollDownId, kDownPng}};
  for (const auto& b : buttons) {
    HWND hwnd = ::CreateWindowEx(0, "BUTTON", "", WS_CHILD, 0, 0, kButtonSize, kButtonSize, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)), nullptr, nullptr);
    if (!hwnd) continue;
    b.button->m_autoSize = false;
    // The label paints nothing itself: the parent under it repaints.
    b.button->m_invalidateWindow = GetParent();
    b.button->SubclassWithPng(hwnd, b.png, kButtonFrames);
  }
  PlaceButtons();
}

void CEditableLabel::PlaceButtons() {
  // In a client area of 200 by 60 the up button lands at (188, 2) and the down button at (188,
  // 48), each ending 2 pixels from the right edge.
  RECT client;
  GetClientRect(&client);
  if (up_.m_hWnd)
    ::MoveWindow(up_, client.right - kButtonInset, client.top + 2, kButtonSize, kButtonSize, FALSE);
  if (down_.m_hWnd)
    ::MoveWindow(down_, client.right - kButtonInset, client.bottom - kButtonInset, kButtonSize, kButtonSize,
                 FALSE);
}

RECT CEditableLabel::TextArea() const {
  RECT client;
  GetClientRect(&client);
  // Leaving out the arrow column keeps a click beside the arrows from opening the editor.
  if (scroll_buttons_) client.right -= kButtonColumn;
  return client;
}

void CEditableLabel::Measure() {
  if (!m_hWnd) return;
  RECT area;
  GetClientRect(&area);
  ::InflateRect(&area, -kMarginX, -kMarginY);
  // The arrow column is taken off even when no arrows show, so the wrap width does not depend on
  // the answer being computed. A client area of 200 by 60 gives a width of 173 and a height of 56;
  // five lines of 16 need 80, so the arrows appear.
  area.right -= kButtonColumn;
  const int width = std::max<int>(0, area.right - area.left);
  std::string text = WindowText(m_hWnd);
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, Font());
  RECT line{0, 0, width, 0};
  ::DrawText(dc, kLineSample, -1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT all{0, 0, width, 0};
  if (!text.empty()) ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &all, DT_CALCRECT | kTextFormat);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);

  text_height_ = all.bottom - all.top;
  // A failed measurement keeps the previous step, so the step never becomes zero.
  if (line.bottom > line.top) scroll_step_ = line.bottom - line.top;
  // A new measure scrolls back to the top, which is why the up button starts disabled.
  scroll_offset_ = 0;
  if (up_.m_hWnd) up_.EnableWindow(FALSE);
  scroll_buttons_ = area.bottom - area.top < text_height_;
  if (down_.m_hWnd) down_.EnableWindow(scroll_buttons_);
  for (CSkinButton* b : {&up_, &down_})
    if (b->m_hWnd) b->ShowWindow(scroll_buttons_ ? SW_SHOWNA : SW_HIDE);
}

void CEditableLabel::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!::IsWindowVisible(m_hWnd)) return;
  const RECT label = RectInParent(parent, m_hWnd);
  RECT text = label;
  if (scroll_buttons_) text.right -= kButtonColumn;
  ::InflateRect(&text, -kMarginX, -kMarginY);
  const UINT align = Alignment() == 1 ? DT_CENTER : Alignment() == 2 ? DT_RIGHT : DT_LEFT;
  const std::string value = WindowText(m_hWnd);

  // One restore undoes the font, colour, background mode and clip set below.
  int saved = ::SaveDC(backBuffer);
  ::SetBkMode(backBuffer, TRANSPARENT);
  ::SelectObject(backBuffer, Font());
  ::SetTextColor(backBuffer, TextColor());
  RECT measured = text;
  ::DrawText(backBuffer, value.c_str(), static_cast<int>(value.size()), &measured, DT_CALCRECT | kTextFormat | align);
  // DT_CALCRECT shrinks the rectangle to the text; the full width is needed again for centred and
  // right-aligned text. With a step of 16 and 56 pixels of height, the clip below shows 48, three
  // lines.
  measured.right = text.right;
  // Only whole lines show, so that scrolling by a line never cuts one.
  if (scroll_step_ > 0) text.bottom = text.top + scroll_step_ * ((text.bottom - text.top) / scroll_step_);
  ::IntersectClipRect(backBuffer, text.left, text.top, text.right, text.bottom);
  ::OffsetRect(&measured, 0, -scroll_offset_);
  // A virtual call, so a derived label draws within the same clip and scroll offset.
  DrawLabelText(backBuffer, value, &measured, kTextFormat | align);
  ::RestoreDC(backBuffer, saved);

  // Drawn after the restore, since the text clip would cut the frame off.
  if (hover_) {
    HBRUSH frame = ::CreateSolidBrush(hover_frame_);
    ::FrameRect(backBuffer, &label, frame);
    ::DeleteObject(frame);
  }
  up_.PaintOnParent(backBuffer, parent);
  down_.PaintOnParent(backBuffer, parent);
}

void CEditableLabel::DrawLabelText(HDC dc, const std::string& text, RECT* rect, UINT format) {
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), rect, format | DT_WORDBREAK | DT_NOPREFIX);
}

void CPrefixedEditableLabel::DrawLabelText(HDC dc, const std::string& text, RECT* rect, UINT format) {
  if (prefix_.empty()) {
    CEditableLabel::DrawLabelText(dc, text, rect, format);
    return;
  }
  // The prefix joins the text only for drawing; the window text, and so the editor, never contains
  // it.
  std::string whole = prefix_ + text;
  renderer_.Draw(dc, whole.c_str(), static_cast<int>(whole.size()), *rect, kPrefixMargins, kRichLeft | kRichTop,
                 highlight_);
}

void CEditableLabel::StopHover() {
  // Nothing is repainted here; a caller that needs the frame gone refreshes itself.
  if (hover_timer_) ::KillTimer(m_hWnd, kLabelHoverTimer);
  hover_timer_ = 0;
  hover_ = false;
}

LRESULT CEditableLabel::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT area = TextArea();
  if (::PtInRect(&area, point)) ::SetCursor(ibeam_);
  RECT client;
  GetClientRect(&client);
  if (::PtInRect(&client, point) && !hover_) {
    hover_ = true;
    Refresh();
    // The timer polls for the pointer leaving the label; OnTimer stops it then.
    hover_timer_ = ::SetTimer(m_hWnd, kLabelHoverTimer, kHoverPeriod, nullptr);
  }
  return 0;
}

LRESULT CEditableLabel::OnSetCursor(UINT, WPARAM, LPARAM, BOOL&) {
  POINT point;
  ::GetCursorPos(&point);
  ::ScreenToClient(m_hWnd, &point);
  RECT area = TextArea();
  // Answering here keeps default handling from replacing the I-beam that OnMouseMove sets.
  return ::PtInRect(&area, point) ? TRUE : FALSE;
}

LRESULT CEditableLabel::OnLButtonDown(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  SetFocus();
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  RECT area = TextArea();
  if (!::PtInRect(&area, point)) return 0;
  // The editor covers the client area from its origin, so the click point needs no conversion.
  // editor_ stays null if the parent refuses.
  BeginEdit();
  // The caret lands where the user clicked.
  if (editor_) editor_->SendMessage(message, wParam, lParam);
  return 0;
}

LRESULT CEditableLabel::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam == kLabelHoverTimer) {
    POINT point;
    ::GetCursorPos(&point);
    RECT window;
    GetWindowRect(&window);
    if (!::PtInRect(&window, point)) {
      StopHover();
      Refresh();
    }
    return 0;
  }
  if (wParam == kLabelFlashTimer) {
    // Four toggles at 150 ms make two blinks and leave hover_ as it began; the fifth tick, at
    // about 750 ms, opens the editor.
    if (++flash_count_ < kFlashTicks) {
      hover_ = !hover_;
      Refresh();
    } else {
      ::KillTimer(m_hWnd, kLabelFlashTimer);
      flash_timer_ = 0;
      BeginEdit();
    }
    return 0;
  }
  handled = FALSE;
  return 0;
}

LRESULT CEditableLabel::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const int id = LOWORD(wParam);
  if (id != kLabelScrollUpId && id != kLabelScrollDownId) {
    handled = FALSE;
    return 0;
  }
  RECT client;
  GetClientRect(&client);
  // With a text height of 80, a client height of 60 and a step of 16, scrolling down goes to 16
  // (76 is still below 80), then to 32, where 92 passes 80 and the down button is disabled.
  const int height = client.bottom - client.top;
  if (id == kLabelScrollUpId && scroll_offset_ > 0) {
    down_.EnableWindow(TRUE);
    scroll_offset_ = std::max(0, scroll_offset_ - scroll_step_);
    if (scroll_offset_ == 0) up_.EnableWindow(FALSE);
    Refresh();
  } else if (id == kLabelScrollDownId && scroll_offset_ + height < text_height_) {
    up_.EnableWindow(TRUE);
    scroll_offset_ += scroll_step_;
    if (scroll_offset_ + height >= text_height_) down_.EnableWindow(FALSE);
    Refresh();
  }
  return 0;
}

LRESULT CEditableLabel::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;  // the base drops its composed image
  PlaceButtons();
  if (editor_) {
    RECT client;
    GetClientRect(&client);
    ::MoveWindow(*editor_, 0, 0, client.right, client.bottom, TRUE);
  }
  // This also returns a scrolled text to its top.
  Measure();
  return 0;
}

void CEditableLabel::FlashThenEdit() {
  if (editor_) return;
  // A repeated call starts the blink count over instead of adding a second timer.
  flash_count_ = 0;
  if (flash_timer_) ::KillTimer(m_hWnd, kLabelFlashTimer);
  flash_timer_ = ::SetTimer(m_hWnd, kLabelFlashTimer, kFlashPeriod, nullptr);
}

LRESULT CEditableLabel::Notify(CInplaceTextEdit* editor, int cancelled) {
  NMEDITABLELABEL record{};
  record.hdr.hwndFrom = m_hWnd;
  record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
  record.hdr.code = kEditableLabelNotify;
  record.editor = editor;
  record.cancelled = cancelled;
  // Sent synchronously, so the record can live on the stack; the parent must not keep its address.
  // The answer counts only at the start of an edit.
  return ::SendMessage(GetParent(), WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void CEditableLabel::BeginEdit() {
  if (editor_ || !m_hWnd) return;
  if (hover_) StopHover();
  const std::string text = WindowText(m_hWnd);
  // Once its window exists the editor deletes itself in OnFinalMessage; only a failed creation is
  // deleted by hand below.
  auto* editor = new CInplaceTextEdit(m_hWnd, text);
  const LOGFONT& font = FontDescription();
  // A negative LOGFONT height means character height, so -13 is passed on as 13 pixels.
  editor->SetColors(TextColor(), BackgroundColor(), font.lfFaceName,
                    font.lfHeight < 0 ? -font.lfHeight : font.lfHeight);
  editor->SetFrameColor(editor_border_);
  RECT client;
  GetClientRect(&client);
  HWND hwnd = editor->CreateChild(m_hWnd, client, editor_style_ | WS_BORDER, 0);
  if (!hwnd) {
    delete editor;
    return;
  }
  // Set before the parent is asked, so its handler can already reach the editor through Editor().
  editor_ = editor;
  if (Notify(editor, 0)) {
    // This replaces any text the parent put into the box while answering.
    editor->SetWindowText(text.c_str());
    editor->SetFocus();
    editor->ShowWindow(SW_SHOW);
  } else {
    // Refused: the window goes and the editor frees itself.
    editor_ = nullptr;
    ::DestroyWindow(hwnd);
    Refresh();
  }
}

void CEditableLabel::EndEdit(bool commit) {
  if (editor_) editor_->EndEdit(commit);
}

LRESULT CEditableLabel::OnEditEnd(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // This runs inside the editor's EndEdit, and lParam points to the editor's own string, valid
  // only during this message.
  if (wParam)
    SetWindowText(lParam ? reinterpret_cast<const char*>(lParam) : "");
  else
    Refresh();
  // Cleared before the parent hears of the end, so its handler may begin a new edit.
  editor_ = nullptr;
  Notify(nullptr, wParam ? 0 : 1);
  return 0;
}

LRESULT CEditableLabel::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  StopHover();
  if (flash_timer_) ::KillTimer(m_hWnd, kLabelFlashTimer);
  flash_timer_ = 0;
  // The editor goes with the label, without telling it.
  editor_ = nullptr;
  // The base still gets the message for its own cleanup.
  handled = FALSE;
  return 0;
}

}  // namespace ui
