#pragma once
// The label of every skinned window: a static control whose text its parent
// draws into the parent's back buffer over the skin, so the label has no
// background of its own. It can size itself to its text and can show tagged
// rich text. Its own window paints nothing.
#include <memory>
#include <string>

#include "platform/winlib/WindowImpl.h"
#include "ui/skin/TransparentChild.h"
#include "ui/text/LabelColors.h"
#include "ui/text/LabelFont.h"
#include "ui/text/RichTextRenderer.h"

namespace ui {

class CTransparentLabel : public platform::WindowImpl<CTransparentLabel>, public IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(CTransparentLabel)
    ON_MESSAGE(WM_PAINT, OnPaint)
    ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
    ON_MESSAGE(WM_SETTEXT, OnSetText)
    ON_MESSAGE(WM_ENABLE, OnEnable)
    ON_MESSAGE(WM_SIZE, OnSize)
    ON_MESSAGE(WM_DESTROY, OnDestroy)
    REFLECT_NOTIFICATIONS()
  MSG_MAP_END()

  // Plain fields that owners set directly.
  UINT m_extraDrawFlags = 0x10 | 0x8000;  // word break, end ellipsis
  int m_maxAutoHeight = 200;
  bool m_autoHeight = false;
  bool m_autoWidth = false;


  void SetText(const char* text);
  virtual void SetStyle(COLORREF textColor, COLORREF backgroundColor, const char* face, int pixels);
  virtual void SetBackgroundColor(COLORREF color);
  virtual void RecreateFont();
  void SetTextColor(COLORREF color);
  void SetBold(bool bold);
  void SetItalic(bool italic);
  void SetUnderline(bool underline);
  void SetFontSize(int pixels);
  void SetFaceName(const char* face);
  void SetStaticEdge(bool on);
  void SetBorder(bool on);
  void SetRichText(const char* text);
  // Drops the composed image and has the parent (or the window set with
  // SetRefreshTarget) repaint the area under the label.
  void Refresh();
  void SetRefreshTarget(HWND target) { refresh_target_ = target; }

  void ResetBackground() override { composition_.Reset(); }
  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override { return ChildIntersects(m_hWnd, screenRect); }

  int AutoSizeHeight(const char* text, bool move);
  void UpdateAutoHeight(bool notify);
  void AutoSizeWidth(bool notify);

  int Alignment() const { return alignment_; }
  bool HasRenderer() const { return renderer_ != nullptr; }
  bool HasCachedImage() const { return !composition_.Empty(); }
  HFONT Font() const { return font_.Get(); }
  const LOGFONT& FontDescription() const { return font_.Description(); }
  COLORREF TextColor() const { return colors_.text; }
  COLORREF BackgroundColor() const { return colors_.Background(); }

 protected:
  // Called after the window text changed.
  virtual void OnTextChanged() {}
  // Draws the label's content over the background already in `dc`.
  virtual void DrawContent(HDC dc, SIZE size);

 private:
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnSetText(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnEnable(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  UINT AlignmentFlags() const;
  // Measures `text` with DrawText's DT_CALCRECT and `flags` at `width`.
  RECT MeasureWithFont(const std::string& text, UINT flags, int width);
  void Redraw();

  CCachedComposition composition_;
  CLabelColors colors_;
  CLabelFont font_;
  std::string rich_text_;
  int alignment_ = 0;
  std::unique_ptr<CRichTextRenderer> renderer_;
  HWND refresh_target_ = nullptr;
  bool sizing_ = false;
};

}  // namespace ui
