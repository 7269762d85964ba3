/*
 * Binds a button window to a picture strip and a tooltip, and keeps a composed image of its
 * current state. The Subclass variants end in UseStrip, SetStateCount and CutStrip, which must run
 * in that order because each relies on the strip or frame height set before it. Refresh drops the
 * composed image and asks for a repaint; PaintOnParent then composes a new one and Compose notes
 * the Look it shows. OnPaint compares that note with CurrentLook to decide whether the parent has
 * to paint again. Self-painting buttons go through DrawButton and DrawFace instead, with the same
 * frame choice and the same plain fallback.
 */
#include "ui/buttons/SkinButton.h"

#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"
#include "platform/resources/Resources.h"
#include "ui/controls/MouseResizing.h"
#include "ui/skin/FocusCue.h"
#include "ui/skin/MemDC.h"

namespace ui {
namespace {

constexpr UINT kToolId = 1;
constexpr int kToolInitialDelay = 1000;
constexpr int kToolAutoHide = 10000;
constexpr int kToolMaxWidth = 300;

TOOLINFO ToolFor(HWND button) {
  TOOLINFO tool;
  tool.hwnd = button;
  // The tooltip control finds a tool by its window and id together, so adding, resizing and
  // changing the text must all use this same pair.
  tool.uId = kToolId;
  ::GetClientRect(button, &tool.rect);
  return tool;
}

}  // namespace

CSkinButton::CSkinButton()
    : CBitmapButtonBase(kHoverMode | kAutoSize), fill_color_(::GetSysColor(COLOR_BTNFACE)) {}

CSkinButton::~CSkinButton() = default;

// Returns 0 on every path, also when the window is invalid or already bound; a caller that must
// know checks the window handle instead.
int CSkinButton::Subclass(HWND button) {
  if (!::IsWindow(button)) return 0;
  if (!AttachButton(button)) {
    GetLogger()->Warning("skin button %d: the window is bound to another object already",
                         static_cast<int>(::GetWindowLongPtr(button, GWLP_ID)));
    return 0;
  }
  hand_cursor_ = ::LoadCursor(nullptr, IDC_HAND);
  // The tool is added while the button still has its old size. A strip that resizes the button
  // comes later, and ApplyToolTip sends the new rectangle.
  if (HWND tip = ToolTipWindow()) {
    TOOLINFO tool = ToolFor(m_hWnd);
    tool.lpszText = const_cast<char*>("");
    ::SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&tool));
    ::SendMessage(tip, TTM_ACTIVATE, TRUE, 0);
    ::SendMessage(tip, TTM_SETDELAYTIME, TTDT_INITIAL, kToolInitialDelay);
    ::SendMessage(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kToolAutoHide);
    ::SendMessage(tip, TTM_SETMAXTIPWIDTH, 0, kToolMaxWidth);
    // A text set before the button was attached.
    if (!tooltip_text_.empty()) ApplyToolTip();
  }
  return 0;
}

int CSkinButton::SubclassWithPng(HWND button, UINT pngId, int frameCount) {
  Subclass(button);
  // The result speaks only of the picture: the strip is stored even when Subclass could not
  // attach.
  return UseStrip(LoadSkinPng(pngId), frameCount);
}

int CSkinButton::SubclassWithImageFile(HWND button, const char* path, int frameCount) {
  Subclass(button);
  return UseStrip(LoadSkinImageFile(path), frameCount);
}

int CSkinButton::SubclassWithImage(HWND button, const platform::Image& image, int frameCount) {
  Subclass(button);
  return UseStrip(std::make_shared<platform::ScaledPicture>(platform::ScaledPicture{image, 1}),
                  frameCount);
}

int CSkinButton::UseStrip(SkinPicture picture, int frameCount) {
  // A failed load also drops an earlier strip and its frames, so the button falls back to the
  // plain face instead of keeping an outdated picture.
  if (!IsValidPicture(picture)) {
    strip_.reset();
    frames_.Clear();
    Refresh();
    return -1;
  }
  // The strip must be in place before SetStateCount, which reads its height to work out the
  // frames.
  strip_ = std::move(picture);
  SetStateCount(frameCount);
  return 0;
}

void CSkinButton::SetStateCount(int frameCount) {
  if (!HasPicture()) return;
  int height = static_cast<int>(strip_->GetHeight());
  // Each frame needs at least one pixel row, and the division below needs a count of at least 1.
  // For a strip 40 px high, 0 and 41 are refused, while 1 to 40 pass.
  if (frameCount < 1 || frameCount > height) {
    GetLogger()->Warning("skin button %d: %d frames do not fit a strip %d px high; kept %d",
                         m_hWnd ? GetDlgCtrlID() : 0, frameCount, height, frame_count_);
    // The kept count may come from a taller strip. With 50 frames kept and a new height of 40, the
    // frame height would become 0, so the count drops to 1; a kept count of 4 stays and gives 10
    // px.
    if (frame_count_ > height) frame_count_ = 1;
    frame_height_ = height / frame_count_;
    CutStrip();
    return;
  }
  frame_count_ = frameCount;
  // Integer division leaves surplus rows out of the frame height: 41 px in 4 frames gives 10 px
  // each.
  frame_height_ = height / frameCount;
  CutStrip();
  if (m_autoSize && ::IsWindow(m_hWnd)) {
    SetWindowPos(nullptr, 0, 0, static_cast<int>(strip_->GetWidth()), frame_height_,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Refresh();
}

void CSkinButton::CutStrip() {
  const std::string owner = "skin button " + std::to_string(m_hWnd ? GetDlgCtrlID() : 0);
  (void)frames_.SetPicture(*strip_, frame_count_, owner);
}

void CSkinButton::SetToolTip(const std::string& text) {
  // An empty text is ignored, so a tooltip once set cannot be cleared through this method.
  if (text.empty()) return;
  tooltip_text_ = text;
  ApplyToolTip();
}

void CSkinButton::SetToolTipText(const char* text) {
  if (text) SetToolTip(std::string(text));
}

void CSkinButton::SetToolTipFromResource(UINT stringId) {
  SetToolTip(platform::LoadString(stringId));
}

// Does nothing until both the tooltip window and the button exist. The text stays in tooltip_text_
// and Subclass applies it after adding the tool.
void CSkinButton::ApplyToolTip() {
  HWND tip = ToolTipWindow();
  if (!tip || !::IsWindow(m_hWnd)) return;
  TOOLINFO tool = ToolFor(m_hWnd);
  ::SendMessage(tip, TTM_NEWTOOLRECT, 0, reinterpret_cast<LPARAM>(&tool));
  tool.lpszText = const_cast<char*>(tooltip_text_.c_str());
  ::SendMessage(tip, TTM_UPDATETIPTEXT, 0, reinterpret_cast<LPARAM>(&tool));
}

void CSkinButton::SetCheck(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Refresh();
}

// Without `refresh` the composed image stays as it was; the next WM_PAINT of the button notices
// the changed check state through the Look comparison.
bool CSkinButton::ToggleCheck(bool refresh) {
  checked_ = !checked_;
  if (refresh) Refresh();
  return checked_;
}

// The image is dropped even without a window, so that nothing composed earlier can be reused after
// a later attach.
void CSkinButton::Refresh() {
  composition_.Reset();
  if (!::IsWindow(m_hWnd)) return;
  if (m_selfPaint)
    Invalidate();
  else
    composition_.Refresh(m_hWnd, m_invalidateWindow);
}

bool CSkinButton::IsHot() const {
  return (State() & (IsHoverMode() ? kMouseOver : kFocused)) != 0;
}

int CSkinButton::ChooseFrame() const {
  // A checked button rests on the pressed frame, but with three or more frames hover or focus
  // still replaces it with frame 1, and disabling with frame 3. In a two-frame strip index 2 does
  // not exist, so the last line turns it into 0 and the check state is not visible.
  int frame = m_checkMode && checked_ ? 2 : 0;
  bool enabled = ::IsWindowEnabled(m_hWnd);
  if (frame_count_ == 2) {
    if (!enabled) frame = 1;
  } else if (frame_count_ >= 3) {
    if (IsPressed())
      frame = 2;
    else if (IsHot())
      frame = 1;
    else if (!enabled)
      frame = 3;
  }
  // A three-frame strip has no disabled frame: show the normal one.
  return frame < frame_count_ ? frame : 0;
}

void CSkinButton::DrawPlainFace(HDC dc, SIZE size, COLORREF textColor, bool withText) {
  RECT rect{0, 0, size.cx, size.cy};
  HBRUSH fill = ::CreateSolidBrush(fill_color_);
  ::FillRect(dc, &rect, fill);
  ::DeleteObject(fill);
  HBRUSH edge = ::CreateSolidBrush(::GetSysColor(COLOR_BTNSHADOW));
  ::FrameRect(dc, &rect, edge);
  ::DeleteObject(edge);
  std::string text = WindowText(m_hWnd);
  if (!withText || text.empty()) return;
  // The text moves one pixel right and down while pressed; the edge is already drawn, so it stays
  // in place.
  if (IsPressed()) ::OffsetRect(&rect, 1, 1);
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ::IsWindowEnabled(m_hWnd) ? textColor : ::GetSysColor(COLOR_GRAYTEXT));
  // WM_GETFONT gives null when the window uses the system font; the stock GUI font is taken then.
  // Neither font is owned here, so it is only selected out again and not deleted.
  HFONT font = reinterpret_cast<HFONT>(::SendMessage(m_hWnd, WM_GETFONT, 0, 0));
  HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
}

void CSkinButton::DrawStripPart(HDC dc, int frame, const RECT& source, const RECT& dest) {
  frames_.DrawPart(dc, frame, source, dest);
}

void CSkinButton::DrawFace(HDC dc, SIZE size) {
  if (!HasPicture()) {
    DrawPlainFace(dc, size, ::GetSysColor(COLOR_BTNTEXT));
    DrawCues(dc, RECT{0, 0, size.cx, size.cy}, CurrentLook());
    return;
  }
  int width = static_cast<int>(strip_->GetWidth());
  // Centres the frame: an 80 px strip in a 100 px client area starts at x = 10. A strip wider than
  // the area gives a negative start, 120 px giving -10, so both sides are cut equally.
  int x = (size.cx - width) / 2, y = (size.cy - frame_height_) / 2;
  RECT face{x, y, x + width, y + frame_height_};
  DrawStripPart(dc, ChooseFrame(), RECT{0, 0, width, frame_height_}, face);
  DrawCues(dc, face, CurrentLook());
}

CSkinButton::Look CSkinButton::CurrentLook() const {
  Look look;
  // -1 marks the plain face, which no strip frame can equal, so gaining or losing the picture
  // always changes the Look.
  look.frame = HasPicture() ? ChooseFrame() : -1;
  look.enabled = ::IsWindowEnabled(m_hWnd);
  look.checked = checked_;
  look.pressed = IsPressed();
  RECT client;
  GetClientRect(&client);
  look.size = SIZE{client.right, client.bottom};
  // Only the address is compared; the Look does not keep the picture alive and must not be used to
  // reach it.
  look.picture = strip_.get();
  look.text = WindowText(m_hWnd);
  // A disabled button shows no keyboard cues. In check mode the default cue is left out too,
  // though the focus ring can still appear.
  if (m_hWnd && look.enabled) {
    look.focus_ring = ShowsFocusRing(m_hWnd);
    look.default_cue = !m_checkMode && IsDefaultButton(m_hWnd);
  }
  return look;
}

void CSkinButton::DrawCues(HDC dc, const RECT& face, const Look& look) {
  if (look.default_cue) DrawDefaultCue(dc, face);
  if (look.focus_ring) DrawFocusRing(dc, face);
}

void CSkinButton::Compose(HDC dc, SIZE size, const std::function<void(HDC, SIZE)>& draw) {
  // Noted before drawing, because the drawing callback in PaintOnParent takes its cues from this
  // very Look.
  composed_look_ = CurrentLook();
  draw(dc, size);
}

void CSkinButton::PaintOnParent(HDC backBuffer, HWND parent) {
  if (!::IsWindowVisible(m_hWnd)) return;
  RECT client;
  GetClientRect(&client);
  RECT place = client;
  if (HasPicture()) {
    // The frame sits centred in the client area.
    int width = static_cast<int>(strip_->GetWidth());
    // Only the frame's area is composed, not the whole client area. A client of 100 x 40 with an
    // 80 x 30 frame gives left 10, top 5, right 90, bottom 35, which is then mapped to the
    // parent's coordinates.
    place.left = (client.right - width) / 2;
    place.top = (client.bottom - frame_height_) / 2;
    place.right = place.left + width;
    place.bottom = place.top + frame_height_;
  }
  ::MapWindowPoints(m_hWnd, parent, reinterpret_cast<POINT*>(&place), 2);
  composition_.PaintAt(m_hWnd, backBuffer, place, [this](HDC dc, SIZE size) {
    Compose(dc, size, [this](HDC into, SIZE area) {
      if (!HasPicture()) {
        DrawFace(into, area);
        return;
      }
      int width = static_cast<int>(strip_->GetWidth());
      // Drawing starts at 0,0 here because the centring already went into `place`.
      DrawStripPart(into, ChooseFrame(), RECT{0, 0, width, frame_height_},
                    RECT{0, 0, width, frame_height_});
      DrawCues(into, RECT{0, 0, width, frame_height_}, composed_look_);
    });
  });
}

void CSkinButton::DrawButton(HDC dc) {
  if (!m_selfPaint || !::IsWindowVisible(m_hWnd)) return;
  RECT client;
  GetClientRect(&client);
  SIZE size{client.right, client.bottom};
  if (size.cx <= 0 || size.cy <= 0) return;
  CMemDC memory(dc, &client);
  // The background has to be laid down first, since the centred frame may leave margins or
  // transparent pixels uncovered.
  if (m_copyParentBackground) {
    CopyParentBackground(GetParent(), m_hWnd, memory);
  } else {
    HBRUSH fill = ::CreateSolidBrush(fill_color_);
    ::FillRect(memory, &client, fill);
    ::DeleteObject(fill);
  }
  DrawFace(memory, size);
}

void CSkinButton::RelayMouseMove(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND tip = ToolTipWindow();
  if (!tip) return;
  if (tooltip_needs_update_) {
    // Back from a leave: the tip was deactivated, so set it up afresh.
    tooltip_needs_update_ = false;
    ApplyToolTip();
    ::SendMessage(tip, TTM_ACTIVATE, TRUE, 0);
  } else {
    ::SendMessage(tip, TTM_ACTIVATE, TRUE, 0);
    RelayToToolTip(message, wParam, lParam);
  }
  if (IsHoverMode()) tracking_leave_ = true;
}

void CSkinButton::OnBeforeClick() {
  if (!m_checkMode) return;
  // In set-only mode a second click leaves the button checked, as a radio button does; otherwise
  // each click flips it.
  checked_ = m_setOnlyCheck ? true : !checked_;
  // Dropping the image is enough here: the next WM_PAINT finds the composition empty and calls
  // Refresh.
  composition_.Reset();
}

LRESULT CSkinButton::OnPaint(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The button's window itself shows nothing of its own: a repaint of it is
  // the sign that its look may have changed, so the parent repaints the
  // area. When the parent's image already shows the current look (the
  // parent's own repaint reached the button too), that would only paint it
  // once more.
  if (!IsResizingWithMouse() && (composition_.Empty() || !(CurrentLook() == composed_look_)))
    Refresh();
  // Left unhandled so that the message goes on to the base class's map.
  handled = FALSE;
  return 0;
}

LRESULT CSkinButton::OnRefreshingMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  Refresh();
  handled = FALSE;
  return 0;
}

LRESULT CSkinButton::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (!m_handCursor || !hand_cursor_) {
    handled = FALSE;
    return 0;
  }
  ::SetCursor(hand_cursor_);
  // TRUE ends the cursor processing; otherwise the default handling would set the class cursor
  // again.
  return TRUE;
}

LRESULT CSkinButton::OnMouseLeave(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (HWND tip = ToolTipWindow()) ::SendMessage(tip, TTM_ACTIVATE, FALSE, 0);
  tracking_leave_ = false;
  // The next mouse move will resend the tool's rectangle and text before it activates the tip
  // again.
  tooltip_needs_update_ = true;
  Refresh();
  handled = FALSE;
  return 0;
}

LRESULT CSkinButton::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // Reset rather than Refresh: the window is going away and needs no further repaint.
  composition_.Reset();
  tracking_leave_ = false;
  tooltip_needs_update_ = false;
  handled = FALSE;
  return 0;
}

}  // namespace ui
