#pragma once
// The program's text link: a STATIC turned into a hyperlink that its skinned
// parent paints onto its own background (ITransparentChild), optionally with
// a small picture at its left. A press inside the link rectangle is
// reported to the parent at once as WM_COMMAND (id, code 1, window); the
// link opens nothing itself. Label and target texts, fonts, cursor, tooltip
// and keys come from the class library's hyperlink. Tagged labels ("<A>")
// are measured by the library but drawn as one link here. While it has the
// focus and its window shows focus cues, a ring surrounds the link text,
// kept inside the link's window.
#include "platform/winlib/HyperLink.h"
#include "ui/skin/PngStrip.h"
#include "ui/skin/TransparentChild.h"

namespace ui {

// Sent to the link: wParam is a text that becomes its tooltip.
constexpr UINT UWM_SET_LINK_TOOLTIP = 0x8190;
// The notification code of a click.
constexpr WORD kLinkClicked = 1;

class CImageHyperLink : public platform::HyperLinkImpl<CImageHyperLink>,
                        public IResettableTransparentChild {
 public:
  MSG_MAP_BEGIN(CImageHyperLink)
  ON_MESSAGE(WM_DESTROY, OnDestroy)
  ON_MESSAGE(WM_SIZE, OnSize)
  ON_MESSAGE(WM_ERASEBKGND, OnEraseBackground)
  ON_MESSAGE(WM_PAINT, OnPaint)
  ON_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
  ON_MESSAGE(WM_LBUTTONDOWN, OnLButtonDown)
  ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
  ON_MESSAGE(WM_SETFOCUS, OnFocusChange)
  ON_MESSAGE(WM_KILLFOCUS, OnFocusChange)
  ON_MESSAGE(UWM_SET_LINK_TOOLTIP, OnSetToolTip)
  CHAIN_MSG_MAP(platform::HyperLinkImpl<CImageHyperLink>)
  MSG_MAP_END()

  CImageHyperLink() = default;
  ~CImageHyperLink() override;

  // Stores the colours and makes the static owner-drawn, remembering a
  // centred or right alignment; returns the previous style.
  DWORD SetOwnerDrawColors(COLORREF link, COLORREF disabled);
  // A strip of `frameCount` frames (enabled, disabled); false when the
  // picture cannot be loaded.
  bool SetImage(UINT pngId, int frameCount);
  void SetTextIndent(int pixels) { text_indent_ = pixels; }

  void CalcLabelRect();
  void PaintOnParent(HDC backBuffer, HWND parent) override;
  bool IntersectsRect(const RECT& screenRect) override {
    return ChildIntersects(m_hWnd, screenRect);
  }
  void ResetBackground() override { composition_.Reset(); }

  RECT LinkRect() const { return m_rcLink; }
  COLORREF LinkColor() const { return m_clrLink; }
  COLORREF DisabledColor() const { return disabled_color_; }
  bool IsHovering() const { return m_bHover; }

  // Set by owners; deleted with the control.
  COLORREF m_backgroundColor = 0;
  HBRUSH m_backgroundBrush = nullptr;

 private:
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  // The parent paints the link's area; its own window draws nothing.
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL&) { return 1; }
  LRESULT OnPaint(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&);
  LRESULT OnMouseLeave(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSetToolTip(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnFocusChange(UINT, WPARAM, LPARAM, BOOL& handled);
  // Where the focus ring goes, in the link's client coordinates.
  RECT FocusRingRect() const;
  void DrawContent(HDC dc, SIZE size);
  // Recompose from the parent's current background.
  void Repaint();
  UINT RememberedAlignment() const;

  COLORREF disabled_color_ = RGB(128, 128, 128);
  int alignment_ = 0;
  CPngStrip image_;
  int text_indent_ = 0;
  CCachedComposition composition_;
};

}  // namespace ui
