/*
 * Keeps a label's text, font and colours and draws them through PaintOnParent when the parent
 * paints, while the label's own WM_PAINT merely validates. DrawContent sends tagged text to the
 * renderer if there is one and otherwise draws the window text with DrawText. A text change runs
 * through OnSetText, which resizes the label if asked, then drops the composed image and has the
 * area repainted. The flag sizing_ keeps the label's own moves from starting another resize in
 * OnSize.
 */
#include "ui/text/TransparentLabel.h"

#include <vector>

#include "foundation/log/Logger.h"
#include "platform/gdi/Gdi.h"

namespace ui {
namespace {

constexpr DWORD kStaticTypeMask = 0x1F;
constexpr DWORD kStaticOwnerDraw = 0xD;
constexpr int kEmptyTextHeight = 20;
// Margins of rich text: left, top, right, bottom.
constexpr RECT kRichMargins{1, 0, 7, 0};

}  // namespace

void CTransparentLabel::RecreateFont() { font_.Recreate(); }

void CTransparentLabel::Redraw() {
  if (m_hWnd) RedrawNow(m_hWnd);
}

// A null clears the text.
void CTransparentLabel::SetText(const char* text) { SetWindowText(text ? text : ""); }

void CTransparentLabel::SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels) {
  if (m_hWnd) {
    DWORD style = GetStyle();
    DWORD type = style & kStaticTypeMask;
    // The type bits hold the alignment (1 centre, 2 right) and are about to be overwritten, so it
    // is saved first. On a second call the type is already owner-draw, and the saved alignment
    // stays.
    if (type == 1 || type == 2) alignment_ = static_cast<int>(type);
    ::SetWindowLongPtr(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>((style & ~kStaticTypeMask) | kStaticOwnerDraw));
  }
  SetTextColor(textColor);
  SetBackgroundColor(backgroundColor);
  SetFaceName(face);
  SetFontSize(pixels);
}

// DrawContent doesn't use this colour; CPrefixLabel reads it through BackgroundColor() to paint
// under its prefix.
void CTransparentLabel::SetBackgroundColor(COLORREF color) {
  colors_.SetBackground(color);
}

void CTransparentLabel::SetTextColor(COLORREF color) {
  colors_.text = color;
  Redraw();
}

void CTransparentLabel::SetBold(bool bold) {
  font_.SetBold(bold);
  Redraw();
}

void CTransparentLabel::SetItalic(bool italic) {
  font_.SetItalic(italic);
  Redraw();
}

void CTransparentLabel::SetUnderline(bool underline) {
  font_.SetUnderline(underline);
  Redraw();
}

void CTransparentLabel::SetFontSize(int pixels) {
  font_.SetPixels(pixels);
  Redraw();
}

void CTransparentLabel::SetFaceName(const char* face) {
  font_.SetFace(face);
  Redraw();
}

void CTransparentLabel::SetStaticEdge(bool on) { ChangeStyleBit(m_hWnd, GWL_EXSTYLE, WS_EX_STATICEDGE, on); }

void CTransparentLabel::SetBorder(bool on) { ChangeStyleBit(m_hWnd, GWL_STYLE, WS_BORDER, on); }

// Problems are just logged, and the text is shown anyway. An empty or null text removes the
// renderer, which puts DrawContent back to drawing the window text.
void CTransparentLabel::SetRichText(const char* text) {
  rich_text_ = text ? text : "";
  std::string problem = CRichTextRenderer::Check(rich_text_);
  if (!problem.empty())
    GetLogger()->Warning("label %d: rich text drawn as it is, but %s: \"%s\"", m_hWnd ? GetDlgCtrlID() : 0,
                         problem.c_str(), rich_text_.c_str());
  if (rich_text_.empty())
    renderer_.reset();
  else if (!renderer_)
    renderer_ = std::make_unique<CRichTextRenderer>();
  Refresh();
}

void CTransparentLabel::Refresh() {
  // The image goes first, so the repaint that follows can't reuse the old one. It is dropped even
  // when there is no window yet.
  composition_.Reset();
  if (m_hWnd) composition_.Refresh(m_hWnd, refresh_target_);
}

UINT CTransparentLabel::AlignmentFlags() const {
  return alignment_ == 1 ? DT_CENTER : alignment_ == 2 ? DT_RIGHT : DT_LEFT;
}

void CTransparentLabel::PaintOnParent(HDC backBuffer, HWND parent) {
  composition_.PaintOnParent(m_hWnd, backBuffer, parent, [this](HDC dc, SIZE size) { DrawContent(dc, size); });
}

void CTransparentLabel::DrawContent(HDC dc, SIZE size) {
  RECT rect{0, 0, size.cx, size.cy};
  ::SetBkMode(dc, TRANSPARENT);
  // Must come before the renderer is called, because rich text takes its starting font from the
  // DC.
  HGDIOBJ old = ::SelectObject(dc, font_.Get());
  ::SetTextColor(dc, colors_.text);
  if (renderer_) {
    // Rich text is laid out left and top whatever alignment_ says. The side margins of 1 and 7
    // leave 92 of a 100 pixel wide label.
    renderer_->Draw(dc, rich_text_.c_str(), static_cast<int>(rich_text_.size()), rect, kRichMargins,
                    kRichLeft | kRichTop, 0x000000);
  } else {
    std::string text = WindowText(m_hWnd);
    // DT_MODIFYSTRING may write the shortened text back: room for the ellipsis.
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(text.size() + 5, '\0');
    ::DrawText(dc, buffer.data(), static_cast<int>(text.size()), &rect,
               AlignmentFlags() | m_extraDrawFlags | DT_NOPREFIX | DT_EDITCONTROL | DT_MODIFYSTRING);
  }
  ::SelectObject(dc, old);
}

// DT_CALCRECT draws nothing and just adjusts the rectangle: word-broken text grows downwards at
// the given width, a single line grows to the right from width 0. The label's font has to be
// selected, as a DC from GetDC starts with a default one.
RECT CTransparentLabel::MeasureWithFont(const std::string& text, UINT flags, int width) {
  RECT rect{0, 0, width, 0};
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = ::SelectObject(dc, font_.Get());
  ::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &rect, flags | DT_CALCRECT | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  return rect;
}

// Measures the text passed in, not the window's, and returns the height even when move is false.
// Null or empty text gives 20.
int CTransparentLabel::AutoSizeHeight(const char* text, bool move) {
  RECT rect = RectInParent(GetParent(), m_hWnd);
  int width = rect.right - rect.left;
  int current = rect.bottom - rect.top;
  std::string value = text ? text : "";
  int height = kEmptyTextHeight;
  if (!value.empty()) {
    RECT measured = MeasureWithFont(value, DT_WORDBREAK | AlignmentFlags(), width);
    height = measured.bottom - measured.top;
  }
  if (height != current) {
    // A measured 260 with a maximum of 200 and a current height of 40 gives 200.
    if (height > m_maxAutoHeight) height = m_maxAutoHeight;
    if (height == 0) height = kEmptyTextHeight;
    if (move && !sizing_) {
      // MoveWindow sends WM_SIZE before it returns; the flag stops OnSize from calling back into
      // the height calculation.
      sizing_ = true;
      ::MoveWindow(m_hWnd, rect.left, rect.top, width, height, TRUE);
      sizing_ = false;
    }
  }
  return height;
}

void CTransparentLabel::UpdateAutoHeight(bool notify) {
  if (!m_autoHeight || !::IsWindow(m_hWnd)) return;
  AutoSizeHeight(WindowText(m_hWnd).c_str(), true);
  // Posted, so the parent lays out again after the current message is done. It goes out even if
  // the height stayed the same.
  if (notify) ::PostMessage(GetParent(), UWM_LABEL_RESIZED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

void CTransparentLabel::AutoSizeWidth(bool notify) {
  if (!m_autoWidth || !::IsWindow(m_hWnd)) return;
  std::string text = WindowText(m_hWnd);
  // An empty text keeps the present width.
  if (text.empty()) return;
  RECT measured = MeasureWithFont(text, DT_SINGLELINE | AlignmentFlags(), 0);
  int width = measured.right - measured.left;
  RECT rect = RectInParent(GetParent(), m_hWnd);
  // Nothing to move, so the parent gets no notice either.
  if (width == rect.right - rect.left) return;
  if (width == 0) width = rect.right - rect.left;
  sizing_ = true;
  ::MoveWindow(m_hWnd, rect.left, rect.top, width, rect.bottom - rect.top, TRUE);
  sizing_ = false;
  if (notify) ::PostMessage(GetParent(), UWM_LABEL_RESIZED, static_cast<WPARAM>(GetDlgCtrlID()), 0);
}

// Without validation Windows would keep sending WM_PAINT for the same area.
LRESULT CTransparentLabel::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  // BeginPaint and EndPaint validate, and also settle a pending frame paint.
    PAINTSTRUCT paint;
    ::BeginPaint(m_hWnd, &paint);
    ::EndPaint(m_hWnd, &paint);
  return 0;
}

LRESULT CTransparentLabel::OnSetText(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  // The default handler stores the new text first, since the sizing below reads it back from the
  // window. Refresh comes last, when text and size are both final.
  LRESULT result = DefWindowProc(message, wParam, lParam);
  UpdateAutoHeight(true);
  AutoSizeWidth(true);
  OnTextChanged();
  Refresh();
  return result;
}

LRESULT CTransparentLabel::OnEnable(UINT message, WPARAM wParam, LPARAM lParam, BOOL&) {
  LRESULT result = DefWindowProc(message, wParam, lParam);
  Refresh();
  return result;
}

LRESULT CTransparentLabel::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  // The composed image was made for the old size. A new width can also wrap the text differently,
  // so the height is worked out again, without telling the parent.
  composition_.Reset();
  if (m_autoHeight && !sizing_) UpdateAutoHeight(false);
  // Lets the message go on to the default handling.
  handled = FALSE;
  return 0;
}

LRESULT CTransparentLabel::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A later font setter or RecreateFont would make the font again.
  font_.Destroy();
  composition_.Reset();
  handled = FALSE;
  return 0;
}

}  // namespace ui
