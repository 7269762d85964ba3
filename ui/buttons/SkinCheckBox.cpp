/*
 * Turns an existing button window into a check box or radio button that is painted into its
 * parent's back buffer. Attach takes over the window and its check state, and the Subclass
 * variants then load the strips and optional caption pictures. Mouse, keyboard and focus handlers
 * change bits in state_ through SetStateBit, while check_ changes through BM_SETCHECK; both end in
 * Refresh, which invalidates the area under the control in the parent or in m_invalidateWindow.
 * The repaint reaches PaintOnParent, which draws box, caption and focus mark from those two
 * fields. A click is completed in OnLButtonUp, and the space key is sent through the same handler.
 */
#include "ui/buttons/SkinCheckBox.h"

#include <cstring>
#include <vector>

#include "foundation/log/Logger.h"
#include "platform/controls/CommonControls.h"
#include "platform/resources/Resources.h"
#include "platform/window/Input.h"
#include "ui/skin/FocusCue.h"

namespace ui {
namespace {

constexpr int kBoxLeft = 4;
constexpr int kCaptionPictureGap = 5;
// Counted from the box width without kBoxLeft. With a 13 px box the text starts at 13 + 7 = 20,
// three pixels after the box's right edge at 17.
constexpr int kTextGap = 7;
constexpr int kFocusPenWidth = 3;
// A COLORREF holds red in its lowest byte, so this is red 255, green 228, blue 0.
constexpr COLORREF kFocusColor = 0x00E4FF;
// The plain box drawn when the strips are missing.
constexpr int kPlainBoxSize = 13;

}  // namespace

CSkinCheckBox::CSkinCheckBox() : background_(::GetSysColor(COLOR_BTNFACE)) {}

CSkinCheckBox::~CSkinCheckBox() {
  if (font_) ::DeleteObject(font_);
}

std::string CSkinCheckBox::Owner() const {
  return "skin check box " + std::to_string(m_hWnd ? GetDlgCtrlID() : 0);
}

bool CSkinCheckBox::Attach(HWND button, int mode) {
  // One object serves one window: a second attach is refused while m_hWnd is set.
  if (!::IsWindow(button) || m_hWnd) {
    GetLogger()->Warning("skin check box: cannot attach to window %p", static_cast<void*>(button));
    return false;
  }
  mode_ = mode;
  // Must be read before subclassing and before the style changes. The native control still knows
  // its check state here, whereas an owner-drawn button keeps none; BM_SETCHECK below hands the
  // value to OnSetCheck.
  WPARAM check = static_cast<WPARAM>(::SendMessage(button, BM_GETCHECK, 0, 0));
  if (!SubclassWindow(button)) return false;
  ::SetWindowLongPtr(m_hWnd, GWL_STYLE,
                     static_cast<LONG_PTR>((GetStyle() & ~BS_TYPEMASK) | BS_OWNERDRAW));
  tooltip_.Create(m_hWnd);
  SendMessage(BM_SETCHECK, check, 0);
  hand_cursor_ = ::LoadCursor(nullptr, IDC_HAND);
  return true;
}

int CSkinCheckBox::Subclass(HWND button,
                            UINT checkedPng,
                            UINT uncheckedPng,
                            int frameCount,
                            int mode) {
  // -1 may mean that attaching failed or that a strip did not load. In the second case the window
  // stays attached and works with the plain box.
  if (!Attach(button, mode)) return -1;
  bool checked = checked_.LoadResource(checkedPng, frameCount, Owner());
  bool unchecked = unchecked_.LoadResource(uncheckedPng, frameCount, Owner());
  Refresh();
  return checked && unchecked ? 0 : -1;
}

int CSkinCheckBox::Subclass(HWND button,
                            const platform::Image& checked,
                            const platform::Image& unchecked,
                            int frameCount,
                            int mode) {
  if (!Attach(button, mode)) return -1;
  bool checkedOk = checked_.SetPicture(checked, frameCount, Owner());
  bool uncheckedOk = unchecked_.SetPicture(unchecked, frameCount, Owner());
  Refresh();
  return checkedOk && uncheckedOk ? 0 : -1;
}

int CSkinCheckBox::SubclassWithPictures(HWND button,
                                        UINT checkedPng,
                                        UINT uncheckedPng,
                                        int frameCount,
                                        UINT checkedCaptionPng,
                                        UINT uncheckedCaptionPng,
                                        int mode) {
  int result = Subclass(button, checkedPng, uncheckedPng, frameCount, mode);
  // Stops only when there is no window. Missing box strips do not prevent the captions from being
  // loaded, but they still make the result -1.
  if (!m_hWnd) return -1;
  bool checked = checked_caption_.LoadResource(checkedCaptionPng, 1, Owner());
  bool unchecked = unchecked_caption_.LoadResource(uncheckedCaptionPng, 1, Owner());
  // Set even when a caption picture failed to load, so the window text is no longer drawn from
  // here on.
  picture_captions_ = true;
  Refresh();
  return result == 0 && checked && unchecked ? 0 : -1;
}

void CSkinCheckBox::SetFont(COLORREF textColor,
                            COLORREF backgroundColor,
                            const char* face,
                            int size,
                            bool bold) {
  text_color_ = textColor;
  background_ = backgroundColor;
  LOGFONT logfont{};
  // At most LF_FACESIZE - 1 characters are copied into the zeroed structure, so a longer face name
  // is cut and still ends in a null.
  std::strncpy(logfont.lfFaceName, face ? face : "", LF_FACESIZE - 1);
  // A negative height asks for the character height without internal leading: size 12 becomes -12.
  logfont.lfHeight = -size;
  logfont.lfWeight = bold ? 700 : 400;
  HFONT font = ::CreateFontIndirect(&logfont);
  // The object owns font_, and each call replaces the earlier one. DrawCaption selects the font
  // only while it draws, so it is not in use here.
  if (font_) ::DeleteObject(font_);
  font_ = font;
  Refresh();
}

void CSkinCheckBox::SetRadioGroup(int firstId, int lastId) {
  first_radio_id_ = firstId;
  last_radio_id_ = lastId;
}

void CSkinCheckBox::SetToolTip(const std::string& text) {
  tooltip_.SetText(text);
}

void CSkinCheckBox::SetToolTip(const char* text) {
  tooltip_.SetText(text ? text : "");
}

void CSkinCheckBox::SetToolTipFromString(UINT stringId) {
  tooltip_.SetText(platform::LoadString(stringId));
}

void CSkinCheckBox::Refresh() {
  if (!::IsWindow(m_hWnd)) return;
  // The control's rectangle is converted to the target's coordinates, since the target and not
  // this window does the painting.
  HWND target = m_invalidateWindow ? m_invalidateWindow : GetParent();
  if (!::IsWindow(target)) return;
  RECT rect = RectInParent(target, m_hWnd);
  ::InvalidateRect(target, &rect, TRUE);
}

void CSkinCheckBox::SetStateBit(int bit, bool on) {
  int wanted = on ? (state_ | bit) : (state_ & ~bit);
  // Mouse moves arrive in large numbers; leaving early when the bit already has the wanted value
  // avoids a parent repaint for each of them.
  if (wanted == state_) return;
  state_ = wanted;
  Refresh();
}

int CSkinCheckBox::FrameIndex() const {
  // The checked and unchecked strips may have different frame counts, so the count is taken from
  // the one now shown.
  const CPngStrip& strip = check_ == BST_CHECKED ? checked_ : unchecked_;
  bool enabled = ::IsWindowEnabled(m_hWnd);
  switch (strip.FrameCount()) {
    case 0:
    case 1:
      return 0;
    case 2:
      return enabled ? 0 : 1;
    default:
      // Pressed wins over hover, and hover over disabled. With a four-frame strip an enabled idle
      // box gives 0, hover 1, pressed 2, and disabled 3.
      if (state_ & kPressed) return 2;
      if (state_ & kMouseOver) return 1;
      return enabled ? 0 : 3;
  }
}

void CSkinCheckBox::DrawPlainBox(HDC dc, int x, int y, int size) const {
  HBRUSH face =
      ::CreateSolidBrush((state_ & kPressed) ? ::GetSysColor(COLOR_BTNFACE) : RGB(255, 255, 255));
  HPEN pen = ::CreatePen(PS_SOLID, 1, text_color_);
  HGDIOBJ oldBrush = ::SelectObject(dc, face);
  HGDIOBJ oldPen = ::SelectObject(dc, pen);
  if (mode_ == kRadioMode)
    ::Ellipse(dc, x, y, x + size, y + size);
  else
    ::Rectangle(dc, x, y, x + size, y + size);
  // The mark keeps 3 px free on every side: a 13 px box at x = 10 spans 10 to 23 and its mark 13
  // to 20, 7 px wide. Other check values, such as the indeterminate one, show no mark.
  if (check_ == BST_CHECKED) {
    HBRUSH mark = ::CreateSolidBrush(text_color_);
    ::SelectObject(dc, mark);
    if (mode_ == kRadioMode) {
      ::Ellipse(dc, x + 3, y + 3, x + size - 3, y + size - 3);
    } else {
      RECT inner{x + 3, y + 3, x + size - 3, y + size - 3};
      ::FillRect(dc, &inner, mark);
    }
    ::SelectObject(dc, face);
    ::DeleteObject(mark);
  }
  ::SelectObject(dc, oldPen);
  ::SelectObject(dc, oldBrush);
  ::DeleteObject(pen);
  ::DeleteObject(face);
}

void CSkinCheckBox::DrawBox(HDC dc, const RECT& rect) const {
  const CPngStrip& strip = check_ == BST_CHECKED ? checked_ : unchecked_;
  int height = strip.IsValid() ? strip.FrameHeight() : kPlainBoxSize;
  int x = rect.left + kBoxLeft;
  // A 13 px box in a 21 px high control starts 4 px below the top when centred, otherwise at the
  // top edge.
  int y = m_centerVertically ? rect.top + (rect.bottom - rect.top - height) / 2 : rect.top;
  if (strip.IsValid())
    strip.Draw(dc, x, y, FrameIndex());
  else
    DrawPlainBox(dc, x, y, kPlainBoxSize);
}

void CSkinCheckBox::DrawCaption(HDC dc, const RECT& rect) const {
  const CPngStrip& strip = check_ == BST_CHECKED ? checked_ : unchecked_;
  int boxWidth = strip.IsValid() ? strip.Width() : kPlainBoxSize;
  if (picture_captions_) {
    const CPngStrip& caption = check_ == BST_CHECKED ? checked_caption_ : unchecked_caption_;
    // The box offset is included here: with a 13 px box the caption picture starts at 4 + 13 + 5 =
    // 22.
    int x = rect.left + kBoxLeft + boxWidth + kCaptionPictureGap;
    int y = rect.top + (rect.bottom - rect.top - caption.FrameHeight()) / 2;
    caption.Draw(dc, x, y, 0);
    return;
  }
  std::string text = WindowText(m_hWnd);
  if (text.empty()) return;
  // DT_MODIFYSTRING may write the shortened text back: room for the ellipsis.
  std::vector<char> buffer(text.begin(), text.end());
  // DrawText may add up to four characters, and the fifth extra byte keeps a terminator. Working
  // on this copy also leaves the window's own text unshortened.
  buffer.resize(text.size() + 5, '\0');
  RECT area{rect.left + boxWidth + kTextGap, rect.top, rect.right, rect.bottom};
  HGDIOBJ oldFont = ::SelectObject(dc, font_ ? font_ : ::GetStockObject(DEFAULT_GUI_FONT));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, text_color_);
  ::DrawText(dc, buffer.data(), static_cast<int>(text.size()), &area,
             DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS | DT_MODIFYSTRING);
  ::SelectObject(dc, oldFont);
}

void CSkinCheckBox::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!::IsWindowVisible(m_hWnd)) return;
  RECT rect = RectInParent(parent, m_hWnd);
  // The back buffer is shared with the parent and its other children. Clipping keeps the drawing
  // inside this control's rectangle, and RestoreDC removes the clip, text colour and background
  // mode again.
  int saved = ::SaveDC(backBuffer);
  ::IntersectClipRect(backBuffer, rect.left, rect.top, rect.right, rect.bottom);
  DrawBox(backBuffer, rect);
  DrawCaption(backBuffer, rect);
  // With picture captions the frame marks hover as well as focus. The 3 px pen is centred on the
  // rectangle's edge, so the clip cuts off its outer part.
  if (picture_captions_ && (::GetFocus() == m_hWnd || (state_ & kMouseOver))) {
    HPEN pen = ::CreatePen(PS_SOLID, kFocusPenWidth, kFocusColor);
    HGDIOBJ oldPen = ::SelectObject(backBuffer, pen);
    HGDIOBJ oldBrush = ::SelectObject(backBuffer, ::GetStockObject(HOLLOW_BRUSH));
    ::Rectangle(backBuffer, rect.left, rect.top, rect.right, rect.bottom);
    ::SelectObject(backBuffer, oldBrush);
    ::SelectObject(backBuffer, oldPen);
    ::DeleteObject(pen);
  } else if (!picture_captions_ && ShowsFocusRing(m_hWnd)) {
    DrawFocusRing(backBuffer, rect);
  }
  ::RestoreDC(backBuffer, saved);
}

LRESULT CSkinCheckBox::OnMouseRelay(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  tooltip_.Relay(m_hWnd, message, wParam, lParam);
  // Left unhandled so that the tooltip only listens in and the control's own mouse handlers still
  // get the message.
  handled = FALSE;
  return 0;
}

LRESULT CSkinCheckBox::OnGetDlgCode(UINT, WPARAM, LPARAM, BOOL&) {
  // Attach replaced the button type with BS_OWNERDRAW, so the dialog manager learns from this
  // answer whether the control is a radio button, for instance when arrow keys move through a
  // group.
  return mode_ == kRadioMode ? DLGC_RADIOBUTTON : DLGC_BUTTON;
}

LRESULT CSkinCheckBox::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!m_handCursor || !hand_cursor_) {
    handled = FALSE;
    return 0;
  }
  ::SetCursor(hand_cursor_);
  return TRUE;
}

LRESULT CSkinCheckBox::OnFocus(UINT message, WPARAM, LPARAM, BOOL&) {
  SetStateBit(kFocused, message == WM_SETFOCUS);
  return 0;
}

LRESULT CSkinCheckBox::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  // Draws nothing, but the BeginPaint and EndPaint pair is needed: it validates the window, and
  // without it Windows would keep sending WM_PAINT.
  PAINTSTRUCT paint;
  ::BeginPaint(m_hWnd, &paint);
  ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CSkinCheckBox::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  // During a press the pressed bit follows the pointer. Dragging out clears it, so releasing there
  // causes no click; dragging back sets it again. The hover bit is left alone meanwhile.
  if (Captured()) {
    POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(m_hWnd, &point);
    RECT window;
    GetWindowRect(&window);
    SetStateBit(kPressed, ::PtInRect(&window, point));
  } else if (!(state_ & kMouseOver)) {
    SetStateBit(kMouseOver, true);
    // Leave tracking lasts for one WM_MOUSELEAVE, so it is requested anew each time the hover bit
    // goes from clear to set.
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof(track);
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = m_hWnd;
    ::TrackMouseEvent(&track);
  }
  return 0;
}

LRESULT CSkinCheckBox::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&) {
  SetStateBit(kMouseOver, false);
  return 0;
}

LRESULT CSkinCheckBox::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&) {
  ::SetCapture(m_hWnd);
  if (Captured()) SetStateBit(kPressed, true);
  return 0;
}

LRESULT CSkinCheckBox::OnLButtonDoubleClick(UINT, WPARAM, LPARAM, BOOL&) {
  // The second press of a quick pair arrives as a double-click message instead of a button-down.
  // Treating it as a press lets two fast clicks toggle twice.
  if (!Captured()) ::SetCapture(m_hWnd);
  if (!(state_ & kPressed)) {
    SetStateBit(kPressed, true);
    HWND target = m_invalidateWindow ? m_invalidateWindow : GetParent();
    // Paints the pressed look at once instead of waiting for the message queue to run empty.
    if (::IsWindow(target)) ::UpdateWindow(target);
  }
  return 0;
}

LRESULT CSkinCheckBox::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&) {
  // A release without capture did not begin as a press on this control and is ignored.
  if (!Captured()) return 0;
  if (state_ & kPressed) {
    WPARAM next;
    if (mode_ == kRadioMode) {
      HWND parent = GetParent();
      int self = GetDlgCtrlID();
      // The range includes both ends. Ids without a window are skipped, and the others are
      // unchecked by message only, so the parent receives no click notice for them.
      for (int id = first_radio_id_; id <= last_radio_id_; ++id) {
        HWND other = id == self ? nullptr : ::GetDlgItem(parent, id);
        if (other) ::SendMessage(other, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      next = BST_CHECKED;
    } else {
      next = check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    }
    // The check state changes before WM_COMMAND is sent, so a parent that reads it in its click
    // handler sees the new value.
    SendMessage(BM_SETCHECK, next, 0);
    ::SendMessage(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                  reinterpret_cast<LPARAM>(m_hWnd));
  }
  ::ReleaseCapture();
  return 0;
}

LRESULT CSkinCheckBox::OnKeyDown(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != VK_SPACE) {
    handled = FALSE;
    return 0;
  }
  ::SetCapture(m_hWnd);
  SetStateBit(kPressed, true);
  PostMessage(WM_LBUTTONUP, 0, 0);
  return 0;
}

LRESULT CSkinCheckBox::OnCaptureChanged(UINT, WPARAM, LPARAM, BOOL&) {
  // Runs when OnLButtonUp releases the capture and also when another window takes it, so the
  // control cannot stay pressed after an interrupted click.
  SetStateBit(kPressed, false);
  return 0;
}

LRESULT CSkinCheckBox::OnSetCheck(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // The value is kept here and not passed to the native button. No WM_COMMAND is sent, so setting
  // the check from code does not look like a click.
  check_ = wParam;
  Refresh();
  return 0;
}

LRESULT CSkinCheckBox::OnChangeThenRefresh(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The default handling comes first so that the repaint asked for afterwards works with the
  // changed window state.
  LRESULT result = DefWindowProc(message, wParam, lParam);
  Refresh();
  return result;
}

LRESULT CSkinCheckBox::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  tooltip_.Destroy();
  checked_.Clear();
  unchecked_.Clear();
  checked_caption_.Clear();
  unchecked_caption_.Clear();
  if (font_) ::DeleteObject(font_);
  // Cleared because the destructor deletes font_ as well and would otherwise delete the same
  // handle twice.
  font_ = nullptr;
  handled = FALSE;
  return 0;
}

}  // namespace ui
